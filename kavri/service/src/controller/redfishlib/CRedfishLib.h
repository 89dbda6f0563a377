#pragma once
// The service's own wrapper over the controller libraries: detects the
// controller, picks the way in (host channel or virtual NIC), logs in, and runs
// the Redfish calls, BLOB commands and component downloads of the REST adapter.
#include "KavriRestResults.h"
#include "redfish/Http.h"
#include "redfish/RedfishClient.h"

#include <QByteArray>
#include <QString>

namespace Vosk {
class Channel;
}

// Build-time identity of the service towards the controller. The app-token
// login and the app-account checks take identifier and salt from the app
// identity's setting file (AppIdentity.h), as the app-account commands do.
const char *kavriHostApplicationId();
const char *kavriApplicationName();

class CRedfishLib : public redfish::Client {
public:
    CRedfishLib(const QString &userName, const QString &password, bool isRedfishGeneration,
                const QString &certificatePath, const QString &privateKeyPath, const QString &privateKeyPassword);
    ~CRedfishLib();
    CRedfishLib(const CRedfishLib &) = delete;
    CRedfishLib &operator=(const CRedfishLib &) = delete;

    int detectControllerType();
    bool recheckControllerType(bool recheck);
    bool isControllerType7() const { return m_controllerDetected && m_controllerType == 7; }
    bool controllerDetected() const { return m_controllerDetected; }
    unsigned controllerType() const { return m_controllerType; }

    int login();
    int loginOverChannel();
    int loginwithAppid();

    bool checkAppAccount(bool recheck);
    bool recheckAppAccount();
    void setAppAccountCreated(bool created);
    void setAppAccountRemoved(bool removed);

    void setCredentials(const QString &userName, const QString &password);
    void setZuvCertificate(const QString &certificatePath, const QString &privateKeyPath,
                           const QString &privateKeyPassword);

    // True when the state is unknown (text left empty).
    bool getSecurityState(QString &text);
    // False on success.
    bool getFirmwareVersion(int &generation, float &version);
    static bool getFirmwareVersionWithoutChannel(int &generation, float &version);
    static bool parseFirmwareVersion(const QString &text, int &generation, float &version);
    static bool isTpmBypassNeeded();

    // Redfish calls.
    int executeRedfishCall(const QString &operation, const QString &link, const QString &body, QByteArray &response,
                           QString &etag, int retry);
    int validateOutput(const QString &operation, int httpStatus, const QByteArray &response);
    int rawGet(const QString &link);
    int rawWrite(const QString &method, const QString &link, const QString &body);
    int rawDelete(const QString &link);
    int putCompressedJson(const QString &link, const char *data, int length, bool isRedfishGeneration);
    static int mapChannelResult(int code);
    static int mapNetworkResult(int code);
    // Text fit for a log line: URL user information and secret-looking values masked.
    static QString maskedBody(const QString &body);

    // BLOB store commands and component downloads.
    int blobCommand(const QString &commandText, QByteArray &output);
    static bool parseBlobArguments(const QString &commandText, QString &namespaceName, QString &key, QString &file);
    int blobList(Vosk::Channel *channel, const QString &commandText, QByteArray &output);
    int blobDelete(Vosk::Channel *channel, const QString &commandText);
    int blobRead(Vosk::Channel *channel, const QString &commandText);
    int blobWrite(Vosk::Channel *channel, const QString &commandText);
    int downloadComponentOverChannel(const QString &component, const QString &destination);
    int downloadComponentOverRedfish(const QString &component, const QString &destination);

    const qarnsrv::HttpHeaderList &providerHeaders() const { return m_headers; }
    Vosk::Channel *channel() const { return m_channel; }
    // Ends the session of a host-channel login and closes its channel; the
    // next Redfish call logs in again. Nothing to do without such a channel.
    void closeChannel();

private:
    int failureTail(int code);
    int mapResult(int code) const;
    void newChannel();
    void releaseChannel();
    // The login again after closeChannel.
    void reopenChannel();

    qarnsrv::HttpResponse m_response;
    qarnsrv::HttpHeaderList m_headers;
    QString m_userName;
    QString m_password;
    QString m_certificatePath;
    QString m_privateKeyPath;
    QString m_privateKeyPassword;
    bool m_isRedfishGeneration;
    Vosk::Channel *m_channel = nullptr;
    bool m_appAccountExists = false;
    unsigned m_controllerType = 0;
    bool m_controllerDetected = false;
    bool m_vnicReady = false;
    // The wrapper's own hold on the channel module while m_channel lives.
    bool m_holdsChannelModule = false;
    bool m_channelClosed = false;
};
