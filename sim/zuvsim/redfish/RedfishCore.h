#pragma once
// The Redfish service of the simulated controller: one instance behind every
// front end, so a session made over one transport is the same state the other sees.
#include "HttpMessage.h"
#include "ServiceResources.h"
#include "TaskQueue.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zuvsim {

enum class Transport { Blob, Vnic };

class RedfishCore {
public:
    RedfishCore();

    // Answers one request (HEAD as GET; front ends leave its body out). Thread-safe.
    HttpResponse handle(const HttpRequest &req, Transport via);

    // Control commands from tests ("redfish.<verb> args..."); sets `handled`
    // and returns the reply text when the command belongs to the core.
    //   redfish.log                        request lines so far
    //   redfish.user NAME PASSWORD         add or change an account
    //   redfish.force STATUS [COUNT] [LOCATION]  the next COUNT answers (default 1)
    //                                      carry STATUS (and Location for 3xx)
    //   redfish.expire                     ends every session
    //   redfish.sessions                   number of open sessions
    //   redfish.token                      the token of the newest session
    //   redfish.resource PATH JSON         sets the body answered for GET PATH (also of the
    //                                      service root, which then needs no session)
    //   redfish.etag PATH [NAME VALUE]     GETs of the resource at PATH carry the header NAME
    //                                      (an entity tag, "ETag" in any spelling) with VALUE;
    //                                      without NAME no such header
    //   redfish.body PATH                  last body written to PATH
    //   redfish.appaccount ID HOSTAPPID NAME [TOKEN]  adds an app account
    //   redfish.appaccounts                "Id HostAppId HostAppName" lines
    //   redfish.apptoken ID                the app token of an account
    //   redfish.noapptokenheader on|off    registration answers without X-Auth-AppToken
    //   redfish.prodgen TEXT               the product generation in the service root
    //   redfish.requireblobtoken on|off    requests over the host channel need a session too
    //                                      (off: the channel vouches for them, and a session
    //                                      login over it takes any user name)
    std::string control(const std::string &command, const std::string &args, bool &handled);

    // The host the virtual media show up on (see ServiceResources).
    void setHostRoot(const std::string &root) { service_.setHostRoot(root); }

    // Adopts a token made elsewhere (the channel's session key) as a session,
    // and forgets it again.
    void addSessionToken(const std::string &token);
    void removeSessionToken(const std::string &token);

private:
    struct AppAccount {
        std::string hostAppId, hostAppName, token;
    };
    struct Forced {
        int status = 0;
        int count = 0;
        std::string location;
    };
    HttpResponse route(const HttpRequest &req, const std::string &path, Transport via);
    bool authorised(const HttpRequest &req) const;
    std::string newToken();

    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::map<std::string, std::string> users_;      // name -> password
    std::map<std::string, std::string> sessions_;   // session id -> token
    std::map<std::string, std::string> resources_;  // normalised path -> JSON
    std::map<std::string, std::string> lastBodies_; // normalised path -> body
    std::map<std::string, AppAccount> appAccounts_; // Id -> account
    // normalised path -> entity-tag header (name, value) of its GETs
    std::map<std::string, std::pair<std::string, std::string>> etags_;
    Forced forced_;
    std::string lastToken_;
    std::string prodgen_ = "Zel11";
    bool noAppTokenHeader_ = false;
    bool requireBlobToken_ = false;
    unsigned nextSession_ = 1;
    unsigned nextAccount_ = 1;
    unsigned long long tokenSeed_;
    ServiceResources service_; // resources the core does not answer itself
    TaskQueue taskQueue_;      // update task queue and component repository
};

} // namespace zuvsim
