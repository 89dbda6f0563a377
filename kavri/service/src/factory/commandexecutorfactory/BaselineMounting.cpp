#include "BaselineMounting.h"

#include "BaselineUri.h"
#include "CIsoMounter.h"
#include "CRecoverCommandExecutor.h"
#include "CStageCommandExecutor.h"

#include <memory>

namespace {

// The baseline ISO through the controller's virtual media. The stored URI
// carries a mask in place of its user info; the mount gets the real one.
class CVirtualMediaBaselineMounter : public IBaselineMounter {
public:
    CVirtualMediaBaselineMounter(CLumoAdapter &adapter, IControllerRestAccess *rest)
        : m_mounter(adapter), m_rest(rest) {}
    int mount(const QString &uri, QStringList &mountPoints, const QString &deviceType) override {
        QString full = baselineuri::rebuild(uri, m_rest);
        const int rc = m_mounter.mount(full, mountPoints, deviceType);
        full.fill(QLatin1Char('\0'));
        return rc;
    }
    int dismount(const QString &deviceType) override { return m_mounter.dismount(deviceType); }
    int ejectLeftover(const QString &uri, const QString &deviceType) override {
        QString full = baselineuri::rebuild(uri, m_rest);
        const bool held = m_mounter.holds(full, deviceType);
        full.fill(QLatin1Char('\0'));
        return held ? m_mounter.ejectLeftover(deviceType) : 1;
    }

private:
    CIsoMounter m_mounter;
    IControllerRestAccess *m_rest;
};

std::unique_ptr<IBaselineMounter> makeMounter(IControllerRestAccess *rest) {
    CLumoAdapter *adapter = rest ? rest->lumoAdapter() : nullptr;
    if (!adapter)
        return nullptr;
    return std::make_unique<CVirtualMediaBaselineMounter>(*adapter, rest);
}

// Holds the mounter ahead of the executor base, so it is built first and
// destroyed last.
struct MounterHolder {
    explicit MounterHolder(std::unique_ptr<IBaselineMounter> m) : mounter(std::move(m)) {}
    std::unique_ptr<IBaselineMounter> mounter;
};

class CMountingStageExecutor : private MounterHolder, public CStageCommandExecutor {
public:
    CMountingStageExecutor(std::unique_ptr<IBaselineMounter> m, bool serviceRun, bool quiet,
                           IKavriMetadataAccess *facade, bool offline, bool queuedMode,
                           CCommandExecutorSharedPtr clearStaging, QSharedPointer<CSecurityUtility> security)
        : MounterHolder(std::move(m)), CStageCommandExecutor(serviceRun, quiet, mounter.get(), facade, offline,
                                                             queuedMode, std::move(clearStaging), std::move(security)) {
    }
};

class CMountingRecoverExecutor : private MounterHolder, public CRecoverCommandExecutor {
public:
    CMountingRecoverExecutor(std::unique_ptr<IBaselineMounter> m, bool serviceRun, bool quiet,
                             IKavriMetadataAccess *facade, CCommandExecutorSharedPtr deployFinish)
        : MounterHolder(std::move(m)),
          CRecoverCommandExecutor(serviceRun, quiet, facade, mounter.get(), std::move(deployFinish)) {}
};

} // namespace

CCommandExecutorSharedPtr makeMountingStageExecutor(bool serviceRun, bool quiet, IControllerRestAccess *rest,
                                                    IKavriMetadataAccess *facade, bool offline, bool queuedMode,
                                                    CCommandExecutorSharedPtr clearStaging,
                                                    QSharedPointer<CSecurityUtility> security) {
    return CCommandExecutorSharedPtr(new CMountingStageExecutor(makeMounter(rest), serviceRun, quiet, facade, offline,
                                                                queuedMode, std::move(clearStaging),
                                                                std::move(security)));
}

CCommandExecutorSharedPtr makeMountingRecoverExecutor(bool serviceRun, bool quiet, IControllerRestAccess *rest,
                                                      IKavriMetadataAccess *facade,
                                                      CCommandExecutorSharedPtr deployFinish) {
    return CCommandExecutorSharedPtr(
        new CMountingRecoverExecutor(makeMounter(rest), serviceRun, quiet, facade, std::move(deployFinish)));
}
