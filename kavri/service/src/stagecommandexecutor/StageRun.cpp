#include "CStageCommandExecutor.h"
#include "StageCommon.h"

using namespace stage;

int CStageCommandExecutor::execute() {
    // The engine phases are not linked into this build: refuse rather than
    // report a stage that did not happen.
    showError(QStringLiteral("The STAGE command is not available in this build of Kavri."));
    if (CGlobal::globalLogger)
        CGlobal::globalLogger->flushAuditLog();
    return 1;
}
