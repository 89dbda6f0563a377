/*
 * Calls about the management controller are passed on to the one CLumoAdapter that the object
 * creates, and result codes and output parameters come back as the adapter leaves them. Two places
 * do more than pass on: getResource() clears the caller's record and keeps the etag to itself, and
 * the constructor registers validation functions for three pages. That registration belongs to the
 * adapter class rather than to one adapter, so it is shared by all objects of this class.
 */
#include "CControllerRestAccess.h"

#include "CLumoAdapter.h"
#include "NamespaceModels.h"

namespace {

// Each checked page validates through its own model.
template <typename Model>
bool modelValidates(const CHIntent &record) {
    // A model used here has to be constructible from a CHIntent and offer validate(). Each
    // instantiation is an ordinary function with the same signature, so its address can be
    // registered as a page check.
    Model model(record);
    return model.validate();
}

void installPageChecks() {
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together, so creating further access objects does not register the checks again.
    static const bool installed = [] {
        CLumoAdapter::setPageCheck(QString(), &modelValidates<CQarnToolsNS>);
        // The key selects the page and the template argument its model, so the two must be kept in
        // step: a check registered under the wrong key would validate a page against another
        // page's rules.
        CLumoAdapter::setPageCheck(QStringLiteral("settings"), &modelValidates<CQarnToolsSettingsNS>);
        CLumoAdapter::setPageCheck(QStringLiteral("tasksettings"), &modelValidates<CTaskSettingsNS>);
        return true;
    }();
    (void)installed;
}

} // namespace

// The flag goes to the adapter and no copy is kept here; isRedfishGeneration() asks the adapter
// for it later.
CControllerRestAccess::CControllerRestAccess(bool isRedfishGeneration)
    : m_adapter(new CLumoAdapter(isRedfishGeneration)) {
    // Done in the constructor so that the checks are in place before a caller can reach the
    // adapter through this object.
    installPageChecks();
}

// Defaulted here and not in the header because std::unique_ptr needs the complete CLumoAdapter
// type to delete it, and the header only declares that class.
CControllerRestAccess::~CControllerRestAccess() = default;

bool CControllerRestAccess::detectControllerType(bool flag) { return m_adapter->detectControllerType(flag); }

bool CControllerRestAccess::isControllerType7() { return m_adapter->isControllerType7(); }

void CControllerRestAccess::initRedfishLib() { m_adapter->initRedfishLib(); }

void CControllerRestAccess::closeControllerChannel() { m_adapter->closeControllerChannel(); }

bool CControllerRestAccess::accessGuidanceShown() { return m_adapter->guidancePrinted(); }

int CControllerRestAccess::getFirmwareVersion(int &type, float &version, bool direct) {
    return m_adapter->getFirmwareVersion(type, version, direct);
}

bool CControllerRestAccess::isRedfishGeneration() { return m_adapter->isRedfishGeneration(); }

int CControllerRestAccess::deleteSession(QString &etag) { return m_adapter->deleteSession(etag); }

void CControllerRestAccess::setControllerCertificate(const QString &certificate, const QString &keyPath,
                                                     const QString &keyPassword) {
    m_adapter->setControllerCertificate(certificate, keyPath, keyPassword);
}

void CControllerRestAccess::setControllerCredentials(const QString &user, const QString &password) {
    m_adapter->setControllerCredentials(user, password);
}

int CControllerRestAccess::saveControllerCredentials(const QString &user, const QString &password) {
    return m_adapter->saveControllerCredentials(user, password);
}

int CControllerRestAccess::loginWithStoredCredentials() { return m_adapter->loginWithStoredCredentials(); }

bool CControllerRestAccess::testConnection(QString &response) { return m_adapter->testConnection(response); }

// A static call on the adapter class, so the id is not tied to this object's adapter: with several
// access objects, it need not stem from a call made through this one.
QString CControllerRestAccess::lastErrorMessageId() { return CLumoAdapter::lastErrorMessageId(); }

int CControllerRestAccess::getSecurityState(QString &state) { return m_adapter->getSecurityState(state); }

int CControllerRestAccess::getCertificateLoginFlags(bool &certificateLogin, bool &strictMode) {
    return m_adapter->getCertificateLoginFlags(certificateLogin, strictMode);
}

int CControllerRestAccess::lockRest() { return m_adapter->lockRest(); }
int CControllerRestAccess::unlockRest() { return m_adapter->unlockRest(); }

int CControllerRestAccess::saveBaselineUserInfo(const QString &userInfo) {
    return m_adapter->saveBaselineUserInfo(userInfo);
}

int CControllerRestAccess::loadBaselineUserInfo(QString &userInfo) { return m_adapter->loadBaselineUserInfo(userInfo); }

int CControllerRestAccess::isTpmAbsent() { return m_adapter->isTpmAbsent(); }

void CControllerRestAccess::copyControllerLoginFields(QString &user, QString &password) {
    m_adapter->copyControllerLoginFields(user, password);
}

int CControllerRestAccess::deleteProvider(QString &response) { return m_adapter->deleteProvider(response); }

bool CControllerRestAccess::probeKavriNamespace(QString &etag) { return m_adapter->probeKavriNamespace(etag); }

int CControllerRestAccess::findProviderResources(QString &providerUri, QString &toolNamespaceUri, QString &providerType,
                                                 QString &applianceNamespaceUri) {
    return m_adapter->findProviderResources(providerUri, toolNamespaceUri, providerType, applianceNamespaceUri);
}

int CControllerRestAccess::registerProviderAndInitNamespaces(CHIntent &toolPage, CHIntent &settingsPage,
                                                             CHIntent &systemInventory, bool force) {
    return m_adapter->registerProviderAndInitNamespaces(toolPage, settingsPage, systemInventory, force);
}

int CControllerRestAccess::saveControllerCertificate(const QString &certificate, const QString &keyPath,
                                                     const QString &keyPassword) {
    return m_adapter->saveControllerCertificate(certificate, keyPath, keyPassword);
}

int CControllerRestAccess::removeStoredCredentials() { return m_adapter->removeStoredCredentials(); }

int CControllerRestAccess::removeStoredCertificate() { return m_adapter->removeStoredCertificate(); }

// The adapter also delivers an etag, which this interface does not offer, so it ends in a local
// variable. A caller that needs it has to go through adapter().
int CControllerRestAccess::getResource(const QString &uri, HSharedPtr &record) {
    QString etag;
    // Cleared first so that a failed read cannot leave the caller holding the record of an earlier
    // request.
    record.reset();
    return m_adapter->getResource(uri, record, etag);
}

void CControllerRestAccess::createAppAccount(bool created) { m_adapter->createAppAccount(created); }

void CControllerRestAccess::deleteAppAccount(bool removed) { m_adapter->deleteAppAccount(removed); }
