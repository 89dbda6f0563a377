/*
 * Plays the controller behind the device nodes: it takes a written packet, checks it against the
 * node's session, runs the command and returns the reply packets with their delays. A packet goes
 * from write through dispatch to a command handler, then past the armed faults and into
 * encryptReply, while a log line is built for the control client. Sessions belong to one node,
 * whereas blobs, blackbox files, users, model settings and faults are shared by all nodes. The
 * entry points take one mutex and the helpers rely on it being held. A key agreement needs a
 * certificate request before it, and a certificate login needs the key agreement.
 */
#include "Engine.h"

#include "ChannelWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zuvsim {

using namespace wire;

namespace {

// Little-endian, so bytes 34 12 give 0x1234. A read past the end gives 0 instead of failing, so
// handlers see missing fields of a short request as zero.
uint16_t rd16(const Bytes &b, size_t o) { return o + 2 <= b.size() ? (uint16_t)(b[o] | (b[o + 1] << 8)) : 0; }
uint32_t rd32(const Bytes &b, size_t o) {
    return o + 4 <= b.size()
               ? (uint32_t)b[o] | ((uint32_t)b[o + 1] << 8) | ((uint32_t)b[o + 2] << 16) | ((uint32_t)b[o + 3] << 24)
               : 0;
}
// A value that does not fit is dropped without notice; errorReply depends on this when asked for a
// reply of only 10 bytes.
void wr16(Bytes &b, size_t o, uint16_t v) {
    if (o + 2 <= b.size()) {
        b[o] = (uint8_t)v;
        b[o + 1] = (uint8_t)(v >> 8);
    }
}
void wr32(Bytes &b, size_t o, uint32_t v) {
    if (o + 4 <= b.size())
        for (int i = 0; i < 4; ++i)
            b[o + i] = (uint8_t)(v >> (8 * i));
}
// A NUL-terminated text inside a fixed field.
std::string field(const Bytes &b, size_t o, size_t width) {
    // The text ends at the first NUL, at the field's width or at the end of the packet, whichever
    // comes first, so a text that fills its field without a NUL is kept whole.
    if (o >= b.size())
        return std::string();
    width = std::min(width, b.size() - o);
    size_t n = 0;
    while (n < width && b[o + n] != 0)
        ++n;
    return std::string((const char *)b.data() + o, n);
}
// Copies at most width - 1 bytes and writes no NUL itself. The text is terminated only if the
// field was zero before, so a field that is reused has to be cleared first.
void putText(Bytes &b, size_t o, size_t width, const std::string &s) {
    size_t n = std::min(s.size(), width - 1);
    if (o + n <= b.size())
        std::memcpy(b.data() + o, s.data(), n);
}
std::string hex(const uint8_t *p, size_t n) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
// On a bad digit out keeps the bytes converted so far, so it must not be used when the result is
// false.
bool unhex(const std::string &s, Bytes &out) {
    if (s.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        auto v = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int a = v(s[i]), b = v(s[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out.push_back((uint8_t)(a * 16 + b));
    }
    return true;
}
// The last four bytes are a little-endian counter: FF 00 00 00 becomes 00 01 00 00. It wraps
// without a carry into the first eight. Both ends must step once per packet, or the following
// packets fail to decrypt.
void incrementIv(uint8_t iv[12]) {
    uint32_t c = (uint32_t)iv[8] | ((uint32_t)iv[9] << 8) | ((uint32_t)iv[10] << 16) | ((uint32_t)iv[11] << 24);
    ++c;
    for (int i = 0; i < 4; ++i)
        iv[8 + i] = (uint8_t)(c >> (8 * i));
}
// Tells which packets stay unencrypted on a keyed session: those of other services and the ones
// needed before a key exists. The top bit is masked off first. An error reply's 0xFFFF becomes
// 0x7FFF, matches nothing here and is therefore encrypted.
bool sentInClear(uint16_t cmd, uint8_t svc) {
    uint16_t c = cmd & 0x7FFF;
    return svc != 0 || c == kCmdStatus || c == kCmdGetCertificate || c == kCmdKeyAgreement || c == kCmdPing;
}
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}
// Base 0 accepts decimal, 0x hex and octal with a leading 0. Text after the number gives the
// default, so 0x10 is 16 but 12x is dflt.
long num(const std::string &s, long dflt = 0) {
    if (s.empty())
        return dflt;
    char *end = nullptr;
    long v = std::strtol(s.c_str(), &end, 0);
    return end && *end == '\0' ? v : dflt;
}
// One printable character per random byte, which makes the token exactly kSessionTokenSize long,
// the size the login replies copy.
std::string randomToken() {
    static const char *alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    Bytes r = randomBytes(kSessionTokenSize);
    std::string t;
    for (uint8_t c : r)
        t += alnum[c % 62];
    return t;
}
} // namespace

// Starts with nodes 0 to 3 and one account; the nodes and user control commands change them later.
Engine::Engine(RedfishCore &redfish, std::string repoDir) : redfish_(redfish), repoDir_(std::move(repoDir)) {
    for (int i = 0; i < 4; ++i)
        nodes_.insert(i);
    users_["admin"] = {"adminpass", 0x1FF};
}

bool Engine::nodePresent(int node) const {
    std::lock_guard<std::mutex> l(mutex_);
    return nodes_.count(node) != 0;
}

std::vector<int> Engine::nodes() const {
    std::lock_guard<std::mutex> l(mutex_);
    return std::vector<int>(nodes_.begin(), nodes_.end());
}

// A node that was never taken away has no entry and counts as generation 0.
unsigned Engine::generationOf(int node) const {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = nodeGeneration_.find(node);
    return it == nodeGeneration_.end() ? 0 : it->second;
}

// Finds the first armed fault that fits, in the order of arming, and uses up one of its count. A
// negative node, cmd or op in the fault matches everything. A fault armed for a given cmd does not
// match callers that pass -1, such as open. With count=2 the third matching packet passes
// untouched.
bool Engine::takeFault(int node, const std::string &kind, int cmd, int op, std::string *arg) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || (it->node >= 0 && it->node != node) || (it->cmd >= 0 && it->cmd != cmd) ||
            (it->op >= 0 && it->op != op))
            continue;
        if (arg)
            *arg = it->arg;
        // Erasing makes the iterator invalid, which is why the loop is left right after it.
        if (--it->count <= 0)
            faults_.erase(it);
        return true;
    }
    return false;
}

// Returns 0 or a positive errno value, which fsOpen negates for FUSE.
int Engine::open(int node) {
    std::lock_guard<std::mutex> l(mutex_);
    if (!nodes_.count(node))
        return ENOENT;
    // Asked after the node check, so an open of an absent node does not use up a fault.
    if (takeFault(node, "eacces", -1, -1, nullptr)) {
        log_.push_back("node=" + std::to_string(node) + " open refused EACCES");
        return EACCES;
    }
    if (takeFault(node, "busyopen", -1, -1, nullptr))
        return EBUSY;
    // Dropping first takes the old token out of redfish_; just overwriting the session would leave
    // it registered there.
    dropSession(node);
    sessions_[node] = Session();
    log_.push_back("node=" + std::to_string(node) + " open");
    return 0;
}

// The refusal itself is decided in fsOpen; this puts it in the same log as the other events.
void Engine::busyOpen(int node) {
    std::lock_guard<std::mutex> l(mutex_);
    log_.push_back("node=" + std::to_string(node) + " open refused EBUSY");
}

void Engine::close(int node) {
    std::lock_guard<std::mutex> l(mutex_);
    dropSession(node);
    log_.push_back("node=" + std::to_string(node) + " close");
}

// Starts from zeros, so a handler that leaves the status word at offset 8 alone reports success.
// Sequence, command and service are echoed so that the client can match the reply to its request.
// The flags stay 0 until encryptReply sets them.
Bytes Engine::replyFor(const Bytes &req, size_t size) {
    Bytes r(size, 0);
    wr16(r, 0, (uint16_t)size);
    wr16(r, 2, rd16(req, 2));
    wr16(r, 4, rd16(req, 4));
    if (req.size() > 6)
        r[6] = req[6];
    return r;
}

// Marked by the reserved command number, with the code at offset 8. With size 10 the code does not
// fit and is left out, which gives a deliberately short error.
Bytes Engine::errorReply(const Bytes &req, uint32_t code, size_t size) {
    Bytes r = replyFor(req, size);
    wr16(r, 4, kErrorReplyCommand);
    wr32(r, 8, code);
    return r;
}

// An errno result means the write itself failed; 0 means the packet was taken, even if no reply is
// produced. The stages are: faults that refuse the write, the session checks, the command, faults
// that alter the plain reply, encryption, and last the faults that damage the finished packet.
int Engine::write(int node, const uint8_t *data, size_t n, std::vector<Reply> &replies) {
    std::lock_guard<std::mutex> l(mutex_);
    const std::string tag = "node=" + std::to_string(node);
    if (!nodes_.count(node))
        return ENODEV;
    Bytes pkt(data, data + n);
    // Valid from 6 bytes on, so a fault armed for a command can also hit a packet too short to be
    // processed.
    const int cmd = n >= 6 ? rd16(pkt, 4) : -1;
    if (takeFault(node, "ebusy", cmd, -1, nullptr)) {
        log_.push_back(tag + " write refused EBUSY");
        return EBUSY;
    }
    if (takeFault(node, "eio", cmd, -1, nullptr)) {
        log_.push_back(tag + " write refused EIO");
        return EIO;
    }
    if (takeFault(node, "vanish", cmd, -1, nullptr)) {
        // Raising the generation keeps handles opened before this dead, even if a nodes command
        // brings the number back.
        nodes_.erase(node);
        ++nodeGeneration_[node];
        dropSession(node);
        log_.push_back(tag + " vanished");
        return EIO;
    }
    // Taken without an answer: the writer sees success and then waits for a reply that does not
    // come.
    if (n < (size_t)kHeaderSize) {
        log_.push_back(tag + " runt request len=" + std::to_string(n));
        return 0;
    }
    Session &s = sessions_[node];
    const uint16_t seq = rd16(pkt, 2);
    const uint8_t svc = pkt[6], flags = pkt[7];
    char head[160];
    std::snprintf(head, sizeof head, "%s seq=0x%04X cmd=0x%04X svc=%u flags=%u len=%zu", tag.c_str(), seq,
                  (unsigned)cmd, svc, flags, n);
    std::string line = head;
    Bytes req = pkt;
    Bytes reply;
    bool refused = false;
    const bool clearKind = sentInClear((uint16_t)cmd, svc);
    // A negative requireLogin_ leaves the choice to the security level, 0 turns the need off and a
    // positive value turns it on, all from generation 5 up. Generation 5 with security 4 needs a
    // login, with security 3 it does not.
    const bool needLogin = generation_ >= 5 && (requireLogin_ < 0 ? security_ > 3 : requireLogin_ > 0);
    if (s.keyed && !clearKind) {
        // The smallest encrypted packet has 8 header bytes, 32 of token and 16 of tag, 56 in all.
        // The mask drops the two upper bits of the length word, which are not part of the length.
        if (!(flags & kFlagSecure) || n < (size_t)kHeaderSize + kSecureOverhead || (rd16(pkt, 0) & kPktLenMask) != n) {
            line += " enc=0 refused=plain-on-secure";
            reply = errorReply(pkt, kErrorAccessDenied);
            refused = true;
        } else {
            line += " enc=1 iv=" + hex(s.recvIv, 12);
            // Holds payload and token: a packet of 100 bytes has 76 here, which are 44 of payload
            // and 32 of token.
            Bytes plain(n - kHeaderSize - kGcmTagSize);
            bool ok = gcmDecrypt(s.key, s.recvIv, pkt.data() + kHeaderSize, plain.size(), plain.data(),
                                 pkt.data() + n - kGcmTagSize);
            // Stepped even if the tag was wrong, so that one damaged packet does not put the two
            // ends out of step for the ones after it.
            incrementIv(s.recvIv);
            if (!ok) {
                line += " refused=gcm-tag";
                reply = errorReply(pkt, kErrorAccessDenied);
                refused = true;
            } else {
                std::string token((const char *)plain.data() + plain.size() - kSessionTokenSize, kSessionTokenSize);
                req.assign(pkt.begin(), pkt.begin() + kHeaderSize);
                // Rebuilds the request without token and tag, so handlers find the same layout as
                // in a clear packet. The 100-byte example becomes 52 bytes, and the length word is
                // set to match.
                req.insert(req.end(), plain.begin(), plain.end() - kSessionTokenSize);
                wr16(req, 0, (uint16_t)req.size());
                const bool loginCmd = cmd == kCmdLogin || cmd == kCmdCertificateLogin;
                bool wrong = false;
                // Login commands are exempt because they are how a token is obtained. Without a
                // login the token field has to be all NULs, and that passes only if no login is
                // needed; after a login it must equal the session's token.
                if (!loginCmd) {
                    if (takeFault(node, "wrongtoken", cmd, -1, nullptr))
                        wrong = true;
                    else if (s.token.empty())
                        wrong = needLogin || token != std::string(kSessionTokenSize, '\0');
                    else
                        wrong = token != s.token;
                }
                if (wrong) {
                    line += " refused=token";
                    reply = errorReply(pkt, kErrorAccessDenied);
                    refused = true;
                }
            }
        }
    } else {
        line += " enc=0";
        // A clear packet carries no token, so what counts here is whether an earlier login on this
        // node left one in the session.
        if (needLogin && !clearKind && cmd != kCmdLogin && cmd != kCmdCertificateLogin && s.token.empty()) {
            line += " refused=no-session";
            reply = errorReply(pkt, kErrorAccessDenied);
            refused = true;
        } else if ((rd16(pkt, 0) & kPktLenMask) != n) {
            line += " refused=length";
            reply = errorReply(pkt, 0xFFFF0002u);
            refused = true;
        }
    }
    std::string detail;
    // A refused packet does not reach the handlers, but the reply faults below still apply to its
    // error reply.
    if (!refused)
        reply = dispatch(node, s, req, detail);
    if (!detail.empty())
        line += " " + detail;
    // Logged before the reply faults, so the line shows what was asked and how it was handled, not
    // what a fault did to the answer.
    log_.push_back(line);

    // The first payload word, read from the decrypted request. It is -1 if the packet is too
    // short, and then a fault armed for one op does not match.
    const int op = req.size() >= 12 ? (int)rd32(req, 8) : -1;
    std::string arg;
    // The command has already taken effect. Returning before encryptReply leaves sendIv unstepped,
    // so the client can still decrypt the next reply.
    if (takeFault(node, "noreply", cmd, op, nullptr))
        return 0;
    // takeFault stands first in the condition, so the fault is used up even if the reply is too
    // short to be changed.
    if (takeFault(node, "status", cmd, op, &arg) && reply.size() >= 12)
        wr32(reply, 8, (uint32_t)num(arg));
    if (takeFault(node, "error", cmd, op, &arg)) {
        if (arg == "short")
            reply = errorReply(req, 0xFFFF0004u, 10);
        else
            reply = errorReply(req, arg.empty() ? 0xFFFF0001u : (uint32_t)std::strtoul(arg.c_str(), nullptr, 0));
    }
    // Offset 24 is where repoFile puts its byte count, and offset 12, used by the next fault, is
    // where a blob read does.
    if (takeFault(node, "chunk", cmd, op, &arg) && reply.size() >= 28)
        wr32(reply, 24, (uint32_t)num(arg));
    if (takeFault(node, "count", cmd, op, &arg) && reply.size() >= 16)
        wr32(reply, 12, (uint32_t)num(arg));
    // The argument is offset:value, so 28:0x10 writes 16 into bytes 28 to 31. Without a colon, or
    // past the end of the reply, nothing is changed.
    if (takeFault(node, "poke", cmd, op, &arg)) {
        const size_t colon = arg.find(':');
        const size_t at = (size_t)num(arg.substr(0, colon));
        if (colon != std::string::npos && at + 4 <= reply.size())
            wr32(reply, at, (uint32_t)num(arg.substr(colon + 1)));
    }
    // Cuts the reply before encryption and corrects its length word, so the client gets a
    // well-formed packet with too little in it. A size below the header leaves the reply alone.
    if (takeFault(node, "shorten", cmd, op, &arg)) {
        const size_t keep = std::min(reply.size(), (size_t)num(arg));
        if (keep >= (size_t)kHeaderSize) {
            reply.resize(keep);
            wr16(reply, 0, (uint16_t)keep);
        }
    }
    int stale = 0;
    if (takeFault(node, "stale", cmd, op, &arg))
        stale = (int)num(arg, 1);
    // Each copy goes out ahead of the real reply with the previous sequence number, 0x000F for a
    // request numbered 0x0010. It is encrypted as a packet of its own, which steps sendIv each
    // time and keeps the real reply decryptable.
    for (int i = 0; i < stale; ++i) {
        Bytes old = reply;
        wr16(old, 2, (uint16_t)(seq - 1));
        encryptReply(s, old, false);
        replies.push_back({old, 0});
    }
    const bool flip = takeFault(node, "flipgcm", cmd, op, nullptr);
    encryptReply(s, reply, flip);
    // Done after encryption, leaving fewer bytes than a header has.
    if (takeFault(node, "runt", cmd, op, nullptr))
        reply.resize(6);
    // Unlike shorten, this cuts the finished packet and leaves the length word as it was, so the
    // header promises more than arrives. Without an argument half of it stays.
    if (takeFault(node, "truncated", cmd, op, &arg))
        reply.resize(arg.empty() ? reply.size() / 2 : (size_t)num(arg));
    int delay = 0;
    if (takeFault(node, "delay", cmd, op, &arg))
        delay = (int)num(arg);
    replies.push_back({reply, delay});
    return 0;
}

// Replaces the reply by header, ciphertext and tag, so 16 bytes become 32; unlike requests,
// replies carry no token. The header stays readable and gets the new length and the secure flag.
// On an unkeyed session, or for a kind sent in clear, the reply and sendIv are left as they are.
bool Engine::encryptReply(Session &s, Bytes &reply, bool flipTag) {
    if (!s.keyed || reply.size() < (size_t)kHeaderSize || sentInClear(rd16(reply, 4), reply[6]))
        return false;
    Bytes out(reply.size() + kGcmTagSize);
    std::memcpy(out.data(), reply.data(), kHeaderSize);
    gcmEncrypt(s.key, s.sendIv, reply.data() + kHeaderSize, reply.size() - kHeaderSize, out.data() + kHeaderSize,
               out.data() + reply.size());
    incrementIv(s.sendIv);
    wr16(out, 0, (uint16_t)out.size());
    out[7] |= kFlagSecure;
    // Changes one bit of the tag, so the client's check fails although the ciphertext is right.
    if (flipTag)
        out[out.size() - 1] ^= 0x01;
    reply.swap(out);
    return true;
}

// The caller has made sure of a full header, which the direct access to byte 6 needs. Apart from
// the blackbox service, just the controller's own is answered.
Bytes Engine::dispatch(int node, Session &s, const Bytes &req, std::string &detail) {
    (void)node;
    const uint16_t cmd = rd16(req, 4);
    if (req[6] == kServiceBlackbox)
        return blackbox(req, detail);
    if (req[6] != kServiceController)
        return errorReply(req, 0xFFFF0001u);
    switch (cmd) {
    case kCmdPing:
        return replyFor(req, 16);
    case kCmdStatus: {
        Bytes r = replyFor(req, 100);
        // These values come from the model settings, so a model command takes effect at the
        // client's next status request.
        r[16] = (uint8_t)fwMinor_;
        r[17] = (uint8_t)fwMajor_;
        wr16(r, 18, versionWord_);
        wr16(r, 20, dateWord_);
        r[68] = (uint8_t)type_;
        r[71] = (uint8_t)generation_;
        r[72] = (uint8_t)security_;
        return r;
    }
    case kCmdBriskoInfo:
        return replyFor(req, 24);
    case kCmdLegacyFlash: {
        Bytes r = replyFor(req, 189);
        detail = "flash op=" + std::to_string(rd32(req, 8));
        putText(r, 66, 189 - 66, passText_);
        return r;
    }
    case kCmdGetCertificate: {
        if (generation_ < 5)
            return errorReply(req, 0xFFFF0001u);
        // Must come before the session is replaced, as it needs the old token to unregister it. A
        // certificate request thus starts over: key, login and handshake hash are gone, and the
        // client has to agree on a key again.
        endSession(s);
        s = Session();
        s.ecdh = std::make_unique<EcdhKey>();
        Bytes r = replyFor(req, kGetCertificateReplySize);
        Bytes cert = pki_.controllerCertDer();
        Bytes pub = s.ecdh->publicPoint();
        // Signs the hash of the fresh public point, which ties this exchange's key to the
        // certificate sent with it.
        Bytes sig = pki_.signDigest(sha512(pub));
        // Each part is a 16-bit length followed by the data at a fixed place. The spacing leaves
        // 3072 bytes for the certificate, 256 for the point and 256 for the signature, and the
        // parts have to fit, as the copies do not test it.
        wr16(r, 12, (uint16_t)cert.size());
        std::copy(cert.begin(), cert.end(), r.begin() + 14);
        wr16(r, 3086, (uint16_t)pub.size());
        std::copy(pub.begin(), pub.end(), r.begin() + 3088);
        wr16(r, 3344, (uint16_t)sig.size());
        std::copy(sig.begin(), sig.end(), r.begin() + 3346);
        detail = "getcert mode=" + pki_.certificateMode();
        return r;
    }
    case kCmdKeyAgreement:
        return keyAgreement(s, req, detail);
    case kCmdLogin:
        return login(s, req, detail);
    case kCmdCertificateLogin:
        return certLogin(s, req, detail);
    case kCmdBlob:
        return blobCommand(req, detail);
    case kCmdLegacyBlob:
        return legacyList(req, detail);
    case kCmdGetOem:
        return repoFile(req, detail);
    default:
        return errorReply(req, 0xFFFF0001u);
    }
}

// Needs the key pair made by the certificate request. The pair serves for one successful agreement
// and is then discarded, so repeating this command alone gives an error.
Bytes Engine::keyAgreement(Session &s, const Bytes &req, std::string &detail) {
    if (generation_ < 5 || !s.ecdh || req.size() != (size_t)kKeyAgreementRequestSize)
        return errorReply(req, 0xFFFF0001u);
    const uint16_t hostLen = rd16(req, 8);
    // The stated length is capped at 256, which stays well inside the fixed request size checked
    // above.
    Bytes host(req.begin() + 10, req.begin() + 10 + std::min<size_t>(hostLen, 256));
    Bytes secret;
    Bytes r = replyFor(req, 28);
    // A bad host key gives status 1 and keeps the key pair, so the client may try again on the
    // same session.
    if (!s.ecdh->sharedSecret(host, secret)) {
        wr32(r, 8, 1);
        detail = "keyagreement failed";
        return r;
    }
    s.key = deriveChannelKey(secret);
    // Each direction has its own IV: the host's is used to decrypt its packets, and the one made
    // here and sent in the reply encrypts the answers.
    std::memcpy(s.recvIv, req.data() + 884, 12);
    Bytes iv = randomBytes(12);
    std::memcpy(s.sendIv, iv.data(), 12);
    std::memcpy(r.data() + 12, iv.data(), 12);
    // Covers the request after its header, 901 - 8 = 893 bytes, and the reply after its header, 28
    // - 8 = 20 bytes. The IV must therefore be in the reply before this point. The certificate
    // login checks its signature against this hash.
    Bytes hs(893 + 20);
    std::memcpy(hs.data(), req.data() + 8, 893);
    std::memcpy(hs.data() + 893, r.data() + 8, 20);
    s.handshakeHash = sha384(hs);
    // The reply to this command still goes out unencrypted, because sentInClear lists it; the host
    // needs the IV inside before it can decrypt anything.
    s.keyed = true;
    // A login made before the key existed does not carry over to the encrypted channel.
    endSession(s);
    s.ecdh.reset();
    detail = "keyagreement hostiv=" + hex(req.data() + 884, 12);
    return r;
}

void Engine::startSession(Session &s, const std::string &token) {
    // Has to run while s.token still holds the old value, so that a session has at most one token
    // registered in redfish_.
    endSession(s);
    s.token = token;
    redfish_.addSessionToken(token);
}

// An empty token means nobody is logged in, so calling this twice does no harm.
void Engine::endSession(Session &s) {
    if (s.token.empty())
        return;
    redfish_.removeSessionToken(s.token);
    s.token.clear();
}

void Engine::dropSession(int node) {
    auto it = sessions_.find(node);
    if (it == sessions_.end())
        return;
    endSession(it->second);
    sessions_.erase(it);
}

// First payload word 1 is a logout, anything else a login. An unknown user and a wrong password
// give the same status 1, and a failed attempt leaves an existing login in place.
Bytes Engine::login(Session &s, const Bytes &req, std::string &detail) {
    Bytes r = replyFor(req, 56);
    const uint32_t what = rd32(req, 8);
    if (what == 1) {
        detail = "logout" + std::string(s.token.empty() ? " nosession" : "");
        endSession(s);
        return r;
    }
    const std::string user = field(req, 12, 128), password = field(req, 140, 128);
    auto it = users_.find(user);
    if (it == users_.end() || it->second.password != password) {
        detail = "login user=" + user + " refused";
        wr32(r, 8, 1);
        return r;
    }
    startSession(s, randomToken());
    s.user = user;
    s.privileges = it->second.privileges;
    wr32(r, 20, s.privileges);
    // The token fills the last 32 bytes of the 56-byte reply. On an encrypted channel the client
    // has to put it at the end of each later request.
    std::memcpy(r.data() + 24, s.token.data(), kSessionTokenSize);
    detail = "login user=" + user + " token=" + s.token;
    return r;
}

Bytes Engine::certLogin(Session &s, const Bytes &req, std::string &detail) {
    Bytes r = replyFor(req, 44);
    const uint32_t certLen = rd32(req, 16), sigLen = rd32(req, 20);
    // These limits make the copies below fit: the signature lies at 24 to 535 and the certificate
    // at 536 to 3599. An empty handshake hash means that no key agreement took place on this
    // session.
    if (req.size() < 3600 || certLen > 3064 || sigLen > 512 || s.handshakeHash.empty()) {
        wr32(r, 8, 1);
        detail = "certlogin malformed";
        return r;
    }
    Bytes cert(req.begin() + 536, req.begin() + 536 + certLen);
    Bytes sig(req.begin() + 24, req.begin() + 24 + sigLen);
    // The signature has to cover this session's handshake hash, so one made for another channel
    // does not match.
    if (!pki_.verifyClient(cert, s.handshakeHash, sig)) {
        wr32(r, 8, 1);
        detail = "certlogin refused";
        return r;
    }
    startSession(s, randomToken());
    s.privileges = 0x7FFFFFFF;
    std::memcpy(r.data() + 12, s.token.data(), kSessionTokenSize);
    detail = "certlogin token=" + s.token;
    return r;
}

// Statuses used below: 202 for a malformed or oversized request, 203 for a missing blob, 209 when
// a create finds a blob it must not replace, and 212 when the given etag differs.
Bytes Engine::blobCommand(const Bytes &req, std::string &detail) {
    const size_t P = kHeaderSize;
    const uint32_t op = rd32(req, P);
    Bytes r = replyFor(req, 16);
    // Returns a copy of r, so other reply fields have to be written before this is called.
    auto status = [&](uint32_t st) {
        wr32(r, 8, st);
        return r;
    };
    if (op == kBlobOpRedfish) {
        // A nonzero word means the request text was stored earlier as a blob, which allows
        // requests larger than one packet; otherwise the text follows inside this packet.
        const uint32_t inBlob = rd32(req, P + 4);
        const std::string respNs = field(req, P + 8, 16), respKey = field(req, P + 24, 32);
        std::string text;
        if (inBlob) {
            const std::string ns = field(req, P + 60, 16), key = field(req, P + 76, 32);
            auto it = blobs_.find({ns, key});
            detail = "blob op=7 inblob=1 reqns=" + ns + " reqkey=" + key;
            if (it == blobs_.end())
                return status(203);
            text.assign(it->second.data.begin(), it->second.data.end());
        } else {
            const uint32_t len = rd32(req, P + 56);
            detail = "blob op=7 inblob=0 reqlen=" + std::to_string(len);
            // The chunk limit is tested first, which keeps the sum small enough not to wrap.
            if (len > (uint32_t)kBlobChunk || P + 60 + len > req.size())
                return status(202);
            text.assign((const char *)req.data() + P + 60, len);
        }
        HttpRequest hr;
        if (!parseRequest(text, hr))
            return status(202);
        // Runs with the engine's mutex held, so the handler must not call back into an Engine
        // method that locks.
        const std::string resp = serialize(redfish_.handle(hr, Transport::Blob));
        detail += " " + hr.method + " " + hr.target + " resplen=" + std::to_string(resp.size());
        // A response of up to 3820 bytes makes a reply of at most 3840, which fits a packet even
        // with the tag added. A larger one is stored as a blob under the name the client supplied,
        // to be fetched with read operations.
        if (resp.size() <= (size_t)kBlobChunk) {
            r = replyFor(req, 20 + resp.size());
            wr32(r, 16, (uint32_t)resp.size());
            std::memcpy(r.data() + 20, resp.data(), resp.size());
            detail += " resp=inline";
            return r;
        }
        if (respNs.empty() || respKey.empty())
            return status(202);
        Blob &b = blobs_[{respNs, respKey}];
        b.data.assign(resp.begin(), resp.end());
        b.attributes.assign(kBlobAttributesSize, 0);
        putText(b.attributes, 4, 64, "application/http");
        putText(b.attributes, 100, 64, "00000000");
        // Tells the client that the response is in the blob; an inline reply leaves this word 0
        // and gives its size at offset 16.
        wr32(r, 12, 1);
        detail += " resp=blob respkey=" + respKey;
        return r;
    }
    const std::string ns = field(req, P + 4, 16), key = field(req, P + 20, 32);
    char buf[200];
    std::snprintf(buf, sizeof buf, "blob op=%u ns=%s key=%s", op, ns.c_str(), key.c_str());
    detail = buf;
    if (ns.empty() || key.empty())
        return status(202);
    auto it = blobs_.find({ns, key});
    auto etagOf = [](const Blob &b) { return field(b.attributes, 100, 64); };
    switch (op) {
    case kBlobOpCreate: {
        const std::string inm = field(req, P + 420, 64);
        if (!inm.empty())
            detail += " ifnonematch=" + inm;
        // A star refuses to replace any existing blob, and an etag refuses only if the stored blob
        // has that same one. Otherwise an existing blob is replaced by an empty one.
        if (it != blobs_.end() && !inm.empty() && (inm == "*" || inm == etagOf(it->second)))
            return status(209);
        Blob &b = blobs_[{ns, key}];
        b = Blob();
        b.attributes.assign(req.begin() + P + 52, req.begin() + P + 52 + kBlobAttributesSize);
        detail += " type=" + field(b.attributes, 4, 64) + " etag=" + etagOf(b);
        return status(0);
    }
    case kBlobOpWrite: {
        const std::string im = field(req, P + 52, 64);
        const uint32_t off = rd32(req, P + 116), len = rd32(req, P + 120);
        std::string newTag;
        if (req[P + 124] != 0xFF)
            newTag = field(req, P + 124, 64);
        std::snprintf(buf, sizeof buf, " off=%u datalen=%u newetag=%s", off, len,
                      req[P + 124] == 0xFF ? "(none)" : newTag.c_str());
        detail += buf;
        if (it == blobs_.end())
            return status(203);
        // The limits on len and off also bound the resize below: a blob ends at most one chunk
        // past 0x2000000.
        if (len > (uint32_t)kBlobChunk || P + 188 + len > req.size() || off > 0x2000000u)
            return status(202);
        if (!im.empty() && im != etagOf(it->second))
            return status(212);
        Bytes &d = it->second.data;
        // Grows the blob but does not shrink it. Writing at offset 100 into a blob of 10 bytes
        // fills the 90 bytes between with zeros.
        if (d.size() < off + len)
            d.resize(off + len, 0);
        std::copy(req.begin() + P + 188, req.begin() + P + 188 + len, d.begin() + off);
        if (!newTag.empty()) {
            // Needed because putText adds no NUL: writing new over older-tag would otherwise leave
            // newer-tag.
            std::fill(it->second.attributes.begin() + 100, it->second.attributes.begin() + 164, 0);
            putText(it->second.attributes, 100, 64, newTag);
        }
        return status(0);
    }
    case kBlobOpGetInfo: {
        if (it == blobs_.end())
            return status(203);
        r = replyFor(req, 16 + kBlobAttributesSize);
        wr32(r, 12, (uint32_t)it->second.data.size());
        std::copy(it->second.attributes.begin(), it->second.attributes.end(), r.begin() + 16);
        return r;
    }
    case kBlobOpRead: {
        const uint32_t off = rd32(req, P + 52), want = rd32(req, P + 56);
        const std::string im = field(req, P + 60, 64);
        std::snprintf(buf, sizeof buf, " off=%u datalen=%u", off, want);
        detail += buf;
        if (it == blobs_.end())
            return status(203);
        // Asking for more than a chunk is refused, not cut down.
        if (want > (uint32_t)kBlobChunk)
            return status(202);
        if (!im.empty() && im != etagOf(it->second))
            return status(212);
        const Bytes &d = it->second.data;
        // At or past the end this is 0 and the reply is still a success, which marks the end of
        // the data. For a blob of 5000 bytes, a read of 3820 at offset 3820 returns 1180.
        const size_t n = off >= d.size() ? 0 : std::min<size_t>(want, d.size() - off);
        r = replyFor(req, 16 + n);
        wr32(r, 12, (uint32_t)n);
        if (n)
            std::copy(d.begin() + off, d.begin() + off + n, r.begin() + 16);
        return r;
    }
    case kBlobOpDelete:
    case kBlobOpFinalize: {
        const std::string im = field(req, P + 52, 64);
        if (it == blobs_.end())
            return status(203);
        // Without an etag the operation is unconditional.
        if (!im.empty() && im != etagOf(it->second))
            return status(212);
        if (op == kBlobOpDelete)
            blobs_.erase(it);
        else
            it->second.finalized = true;
        return status(0);
    }
    default:
        return status(202);
    }
}

// Returns one page of the key names in a namespace, joined with slashes. The client goes on with
// start plus count while the status is 1. Of 5 names with a page size of 2, start 0 gives two
// names and status 1, and start 4 gives the last one and status 0.
Bytes Engine::legacyList(const Bytes &req, std::string &detail) {
    const size_t P = kHeaderSize;
    const std::string ns = field(req, P + 8, 12);
    const uint32_t start = rd32(req, P + 24);
    detail = "list ns=" + ns + " start=" + std::to_string(start);
    std::vector<std::string> names;
    for (const auto &kv : blobs_)
        if (kv.first.first == ns)
            names.push_back(kv.first.second);
    std::string text;
    uint32_t count = 0;
    size_t i = start;
    // Leaves room for the tag, the 44 bytes before the text and a closing NUL: 4035 bytes of text
    // make a reply of 4080, or 4096 once encrypted.
    const size_t room = (size_t)kMaxPacket - 16 - 44 - 1;
    for (; i < names.size() && (int)count < listPage_; ++i) {
        std::string add = (count ? "/" : "") + names[i];
        // Stopping before the counters move leaves i at the first name left out, so the status
        // below says that more follows.
        if (text.size() + add.size() > room)
            break;
        text += add;
        ++count;
    }
    Bytes r = replyFor(req, 44 + text.size() + 1);
    wr32(r, 8, i < names.size() ? 1 : 0);
    wr32(r, 40, count);
    std::memcpy(r.data() + 44, text.data(), text.size());
    return r;
}

// Sends one piece of a repository file per request. Status 1 means the file cannot be opened, 2 an
// unknown operation and 3 a name that is not accepted.
Bytes Engine::repoFile(const Bytes &req, std::string &detail) {
    const size_t P = kHeaderSize;
    const uint32_t op = rd32(req, P), off = rd32(req, P + 8);
    const std::string name = field(req, P + 16, 128);
    detail = "repo op=" + std::to_string(op) + " off=" + std::to_string(off) + " name=" + name;
    Bytes r = replyFor(req, 40);
    if (op != kOemOpFileTransfer) {
        wr32(r, 8, 2);
        return r;
    }
    // An empty name transfers nothing; it is counted and logged as a reset.
    if (name.empty()) {
        ++repoReset_;
        detail += " reset";
        return r;
    }
    // Just a plain file name directly inside repoDir_ is looked up.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        wr32(r, 8, 3);
        return r;
    }
    std::ifstream in(repoDir_ + "/" + name, std::ios::binary);
    if (!in) {
        wr32(r, 8, 1);
        return r;
    }
    in.seekg(0, std::ios::end);
    const size_t size = (size_t)in.tellg();
    // A file of 5000 bytes gives 2048, 2048 and 904 bytes at offsets 0, 2048 and 4096. At offset
    // 5000 the count is 0 with status 0, which tells the client it has everything.
    const size_t n = off >= size ? 0 : std::min<size_t>(kRepoChunk, size - off);
    r = replyFor(req, 40 + n);
    in.seekg(off);
    in.read((char *)r.data() + 40, (std::streamsize)n);
    wr32(r, 24, (uint32_t)n);
    return r;
}

// Group 2 handles classes, feeders and their records, and group 1 a small in-memory file store.
// The result goes to offset 8, with all bits set for a failure.
Bytes Engine::blackbox(const Bytes &req, std::string &detail) {
    Bytes r = replyFor(req, kBlackboxReplySize);
    const uint32_t grp = rd32(req, 8), op = rd32(req, 12);
    char buf[256];
    std::snprintf(buf, sizeof buf, "bbox grp=%u op=%u", grp, op);
    detail = buf;
    // Returns a copy of the reply, so the other fields must be filled in before the call.
    auto result = [&](uint32_t v) {
        wr32(r, 8, v);
        return r;
    };
    // The exact size makes the fixed offsets and the capped lengths below fit inside the request.
    if (req.size() != (size_t)kBlackboxRequestSize)
        return result((uint32_t)-1);
    if (grp == 2) {
        const uint32_t h = rd32(req, 16);
        switch (op) {
        // Registers a class by name. A known name gets its old number back, a new one the next
        // number from 1 up, which leaves 0 free to mean not found. Registering a, b and a again
        // gives 1, 2 and 1.
        case 13: {
            const std::string name = field(req, 20, 32);
            uint32_t cls = 0;
            for (const auto &kv : classes_)
                if (kv.second == name)
                    cls = kv.first;
            if (!cls) {
                cls = (uint32_t)classes_.size() + 1;
                classes_[cls] = name;
            }
            detail += " class=" + name + " number=" + std::to_string(cls);
            return result(cls);
        }
        case 1: {
            Feeder f;
            f.name = field(req, 16, 32);
            f.cls = rd32(req, 48);
            f.flags = rd32(req, 52);
            f.recordSize = rd32(req, 56);
            f.recordCount = rd32(req, 60);
            // One counter serves feeders, files and directory listings, so a handle of one kind is
            // not mistaken for another.
            const uint32_t handle = nextHandle_++;
            feeders_[handle] = f;
            std::snprintf(buf, sizeof buf, " name=%s class=%u flags=0x%08X size=%u count=%u handle=%u", f.name.c_str(),
                          f.cls, f.flags, f.recordSize, f.recordCount, handle);
            detail += buf;
            wr32(r, 12, handle);
            return result(0);
        }
        case 2:
            detail += " handle=" + std::to_string(h);
            return result(feeders_.erase(h) ? 0 : (uint32_t)-1);
        case 3: {
            std::snprintf(buf, sizeof buf, " handle=%u value=%u code=%u", h, rd32(req, 20), rd32(req, 28));
            detail += buf;
            auto it = feeders_.find(h);
            if (it == feeders_.end())
                return result((uint32_t)-1);
            it->second.code = rd32(req, 28);
            return result(0);
        }
        case 4: {
            // The data starts at 28, so the cap of 960 ends at 988, inside the request. The log
            // shows the size that was asked for and the data as capped.
            const uint32_t kind = rd32(req, 20), size = std::min<uint32_t>(rd32(req, 24), 960);
            std::snprintf(buf, sizeof buf, " handle=%u kind=%u size=%u data=", h, kind, rd32(req, 24));
            detail += buf + hex(req.data() + 28, size);
            // Stored even if the handle is unknown, so a test can see the attempt; the client
            // still gets the failure.
            bbRecords_.push_back(detail);
            return result(feeders_.count(h) ? 0 : (uint32_t)-1);
        }
        case 5: {
            // 245 values of 4 bytes from offset 28 end exactly at the request's 1008 bytes.
            const uint32_t count = std::min<uint32_t>(rd32(req, 24), 245);
            std::snprintf(buf, sizeof buf, " handle=%u type=%u count=%u values=", h, rd32(req, 20), rd32(req, 24));
            detail += buf + hex(req.data() + 28, count * 4);
            return result(feeders_.count(h) ? 0 : (uint32_t)-1);
        }
        case 6:
        case 7:
        case 8:
        case 9:
        case 11: {
            // These operations share one layout with data from offset 32, and 32 + 976 is again
            // 1008.
            const uint32_t size = std::min<uint32_t>(rd32(req, 20), 976);
            std::snprintf(buf, sizeof buf, " handle=%u size=%u instance=%u field=%u data=", h, rd32(req, 20),
                          rd32(req, 24), rd32(req, 28));
            detail += buf + hex(req.data() + 32, size);
            bbRecords_.push_back(detail);
            return result(feeders_.count(h) ? 0 : (uint32_t)-1);
        }
        default:
            return result((uint32_t)-1);
        }
    }
    if (grp != 1)
        return result((uint32_t)-1);
    const uint32_t fh = rd32(req, 20);
    switch (op) {
    case 1: {
        const std::string name = field(req, 24, 32), mode = field(req, 60, 8);
        detail += " name=" + name + " mode=" + mode;
        if (name.empty() || mode.empty())
            return result((uint32_t)-1);
        // The first letter of the mode decides: r needs an existing file, w empties it, and other
        // letters create it if it is absent. Just a starts at the end of the file.
        if (mode[0] == 'r' && !bbFiles_.count(name))
            return result((uint32_t)-1);
        if (mode[0] == 'w')
            bbFiles_[name].clear();
        else
            bbFiles_[name];
        const uint32_t h = nextHandle_++;
        bbOpen_[h] = {name, mode[0] == 'a' ? bbFiles_[name].size() : 0};
        wr32(r, 20, h);
        return result(0);
    }
    case 2:
        return result(bbOpen_.erase(fh) ? 0 : (uint32_t)-1);
    case 3:
    case 4: {
        auto it = bbOpen_.find(fh);
        // Data sits at offset 80 in both directions, and 80 + 512 is exactly the size of the
        // reply.
        const uint32_t len = std::min<uint32_t>(rd32(req, 68), 512);
        detail += " handle=" + std::to_string(fh) + " len=" + std::to_string(rd32(req, 68));
        if (it == bbOpen_.end())
            return result((uint32_t)-1);
        // Looked up by name on each call, so a file removed while open comes back empty here. The
        // handle keeps its position, and a read beyond the end returns 0 bytes.
        Bytes &f = bbFiles_[it->second.name];
        size_t &pos = it->second.pos;
        if (op == 3) {
            const size_t n = pos >= f.size() ? 0 : std::min<size_t>(len, f.size() - pos);
            std::copy(f.begin() + pos, f.begin() + pos + n, r.begin() + 80);
            pos += n;
            wr32(r, 16, (uint32_t)n);
        } else {
            // Writing past the end fills the gap with zeros.
            if (f.size() < pos + len)
                f.resize(pos + len);
            std::copy(req.begin() + 80, req.begin() + 80 + len, f.begin() + pos);
            pos += len;
            wr32(r, 16, len);
        }
        return result(0);
    }
    case 5: {
        auto it = bbOpen_.find(fh);
        if (it == bbOpen_.end())
            return result((uint32_t)-1);
        // The offset is signed: 0xFFFFFFFC means -4, and from the end of a 10-byte file that gives
        // position 6. A position past the end is allowed, one before the start is refused.
        const long off = (int32_t)rd32(req, 72);
        const uint32_t origin = rd32(req, 76);
        long base = origin == 0 ? 0 : origin == 1 ? (long)it->second.pos : (long)bbFiles_[it->second.name].size();
        if (base + off < 0)
            return result((uint32_t)-1);
        it->second.pos = (size_t)(base + off);
        return result((uint32_t)it->second.pos);
    }
    case 6:
        detail += " name=" + field(req, 24, 32);
        return result(bbFiles_.erase(field(req, 24, 32)) ? 0 : (uint32_t)-1);
    case 7: {
        const uint32_t h = nextHandle_++;
        // The store has no folders, so the name is just logged and the listing covers all files.
        // pos is the index of the next file, not a byte offset.
        bbOpen_[h] = {"<dir>", 0};
        detail += " name=" + field(req, 16, 40);
        wr32(r, 80, h);
        return result(0);
    }
    case 8: {
        auto it = bbOpen_.find(rd32(req, 80));
        if (it == bbOpen_.end())
            return result((uint32_t)-1);
        size_t i = 0;
        // Walks to the entry numbered pos and returns it with the word at 84 set to 1. After the
        // last one that word stays 0 while the result is still success, so with three files the
        // fourth call signals the end.
        for (const auto &kv : bbFiles_) {
            if (i++ != it->second.pos)
                continue;
            wr32(r, 84, 1);
            const size_t n = std::min<size_t>(kv.first.size(), 64);
            // The name's length is a single byte at 95, with up to 64 bytes of the name right
            // behind it.
            r[88 + 7] = (uint8_t)n;
            std::memcpy(r.data() + 88 + 8, kv.first.data(), n);
            ++it->second.pos;
            return result(0);
        }
        return result(0);
    }
    case 9:
        bbOpen_.erase(rd32(req, 80));
        return result(0);
    case 10:
        return result(0);
    case 11: {
        auto it = bbFiles_.find(field(req, 24, 32));
        if (it == bbFiles_.end())
            return result((uint32_t)-1);
        wr32(r, 68, (uint32_t)it->second.size());
        return result(0);
    }
    case 12: {
        auto it = bbOpen_.find(rd32(req, 80));
        // Rewinds the listing; an unknown handle is answered with success as well.
        if (it != bbOpen_.end())
            it->second.pos = 0;
        return result(0);
    }
    default:
        return result((uint32_t)-1);
    }
}

// Settings are applied one by one and kept if a later one is wrong: gen=5 foo=1 returns an error,
// but the generation is already 5.
std::string Engine::setModel(const std::string &args) {
    for (const auto &w : words(args)) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos)
            return "ERR expected key=value: " + w + "\n";
        const std::string k = w.substr(0, eq), v = w.substr(eq + 1);
        if (k == "type")
            type_ = (int)num(v);
        else if (k == "gen")
            generation_ = (int)num(v);
        else if (k == "sec")
            security_ = (int)num(v);
        else if (k == "fwmajor")
            fwMajor_ = (int)num(v);
        else if (k == "fwminor")
            fwMinor_ = (int)num(v);
        else if (k == "verword")
            versionWord_ = (uint16_t)num(v);
        else if (k == "dateword")
            dateWord_ = (uint16_t)num(v);
        else if (k == "pass")
            passText_ = v;
        else if (k == "requirelogin")
            requireLogin_ = (int)num(v);
        else if (k == "listpage")
            listPage_ = (int)num(v, 1000);
        else if (k == "cert") {
            if (!pki_.selectCertificate(v))
                return "ERR unknown certificate " + v + "\n";
        } else
            return "ERR unknown model key " + k + "\n";
    }
    return "OK\n";
}

// Answers one command line with text that ends in an OK line, or with an ERR line. A known command
// with too few words can fall through to the unknown-command answer at the end.
std::string Engine::control(const std::string &line, bool &quit) {
    const size_t sp = line.find(' ');
    const std::string cmd = line.substr(0, sp);
    const std::string args = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    const auto w = words(args);
    // Passed on before the engine's mutex is taken, as no engine state is used here.
    if (cmd.rfind("redfish.", 0) == 0) {
        bool handled = false;
        std::string out = redfish_.control(cmd, args, handled);
        if (!handled || out.rfind("error:", 0) == 0)
            return "ERR " + (out.empty() ? std::string("unknown command\n") : out);
        if (!out.empty() && out.back() != '\n')
            out += "\n";
        return out + "OK\n";
    }
    std::lock_guard<std::mutex> l(mutex_);
    if (cmd == "ping")
        return "OK\n";
    if (cmd == "quit") {
        // Just sets the flag; the caller sends the answer first and then stops the program.
        quit = true;
        return "OK\n";
    }
    if (cmd == "model")
        return setModel(args);
    if (cmd == "user" && w.size() >= 2) {
        if (w[0] == "add" && w.size() >= 3) {
            // Replaces an existing account of that name. Without a fourth word the privileges are
            // 0. Sessions already logged in keep the privileges copied at their login.
            users_[w[1]] = {w[2], w.size() > 3 ? (uint32_t)num(w[3]) : 0u};
            return "OK\n";
        }
        if (w[0] == "del") {
            users_.erase(w[1]);
            return "OK\n";
        }
    }
    // The list replaces the whole set: 0-2,5 leaves nodes 0, 1, 2 and 5. A part that is not a
    // number counts as 0.
    if (cmd == "nodes") {
        std::set<int> set;
        std::istringstream in(args);
        std::string part;
        while (std::getline(in, part, ',')) {
            const size_t dash = part.find('-');
            if (dash == std::string::npos) {
                set.insert((int)num(part));
            } else {
                for (long i = num(part.substr(0, dash)); i <= num(part.substr(dash + 1)); ++i)
                    set.insert((int)i);
            }
        }
        // Handles open on a removed node now get EIO, even if a later command brings the number
        // back. Nodes that stay keep their generation, so their handles go on working.
        for (int n : nodes_)
            if (!set.count(n))
                ++nodeGeneration_[n];
        nodes_ = set;
        return "OK\n";
    }
    // Arms a fault for later packets or opens. For example, kind=delay node=1 arg=200 count=2
    // holds back the next two replies on node 1 by 200 ms each. A star as the node matches all
    // nodes.
    if (cmd == "fault") {
        Fault f;
        for (const auto &kv : w) {
            const size_t eq = kv.find('=');
            const std::string k = kv.substr(0, eq), v = eq == std::string::npos ? "" : kv.substr(eq + 1);
            if (k == "node")
                f.node = v == "*" ? -1 : (int)num(v);
            else if (k == "kind")
                f.kind = v;
            else if (k == "count")
                f.count = (int)num(v, 1);
            else if (k == "arg")
                f.arg = v;
            else if (k == "cmd")
                f.cmd = (int)num(v);
            else if (k == "op")
                f.op = (int)num(v);
            else
                return "ERR unknown fault key " + k + "\n";
        }
        // Has to list each kind that open and write ask takeFault for. Refusing other names
        // catches a misspelt one, which would otherwise sit armed without ever firing.
        static const std::set<std::string> kinds = {
            "ebusy",     "eio",   "vanish", "eacces",  "busyopen",   "noreply", "delay", "stale", "runt",
            "truncated", "error", "status", "flipgcm", "wrongtoken", "chunk",   "count", "poke",  "shorten"};
        if (!kinds.count(f.kind))
            return "ERR unknown fault kind " + f.kind + "\n";
        faults_.push_back(f);
        return "OK\n";
    }
    if (cmd == "faults.clear") {
        faults_.clear();
        return "OK\n";
    }
    if (cmd == "log") {
        std::string out;
        for (const auto &s : log_)
            out += s + "\n";
        return out + "OK\n";
    }
    if (cmd == "log.clear") {
        log_.clear();
        return "OK\n";
    }
    if (cmd == "blob.list") {
        std::string out;
        for (const auto &kv : blobs_)
            out += kv.first.first + " " + kv.first.second + " " + std::to_string(kv.second.data.size()) + "\n";
        return out + "OK\n";
    }
    if (cmd == "blob.get" && w.size() == 2) {
        auto it = blobs_.find({w[0], w[1]});
        if (it == blobs_.end())
            return "ERR no such blob\n";
        return hex(it->second.data.data(), it->second.data.size()) + "\nOK\n";
    }
    // Stores a blob, replacing one of the same name; without hex data it is empty. The etag is the
    // same for each put, so an etag condition does not notice that the data was replaced this way.
    if (cmd == "blob.put" && w.size() >= 2) {
        Blob b;
        if (w.size() > 2 && !unhex(w[2], b.data))
            return "ERR bad hex\n";
        b.attributes.assign(kBlobAttributesSize, 0);
        putText(b.attributes, 4, 64, "application/octet-stream");
        putText(b.attributes, 100, 64, "sim-etag");
        blobs_[{w[0], w[1]}] = b;
        return "OK\n";
    }
    if (cmd == "bbox.records") {
        std::string out;
        for (const auto &s : bbRecords_)
            out += s + "\n";
        return out + "OK\n";
    }
    if (cmd == "stats")
        return args + "\nOK\n"; // counters of the device-node front end
    // Lists the nodes that have a session entry, which lets a test see whether a close has reached
    // the engine.
    if (cmd == "state") {
        std::string out = "open";
        for (const auto &kv : sessions_)
            out += " " + std::to_string(kv.first);
        return out + "\nOK\n";
    }
    return "ERR unknown command " + cmd + "\n";
}

} // namespace zuvsim
