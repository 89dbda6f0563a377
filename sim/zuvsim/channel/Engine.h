#pragma once
// The stand-in controller's channel engine: it takes the packets written to
// its device nodes and produces the replies, as the controller would. It keeps
// the controller model, the per-open secure sessions, the BLOB store, the
// blackbox service, the injected faults and a decoded request log.
#include "RedfishCore.h"
#include "SimCrypto.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zuvsim {

struct Reply {
    Bytes bytes;
    int delayMs = 0;
};

class Engine {
public:
    Engine(RedfishCore &redfish, std::string repoDir);

    // Device-node side. Each returns 0 or an errno value.
    int open(int node);      // a new open of a node
    void close(int node);    // the open ends
    void busyOpen(int node); // an open refused because the node is in use
    int write(int node, const uint8_t *data, size_t n, std::vector<Reply> &replies);
    bool nodePresent(int node) const;
    std::vector<int> nodes() const;
    // Serial number of the node's presence: changes when it vanishes.
    unsigned generationOf(int node) const;

    // Control socket: one command line; the reply lines (last one "OK..." or "ERR ...").
    std::string control(const std::string &line, bool &quit);

    Pki &pki() { return pki_; }

private:
    struct Fault {
        int node = -1;
        std::string kind;
        int count = 1;
        std::string arg;
        int cmd = -1;
        int op = -1;
    };
    struct Session {
        std::unique_ptr<EcdhKey> ecdh;
        bool keyed = false;
        Bytes key;
        uint8_t recvIv[12] = {};
        uint8_t sendIv[12] = {};
        Bytes handshakeHash;
        std::string token; // empty: no session
        uint32_t privileges = 0;
        std::string user;
    };
    struct Blob {
        Bytes data;
        Bytes attributes;
        bool finalized = false;
    };
    struct Feeder {
        std::string name;
        uint32_t cls = 0, flags = 0, recordSize = 0, recordCount = 0, code = 0;
    };
    struct BbFile {
        std::string name;
        size_t pos = 0;
    };
    struct User {
        std::string password;
        uint32_t privileges = 0;
    };

    bool takeFault(int node, const std::string &kind, int cmd, int op, std::string *arg);
    Bytes dispatch(int node, Session &s, const Bytes &req, std::string &detail);
    Bytes replyFor(const Bytes &req, size_t size);
    Bytes errorReply(const Bytes &req, uint32_t code, size_t size = 12);
    Bytes blobCommand(const Bytes &req, std::string &detail);
    Bytes blackbox(const Bytes &req, std::string &detail);
    Bytes legacyList(const Bytes &req, std::string &detail);
    Bytes repoFile(const Bytes &req, std::string &detail);
    Bytes keyAgreement(Session &s, const Bytes &req, std::string &detail);
    Bytes login(Session &s, const Bytes &req, std::string &detail);
    Bytes certLogin(Session &s, const Bytes &req, std::string &detail);
    bool encryptReply(Session &s, Bytes &reply, bool flipTag);
    // A session's token is also a session of the Redfish core: requests over
    // the BLOB store carry the channel's session key as their token.
    void startSession(Session &s, const std::string &token);
    void endSession(Session &s);
    void dropSession(int node);
    std::string setModel(const std::string &args);

    mutable std::mutex mutex_;
    RedfishCore &redfish_;
    std::string repoDir_;
    Pki pki_;
    std::set<int> nodes_;
    std::map<int, unsigned> nodeGeneration_;
    std::map<int, Session> sessions_;
    std::vector<Fault> faults_;
    std::vector<std::string> log_;
    std::map<std::pair<std::string, std::string>, Blob> blobs_;
    std::map<uint32_t, Feeder> feeders_;
    std::map<uint32_t, std::string> classes_;
    std::vector<std::string> bbRecords_;
    std::map<std::string, Bytes> bbFiles_;
    std::map<uint32_t, BbFile> bbOpen_;
    uint32_t nextHandle_ = 1;
    std::map<std::string, User> users_;
    // controller model
    int type_ = 7, generation_ = 6, security_ = 3, fwMajor_ = 2, fwMinor_ = 10;
    uint16_t versionWord_ = 0, dateWord_ = 0;
    std::string passText_ = "zuvsim pass";
    int requireLogin_ = -1; // -1: when the security state is above 3
    int listPage_ = 1000;
    uint32_t repoReset_ = 0;
};

} // namespace zuvsim
