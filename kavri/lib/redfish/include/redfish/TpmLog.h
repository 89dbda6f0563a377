#pragma once
// TPM log records ("TPMLOG" lines of the debug log) and the checks applied
// to a controller's HTTP answers by the app-account code.
#include "redfish/Http.h"

#include <rapidjson/document.h>
#include <string>

class TPMLogEntry {
public:
    TPMLogEntry(const std::string &hostAppId, const std::string &className, const std::string &functionName)
        : id_(hostAppId), class_(className), function_(functionName) {}
    // Level 0 info, 1 warning, 2 error. The host application id shows only as
    // "XX" and its last four characters. Never fails its caller.
    void Write(int level, const std::string &message) const;
    const std::string &hostAppId() const { return id_; }

private:
    std::string id_, class_, function_;
};

namespace Zuv {
namespace VNIC {
std::string GetContentType(const qarnsrv::HttpResponse &response);
bool IsJsonResponse(const qarnsrv::HttpResponse &response);
int IsValidRedfishResponse(const std::string &hostAppId, const qarnsrv::HttpResponse &response);
bool GetJSON(const qarnsrv::HttpResponse &response, rapidjson::Document &document);
} // namespace VNIC
} // namespace Zuv
