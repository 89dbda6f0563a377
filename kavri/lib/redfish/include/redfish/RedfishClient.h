#pragma once
// Redfish client: one session and one transport to the controller's Redfish
// service (over the network, or over the host channel).
#include "redfish/CredentialSources.h"
#include "redfish/Http.h"

#include <string>

namespace Vosk {
class Channel;
}

namespace redfish {

class Client;

class Transport {
public:
    explicit Transport(Client *client);
    virtual ~Transport();
    virtual int UseCredentials(const CREDENTIALS *credentials);
    virtual int Login();
    virtual int Logout();
    virtual bool IsConnected() { return false; }
    virtual int Transact(qarnsrv::HttpRequest &, qarnsrv::HttpResponse &) { return -4; }

protected:
    void ExtractSessionInfoFromLoginResponse(const qarnsrv::HttpResponse &response);
    Client *pClient;
    CREDENTIAL_CONTEXT m_Credentials;
};

class NetworkTransport : public Transport {
public:
    explicit NetworkTransport(Client *client);
    ~NetworkTransport() override;
    int Login() override;
    bool IsConnected() override { return m_HttpClient.LastResult() == 0; }
    int Transact(qarnsrv::HttpRequest &request, qarnsrv::HttpResponse &response) override;
    qarnsrv::HttpClient &httpClient() { return m_HttpClient; }

private:
    qarnsrv::HttpClient m_HttpClient;
};

// Redfish over the host channel: request texts travel to the controller in
// BLOB commands; the channel's session key can stand for the session token.
class LocalTransport : public Transport {
public:
    // With a null channel the transport uses (and owns) a channel of its own.
    LocalTransport(Client *client, Vosk::Channel *borrowed);
    ~LocalTransport() override;
    // Owns its channel wrapper.
    LocalTransport(const LocalTransport &) = delete;
    LocalTransport &operator=(const LocalTransport &) = delete;
    int UseCredentials(const CREDENTIALS *credentials) override;
    int Login() override;
    int Logout() override;
    bool IsConnected() override;
    int Transact(qarnsrv::HttpRequest &request, qarnsrv::HttpResponse &response) override;
    static int ParseHttpResponse(const std::string &text, qarnsrv::HttpResponse &response);
    static std::string CreateHttpRequest(const qarnsrv::HttpRequest &request);
    Vosk::Channel *channel() { return m_pChannel; }

private:
    bool CreateChannel();
    void UseChannelToken();
    Vosk::Channel *m_Channel;  // own wrapper
    Vosk::Channel *m_pChannel; // the channel in use
    bool m_UsingChannelToken = false;
};

// Lower-cases the last segment of a session path (certificate logins).
void LowerLastSegment(std::string &location);

// Result code of a channel error number.
int VoskErrorToRedfishError(int channelError);

class Client {
public:
    explicit Client(const char *serverName = nullptr);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    int SetServerName(const char *serverName);
    int UseLocalServer(Vosk::Channel *channel);
    int Login(const CREDENTIALS *credentials);
    int Login(const char *userName, const char *password);
    int Login(const std::string &hostAppId, const std::string &hostAppName, const std::string &salt);
    int Login(const std::string &hostAppId, const std::string &salt);
    int Login(const char *appIdAndSalt);
    int UseAuthToken(const char *token, const char *location);
    int Transaction(const char *method, const char *path, const qarnsrv::HttpHeaderList *headers, const void *body,
                    size_t length, qarnsrv::HttpResponse *response);
    int Transaction(qarnsrv::HttpRequest &request, qarnsrv::HttpResponse &response);
    int Post(const char *path, const char *text, qarnsrv::HttpResponse *response);
    int Logout();
    void Reset();
    static const char *GetErrorName(int code);

    // Session state, read and written by the transports.
    int m_LastError = -1;
    std::string sessionAuthToken;
    std::string sessionLocation;
    bool m_SecurityDisabled = false;
    bool m_OwnsSession = true;
    bool m_SuppressODataVersion = false;
    bool m_IsVnic = false;
    qarnsrv::HttpHeaderList m_DefaultHeaders;
    Transport *pTransport = nullptr;

private:
    int appTokenLogin(const std::string &hostAppId, const std::string *hostAppName, const std::string &salt);
    int ret(int rc) { return m_LastError = rc; }
};

} // namespace redfish
