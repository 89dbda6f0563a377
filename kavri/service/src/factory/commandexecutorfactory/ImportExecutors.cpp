// The factory's chains of the two configuration imports, and the signature
// check of a bundle's settings file.
#include "CCommandExecutorFactory.h"
#include "CPinnedKeyBundleCheck.h"

#include "CConfigureCommandExecutor.h"
#include "CIsoMounter.h"

#include <QFileInfo>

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

int CPinnedKeyBundleCheck::verifyBundle(const QStringList &mountPoints, QString &reason) {
    const QString file = CImportConfigFromTrovaCommandExecutor::findSettingsFile(mountPoints);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        reason = QStringLiteral("the bundle holds no settings file");
        return 1;
    }
    const QString signature = file + QStringLiteral(".sig");
    if (!QFileInfo(signature).isFile()) {
        reason = QStringLiteral("the settings file carries no signature");
        return 1;
    }
    // The keys may come from the bundle or from the staged signature folder:
    // only a pinned one makes a signature count.
    const QStringList keys = CConfigureCommandExecutor::publicKeyFiles(QFileInfo(file).absolutePath()) +
                             CConfigureCommandExecutor::publicKeyFiles(CConfigureCommandExecutor::signatureFolder());
    using Check = CConfigureCommandExecutor::SignatureCheck;
    switch (CConfigureCommandExecutor::verifyDetachedSignature(file, signature, keys,
                                                               CConfigureCommandExecutor::pinnedFingerprints())) {
    case Check::Verified:
        return 0;
    case Check::NoTrustedKeys:
        reason = QStringLiteral("no trusted signing keys are installed");
        return 1;
    case Check::KeyImportFailed:
        reason = QStringLiteral("no public key could be imported");
        return 1;
    case Check::UntrustedKey:
        reason = QStringLiteral("the settings file is signed by a key that is not trusted");
        return 1;
    case Check::VerifyFailed:
    default:
        reason = QStringLiteral("the signature of the settings file does not verify");
        return 1;
    }
}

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
    executor.reset(new CImportConfigFromTrovaCommandExecutor(
        m_serviceRun, true, m_facade, m_stateSync, parameters, buildSetExecutor(HIntentList(), true, true), mounter,
        QSharedPointer<IBundleSignatureCheck>(new CPinnedKeyBundleCheck())));
    return true;
}
