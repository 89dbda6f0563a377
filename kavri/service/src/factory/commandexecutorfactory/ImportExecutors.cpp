// The factory's chains of the two configuration imports.
#include "CCommandExecutorFactory.h"

#include "CIsoMounter.h"
#include "SettingsFileExecutors.h"

namespace {

// The bundle import's mounter: the controller's virtual media.
class CIsoBundleMounter : public IBundleMounter {
public:
    explicit CIsoBundleMounter(CLumoAdapter &adapter) : m_mounter(adapter) {}
    int mount(const QString &uri, QStringList &mountPoints, const QString &kind) override {
        return m_mounter.mount(uri, mountPoints, kind);
    }
    int dismount(const QString &kind) override { return m_mounter.dismount(kind); }

private:
    CIsoMounter m_mounter;
};

} // namespace

bool CCommandExecutorFactory::createImportExecutor(int commandIndex, const HIntentList &parameters,
                                                   CCommandExecutorSharedPtr &executor) {
    if (commandIndex == CommandIndex::ImportConfig) {
        executor.reset(new CImportConfigCommandExecutor(
            m_serviceRun, m_quiet, m_facade, parameters, buildSetExecutor(HIntentList(), m_quiet, true),
            hasParameter(parameters, QStringLiteral("importeverything")), m_cindra));
        return true;
    }
    if (commandIndex != CommandIndex::ImportConfigFromTrova)
        return false;
    // Every object of this chain only logs.
    CLumoAdapter *adapter = m_rest ? m_rest->lumoAdapter() : nullptr;
    QSharedPointer<IBundleMounter> mounter(adapter ? new CIsoBundleMounter(*adapter) : nullptr);
    executor.reset(new CImportConfigFromTrovaCommandExecutor(m_serviceRun, true, m_facade, m_stateSync, parameters,
                                                             buildSetExecutor(HIntentList(), true, true), mounter));
    return true;
}
