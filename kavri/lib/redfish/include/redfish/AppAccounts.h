#pragma once
// App accounts on the controller: registration (account plus stored token),
// presence in the token store and on the controller, listing, comparing and
// removal. Every controller request goes over the virtual NIC.
#include "redfish/RedfishClient.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Zuv {
namespace VNIC {

// Salt, user name, password, and whether the login uses the app token.
struct AppAccountCredentials {
    std::string salt, userName, password;
    bool useAppToken = false;
};

using StringPair = std::pair<std::string, std::string>;
using AccountMap = std::map<std::string, StringPair>; // Id -> (HostAppId, HostAppName)

struct AppIdComparison {
    std::string appId, appName;
    bool inStore = false, onController = false;
};

extern const char kAppAccountsPath[];

int SaveAppToken(const std::string &id, const std::string &token, const std::string &salt);
int RetrieveAppToken(const std::string &id, const std::string &salt, std::string &token);
int RemoveAppTokenTPM(const std::string &id);
int Sign(const std::string &id, const std::string &data, std::string &base64, bool &keyPresent);
int GetAppIdsInTPM(const std::string &id, std::vector<std::string> &ids);
int AppIdExistsInTPM(const std::string &id, bool &present);
int RedfishLogin(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                 redfish::Client &client);
int RedfishLogin(const std::string &id, const AppAccountCredentials &c, redfish::Client &client);
int GetAppAccountIdsFromZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                            AccountMap &accounts);
int GetAppAccountIdsFromZUV(const std::string &id, const AppAccountCredentials &c, AccountMap &accounts);
int GetAppIdsFromZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                     std::vector<StringPair> &list);
int AppIdExistsInZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c, bool &present);
int IsHostAppRegisteredWithTPMAndZuv(const std::string &id, const std::string &name, const AppAccountCredentials &c,
                                     bool &registered);
int CompareAppIds(const std::string &id, const std::string &name, const std::string &salt,
                  std::vector<AppIdComparison> &entries);
int RemoveAppTokenZUV(const std::string &id, const std::string &name, const AppAccountCredentials &c);
int RemoveAppTokenZUV(const std::string &id, const AppAccountCredentials &c);
int RemoveAppToken(const std::string &id, const std::string &name, const AppAccountCredentials &c);
int RemoveAppToken(const std::string &id, const std::string &name, const std::string &salt);
int RemoveAppToken(const std::string &id, const AppAccountCredentials &c);
// The (id, user name, password) form; a name of its own, because its
// argument list is that of the (id, name, salt) form.
int RemoveAppTokenWithZuvCredentials(const std::string &id, const std::string &userName, const std::string &password);
int GenerateAndSaveAppToken(const std::string &id, const std::string &name, const std::string &salt,
                            const std::string &userName, const std::string &password);

} // namespace VNIC
} // namespace Zuv
