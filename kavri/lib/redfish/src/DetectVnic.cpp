// Controller detection over the virtual NIC: the product generation in the
// Redfish service root, read without a session.
#include "DetectZuv.h"
#include "redfish/RedfishClient.h"
#include "redfish/RfBase.h"
#include "redfish/TpmLog.h"
#include "redfish/Vnic.h"

#include <cctype>

using namespace kvrf;

int DetectZuvUsingVNIC(const qarnsrv::String &hostAppId, int &type) {
    const std::string id = hostAppId.str();
    TPMLogEntry log(id, "UTIL", "DetectZUVUsingVNIC");
    try {
        log.Write(0, "Start");
        int rc = Zuv::VNIC::ReadyToUse();
        if (rc) {
            log.Write(2, "ReadyToUse Failed, Enable VNIC");
            return rc;
        }
        redfish::Client client;
        rc = client.SetServerName("vnic:");
        if (rc) {
            RfDebug(LOG_ERROR, "UTIL::DetectZUVUsingVNIC: SetServerName failed, %s (%d)\n",
                    redfish::Client::GetErrorName(rc), rc);
            return rc;
        }
        const char *path = "/redfish/v1";
        qarnsrv::HttpResponse response;
        rc = client.Transaction("GET", path, nullptr, nullptr, 0, &response);
        if (rc) {
            RfDebug(LOG_ERROR, "UTIL::DetectZUVUsingVNIC : ERROR: Get %s failed: %s (%d)\n", path,
                    redfish::Client::GetErrorName(rc), rc);
            return rc;
        }
        if (!Zuv::VNIC::IsJsonResponse(response)) {
            log.Write(2, "Response is not JSON Format");
            return RC_InvalidDataFormat;
        }
        if (response.statusCode != 200) {
            RfDebug(LOG_ERROR, "UTIL::DetectZUVUsingVNIC: hostAppId:%s ERROR: Response not OK, %d\n",
                    LastFour(id).c_str(), response.statusCode);
            return RC_HttpErrorStatus;
        }
        rapidjson::Document doc;
        if (!Zuv::VNIC::GetJSON(response, doc)) {
            log.Write(2, "GetJSON failed, Invalid JSON");
            return RC_InvalidDataFormat;
        }
        const rapidjson::Value *v = &doc;
        for (const char *key : {"Oem", "Dunmar", "Moniker"}) {
            const rapidjson::Value *next = nullptr;
            if (v->IsObject()) {
                auto it = v->FindMember(key);
                if (it != v->MemberEnd() && it->value.IsObject())
                    next = &it->value;
            }
            if (!next) {
                log.Write(2, std::string("\"") + key + "\" not found in the response.");
                return RC_InvalidData;
            }
            v = next;
        }
        auto it = v->FindMember("PRODGEN");
        if (it == v->MemberEnd() || !it->value.IsString()) {
            log.Write(2, "\"PRODGEN\" not found in the response.");
            return RC_InvalidData;
        }
        const std::string prodgen(it->value.GetString(), it->value.GetStringLength());
        size_t d = 0;
        while (d < prodgen.size() && !std::isdigit((unsigned char)prodgen[d]))
            ++d;
        if (d == prodgen.size()) {
            log.Write(2, "\"Invalid PRODGEN\" in the response.");
            return RC_InvalidData;
        }
        unsigned long n = 0;
        while (d < prodgen.size() && std::isdigit((unsigned char)prodgen[d]) && n < 1000000)
            n = n * 10 + (unsigned long)(prodgen[d++] - '0');
        if (n >= 1 && n <= 7)
            type = (int)n;
        else if (n > 7)
            type = 101;
        log.Write(0, "End");
        return RC_Success;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    return RC_ExceptionCaught;
}
