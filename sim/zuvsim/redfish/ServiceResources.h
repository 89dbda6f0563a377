#pragma once
// Controller resources beyond sessions and accounts: providers and the
// namespaces they create, namespace pages with ETags and PATCH merge, the
// registry and schema stores (gzip bodies kept inflated), managers with
// DateTime and virtual media, the security service, the task queue and
// component repository collections, and the firmware repository files.
// Called by RedfishCore under its lock.
#include "HttpMessage.h"

#include <map>
#include <string>
#include <vector>

namespace zuvsim {

class ServiceResources {
public:
    ServiceResources();
    // True when the request belongs here; `out` is the answer.
    bool handle(const HttpRequest &req, const std::string &path, HttpResponse &out);
    // Control commands "redfish.svc.<verb> args" (verb without the prefix):
    //   fail METHOD PATH STATUS [COUNT [BODY]]  the next COUNT (default 1) such requests get STATUS,
    //                                    with BODY (the rest of the line) in place of the error reply
    //   page PATH JSON                   sets a namespace page (the namespace then exists)
    //   unpage PATH                      removes a namespace page (GET answers 404)
    //   pagebody PATH                    a namespace page as it stands
    //   stored PATH                      inflated body last stored in the registry or schema store
    //   headers METHOD PATH              headers of the last such request, "Name: value" lines
    //   providers                        provider URIs, one per line
    //   media N                          "Inserted Image" of device N
    //   vmbusy on|off                    inserts are refused as too many connections
    //   datetime TEXT                    the manager's DateTime ("-" removes it)
    //   clockoffset SECONDS              the DateTime follows the host clock, shifted by
    //                                    SECONDS (may be negative); "-" goes back to the text
    //   security TEXT                    the security service's SecurityState
    //   certauth on|off on|off           its certificate login and strict CAC mode (default off off)
    //   fwfile NAME HEX                  a file of the firmware repository
    //   vmimage URL FILE                 the image file an inserted URL stands for
    //   vmhost on|off                    inserts show (default) or do not show a device to the host
    //   vmvendor TEXT                    the vendor the host sees on the devices (default "Zuv")
    std::string control(const std::string &verb, const std::string &args);

    // The host whose devices the virtual media show up on: an inserted image
    // appears under ROOT as /dev/NAME (a copy of the image's file, empty when
    // the URL stands for none) with /sys/block/NAME/device/{vendor,model},
    // and a DVD also in /proc/sys/dev/cdrom/info; an eject takes them away.
    // DVD: sr0 ("Virtual DVD-ROM"); floppy: sdb ("Virtual Floppy").
    void setHostRoot(const std::string &root) { hostRoot_ = root; }

private:
    struct Page {
        std::string body;
        unsigned etag = 1;
    };
    struct Fail {
        std::string method, path;
        int status = 0;
        int count = 0;
        std::string body;
    };
    struct Media {
        std::string device, model;
        std::vector<std::string> types;
        bool inserted = false;
        std::string image;
    };
    // What one group of resources made of a request: not its path, answered
    // in `out`, or its path without that method.
    enum class Served { kNotMine, kAnswered, kNoMethod };
    Served scriptedFailure(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served namespacePage(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served schemaStore(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served providerCollection(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served provider(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served managerResources(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served virtualMedia(const HttpRequest &req, const std::string &path, HttpResponse &out);
    Served updateRepository(const HttpRequest &req, const std::string &path, HttpResponse &out);
    HttpResponse writePage(const HttpRequest &req, const std::string &path);
    HttpResponse patchMedia(Media &d, const std::string &request);
    HttpResponse page(const std::string &path);
    std::string typedPage(const std::string &path, const std::string &body) const;
    bool namespaceExists(const std::string &path) const;
    void showOnHost(const Media &d);
    void removeFromHost(const Media &d);

    std::map<std::string, Page> pages_;            // normalised path -> page
    std::map<std::string, std::string> providers_; // normalised path -> provider JSON
    std::map<std::string, std::string> stores_;    // normalised path -> inflated body
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> headers_;
    std::map<std::string, std::string> fwfiles_;
    std::vector<Fail> fails_;
    std::map<int, Media> media_;
    std::string dateTime_ = "2026-12-21T10:00:00Z";
    std::string securityState_ = "SecureStandard";
    bool certificateLogin_ = false, strictCacMode_ = false;
    std::map<std::string, std::string> vmImages_; // image URL -> file
    std::string hostRoot_;
    std::string vmVendor_ = "Zuv";
    bool vmHost_ = true;
    bool vmBusy_ = false;
    bool dateTimePresent_ = true;
    bool clockRunning_ = false;
    long long clockOffset_ = 0;
    std::string currentDateTime() const;
    unsigned nextProvider_ = 1;
};

} // namespace zuvsim
