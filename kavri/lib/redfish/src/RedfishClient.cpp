#include "redfish/RedfishClient.h"
#include "StopRequest.h"

#include "Vosk.h"
#include "QarnString.h"
#include "redfish/AppTokenStore.h"
#include "redfish/RfBase.h"
#include "redfish/TpmLog.h"
#include "redfish/Vnic.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <strings.h>

using namespace kvrf;
using qarnsrv::HttpHeaderList;
using qarnsrv::HttpRequest;
using qarnsrv::HttpResponse;

namespace redfish {

namespace {
const char kSessionsPath[] = "/redfish/v1/SessionService/Sessions/";

// Path of an absolute URL ("scheme://host/path" -> "/path"); npos when the
// text is not one.
size_t absolutePathStart(const std::string &location) {
    size_t first = location.find('/');
    if (first == std::string::npos || first + 1 >= location.size() || location[first + 1] != '/')
        return std::string::npos;
    return location.find('/', first + 2);
}

std::string jsonObject(const std::vector<std::pair<const char *, std::string>> &members) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    w.StartObject();
    for (const auto &m : members) {
        w.Key(m.first);
        w.String(m.second.c_str(), (rapidjson::SizeType)m.second.size());
    }
    w.EndObject();
    return std::string(sb.GetString(), sb.GetSize());
}

} // namespace

// The last path segment lower-cased (a trailing "/" belongs to it); nothing
// changes when the last "/" is the first character or there is none.
void LowerLastSegment(std::string &loc) {
    size_t slash = loc.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    if (slash + 1 == loc.size()) {
        slash = loc.rfind('/', slash - 1);
        if (slash == std::string::npos)
            return;
    }
    for (size_t i = slash; i < loc.size(); ++i)
        loc[i] = (char)std::tolower((unsigned char)loc[i]);
}

namespace {
void wipe(std::string &s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}
} // namespace

// ---- transports -----------------------------------------------------------

Transport::Transport(Client *client) : pClient(client) { std::memset(&m_Credentials, 0, sizeof m_Credentials); }

Transport::~Transport() { FreeCredentials(&m_Credentials); }

int Transport::UseCredentials(const CREDENTIALS *credentials) {
    RfTrace trace("redfish::Transport::UseCredentials");
    FreeCredentials(&m_Credentials);
    RfDebug(LOG_VERBOSE, "redfish::Transport::UseCredentials: Using type %d credentials\n",
            credentials ? credentials->CredentialType : -1);
    return ProcessCredentials(credentials, &m_Credentials);
}

void Transport::ExtractSessionInfoFromLoginResponse(const HttpResponse &response) {
    if (response.resultCode != 0)
        return;
    const std::string token = response.headers.Get("X-Auth-Token");
    if (!token.empty())
        pClient->sessionAuthToken = token;
    const std::string location = response.headers.Get("Location");
    if (!location.empty()) {
        size_t p = absolutePathStart(location);
        pClient->sessionLocation = p == std::string::npos ? location : location.substr(p);
    }
}

int Transport::Login() {
    RfTrace trace("redfish::Transport::Login");
    switch (m_Credentials.kind) {
    case CTX_NONE:
        RfDebug(LOG_VERBOSE, "redfish::Transport::Login: Not using credentials\n");
        return RC_Success;
    case CTX_USER_PASSWORD: {
        char *user = pClient->m_SecurityDisabled ? qarnsrv::StrDup("") : RevealSecret(m_Credentials.userName);
        char *pass = pClient->m_SecurityDisabled ? qarnsrv::StrDup("") : RevealSecret(m_Credentials.password);
        if (!user || !pass) {
            WipeAndFree(user);
            WipeAndFree(pass);
            RfDebug(LOG_ERROR, "redfish::Transport::Login: Invalid credential encoding\n");
            return RC_AccessDenied;
        }
        RfDebug(LOG_VERBOSE, "redfish::Transport::Login: Creating session\n");
        std::string body = jsonObject({{"UserName", user}, {"Password", pass}});
        WipeAndFree(user);
        WipeAndFree(pass);
        HttpResponse response;
        pClient->Post(kSessionsPath, body.c_str(), &response);
        wipe(body);
        ExtractSessionInfoFromLoginResponse(response);
        if (response.resultCode != 0)
            RfDebug(LOG_ERROR, "redfish::Transport::Login: Login failed with error : %d\n", response.resultCode);
        return response.resultCode;
    }
    case CTX_KEY:
        RfDebug(LOG_ERROR, "redfish::Transport::Login: Unexpected certificate credentials\n");
        return RC_NotSupported;
    case CTX_TOKEN:
        if (m_Credentials.tokenLength == 0) {
            RfDebug(LOG_ERROR, "redfish::Transport::Login: Invalid session token\n");
            return RC_NotSupported;
        }
        RfDebug(LOG_VERBOSE, "redfish::Transport::Login: Using existing session\n");
        pClient->sessionAuthToken.assign(m_Credentials.token, m_Credentials.tokenLength);
        pClient->m_OwnsSession = false;
        return RC_Success;
    default:
        RfDebug(LOG_ERROR, "redfish::Transport::Login: Invalid credential type (%d)\n", m_Credentials.kind);
        return RC_NotSupported;
    }
}

int Transport::Logout() {
    RfTrace trace("redfish::Transport::Logout");
    if (pClient->sessionAuthToken.empty())
        return RC_Success;
    if (pClient->sessionLocation.empty())
        return RC_NotSupported;
    HttpResponse response;
    return pClient->Transaction("DELETE", pClient->sessionLocation.c_str(), nullptr, nullptr, 0, &response);
}

NetworkTransport::NetworkTransport(Client *client) : Transport(client) {}

NetworkTransport::~NetworkTransport() = default;

int NetworkTransport::Login() {
    RfTrace trace("redfish::NetworkTransport::Login");
    if (m_Credentials.kind != CTX_KEY)
        return Transport::Login();
    RfDebug(LOG_VERBOSE, "redfish::Transport::Login: Creating session\n");
    CREDENTIALS c;
    std::memset(&c, 0, sizeof c);
    c.CredentialType = CRED_PUBLIC_KEY;
    c.pKeyContext = m_Credentials.keyContext;
    m_HttpClient.UseCredentials(&c);
    HttpResponse response;
    pClient->Transaction("GET", "/html/login_cert.html", nullptr, nullptr, 0, &response);
    ExtractSessionInfoFromLoginResponse(response);
    std::memset(&c, 0, sizeof c);
    c.CredentialType = CRED_NONE;
    m_HttpClient.UseCredentials(&c);
    LowerLastSegment(pClient->sessionLocation);
    if (response.resultCode != 0)
        RfDebug(LOG_ERROR, "redfish::Transport::Login: Login failed\n");
    return response.resultCode;
}

int NetworkTransport::Transact(HttpRequest &request, HttpResponse &response) {
    RfTrace trace("redfish::NetworkTransport::Transact");
    if (!pClient->sessionAuthToken.empty())
        request.headers.Set("X-Auth-Token", pClient->sessionAuthToken, true);
    int rc = m_HttpClient.SendRequest(request);
    if (rc == 0)
        rc = m_HttpClient.ReceiveResponse(response);
    m_HttpClient.SetLastResult(rc);
    response.resultCode = rc;
    return rc;
}

// ---- client -----------------------------------------------------------------

Client::Client(const char *serverName) {
    if (serverName)
        SetServerName(serverName);
}

Client::~Client() {
    if (m_OwnsSession && pTransport)
        Logout();
    delete pTransport;
}

const char *Client::GetErrorName(int code) { return ResultText(code); }

int Client::SetServerName(const char *serverName) {
    RfTrace trace("redfish::Client::SetServerName");
    if (pTransport)
        return ret(RC_NotSupported);
    if (!serverName || !*serverName)
        return ret(RC_InvalidParameter);
    RfDebug(LOG_VERBOSE, "redfish::Client::SetServerName: %s\n", serverName);
    std::string name = serverName;
    if (!strcasecmp(name.c_str(), "local:"))
        name = "vosk:";
    if (!strcasecmp(name.c_str(), "vnic:")) {
        // Address and port come from one search, so they belong together.
        std::string address;
        int port = 443;
        if (Zuv::VNIC::GetServiceEndpoint(address, port) != 0 || address.empty())
            return ret(RC_InvalidServerName);
        name = "https://" + address;
        if (port != 0 && port != 443)
            name += ":" + std::to_string(port);
        m_IsVnic = true;
    }
    if (!strcasecmp(name.c_str(), "vosk:")) {
        pTransport = new LocalTransport(this, nullptr);
        return ret(RC_Success);
    }
    qarnsrv::URL url;
    url.Parse(name.c_str());
    url.scheme = "https";
    url.userName.clear();
    url.password.clear();
    auto *t = new NetworkTransport(this);
    int rc = t->httpClient().Connect(url);
    if (rc)
        RfDebug(LOG_ERROR, "redfish::NetworkTransport: Invalid server: %s\n", url.host.c_str());
    pTransport = t;
    return ret(RC_Success);
}

int Client::UseLocalServer(Vosk::Channel *channel) {
    RfTrace trace("redfish::Client::UseLocalServer");
    if (pTransport)
        return ret(RC_NotSupported);
    if (!channel)
        return ret(RC_InvalidParameter);
    RfDebug(LOG_VERBOSE, "redfish::Client::UseLocalServer: Using existing channel\n");
    pTransport = new LocalTransport(this, channel);
    return ret(RC_Success);
}

int Client::Login(const CREDENTIALS *credentials) {
    RfTrace trace("redfish::Client::Login");
    if (!pTransport)
        return ret(RC_NotConnected);
    if (!sessionAuthToken.empty())
        return ret(RC_NotSupported);
    if (!credentials)
        return ret(RC_InvalidParameter);
    int rc = pTransport->UseCredentials(credentials);
    if (rc == 0)
        rc = pTransport->Login();
    if (rc == 0) {
        RfDebug(LOG_VERBOSE, sessionAuthToken.empty() ? "redfish::Client::Login: No AuthToken generated\n"
                                                      : "redfish::Client::Login: AuthToken = (hidden)\n");
        if (!sessionLocation.empty())
            RfDebug(LOG_VERBOSE, "redfish::Client::Login: Location  = %s\n", sessionLocation.c_str());
    }
    return ret(rc);
}

int Client::Login(const char *userName, const char *password) {
    RfTrace trace("redfish::Client::Login");
    if (!pTransport)
        return ret(RC_NotConnected);
    if (!sessionAuthToken.empty())
        return ret(RC_NotSupported);
    // Channel security concerns the host channel only; a network login always
    // carries the credentials it was given.
    m_SecurityDisabled = dynamic_cast<LocalTransport *>(pTransport) && VoskIsSecurityDisabled() != 0;
    if (!m_SecurityDisabled && (!userName || !*userName || !password))
        return ret(RC_InvalidParameter);
    RfDebug(LOG_VERBOSE, "redfish::Client::Login: UserName = (hidden), Password = (hidden)\n");
    CREDENTIALS c;
    std::memset(&c, 0, sizeof c);
    c.CredentialType = CRED_USER_PASSWORD;
    c.pszUserName = const_cast<char *>(userName ? userName : "");
    c.pszPassword = const_cast<char *>(password ? password : "");
    return Login(&c);
}

int Client::Login(const std::string &hostAppId, const std::string &hostAppName, const std::string &salt) {
    return appTokenLogin(hostAppId, &hostAppName, salt);
}

int Client::Login(const std::string &hostAppId, const std::string &salt) {
    return appTokenLogin(hostAppId, nullptr, salt);
}

int Client::Login(const char *appIdAndSalt) {
    RfTrace trace("redfish::Client::Login");
    if (!appIdAndSalt || !*appIdAndSalt || !std::strchr(appIdAndSalt, ':'))
        return ret(RC_InvalidParameter);
    const std::string all = appIdAndSalt;
    const size_t colon = all.find(':');
    std::string salt = all.substr(colon + 1);
    int rc = appTokenLogin(all.substr(0, colon), nullptr, salt);
    wipe(salt);
    return rc;
}

int Client::appTokenLogin(const std::string &id, const std::string *name, const std::string &salt) {
    RfTrace trace("redfish::Client::Login");
    TPMLogEntry log(id, "Client", "Login");
    const std::string what = name ? "Client with app id, app name & salt" : "Client app id & salt";
    std::string token;
    try {
        log.Write(0, what + ": Start");
        if (!pTransport) {
            log.Write(2, what + ": pTransport is not initialized, SetServerName before login");
            return ret(RC_NotConnected);
        }
        if (!sessionAuthToken.empty()) {
            log.Write(2, what + ": Already logged in");
            return ret(RC_NotSupported);
        }
        if (id.empty() || (name && name->empty()) || salt.empty() || id.size() != 36) {
            log.Write(2, what + ": Invalid input parameter");
            return ret(RC_InvalidParameter);
        }
        if (!m_IsVnic) {
            log.Write(2, what + ": Only vnic login allowed");
            return ret(RC_NotSupported);
        }
        {
            auto store = Zuv::VNIC::CreateTPMUtility();
            int rc = Zuv::VNIC::TPMRequestHandler::RetrieveAppToken(*store, id, salt, token);
            if (rc) {
                log.Write(2, what + ": RetrieveAppToken failed");
                return ret(rc);
            }
        }
        std::vector<std::pair<const char *, std::string>> members = {
            {"AppToken", token}, {"Signature", ""}, {"DigestType", "None"}};
        if (name)
            members.emplace_back("HostAppName", *name);
        members.emplace_back("HostAppId", id);
        std::string body = jsonObject(members);
        wipe(token);
        HttpResponse response;
        int rc = Post(kSessionsPath, body.c_str(), &response);
        wipe(body);
        if (rc) {
            RfDebug(LOG_ERROR, "Redfish::Client::Login : ERROR: hostAppId:%s Post %s failed: %s (%d)\n",
                    LastFour(id).c_str(), kSessionsPath, GetErrorName(rc), rc);
            return ret(rc);
        }
        if (!Zuv::VNIC::IsJsonResponse(response)) {
            log.Write(2, what + ": Response is not JSON Format");
            return ret(RC_InvalidDataFormat);
        }
        if (response.statusCode >= 200 && response.statusCode <= 206) {
            sessionAuthToken = response.headers.Get("X-Auth-Token");
            sessionLocation = response.headers.Get("Location");
            log.Write(0, what + ": End");
            return ret(RC_Success);
        }
        // Any other success status gives no session: the login failed.
        RfDebug(LOG_ERROR, "Redfish::Client::Login : ERROR: hostAppId:%s Response not OK, %d\n", LastFour(id).c_str(),
                response.statusCode);
        return ret(RC_HttpErrorStatus);
    } catch (const std::exception &e) {
        wipe(token);
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        wipe(token);
        log.Write(2, "Unknown Exception");
    }
    return ret(RC_ExceptionCaught);
}

int Client::UseAuthToken(const char *token, const char *location) {
    RfTrace trace("redfish::Client::UseAuthToken");
    if (!pTransport)
        return ret(RC_NotConnected);
    if (!sessionAuthToken.empty())
        return ret(RC_NotSupported);
    if (!token || !*token || (location && !*location))
        return ret(RC_InvalidParameter);
    sessionAuthToken = token;
    sessionLocation = location ? location : "";
    m_OwnsSession = false;
    return ret(RC_Success);
}

int Client::Transaction(const char *method, const char *path, const HttpHeaderList *headers, const void *body,
                        size_t length, HttpResponse *response) {
    RfTrace trace("redfish::Client::Transaction");
    if (!pTransport)
        return ret(RC_NotConnected);
    if (!method || !*method || !path || !*path || (body != nullptr) != (length != 0) || !response)
        return ret(RC_InvalidParameter);
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.headers.Merge(m_DefaultHeaders);
    if (headers)
        request.headers.Merge(*headers);
    if (body) {
        request.body.assign((const char *)body, length);
        if (request.headers.Find(0, "Content-Type") == request.headers.Count() &&
            request.headers.Find(0, "Content-Encoding") == request.headers.Count() &&
            request.body.find('\n') != std::string::npos && request.body.find('\r') == std::string::npos) {
            std::string crlf;
            crlf.reserve(request.body.size() * 2);
            for (char c : request.body) {
                if (c == '\n')
                    crlf += '\r';
                crlf += c;
            }
            request.body.swap(crlf);
        }
        request.headers.Set("Content-Type", "application/json", false);
        request.headers.Set("Content-Length", std::to_string(request.body.size()), true);
    }
    return Transaction(request, *response);
}

int Client::Transaction(HttpRequest &request, HttpResponse &response) {
    RfTrace trace("redfish::Client::Transaction");
    if (!pTransport)
        return ret(RC_NotConnected);
    // After a stop nothing new goes to the controller (outside a last attempt).
    if (!kavri::platform::requestsAllowed()) {
        RfDebug(LOG_TRACE, "redfish::Client::Transaction: the process is stopping: %s %s not sent\n",
                request.method.c_str(), request.path.c_str());
        response.resultCode = RC_CantConnect;
        return ret(RC_CantConnect);
    }
    RfDebug(LOG_VERBOSE, "redfish::Client::Transaction: %s %s\n", request.method.c_str(), request.path.c_str());
    if (!sessionAuthToken.empty())
        request.headers.Set("X-Auth-Token", sessionAuthToken, true);
    if (!m_SuppressODataVersion)
        request.headers.Set("OData-Version", "4.0", true);
    int rc = pTransport->Transact(request, response);
    response.resultCode = rc;
    if (rc == 0 && response.statusCode == 308) {
        const std::string location = response.headers.Get("Location");
        size_t p = absolutePathStart(location);
        if (p != std::string::npos) {
            request.path = location.substr(p);
            RfDebug(LOG_TRACE, "redfish::Client::Transaction: Redirect to %s\n", request.path.c_str());
            rc = pTransport->Transact(request, response);
            response.resultCode = rc;
        }
    }
    if (rc != 0)
        kavri::platform::requestFailed();
    if (rc == 0 && (response.statusCode < 200 || response.statusCode > 299))
        response.resultCode = response.statusCode == 401 ? RC_AccessDenied : RC_HttpErrorStatus;
    return ret(response.resultCode);
}

int Client::Post(const char *path, const char *text, HttpResponse *response) {
    RfTrace trace("redfish::Client::Post");
    return Transaction("POST", path, nullptr, text, text ? std::strlen(text) : 0, response);
}

int Client::Logout() {
    RfTrace trace("redfish::Client::Logout");
    if (!pTransport)
        return ret(RC_NotConnected);
    RfDebug(LOG_VERBOSE, "redfish::Client::Logout: Ending session\n");
    int rc = pTransport->Logout();
    sessionAuthToken.clear();
    sessionLocation.clear();
    return ret(rc);
}

void Client::Reset() {
    RfTrace trace("redfish::Client::Reset");
    if (pTransport)
        Logout();
    delete pTransport;
    pTransport = nullptr;
    m_DefaultHeaders.Clear();
    m_LastError = -1;
    m_SecurityDisabled = m_SuppressODataVersion = m_IsVnic = false;
    m_OwnsSession = true;
}

} // namespace redfish
