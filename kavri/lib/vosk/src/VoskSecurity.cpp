// Secure channel: controller status, key agreement, login, packet encryption.
#include "Credentials.h"
#include "Crypto.h"
#include "DebugLog.h"
#include "Entries.h"
#include "Paths.h"
#include "QarnString.h"
#include "Velk.h"
#include "VoskConstants.h"
#include "VoskInternal.h"
#include "VoskReply.h"

#include <atomic>
#include <cstring>
#include <sys/stat.h>
#include <mutex>
#include <new>
#include <unistd.h>
#include <vector>

using namespace qarnsrv::crypto;

struct VoskSecContext {
    SymmetricKey *key = nullptr;
    SymmetricCipher *cipher = nullptr;
    uint8_t sendIv[16] = {};
    uint8_t recvIv[16] = {};
    uint8_t token[32] = {};
    uint8_t handshakeHash[48] = {};
};

namespace {

std::atomic<int> s_SecurityDisabled{0};
std::atomic<uint32_t> s_generation{0};
std::atomic<uint32_t> s_firmware{0};
std::atomic<uint32_t> s_securityState{3};
std::atomic<uint32_t> s_privileges{0};
std::recursive_mutex s_credMutex;
CREDENTIAL_CONTEXT s_credentials = {};

const int kTimeout = 180000;

using kavri::platform::ByteReader;

void wr16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
void header(uint8_t *p, uint16_t len, uint16_t seq, uint16_t cmd, uint8_t flags) {
    wr16(p, len);
    wr16(p + 2, seq);
    wr16(p + 4, cmd);
    p[6] = 0;
    p[7] = flags;
}
void incrementIv(uint8_t *iv) { wr32(iv + 8, ByteReader(iv, 12).le32(8) + 1); }

int exchange(HCHANNEL ch, const void *req, void *reply, int len) {
    return VoskPacketExchangeSpecifyTimeout(ch, req, reply, len, kTimeout);
}

// Whatever stands at a CA file's name counts, a link too: one refused as
// it stands makes no certificate trusted.
bool controllerCaInstalled() {
    struct stat st {};
    for (const char *ca : {"/etc/zuv-ca.pem", "/etc/bmc-ca.pem"})
        if (kavri::platform::statusOf(kavri::platform::hostPath(ca), st))
            return true;
    return false;
}

int UpdateStatus(HCHANNEL ch) {
    qarnsrv::TraceScope trace("UpdateStatus");
    HCHANNEL tmp = nullptr;
    if (!ch) {
        const int rc = VoskCreateSpecial(&tmp, VOSK_KIND_STATUS_QUERY);
        if (rc) {
            QLOG(DBG_ERROR, "VoskSecurity: UpdateStatus failed (%d)\n", rc);
            return rc;
        }
        ch = tmp;
    }
    uint8_t req[8];
    header(req, 8, vosk_const::kSeqStatus, vosk_const::kCmdStatus, 0);
    uint8_t reply[100] = {};
    int rc = exchange(ch, req, reply, sizeof reply);
    const ByteReader in = vosk_reply::of(reply, sizeof reply);
    if (!rc && in.le32(8))
        rc = VOSKERR_CommandFailed;
    else if (!rc && !in.has(0, vosk_reply::kStatusFieldsEnd))
        rc = VOSKERR_Protocol;
    if (rc) {
        QLOG(DBG_ERROR, "VoskSecurity: UpdateStatus failed (%d)\n", rc);
    } else {
        const uint8_t type = in.u8(68);
        uint32_t gen = type <= 3 ? 1 : type == 4 ? 2 : type == 5 ? 3 : (in.u8(71) ? in.u8(71) : 3);
        s_generation = gen;
        s_firmware = (gen << 24) | ((uint32_t)in.u8(17) << 16) | ((uint32_t)in.u8(16) << 8);
        s_securityState = gen <= 4 ? 3 : in.u8(72);
        QLOG(DBG_SPEW, "VoskSecurity: generation %u, firmware 0x%08X, security state %u\n", gen, s_firmware.load(),
             s_securityState.load());
    }
    if (tmp)
        VoskClose(tmp);
    return rc;
}

int LoginWithPassword(HCHANNEL ch, const char *user, const char *password) {
    qarnsrv::TraceScope trace("LoginWithPassword");
    if (s_generation < 5)
        return VOSKERR_NotSupported;
    uint8_t req[268] = {};
    header(req, 268, vosk_const::kSeqLogin, vosk_const::kCmdLogin, 1);
    wr32(req + 8, 0);
    std::strncpy((char *)req + 12, user, 127);
    std::strncpy((char *)req + 140, password, 127);
    uint8_t reply[56] = {};
    int rc = exchange(ch, req, reply, sizeof reply);
    qarnsrv::SecureZeroMemory(req, sizeof req);
    if (rc)
        return rc;
    const ByteReader in = vosk_reply::of(reply, sizeof reply);
    if (in.le32(8))
        return VOSKERR_CommandFailed;
    if (!in.has(24, 32)) {
        qarnsrv::SecureZeroMemory(reply, sizeof reply);
        return VOSKERR_Protocol;
    }
    s_privileges = in.le32(20);
    in.copy(24, 32, ch->security->token);
    qarnsrv::SecureZeroMemory(reply, sizeof reply);
    return 0;
}

int LoginWithCertificate(HCHANNEL ch, PublicKeyContext *pk) {
    qarnsrv::TraceScope trace("LoginWithCertificate");
    if (s_generation < 5)
        return VOSKERR_NotSupported;
    VoskSecContext *ctx = ch->security;
    if (!pk || !pk->HasCertificate() || !pk->HasPublicKey() || !pk->HasPrivateKey()) {
        QLOG(DBG_ERROR, "VoskSec_Authenticate: Client certificate private key is required\n");
        return VOSKERR_AccessDenied;
    }
    std::vector<uint8_t> req(3600, 0);
    header(req.data(), 3600, vosk_const::kSeqCertificateLogin, vosk_const::kCmdCertificateLogin, 1);
    size_t certLen = 3064;
    if (pk->ExportCertificate(req.data() + 536, &certLen, ENCODING_DER)) {
        QLOG(DBG_ERROR, "VoskSec_Authenticate: Can't get client certificate\n");
        return VOSKERR_AccessDenied;
    }
    size_t sigLen = 512;
    if (pk->SignMsgDigest(ALG_SHA384, ctx->handshakeHash, 48, req.data() + 24, &sigLen)) {
        QLOG(DBG_ERROR, "VoskSec_Authenticate: Can't sign with client certificate\n");
        return VOSKERR_AccessDenied;
    }
    wr32(req.data() + 16, (uint32_t)certLen);
    wr32(req.data() + 20, (uint32_t)sigLen);
    uint8_t reply[44] = {};
    const int rc = exchange(ch, req.data(), reply, sizeof reply);
    qarnsrv::SecureZeroMemory(req.data(), req.size());
    qarnsrv::SecureZeroMemory(ctx->handshakeHash, sizeof ctx->handshakeHash);
    if (rc)
        return rc;
    const ByteReader in = vosk_reply::of(reply, sizeof reply);
    if (in.le32(8))
        return VOSKERR_CommandFailed;
    if (!in.copy(12, 32, ctx->token))
        return VOSKERR_Protocol;
    s_privileges = 0x7FFFFFFF;
    return 0;
}

int Logout(HCHANNEL ch, const uint8_t *token) {
    qarnsrv::TraceScope trace("Logout");
    if (s_generation < 5)
        return VOSKERR_NotSupported;
    if (token[0] == 0)
        return 0;
    if (VoskNeedsReset(ch) != 0)
        return VOSKERR_NotReady;
    uint8_t req[268] = {};
    header(req, 268, vosk_const::kSeqLogout, vosk_const::kCmdLogin, 1);
    wr32(req + 8, 1);
    uint8_t reply[56] = {};
    const int rc = exchange(ch, req, reply, sizeof reply);
    if (rc)
        return rc;
    const ByteReader in = vosk_reply::of(reply, sizeof reply);
    return in.le32(8) ? VOSKERR_CommandFailed : in.ok() ? 0 : VOSKERR_Protocol;
}

} // namespace

size_t VoskSec_ContextSize() { return sizeof(VoskSecContext); }
void VoskSec_ConstructContext(void *memory) { new (memory) VoskSecContext(); }

void VoskSec_Initialize() {
    qarnsrv::TraceScope trace("VoskSec_Initialize");
    if (Initialize() != 0) {
        s_SecurityDisabled = 1;
        QLOG(DBG_ERROR, "VoskSec_Initialize: Crypto services aren't available and Velk Security isn't supported.\n");
    } else {
        s_SecurityDisabled = 0;
    }
}

void VoskSec_Terminate() {
    std::lock_guard<std::recursive_mutex> l(s_credMutex);
    FreeCredentials(&s_credentials);
    s_privileges = 0;
}

int VoskSec_CreateChannel(HCHANNEL ch) {
    qarnsrv::TraceScope trace("VoskSec_CreateChannel");
    VoskSecContext *ctx = ch->security;
    ctx->key = new (std::nothrow) SymmetricKey(ALG_AES256_GCM);
    ctx->cipher = new (std::nothrow) SymmetricCipher();
    if (!ctx->key || !ctx->cipher)
        return VOSKERR_OutOfMemory;
    return 0;
}

void VoskSec_DestroyChannel(HCHANNEL ch) {
    VoskSecContext *ctx = ch->security;
    delete ctx->cipher;
    delete ctx->key;
    ctx->~VoskSecContext();
    ch->security = nullptr;
}

bool VoskSec_ShouldEncryptPacket(const void *packet) {
    const ByteReader h = vosk_reply::header(packet);
    if (h.u8(6) != 0)
        return false;
    const uint16_t c = h.le16(4) & 0x7FFF;
    return !(c == vosk_const::kCmdStatus || c == vosk_const::kCmdGetCertificate || c == vosk_const::kCmdKeyAgreement ||
             c == vosk_const::kCmdPing);
}

int VoskSec_NegotiateEncryption(HCHANNEL ch) {
    QLOG(DBG_INFO, "VoskSec_NegotiateEncryption() start\n");
    VoskSecContext *ctx = ch->security;
    int rc = UpdateStatus(ch);
    if (rc)
        return rc;
    if (s_securityState > 5 && s_firmware <= 0x050127FFu) {
        QLOG(DBG_ERROR,
             "VoskSec_NegotiateEncryption: SuiteB/CNSA requires Zuv 5 v1.40 or later, returning "
             "VOSKERR_AccessDenied (%d)\n",
             VOSKERR_AccessDenied);
        return VOSKERR_AccessDenied;
    }
    if (s_generation < 5)
        return VOSKERR_NotSupported;

    uint8_t certReq[10];
    header(certReq, 10, vosk_const::kSeqGetCertificate, vosk_const::kCmdGetCertificate, 1);
    wr16(certReq + 8, 1);
    std::vector<uint8_t> cert(3602, 0);
    rc = exchange(ch, certReq, cert.data(), (int)cert.size());
    if (rc)
        return rc;
    const ByteReader in = vosk_reply::of(cert.data(), cert.size());
    if (in.le32(8))
        return VOSKERR_CommandFailed;
    const ByteReader certDer = in.sub(14, std::min<size_t>(in.le16(12), 3072));
    const ByteReader peerKey = in.sub(3088, std::min<size_t>(in.le16(3086), 256));
    const ByteReader peerSig = in.sub(3346, std::min<size_t>(in.le16(3344), 256));
    if (!in.ok()) {
        QLOG(DBG_ERROR, "VoskSec_NegotiateEncryption: Certificate reply too short (%u bytes)\n", (unsigned)in.size());
        return VOSKERR_Protocol;
    }

    PublicKeyContext pk;
    if (pk.ImportCertificate(certDer.data(), certDer.size(), ENCODING_DER)) {
        QLOG(DBG_ERROR, "VoskSec_NegotiateEncryption: Can't import the controller certificate\n");
        return VOSKERR_AccessDenied;
    }
    const int valid = pk.ValidateCertificate();
    if (valid == QARNSRV_RC_SelfSignedCertificate || valid == QARNSRV_RC_DefaultCertificate) {
        // With a controller CA installed only a certificate it trusts is
        // taken: one that verifies against a controller CA file, also when
        // the file holds that very certificate.
        if (controllerCaInstalled()) {
            if (!VerifiesAgainstControllerCa(pk)) {
                QLOG(DBG_ERROR, "Unable to validate certificate: %s\n", GetResultCodeText(valid));
                return VOSKERR_AccessDenied;
            }
            QLOG(DBG_INFO, "The controller's certificate verifies against a controller CA file\n");
        } else {
            QLOG(DBG_WARN, valid == QARNSRV_RC_SelfSignedCertificate
                               ? "Certificate is self-signed and can't be validated\n"
                               : "Default Zuv certificate can't be validated\n");
        }
    } else if (valid != 0) {
        QLOG(DBG_ERROR, "Unable to validate certificate: %s\n", GetResultCodeText(valid));
        return VOSKERR_AccessDenied;
    }

    std::memset(ctx->sendIv, 0, sizeof ctx->sendIv);
    if (GenerateRandomBytes(ctx->sendIv, 12))
        return VOSKERR_AccessDenied;

    uint8_t digest[64];
    rc = _CreateMsgDigest(ALG_SHA512, peerKey.data(), peerKey.size(), digest, sizeof digest);
    if (!rc)
        rc = pk.VerifyMsgDigest(ALG_SHA512, digest, sizeof digest, peerSig.data(), peerSig.size());
    std::memset(digest, 0xFF, sizeof digest);
    if (rc) {
        QLOG(DBG_ERROR, "Unable to verify Zuv's ECDH public key\n");
        return VOSKERR_AccessDenied;
    }

    std::vector<uint8_t> ka(901, 0);
    header(ka.data(), 901, vosk_const::kSeqKeyAgreement, vosk_const::kCmdKeyAgreement, 1);
    {
        ECDH ecdh;
        size_t ourLen = 256;
        if (ecdh.SetCurve(ALG_ECDH_P384) || ecdh.GenerateKeyPair() ||
            ecdh.ExportOurPublicKey(ka.data() + 10, &ourLen) ||
            ecdh.ImportPeerPublicKey(peerKey.data(), peerKey.size()) || ecdh.ComputeSharedSecret() ||
            ecdh.DeriveKey(DERIVE_CHANNEL, *ctx->key) || ctx->cipher->SetKey(*ctx->key)) {
            QLOG(DBG_ERROR, "VoskSec_NegotiateEncryption: key agreement failed\n");
            return VOSKERR_AccessDenied;
        }
        wr16(ka.data() + 8, (uint16_t)ourLen);
    }
    wr16(ka.data() + 282, 0);
    std::memcpy(ka.data() + 884, ctx->sendIv, 16);
    ka[900] = 1;
    uint8_t reply[28] = {};
    rc = exchange(ch, ka.data(), reply, sizeof reply);
    if (rc)
        return rc;
    const ByteReader agreed = vosk_reply::of(reply, sizeof reply);
    if (agreed.le32(8))
        return VOSKERR_CommandFailed;
    if (!agreed.has(0, sizeof reply))
        return VOSKERR_Protocol;
    MsgDigest hash(ALG_SHA384);
    if (hash.Update(ka.data() + 8, 893) || hash.Update(reply + 8, 20) ||
        hash.Finish(ctx->handshakeHash, sizeof ctx->handshakeHash)) {
        QLOG(DBG_ERROR, "Can't generate KeyAgreement packet hash\n");
        return VOSKERR_AccessDenied;
    }
    std::memcpy(ctx->recvIv, reply + 12, 16);
    std::memset(ctx->token, 0, sizeof ctx->token);
    QLOG(DBG_INFO, "VoskSec_NegotiateEncryption() end (0)\n");
    return 0;
}

int VoskSec_Authenticate(HCHANNEL ch) {
    QLOG(DBG_INFO, "VoskSec_Authenticate() start\n");
    s_privileges = 0;
    std::memset(ch->security->token, 0, 32);
    std::lock_guard<std::recursive_mutex> l(s_credMutex);
    int rc;
    switch (s_credentials.kind) {
    case CTX_EMPTY:
    case CTX_NONE:
    case CTX_SYSTEM_SERVICE:
        rc = 0;
        break;
    case CTX_USER_PASSWORD: {
        char *user = UnobscureString(s_credentials.userName);
        char *password = UnobscureString(s_credentials.password);
        if (!user || !password) {
            QLOG(DBG_ERROR, "VoskSec_Authenticate: Invalid credential encoding\n");
            rc = VOSKERR_AccessDenied;
        } else {
            QLOG(DBG_SPEW, "VoskSec_Authenticate: user %s, password (hidden)\n", user);
            rc = LoginWithPassword(ch, user, password);
        }
        WipeAndFree(user);
        WipeAndFree(password);
        break;
    }
    case CTX_KEY:
        rc = LoginWithCertificate(ch, s_credentials.keyContext);
        break;
    default:
        QLOG(DBG_ERROR, "VoskSec_Authenticate: Invalid CredentialType\n");
        rc = VOSKERR_AccessDenied;
        break;
    }
    if (rc == VOSKERR_CommandFailed)
        rc = VOSKERR_AccessDenied;
    if (rc == 0 && ch->security->token[0])
        QLOG(DBG_INFO, "Created session\n");
    QLOG(DBG_INFO, "VoskSec_Authenticate() end (%d)\n", rc);
    return rc;
}

int VoskSec_PrepareSendPacket(HCHANNEL ch, const void *packet, int length, void *output, int *outLength) {
    qarnsrv::TraceScope trace("VoskSec_PrepareSendPacket");
    VoskSecContext *ctx = ch->security;
    *outLength = 0;
    if (length + vosk_const::kSecureOverhead > vosk_const::kMaxPacket) {
        QLOG(DBG_ERROR, "VoskSec_PrepareSendPacket: Packet is too large\n");
        return VOSKERR_InvalidSize;
    }
    uint8_t *out = static_cast<uint8_t *>(output);
    std::memcpy(out, packet, (size_t)length);
    std::memset(out + length, 0xFF, (size_t)(vosk_const::kMaxPacket - length));
    out[7] |= vosk_const::kFlagSecure;
    std::memcpy(out + length, ctx->token, 32);
    wr16(out, (uint16_t)(length + 32));
    size_t n = 0;
    if (ctx->cipher->EncryptAuthenticated(out + 8, (size_t)length + 32 - 8, out + 8, &n, ctx->sendIv, 12,
                                          out + length + 32, 16)) {
        QLOG(DBG_ERROR, "VoskSec_PrepareSendPacket: Encryption failed\n");
        return VOSKERR_AccessDenied;
    }
    wr16(out, (uint16_t)(length + 48));
    *outLength = length + 48;
    incrementIv(ctx->sendIv);
    return 0;
}

int VoskSec_ProcessRecvPacket(HCHANNEL ch, const void *packet, int received, void *output, int *length) {
    qarnsrv::TraceScope trace("VoskSec_ProcessRecvPacket");
    VoskSecContext *ctx = ch->security;
    const uint8_t *p = static_cast<const uint8_t *>(packet);
    uint8_t *out = static_cast<uint8_t *>(output);
    if (!VoskSec_ShouldEncryptPacket(packet)) {
        const int c = std::min(received, *length);
        std::memcpy(out, p, (size_t)c);
        *length = c;
        return 0;
    }
    if (*length < received - 16) {
        int tmp = vosk_const::kMaxPacket;
        const int rc = VoskSec_ProcessRecvPacket(ch, packet, received, ch->scratchBuffer, &tmp);
        const int c = std::min(tmp, *length);
        std::memcpy(out, ch->scratchBuffer, (size_t)c);
        *length = c;
        return rc;
    }
    const int pktLen = ByteReader(p, (size_t)received).le16(0);
    if (received < pktLen || pktLen < 8 + 16) {
        QLOG(DBG_ERROR, "VoskSec_ProcessRecvPacket: Incomplete packet\n");
        return VOSKERR_Protocol;
    }
    std::memcpy(out, p, 8);
    wr16(out, (uint16_t)(pktLen - 16));
    *length = pktLen - 16;
    size_t n = 0;
    const int rc = ctx->cipher->DecryptAuthenticated(p + 8, (size_t)pktLen - 24, out + 8, &n, ctx->recvIv, 12,
                                                     p + pktLen - 16, 16);
    incrementIv(ctx->recvIv);
    if (rc) {
        QLOG(DBG_ERROR, rc == QARNSRV_RC_IncorrectGcmTag ? "VoskSec_ProcessRecvPacket: GCM tag mismatch\n"
                                                         : "VoskSec_ProcessRecvPacket: Decryption failed\n");
        return VOSKERR_AccessDenied;
    }
    return 0;
}

int VoskSec_GetSessionKey(HCHANNEL ch, void *buffer, int *length) {
    qarnsrv::TraceScope trace("VoskSec_GetSessionKey");
    if (*length < 32)
        return VOSKERR_BufferTooSmall;
    if (ch->security->token[0] == 0)
        return VOSKERR_NotSupported;
    std::memcpy(buffer, ch->security->token, 32);
    *length = 32;
    return 0;
}

void VoskSec_CloseChannel(HCHANNEL ch) {
    qarnsrv::TraceScope trace("VoskSec_CloseChannel");
    VoskSecContext *ctx = ch->security;
    if (!ctx || !ctx->key)
        return;
    Logout(ch, ctx->token);
    delete ctx->cipher;
    delete ctx->key;
    qarnsrv::SecureZeroMemory(ctx, sizeof *ctx);
}

void VoskResetProcessState() {
    s_generation = 0;
    s_firmware = 0;
    s_securityState = 3;
    s_privileges = 0;
    Velk::SetSequenceCounter(0);
    Zuv::ResetGenerationCache();
    VoskBlackbox_ResetCounter();
}

void VoskDisableSecurity() { s_SecurityDisabled = 1; }
void VoskEnableSecurity() { s_SecurityDisabled = 0; }
int VoskIsSecurityDisabled() { return s_SecurityDisabled; }

int VoskIsSecuritySupported() {
    qarnsrv::TraceScope trace("VoskIsSecuritySupported");
    if (s_SecurityDisabled)
        return 0;
    if (s_generation == 0)
        UpdateStatus(nullptr);
    if (s_generation == 0)
        return -1;
    return s_generation <= 4 ? 0 : 1;
}

int VoskIsSecurityRequired() {
    qarnsrv::TraceScope trace("VoskIsSecurityRequired");
    if (s_SecurityDisabled || (s_generation >= 1 && s_generation <= 4))
        return 0;
    if (UpdateStatus(nullptr) && s_generation == 0)
        return -1;
    if (s_generation <= 4)
        return 0;
    return s_securityState > 3 ? 1 : 0;
}

int VoskGetSecuritySupport() {
    qarnsrv::TraceScope trace("VoskGetSecuritySupport");
    if (s_SecurityDisabled)
        return 1;
    if (VoskIsSecurityRequired() == 1)
        return 3;
    if (s_generation > 4)
        return 2;
    return s_generation >= 1 ? 1 : 0;
}

bool VoskHasCredentials() {
    if (s_SecurityDisabled || (s_generation >= 1 && s_generation <= 4))
        return true;
    std::lock_guard<std::recursive_mutex> l(s_credMutex);
    return s_credentials.kind != CTX_EMPTY;
}

int TranslateErrorCode(int result) {
    switch (result) {
    case QARNSRV_RC_Success:
        return VOSKERR_Success;
    case QARNSRV_RC_InvalidParameter:
    case QARNSRV_RC_MissingParameter:
        return VOSKERR_InvalidParameter;
    case QARNSRV_RC_ConflictingOptions:
    case QARNSRV_RC_InvalidData:
        return VOSKERR_Protocol;
    case QARNSRV_RC_NotSupported:
        return VOSKERR_NotSupported;
    case QARNSRV_RC_AccessDenied:
        return VOSKERR_AccessDenied;
    case QARNSRV_RC_Canceled:
        return VOSKERR_NotReady;
    default:
        return VOSKERR_GeneralFailure;
    }
}

int VoskUseCredentials(const CREDENTIALS *credentials) {
    qarnsrv::TraceScope trace("VoskUseCredentials");
    if (!credentials)
        return VOSKERR_InvalidParameter;
    std::lock_guard<std::recursive_mutex> l(s_credMutex);
    FreeCredentials(&s_credentials);
    s_privileges = 0;
    return TranslateErrorCode(ProcessCredentials(credentials, &s_credentials));
}

int VoskVerifyCredentials() {
    QLOG(DBG_INFO, "VoskVerifyCredentials() start\n");
    if (s_SecurityDisabled)
        return VOSKERR_NotSupported;
    if (VoskIsSecuritySupported() == 0)
        return 0;
    HCHANNEL h = nullptr;
    int rc = VoskCreateSpecial(&h, VOSK_KIND_VERIFY);
    if (rc)
        return rc;
    uint8_t req[8];
    header(req, 8, vosk_const::kSeqProbe, vosk_const::kCmdBriskoInfo, 0);
    uint8_t reply[24];
    rc = VoskPacketExchangeSpecifyTimeout(h, req, reply, sizeof reply, kTimeout);
    if (rc == 0) {
        QLOG(DBG_INFO, "Credentials are valid\n");
    } else if (rc == VOSKERR_CommandFailed || rc == VOSKERR_AccessDenied) {
        QLOG(DBG_ERROR, "Credentials ARE NOT valid\n");
        rc = VOSKERR_AccessDenied;
    } else {
        QLOG(DBG_ERROR, "Can't communicate with BMC\n");
    }
    VoskClose(h);
    QLOG(DBG_INFO, "VoskVerifyCredentials() end (%d)\n", rc);
    return rc;
}

int VoskGetUserPrivileges(uint32_t *privileges) {
    qarnsrv::TraceScope trace("VoskGetUserPrivileges");
    if (!privileges)
        return VOSKERR_InvalidParameter;
    if (s_privileges == 0) {
        const int rc = VoskVerifyCredentials();
        if (rc)
            return rc;
    }
    *privileges = s_privileges;
    return 0;
}
