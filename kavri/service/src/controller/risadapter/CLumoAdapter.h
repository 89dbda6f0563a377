#pragma once
// The service's single access object to the management controller's REST
// service: URI sets, the controller wrapper's life cycle, the inter-process
// REST lock, REST operations with retries, the namespace pages, stored
// controller credentials, virtual media, security state and provider
// registration.
#include "HIntent.h"
#include "KavriRestResults.h"
#include "RestCollectionConstants.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <functional>

class CRedfishLib;
class CCryptoInterface;

// MessageId of the last controller error reply analysed by performRestOperation.
extern QString g_lastControllerMessageId;

// A string of the bytes up to the first NUL, as UTF-8.
QString qstringFromBytes(const QByteArray &bytes);

// REST operation names.
namespace RestOp {
constexpr const char *Get = "rawget";
constexpr const char *Post = "rawpost";
constexpr const char *Put = "rawput";
constexpr const char *Patch = "rawpatch";
constexpr const char *Delete = "rawdelete";
constexpr const char *Download = "downloadcomp";
constexpr const char *Blob = "qarngooey";
} // namespace RestOp

class CLumoAdapter {
public:
    explicit CLumoAdapter(bool isRedfishGeneration);
    ~CLumoAdapter();
    CLumoAdapter(const CLumoAdapter &) = delete;
    CLumoAdapter &operator=(const CLumoAdapter &) = delete;

    bool isRedfishGeneration() const { return m_isredfishgeneration; }

    // Controller login data.
    void setControllerCredentials(const QString &userName, const QString &password);
    void setControllerCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                  const QString &privateKeyPassword);
    void copyControllerLoginFields(QString &userName, QString &password) const;

    // Wrapper queries (false when no wrapper exists).
    bool isControllerType7();
    bool detectControllerType(bool recheck);
    bool checkAppAccount(bool recheck);

    // Wrapper life cycle.
    bool resetSession(const QString &userName, const QString &password);
    void initRedfishLib();
    // Closes the channel the session holds between calls (host-channel
    // logins); the next call logs in again.
    void closeControllerChannel();
    // The same, from another thread of this process that waits for a
    // channel node: only while no call of this process runs.
    void closeIdleControllerChannel();
    void createAppAccount(bool created);
    void deleteAppAccount(bool removed);
    bool hasRedfishLib() const { return m_redfishlibcreated; }

    int getHIntentFromJSONFile(const QString &path, CHIntent &out);

    // REST lock.
    void createRestLockFile();
    int lockRest();
    int unlockRest();
    void closeRestLockFile();

    // REST operations.
    int performRestOperation(const QString &operation, const QString &uri, QByteArray &response, QString &etag,
                             const CHIntent &body);
    int performRedfishCall(const QString &operation, const QString &uri, QByteArray &response, const QString &body,
                           QString &etag);
    int putRawBody(const QString &operation, const QString &uri, const char *buffer, int length);
    int getResourceRecord(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag);
    static bool copyMemberByType(const CHIntent &source, CHIntent &target, const QString &member, int type);
    int downloadComponent(const QString &component, const QString &destination);
    int getFirmwareVersion(int &generation, float &version, bool direct);
    int checkFirmwareAtLeast();
    int isTpmBypassNeeded();
    // The same question as other areas ask it: 1 when the host has no TPM.
    int isTpmAbsent() { return isTpmBypassNeeded(); }
    // MessageId of the last analysed controller error reply (g_lastControllerMessageId).
    static const QString &lastErrorMessageId() { return g_lastControllerMessageId; }

    // Stored credentials, certificate and keys.
    int saveControllerCredentials(const QString &userName, const QString &password);
    int saveControllerCertificate(const QString &certificatePath, const QString &privateKeyPath,
                                  const QString &privateKeyPassword);
    int loginWithStoredCredentials();
    int removeStoredCredentials();
    int removeStoredCertificate();
    int initializeKeys();
    int loadKeys(bool loadCredentials);
    int storeCredentialDetails(const QString &passPhrase, const QString &userName, const QString &encryptedPassword);
    int storeCertificateDetails(const QString &passPhrase, const QString &certificatePath,
                                const QString &privateKeyPath, const QString &encryptedKeyPassword);

    // Namespace pages. Page checks are installed by the data model; a page
    // without a check accepts every record.
    using PageCheck = std::function<bool(const CHIntent &)>;
    static void setPageCheck(const QString &pageName, PageCheck check);
    int writeNamespacePage(const CHIntent &body, const QString &pageName, const QString &method, QString &etag,
                           const QString &subPage = QString());
    int readNamespacePage(const QString &pageName, CHIntent &out, QString &etag, const QString &subPage = QString());
    QString namespacePageUri(const QString &pageName, const QString &subPage, bool forRead) const;
    int putKavriNamespace(CHIntent &ns, QString &etag);
    int putKavriDefaults(CHIntent &ns, QString &etag);
    int putKavriSettingsNamespace(CHIntent &ns, QString &etag);
    int putKavriSettingsDefaults(CHIntent &ns, QString &etag) { return putKavriSettingsNamespace(ns, etag); }
    int putSystemInventoryNamespace(CHIntent &record, QString &etag);
    int putSystemInventoryDefaults(CHIntent &record, QString &etag) {
        return putSystemInventoryNamespace(record, etag);
    }
    int putDeployResultsNamespace(CHIntent &record, QString &etag);
    int putTaskSettingsNamespace(CHIntent &ns, QString &etag);
    int putInitialTaskSettings(CHIntent &record);
    int putOrvoTaskSettingsNamespace(CHIntent &record, QString &etag);
    int setKavriProperty(const CHIntent &source, const QString &key, int type, QString &etag);
    int setKavriSettingsProperty(const CHIntent &source, const QString &key, int type, QString &etag);
    int setTaskSettingsProperty(const CHIntent &source, const QString &key, int type, QString &etag);
    int setBaselineSettingsProperty(const CHIntent &source, const QString &key, int type, QString &etag);
    int readKavriNamespace(CHIntent &out, QString &etag);
    int readKavriSettingsNamespace(CHIntent &out, QString &etag);
    int readTaskSettingsNamespace(CHIntent &out, QString &etag);
    int readSystemInventoryNamespace(CHIntent &out, QString &etag);
    int readDeployResultsNamespace(CHIntent &out, QString &etag);
    int readBaselineSettingsNamespace(CHIntent &out, QString &etag);
    int readOrvoTaskSettingsNamespace(CHIntent &out, QString &etag);
    int readTaskQueueNamespace(CHIntent &out, QString &etag);
    bool probeKavriNamespace(QString &etag);

    // Controller time, virtual media and raw resources.
    QString getControllerDateTime(QString &etag);
    int getResource(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag);
    int patchResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag);
    int putResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag);
    bool testConnection(QString &etag);
    int deleteSession(QString &etag);
    int getVirtualMediaUri(QString &uri, const QString &mediaType);
    bool getVirtualMediaStatus(const QString &mediaType, QString &etag);
    int insertVirtualMedia(const QString &imageUrl, const QString &mediaType, QString &etag);
    int ejectVirtualMedia(const QString &mediaType);

    // Management mode and security state.
    bool isManagedByFerrow();
    bool isManagedByOrvanta();
    int getSecurityState(QString &state);
    int getCertificateLoginFlags(bool &certificateLoginEnabled, bool &strictCacModeEnabled);
    // The user-info part of the baseline URI, encrypted in the
    // controller-details record; empty removes it. 0 on success.
    int saveBaselineUserInfo(const QString &userInfo);
    int loadBaselineUserInfo(QString &userInfo);
    void checkSecurityModeCredentials();
    // True once checkSecurityModeCredentials has printed its guidance.
    bool guidancePrinted() const { return m_guidanceprinted; }

    // Provider registration and recovery.
    int registerProviderAndInitNamespaces(CHIntent &toolPage, CHIntent &settingsPage, CHIntent &systemInventory,
                                          bool force);
    int registerProvider(QString &etag);
    int registerMessageRegistries();
    int registerSchemas();
    void recoverRegistration();
    int findProviderResources(QString &providerUri, QString &toolNamespaceUri, QString &providerType,
                              QString &applianceNamespaceUri);
    int deleteProvider(QString &etag);
    bool isProviderRegistered() const { return m_providerregistered; }

    // URI set.
    const QString &toolNamespaceUri() const { return m_toolnamespaceuri; }
    const QString &applianceNamespaceUri() const { return m_appliancenamespaceuri; }
    const QString &sessionsUri() const { return m_sessionsuri; }
    const QString &providersUri() const { return m_providersuri; }
    // Schema URIs by page (0 tool, 1 settings, 2 task settings, 3 system inventory).
    const QString &schemaEnUri(int page) const { return m_schemaenuri[page]; }
    const QString &schemaJpUri(int page) const { return m_schemajpuri[page]; }
    const QString &oemKey() const { return m_oemkey; }
    const QString &toolDir() const { return m_tooldir; }
    const QString &providerFile() const { return m_providerfile; }
    const QString &registryEnFile() const { return m_registryenfile; }
    const QString &schemaFile(int page) const { return m_schemafile[page]; }
    const QString &settingsDefaultsFile() const { return m_settingsdefaultsfile; }
    // A packaged file's path: the tool directory joined with its relative name.
    QString packagedPath(const QString &relative) const;

private:
    void createRedfishLib();
    void dropLoginData();
    int ensureKeyMaterial();
    int registryUpload(const QString &file, const QString &uri);
    int restSecurityState(QString &state);
    int rollbackRegistration(int step, int pageCode, QString &etag);
    void adoptLegacyRecoveryFile(const QString &path);
    int propertyWrite(const CHIntent &source, const QString &key, int type, QString &etag, const QString &page,
                      const QString &subPage);

    QString m_tooldir;
    QString m_settingsdefaultsfile;
    QByteArray m_username;
    QByteArray m_password;
    QString m_certificatepath;
    QString m_privatekeypath;
    QString m_privatekeypassword;
    QString m_toolnamespaceuri;
    QString m_appliancenamespaceuri;
    QString m_virtualmediauri;
    bool m_virtualmediafound = false;
    bool m_providerregistered = false;
    bool m_isredfishgeneration;
    QString m_sessionsuri, m_providersuri, m_managersuri, m_manageruri, m_systemuri;
    QString m_registryenuri, m_registryjpuri;
    QString m_schemaenuri[4], m_schemajpuri[4];
    QString m_virtualmedia2uri, m_virtualmedia1uri, m_datetimeuri;
    QString m_providerfile, m_registryenfile, m_registryjpfile;
    QString m_schemafile[4];
    QString m_oemkey;
    CCryptoInterface *m_cryptointerface = nullptr;
    CRedfishLib *m_redfishlib = nullptr;
    bool m_redfishlibcreated = false;
    QString m_aeskeyfile;
    bool m_guidanceprinted = false;
    int m_restlockfd = -1;
    QString m_restlockpath;
    // Why the REST lock file could not be held (what stands at its name); empty when it is.
    QString m_restlockproblem;
};
