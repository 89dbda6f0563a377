/*
 * Code that knows only the IControllerRestAccess interface and code that needs the concrete
 * adapter are served by the same object, so both work on one adapter and its state. The overrides
 * take the first way; adapter() and lumoAdapter() open the second.
 */
#pragma once
// The application core's access to the management controller, carried out
// by the service's REST adapter, which this object owns.
#include "KavriServiceLinks.h"

#include <memory>

// Declared only, so that including this header does not pull in the adapter's own. Code that calls
// methods on the result of adapter() has to include CLumoAdapter.h itself.
class CLumoAdapter;

// Holds no controller state besides the adapter; what a call changes is changed there.
class CControllerRestAccess : public IControllerRestAccess {
public:
    explicit CControllerRestAccess(bool isRedfishGeneration);
    ~CControllerRestAccess() override;
    // Copying is ruled out because the adapter has a single owner, and references to it are handed
    // out.
    CControllerRestAccess(const CControllerRestAccess &) = delete;
    CControllerRestAccess &operator=(const CControllerRestAccess &) = delete;

    // The adapter itself, for the layers that talk to it directly.
    CLumoAdapter &adapter() { return *m_adapter; }

    bool detectControllerType(bool flag) override;
    bool isControllerType7() override;
    void initRedfishLib() override;
    void closeControllerChannel() override;
    bool accessGuidanceShown() override;
    int getFirmwareVersion(int &type, float &version, bool direct) override;
    bool isRedfishGeneration() override;
    int deleteSession(QString &etag) override;
    void setControllerCertificate(const QString &certificate, const QString &keyPath,
                                  const QString &keyPassword) override;
    void setControllerCredentials(const QString &user, const QString &password) override;
    int saveControllerCredentials(const QString &user, const QString &password) override;
    int loginWithStoredCredentials() override;
    bool testConnection(QString &response) override;
    QString lastErrorMessageId() override;
    int getSecurityState(QString &state) override;
    int getCertificateLoginFlags(bool &certificateLogin, bool &strictMode) override;
    int lockRest() override;
    int unlockRest() override;
    int saveBaselineUserInfo(const QString &userInfo) override;
    int loadBaselineUserInfo(QString &userInfo) override;
    int isTpmAbsent() override;
    void copyControllerLoginFields(QString &user, QString &password) override;
    int deleteProvider(QString &response) override;
    bool probeKavriNamespace(QString &etag) override;
    int findProviderResources(QString &providerUri, QString &toolNamespaceUri, QString &providerType,
                              QString &applianceNamespaceUri) override;
    int registerProviderAndInitNamespaces(CHIntent &toolPage, CHIntent &settingsPage, CHIntent &systemInventory,
                                          bool force) override;
    int saveControllerCertificate(const QString &certificate, const QString &keyPath,
                                  const QString &keyPassword) override;
    int removeStoredCredentials() override;
    int removeStoredCertificate() override;
    int getResource(const QString &uri, HSharedPtr &record) override;
    void createAppAccount(bool created) override;
    void deleteAppAccount(bool removed) override;
    // The pointer stays owned by this object: callers must not delete it or use it after the
    // object is gone.
    CLumoAdapter *lumoAdapter() override { return m_adapter.get(); }

private:
    // Filled by the constructor and not replaced afterwards, which is why adapter() and the
    // forwarding methods use it without a null check.
    std::unique_ptr<CLumoAdapter> m_adapter;
};
