#include "redfish/TpmLog.h"

#include "redfish/RfBase.h"

#include <strings.h>

using namespace kvrf;

void TPMLogEntry::Write(int level, const std::string &message) const {
    try {
        const std::string prefix = "TPMLOG " + class_ + "::" + function_ + " : hostAppId:\"XX" + LastFour(id_) + "\"";
        if (level == 1)
            RfDebug(LOG_WARN, "%s, WarnMessage:\"%s\"\n", prefix.c_str(), message.c_str());
        else if (level == 2)
            RfDebug(LOG_ERROR, "%s, ErrorMessage:\"%s\"\n", prefix.c_str(), message.c_str());
        else
            RfDebug(LOG_TRACE, "%s, InfoMessage:\"%s\"\n", prefix.c_str(), message.c_str());
    } catch (...) {
    }
}

namespace Zuv {
namespace VNIC {

std::string GetContentType(const qarnsrv::HttpResponse &response) {
    std::string v = response.headers.Get("Content-Type");
    size_t semi = v.find(';');
    if (semi != std::string::npos)
        v.erase(semi);
    while (!v.empty() && isspace((unsigned char)v.back()))
        v.pop_back();
    return v;
}

bool IsJsonResponse(const qarnsrv::HttpResponse &response) {
    return strcasecmp(GetContentType(response).c_str(), "application/json") == 0;
}

int IsValidRedfishResponse(const std::string &id, const qarnsrv::HttpResponse &response) {
    TPMLogEntry log(id, "VNIC", "IsValidRedfishResponse");
    try {
        log.Write(0, "Start");
        if (!IsJsonResponse(response)) {
            log.Write(2, "Response is not JSON Format");
            return RC_InvalidDataFormat;
        }
        if (response.statusCode >= 200 && response.statusCode <= 206) {
            log.Write(0, "End");
            return RC_Success;
        }
        RfDebug(LOG_ERROR, "VNIC::IsValidRedfishResponse: hostAppId:%s ERROR: Response not OK, %d\n",
                LastFour(id).c_str(), response.statusCode);
        return RC_HttpErrorStatus;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    return RC_ExceptionCaught;
}

bool GetJSON(const qarnsrv::HttpResponse &response, rapidjson::Document &document) {
    if (!IsJsonResponse(response))
        return false;
    document.Parse(response.body.c_str(), response.body.size());
    return !document.HasParseError() && !document.IsNull();
}

} // namespace VNIC
} // namespace Zuv
