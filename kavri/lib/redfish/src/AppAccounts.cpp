#include "redfish/AppAccounts.h"

#include "redfish/AppTokenStore.h"
#include "redfish/RfBase.h"
#include "redfish/TpmLog.h"
#include "redfish/Vnic.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

using namespace kvrf;
using qarnsrv::HttpResponse;

namespace Zuv {
namespace VNIC {

const char kAppAccountsPath[] = "/redfish/v1/AccountService/Oem/Dunmar/AppAccounts/";

namespace {

// The frame of every operation: "Start", the work, and exceptions as -35.
template <typename Work>
int frame(const std::string &id, const char *name, Work work) {
    TPMLogEntry log(id, "VNIC", name);
    try {
        log.Write(0, "Start");
        return work(log);
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    return RC_ExceptionCaught;
}

bool matchesLastFour(const std::string &controllerId, const std::string &id) {
    return controllerId.size() >= 4 && id.size() >= 4 && LastFour(controllerId) == LastFour(id);
}

bool complete(const AppAccountCredentials &c) {
    return c.useAppToken ? !c.salt.empty() : !c.userName.empty() && !c.password.empty();
}

int login(const std::string &id, const std::string *name, const AppAccountCredentials &c, redfish::Client &client) {
    return frame(id, name ? "RedfishLogin" : "RedfishLogin with creds", [&](TPMLogEntry &log) {
        int rc = ReadyToUse();
        if (rc) {
            log.Write(2, "ReadyToUse failed");
            return rc;
        }
        rc = client.SetServerName("vnic:");
        if (rc) {
            RfDebug(LOG_ERROR, "VNIC::RedfishLogin: SetServerName failed, %s (%d)\n", ResultText(rc), rc);
            return rc;
        }
        if (c.useAppToken) {
            rc = name ? client.Login(id, *name, c.salt) : client.Login(id, c.salt);
            if (rc) {
                RfDebug(LOG_ERROR, "VNIC::RedfishLogin with salt: Redfish login failed: %s (%d)\n", ResultText(rc), rc);
                return rc;
            }
        } else {
            rc = client.Login(c.userName.c_str(), c.password.c_str());
            if (rc) {
                RfDebug(LOG_ERROR, "VNIC::RedfishLogin with UID and PWD: Redfish login failed: %s (%d)\n",
                        ResultText(rc), rc);
                return rc;
            }
        }
        log.Write(0, "End");
        return 0;
    });
}

int accounts(const std::string &id, const std::string *name, const AppAccountCredentials &c, AccountMap &map) {
    return frame(id, name ? "GetAppAccountIdsFromZUV" : "GetAppAccountIdsFromZUV with creds", [&](TPMLogEntry &log) {
        redfish::Client client;
        int rc = login(id, name, c, client);
        if (rc) {
            log.Write(2, "RedfishLogin failed");
            return rc;
        }
        const std::string path = std::string(kAppAccountsPath) + "?$expand=.";
        HttpResponse response;
        rc = client.Transaction("GET", path.c_str(), nullptr, nullptr, 0, &response);
        if (rc) {
            RfDebug(LOG_ERROR, "VNIC::GetAppAccountIdsFromZUV : ERROR: Get %s failed: %s (%d)\n", path.c_str(),
                    ResultText(rc), rc);
            return rc;
        }
        rc = IsValidRedfishResponse(id, response);
        if (rc) {
            log.Write(2, "IsValidRedfishResponse failed");
            return rc;
        }
        rapidjson::Document doc;
        if (!GetJSON(response, doc)) {
            log.Write(2, "GetJSON failed, Invalid JSON");
            return (int)RC_InvalidDataFormat;
        }
        if (!doc.IsObject() || !doc.HasMember("Members") || !doc["Members"].IsArray()) {
            log.Write(2, "\"Members\" not found or is not an array in the response.");
            return (int)RC_InvalidData;
        }
        for (const auto &m : doc["Members"].GetArray()) {
            if (!m.IsObject())
                continue;
            auto str = [&](const char *k, std::string &out) {
                auto it = m.FindMember(k);
                if (it == m.MemberEnd() || !it->value.IsString())
                    return false;
                out.assign(it->value.GetString(), it->value.GetStringLength());
                return true;
            };
            std::string aid, hid, hname;
            if (str("Id", aid) && str("HostAppId", hid) && str("HostAppName", hname))
                map[aid] = StringPair(hid, hname);
        }
        log.Write(0, "End");
        return 0;
    });
}

int removeFromController(const std::string &id, const std::string *name, const AppAccountCredentials &c) {
    return frame(id, name ? "RemoveAppTokenZUV" : "RemoveAppTokenZUV with creds", [&](TPMLogEntry &log) {
        AccountMap map;
        int rc = accounts(id, name, c, map);
        if (rc) {
            log.Write(2, "GetAppAccountsFromZUV failed");
            return rc;
        }
        std::string accountId;
        bool found = false;
        for (const auto &kv : map)
            if (matchesLastFour(kv.second.first, id) && (!name || kv.second.second == *name)) {
                accountId = kv.first;
                found = true;
                break;
            }
        if (!found) {
            log.Write(2, "AppId not present in Zuv");
            return 0;
        }
        const std::string path = std::string(kAppAccountsPath) + accountId + "/";
        redfish::Client client;
        rc = login(id, name, c, client);
        if (rc) {
            log.Write(2, "RedfishLogin failed");
            return rc;
        }
        HttpResponse response;
        rc = client.Transaction("DELETE", path.c_str(), nullptr, nullptr, 0, &response);
        if (rc) {
            RfDebug(LOG_ERROR, "VNIC::RemoveAppTokenZUV : hostAppId:%s, ERROR: Post %s failed: %s (%d)\n",
                    LastFour(id).c_str(), path.c_str(), ResultText(rc), rc);
            return rc;
        }
        rc = IsValidRedfishResponse(id, response);
        log.Write(rc ? 2 : 0, rc ? "IsValidRedfishResponse failed" : "End");
        return rc;
    });
}

int removeBoth(const std::string &id, const std::string *name, const AppAccountCredentials &c, const char *record) {
    return frame(id, record, [&](TPMLogEntry &log) {
        if (id.empty() || (name && name->empty()) || !complete(c) || id.size() != 36) {
            log.Write(2, "InvalidParameter");
            return (int)RC_InvalidParameter;
        }
        if (removeFromController(id, name, c) != 0)
            log.Write(1, "RemoveAppTokenZUV failed");
        int rc = RemoveAppTokenTPM(id);
        log.Write(rc ? 2 : 0, rc ? "RemoveAppTokenTPM failed" : "End");
        return rc;
    });
}

} // namespace

// ---- store operations ------------------------------------------------------------

int SaveAppToken(const std::string &id, const std::string &token, const std::string &salt) {
    return frame(id, "SaveAppToken", [&](TPMLogEntry &log) {
        int rc;
        {
            auto store = CreateTPMUtility();
            rc = TPMRequestHandler::SaveAppToken(*store, id, token, salt);
        }
        log.Write(0, "End");
        return rc;
    });
}

int RetrieveAppToken(const std::string &id, const std::string &salt, std::string &token) {
    return frame(id, "RetrieveAppToken", [&](TPMLogEntry &log) {
        int rc;
        {
            auto store = CreateTPMUtility();
            rc = TPMRequestHandler::RetrieveAppToken(*store, id, salt, token);
        }
        log.Write(0, "End");
        return rc;
    });
}

int RemoveAppTokenTPM(const std::string &id) {
    return frame(id, "RemoveAppTokenTPM", [&](TPMLogEntry &log) {
        int rc;
        {
            auto store = CreateTPMUtility();
            rc = TPMRequestHandler::RemoveAppToken(*store, id);
        }
        log.Write(0, "End");
        return rc;
    });
}

int Sign(const std::string &id, const std::string &data, std::string &base64, bool &keyPresent) {
    return frame(id, "Sign", [&](TPMLogEntry &log) {
        int rc;
        {
            auto store = CreateTPMUtility();
            rc = TPMRequestHandler::Sign(*store, id, data, base64, keyPresent);
        }
        log.Write(0, "End");
        return rc;
    });
}

int GetAppIdsInTPM(const std::string &id, std::vector<std::string> &ids) {
    return frame(id, "GetAppIdsInTPM", [&](TPMLogEntry &log) {
        int rc;
        {
            auto store = CreateTPMUtility();
            rc = TPMRequestHandler::GetAppIdsInBlob(*store, id, ids);
        }
        log.Write(0, "End");
        return rc;
    });
}

int AppIdExistsInTPM(const std::string &id, bool &present) {
    return frame(id, "AppIdExistsInTPM", [&](TPMLogEntry &log) {
        if (id.size() != 36) {
            log.Write(2, "InvalidParameter");
            return (int)RC_InvalidParameter;
        }
        present = false;
        std::vector<std::string> ids;
        int rc = GetAppIdsInTPM(id, ids);
        if (rc) {
            log.Write(2, "GetAppIdsInTPM failed");
            return rc;
        }
        for (const auto &s : ids)
            if (s == id) {
                present = true;
                log.Write(0, "AppId Present");
                break;
            }
        log.Write(0, "End");
        return 0;
    });
}

// ---- controller operations -------------------------------------------------------

int RedfishLogin(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                 redfish::Client &client) {
    return login(id, &name, c, client);
}

int RedfishLogin(const std::string &id, const AppAccountCredentials &c, redfish::Client &client) {
    return login(id, nullptr, c, client);
}

int GetAppAccountIdsFromZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                            AccountMap &map) {
    return accounts(id, &name, c, map);
}

int GetAppAccountIdsFromZUV(const std::string &id, const AppAccountCredentials &c, AccountMap &map) {
    return accounts(id, nullptr, c, map);
}

int GetAppIdsFromZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                     std::vector<StringPair> &list) {
    return frame(id, "GetAppIdsFromZUV", [&](TPMLogEntry &log) {
        AccountMap map;
        int rc = accounts(id, &name, c, map);
        if (rc) {
            log.Write(2, "GetAppAccountsFromZUV failed");
            return rc;
        }
        for (const auto &kv : map)
            list.push_back(kv.second);
        log.Write(0, "End");
        return 0;
    });
}

int AppIdExistsInZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c, bool &present) {
    return frame(id, "AppIdExistsInZUV", [&](TPMLogEntry &log) {
        std::vector<StringPair> list;
        int rc = GetAppIdsFromZUV(id, name, c, list);
        if (rc) {
            log.Write(2, "GetAppIdsFromZUV failed");
            return rc;
        }
        present = false;
        for (const auto &p : list)
            if (matchesLastFour(p.first, id))
                present = true;
        log.Write(0, present ? "Success : AppId Present in ZUV" : "Success : AppId not Present in ZUV");
        return 0;
    });
}

int IsHostAppRegisteredWithTPMAndZuv(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                                     bool &registered) {
    return frame(id, "IsHostAppRegisteredWithTPMAndZuv", [&](TPMLogEntry &log) {
        if (id.empty() || name.empty() || !complete(c) || id.size() != 36) {
            log.Write(2, "InvalidParameter");
            return (int)RC_InvalidParameter;
        }
        bool inStore = false, onController = false;
        int rc = AppIdExistsInTPM(id, inStore);
        if (rc) {
            log.Write(2, "AppIdExistsInTPM failed");
            return rc;
        }
        rc = AppIdExistsInZUV(id, name, c, onController);
        if (rc) {
            log.Write(2, "appIdExistsInZUV failed");
            return rc;
        }
        if (inStore && onController) {
            registered = true;
            log.Write(0, "Success : AppId Present in both ZUV and TPM");
            return 0;
        }
        if (!inStore && !onController) {
            registered = false;
            log.Write(0, "Success : AppId not Present in both ZUV and TPM");
            return 0;
        }
        if (inStore) {
            log.Write(2, "AppId Present in TPM but not in ZUV");
            return (int)RC_AppIdPresentInTpm;
        }
        log.Write(2, "AppId Present in Zuv but not in TPM");
        return (int)RC_AppIdPresentInZuv;
    });
}

int CompareAppIds(const std::string &id, const std::string &name, const std::string &salt,
                  std::vector<AppIdComparison> &entries) {
    int rc = frame(id, "CompareAppIds", [&](TPMLogEntry &log) {
        if (id.empty() || name.empty() || salt.empty() || id.size() != 36) {
            log.Write(2, "InvalidParameter");
            return (int)RC_InvalidParameter;
        }
        entries.clear();
        std::vector<std::string> storeIds;
        int r = GetAppIdsInTPM(id, storeIds);
        if (r) {
            log.Write(2, "GetAppIdsInTPM failed");
            return r;
        }
        AppAccountCredentials c;
        c.salt = salt;
        c.useAppToken = true;
        std::vector<StringPair> controller;
        r = GetAppIdsFromZUV(id, name, c, controller);
        if (r) {
            log.Write(2, "GetAppIdsInZUV failed");
            return r;
        }
        std::vector<bool> claimed(controller.size(), false);
        for (const auto &sid : storeIds) {
            AppIdComparison e{sid, "NA", true, false};
            for (size_t i = 0; i < controller.size(); ++i)
                if (matchesLastFour(controller[i].first, sid)) {
                    e.appName = controller[i].second;
                    e.onController = true;
                    claimed[i] = true;
                    break;
                }
            entries.push_back(e);
        }
        for (size_t i = 0; i < controller.size(); ++i)
            if (!claimed[i])
                entries.push_back({controller[i].first, controller[i].second, false, true});
        log.Write(0, "End");
        return 0;
    });
    if (rc == RC_ExceptionCaught)
        entries.clear();
    return rc;
}

int RemoveAppTokenZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c) {
    return removeFromController(id, &name, c);
}

int RemoveAppTokenZUV(const std::string &id, const AppAccountCredentials &c) {
    return removeFromController(id, nullptr, c);
}

int RemoveAppToken(const std::string &id, const std::string &name, const AppAccountCredentials &c) {
    return removeBoth(id, &name, c, "RemoveAppToken");
}

int RemoveAppToken(const std::string &id, const std::string &name, const std::string &salt) {
    return frame(id, "RemoveAppToken(salt)", [&](TPMLogEntry &log) {
        AppAccountCredentials c;
        c.salt = salt;
        c.useAppToken = true;
        int rc = RemoveAppToken(id, name, c);
        log.Write(0, "End");
        return rc;
    });
}

int RemoveAppToken(const std::string &id, const AppAccountCredentials &c) {
    return removeBoth(id, nullptr, c, "RemoveAppToken with creds");
}

int RemoveAppTokenWithZuvCredentials(const std::string &id, const std::string &userName, const std::string &password) {
    return frame(id, "RemoveAppToken with Zuv credentials", [&](TPMLogEntry &log) {
        AppAccountCredentials c;
        c.userName = userName;
        c.password = password;
        int rc = RemoveAppToken(id, c);
        log.Write(0, "End");
        return rc;
    });
}

int GenerateAndSaveAppToken(const std::string &id, const std::string &name, const std::string &salt,
                            const std::string &userName, const std::string &password) {
    return frame(id, "GenerateAndSaveAppToken", [&](TPMLogEntry &log) {
        if (id.empty() || name.empty() || salt.empty() || userName.empty() || password.empty() || id.size() != 36) {
            log.Write(2, "InvalidParameter");
            return (int)RC_InvalidParameter;
        }
        AppAccountCredentials c;
        c.userName = userName;
        c.password = password;
        bool registered = false;
        int rc = IsHostAppRegisteredWithTPMAndZuv(id, name, c, registered);
        if (rc) {
            log.Write(2, "IsHostAppRegisteredWithTPMAndZuv failed");
            return rc;
        }
        if (registered) {
            log.Write(2, "AppId already registered! Cannot Proceed");
            return (int)RC_AppIdAlreadyRegistered;
        }
        redfish::Client client;
        rc = login(id, &name, c, client);
        if (rc) {
            log.Write(2, "RedfishLogin failed");
            return rc;
        }
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        w.StartObject();
        w.Key("HostAppName");
        w.String(name.c_str(), (rapidjson::SizeType)name.size());
        w.Key("HostAppId");
        w.String(id.c_str(), (rapidjson::SizeType)id.size());
        w.EndObject();
        HttpResponse response;
        rc = client.Transaction("POST", kAppAccountsPath, nullptr, sb.GetString(), sb.GetSize(), &response);
        if (rc) {
            RfDebug(LOG_ERROR, "VNIC::GenerateAndSaveAppToken :hostAppId:%s Redfish Post failed: %s (%d)\n",
                    LastFour(id).c_str(), ResultText(rc), rc);
            return rc;
        }
        rc = IsValidRedfishResponse(id, response);
        if (rc) {
            log.Write(2, "IsValidRedfishResponse failed");
            return rc;
        }
        std::string token = response.headers.Get("X-Auth-AppToken");
        if (token.empty()) {
            log.Write(2, "App Token not found in Zuv Reponse");
            return (int)RC_NotFound;
        }
        rc = SaveAppToken(id, token, salt);
        std::fill(token.begin(), token.end(), '\0');
        log.Write(rc ? 2 : 0, rc ? "SaveAppToken Failed" : "End");
        return rc;
    });
}

} // namespace VNIC
} // namespace Zuv
