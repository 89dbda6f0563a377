// The factory's automatic-deploy chain: the schedule executor over a stage
// and an install executor.
#include "CCommandExecutorFactory.h"

#include "CInstallCommandExecutor.h"
#include "CScheduleCommandExecutor.h"
#include "KavriRestConstants.h"

bool CCommandExecutorFactory::createAutoDeployExecutor(const HIntentList &parameters,
                                                       CCommandExecutorSharedPtr &executor) {
    writeVerifyField(CommandIndex::AutoDeploy, parameters);
    const QString mode = m_facade ? m_facade->getString(kavri::rest::kToolPage, QStringLiteral("Mode")) : QString();
    const bool rebootAfter = mode.compare(QLatin1String("autodeployreboot"), Qt::CaseInsensitive) == 0;
    const UpdateWiring w = buildUpdateWiring(rebootAfter, m_cindra, true, m_queuedMode, true);
    executor.reset(new CScheduleCommandExecutor(m_serviceRun, m_quiet, m_facade, w.stage, w.install));
    return true;
}
