#include "Velk.h"
#include "Vosk.h"
#include "redfish/RedfishClient.h"
#include "redfish/RfBase.h"

#include <cstring>

using namespace kvrf;
using qarnsrv::HttpRequest;
using qarnsrv::HttpResponse;

namespace redfish {

int VoskErrorToRedfishError(int e) {
    switch (e) {
    case VOSKERR_Success:
        return RC_Success;
    case VOSKERR_CommandFailed:
    case VOSKERR_TryAgain:
    case VOSKERR_Busy:
    case VOSKERR_BrokenPipe:
    case VOSKERR_Timeout:
        return RC_IoError;
    case VOSKERR_AccessDenied:
        return RC_AccessDenied;
    case VOSKERR_NoDevice:
        return RC_DriverNotInstalled;
    case VOSKERR_InvalidParameter:
    case VOSKERR_BufferTooSmall:
        return RC_InvalidParameter;
    case VOSKERR_Protocol:
        return RC_InvalidDataFormat;
    case VOSKERR_NotSupported:
        return RC_NotSupported;
    default:
        return RC_CantConnect;
    }
}

LocalTransport::LocalTransport(Client *client, Vosk::Channel *borrowed)
    : Transport(client), m_Channel(new Vosk::Channel((HCHANNEL) nullptr)) {
    VoskInitialize(nullptr);
    m_pChannel = borrowed ? borrowed : m_Channel;
}

LocalTransport::~LocalTransport() {
    m_Channel->Close();
    delete m_Channel;
    VoskTerminate();
}

int LocalTransport::UseCredentials(const CREDENTIALS *credentials) {
    RfTrace trace("redfish::LocalTransport::UseCredentials");
    if (!VoskHasCredentials()) {
        int rc = VoskUseCredentials(credentials);
        if (rc)
            return VoskErrorToRedfishError(rc);
    }
    return Transport::UseCredentials(credentials);
}

bool LocalTransport::CreateChannel() {
    m_pChannel->Close();
    HCHANNEL h = nullptr;
    int rc = VoskCreateSpecial(&h, VOSK_KIND_DEFAULT);
    m_pChannel->hChannel = h;
    m_pChannel->closeTheHandle = true;
    m_pChannel->m_LastResult = rc;
    if (!h || rc)
        return false;
    return IsConnected();
}

bool LocalTransport::IsConnected() {
    RfTrace trace("redfish::LocalTransport::IsConnected");
    if (!m_pChannel->hChannel)
        return false;
    Velk::CMD::GetBriskoInfo cmd(m_pChannel);
    cmd.Execute(m_pChannel, 0);
    m_pChannel->m_LastResult = cmd.m_LastError;
    return m_pChannel->hChannel && m_pChannel->m_LastResult == 0;
}

void LocalTransport::UseChannelToken() {
    if (m_UsingChannelToken || !pClient->sessionAuthToken.empty() || !m_pChannel->hChannel)
        return;
    m_UsingChannelToken = true;
    char key[64];
    int length = sizeof key;
    if (VoskGetSessionKey(m_pChannel->hChannel, key, &length) == 0 && length > 0 && length <= (int)sizeof key) {
        pClient->sessionAuthToken.assign(key, (size_t)length);
        pClient->m_OwnsSession = false;
        RfDebug(LOG_TRACE, "redfish::LocalTransport: Using Velk session token\n");
    }
    std::memset(key, 0, sizeof key);
}

int LocalTransport::Login() {
    RfTrace trace("redfish::LocalTransport::Login");
    bool ok = m_pChannel->hChannel ? IsConnected() : CreateChannel();
    if (!ok)
        return VoskErrorToRedfishError(m_pChannel->m_LastResult);
    UseChannelToken();
    if (!pClient->sessionAuthToken.empty())
        return RC_Success;
    return Transport::Login();
}

int LocalTransport::Logout() {
    RfTrace trace("redfish::LocalTransport::Logout");
    if (!m_pChannel->hChannel)
        return RC_Success;
    int rc = Transport::Logout();
    if (m_pChannel == m_Channel)
        m_Channel->Close();
    m_UsingChannelToken = false;
    return rc;
}

std::string LocalTransport::CreateHttpRequest(const HttpRequest &request) {
    std::string text;
    text.reserve(request.method.size() + request.path.size() + request.headers.TextSize() + request.body.size() + 32);
    for (char c : request.method)
        text += (char)std::toupper((unsigned char)c);
    text += " ";
    text += request.path;
    text += " HTTP/1.1\r\n";
    request.headers.AppendText(text);
    text += "\r\n";
    text += request.body;
    return text;
}

int LocalTransport::Transact(HttpRequest &request, HttpResponse &response) {
    RfTrace trace("redfish::LocalTransport::Transact");
    if (!m_pChannel->hChannel && !CreateChannel()) {
        response.resultCode = VoskErrorToRedfishError(m_pChannel->m_LastResult);
        return response.resultCode;
    }
    UseChannelToken();
    request.headers.Set("Host", "127.0.0.1", true);
    request.headers.Set("Accept", "*/*", true);
    request.headers.Set("Accept-Encoding", "identity", false);
    request.headers.Set("Connection", "Keep-Alive", true);
    request.headers.Set("User-Agent", "libqarnsrv/3.2.0.0 (VMware)", true);
    if (!pClient->sessionAuthToken.empty())
        request.headers.Set("X-Auth-Token", pClient->sessionAuthToken, true);
    std::string text = CreateHttpRequest(request);
    qarnsrv::DynArray reply;
    uint32_t rc = Zuv::BLOB::Redfish(m_pChannel, text.data(), text.size(), reply);
    std::fill(text.begin(), text.end(), '\0');
    if (rc == BLOB_RC_Success)
        ParseHttpResponse(std::string((const char *)reply.Data(), reply.Size()), response);
    else if (rc == BLOB_RC_ChannelFailure)
        response.resultCode = VoskErrorToRedfishError(m_pChannel->m_LastResult);
    else
        response.resultCode = RC_GeneralFailure;
    return response.resultCode;
}

int LocalTransport::ParseHttpResponse(const std::string &text, HttpResponse &response) {
    RfTrace trace("redfish::LocalTransport::ParseHttpResponse");
    response.statusCode = 0;
    response.statusText.clear();
    response.headers.Clear();
    response.body.clear();
    response.resultCode = RC_InvalidDataFormat;
    if (text.compare(0, 9, "HTTP/1.1 ") != 0) {
        RfDebug(LOG_ERROR, "redfish::LocalTransport::ParseHttpResponse: Doesn't begin with HTTP/1.1\n");
        return response.resultCode;
    }
    int code = std::atoi(text.substr(9, 4).c_str());
    if (code < 100 || code > 999) {
        RfDebug(LOG_ERROR, "redfish::LocalTransport::ParseHttpResponse: Invalid status code\n");
        return response.resultCode;
    }
    // A line ends at CR, LF, CR LF, or the end of the text.
    size_t pos = 9;
    auto nextLine = [&](std::string &line) {
        size_t e = text.find_first_of("\r\n", pos);
        if (e == std::string::npos) {
            line = text.substr(pos);
            pos = text.size();
            return;
        }
        line = text.substr(pos, e - pos);
        pos = e + 1;
        if (text[e] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    };
    std::string status;
    nextLine(status);
    response.statusCode = code;
    response.statusText = status.size() > 4 ? status.substr(4) : std::string();
    for (;;) {
        if (pos >= text.size())
            break;
        std::string line;
        nextLine(line);
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            RfDebug(LOG_ERROR, "redfish::LocalTransport::ParseHttpResponse: Header line has no colon\n");
            return response.resultCode;
        }
        response.headers.Add(line.substr(0, colon), line.substr(colon + 1));
    }
    if (response.headers.Count() == 0) {
        RfDebug(LOG_ERROR, "redfish::LocalTransport::ParseHttpResponse: No headers found\n");
        return response.resultCode;
    }
    response.body = text.substr(std::min(pos, text.size()));
    RfDebug(LOG_VERBOSE, "redfish::LocalTransport::ParseHttpResponse: Body length = %lu bytes\n",
            (unsigned long)response.body.size());
    response.resultCode = RC_Success;
    return RC_Success;
}

} // namespace redfish
