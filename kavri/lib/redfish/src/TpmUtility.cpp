#include "redfish/TpmUtility.h"

#include "ByteReader.h"
#include "Paths.h"
#include "redfish/CredentialSources.h"
#include "redfish/RfBase.h"
#include "redfish/TpmLog.h"
#include "redfish/Vnic.h"

#include <openssl/evp.h>
#include <tss2/tss2_esys.h>
#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

using namespace kvrf;

namespace Zuv {
namespace VNIC {

namespace {
constexpr uint32_t kIakHandle = 0x81010002;

// A response code without its handle or parameter number.
uint32_t bareCode(TSS2_RC rc) {
    uint32_t c = rc & 0xFFFF;
    if (c & 0x80)
        c &= ~0xF40u;
    return c;
}

std::string rcName(TSS2_RC rc) {
    switch (bareCode(rc)) {
    case 0x000:
        return "SUCCESS";
    case 0x08B:
        return "HANDLE";
    case 0x08E:
        return "AUTH_FAIL";
    case 0x084:
        return "VALUE";
    case 0x095:
        return "SIZE";
    case 0x09A:
        return "BAD_AUTH";
    case 0x921:
        return "LOCKOUT";
    case 0x902:
        return "OBJECT_MEMORY";
    case 0x101:
        return "FAILURE";
    case 0x143:
        return "AUTH_MISSING";
    default:
        return Tss2_RC_Decode(rc);
    }
}

std::string handleTypeName(uint8_t type) {
    switch (type) {
    case 0x00:
        return "PCR";
    case 0x01:
        return "NV_INDEX";
    case 0x02:
        return "HMAC_SESSION";
    case 0x03:
        return "POLICY_SESSION";
    case 0x40:
        return "PERMANENT";
    case 0x80:
        return "TRANSIENT";
    case 0x81:
        return "PERSISTENT";
    default:
        return "UNKNOWN";
    }
}

ESYS_CONTEXT *esys(TpmCommands &c) { return (ESYS_CONTEXT *)c.esys; }

// The TPM software stack logs its own errors on standard error unless told
// otherwise; failures are reported through the tool's log instead. An
// explicit setting of the operator's is left as it is.
void quietTpmLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("TSS2_LOG", "all+NONE", 0); });
}
} // namespace

std::vector<std::string> TpmTctiConfigurations() {
#ifdef KAVRI_TEST_SEAMS
    if (const char *t = std::getenv("KAVRI_TEST_TPM_TCTI"))
        if (*t)
            return {t};
#endif
    return {"device:" + kavri::platform::hostPath("/dev/tpmrm0"), "device:" + kavri::platform::hostPath("/dev/tpm0")};
}

std::string SystemUuidText() {
    uint8_t uuid[16] = {0};
    if (const uint8_t *r = LookupSmbiosRecord(1, 0))
        if (r[1] >= 24)
            std::memcpy(uuid, r + 8, 16);
    char buf[40];
    const kavri::platform::ByteReader u(uuid, sizeof uuid);
    const uint32_t d1 = u.le32(0);
    const unsigned d2 = u.le16(4), d3 = u.le16(6);
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", d1, d2, d3, uuid[8], uuid[9],
                  uuid[10], uuid[11], uuid[12], uuid[13], uuid[14], uuid[15]);
    return buf;
}

// ---- semaphore ---------------------------------------------------------------

CTPMSemaphore::CTPMSemaphore(const std::string *id) {
    if (id)
        TPMLogEntry(*id, "TPMUtility", "ConnectTPM").Write(0, "Semaphore object is not implemented for VMWare");
}
int CTPMSemaphore::WaitSignal(const std::string &id) {
    TPMLogEntry(id, "TPMUtility", "ConnectTPM").Write(0, "Semaphore lock operation is not implemented for VMWare");
    return 0;
}
void CTPMSemaphore::ReleaseSignal(const std::string &id) {
    TPMLogEntry(id, "TPMUtility", "DisconnectTPM").Write(0, "ReleaseSignal is not implemented for VMWare");
}

// ---- commands ------------------------------------------------------------------

Bytes TpmCommands::GetRandom(uint16_t count) {
    if (!esys)
        throw std::runtime_error("TPM device is not connected");
    Bytes out;
    while (out.size() < count) {
        TPM2B_DIGEST *r = nullptr;
        TSS2_RC rc = Esys_GetRandom((ESYS_CONTEXT *)esys, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE,
                                    (uint16_t)(count - out.size()), &r);
        if (rc != TSS2_RC_SUCCESS)
            throw std::runtime_error(std::string("TPM2_GetRandom failed: ") + Tss2_RC_Decode(rc));
        if (r->size == 0) {
            Esys_Free(r);
            break;
        }
        out.insert(out.end(), r->buffer, r->buffer + r->size);
        Esys_Free(r);
    }
    return out;
}

// ---- utility ---------------------------------------------------------------------

TPMUtility::~TPMUtility() {
    if (commands_.esys) {
        ESYS_CONTEXT *c = esys(commands_);
        Esys_Finalize(&c);
    }
    if (tcti_) {
        TSS2_TCTI_CONTEXT *t = (TSS2_TCTI_CONTEXT *)tcti_;
        Tss2_TctiLdr_Finalize(&t);
    }
    delete semaphore_;
}

bool TPMUtility::ConnectTPM(const std::string &id) {
    TPMLogEntry log(id, "TPMUtility", "ConnectTPM");
    try {
        if (connected_) {
            log.Write(1, "Already Connected !");
            return true;
        }
        delete semaphore_;
        semaphore_ = new CTPMSemaphore(&id);
        if (!semaphore_->IsCreated()) {
            delete semaphore_;
            semaphore_ = nullptr;
            log.Write(2, "Semaphore object or CreateSeamphore creation failed.");
            return false;
        }
        if (semaphore_->WaitSignal(id) != 0) {
            delete semaphore_;
            semaphore_ = nullptr;
            log.Write(2, "Semaphore WaitSignal failed.");
            return false;
        }
        log.Write(0, "Semaphore object grabbed successfully.");
        quietTpmLibrary();
        for (const std::string &conf : TpmTctiConfigurations()) {
            TSS2_TCTI_CONTEXT *tcti = nullptr;
            if (Tss2_TctiLdr_Initialize(conf.c_str(), &tcti) != TSS2_RC_SUCCESS)
                continue;
            ESYS_CONTEXT *ctx = nullptr;
            if (Esys_Initialize(&ctx, tcti, nullptr) != TSS2_RC_SUCCESS) {
                Tss2_TctiLdr_Finalize(&tcti);
                continue;
            }
            tcti_ = tcti;
            commands_.esys = ctx;
            connected_ = true;
            return true;
        }
        log.Write(2, "TPM_ConnectTPMFailed");
        return false;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    delete semaphore_;
    semaphore_ = nullptr;
    return false;
}

void TPMUtility::DisconnectTPM(const std::string &id) {
    TPMLogEntry log(id, "TPMUtility", "DisconnectTPM");
    try {
        if (!connected_) {
            log.Write(1, "Already Disconnected !");
            return;
        }
        ESYS_CONTEXT *c = esys(commands_);
        Esys_Finalize(&c);
        commands_.esys = nullptr;
        TSS2_TCTI_CONTEXT *t = (TSS2_TCTI_CONTEXT *)tcti_;
        Tss2_TctiLdr_Finalize(&t);
        tcti_ = nullptr;
        connected_ = false;
        if (semaphore_ && semaphore_->IsCreated()) {
            semaphore_->ReleaseSignal(id);
            log.Write(0, "Semaphore object released successfully.");
        }
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    delete semaphore_;
    semaphore_ = nullptr;
}

void TPMUtility::EncryptDecrypt(EncryptDecryptResponseForm &form) {
    TPMLogEntry log(form.hostAppId, "TPMUtility", "EncryptDecrypt");
    Bytes material;
    uint8_t key[32] = {0};
    try {
        const std::string uuid = SystemUuidText();
        material = form.aesKey;
        material.insert(material.end(), uuid.begin(), uuid.end());
        material.insert(material.end(), form.salt.begin(), form.salt.end());
        unsigned kl = 0;
        if (EVP_Digest(material.data(), material.size(), key, &kl, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 failed");
        if (form.iv.size() != 16)
            throw std::runtime_error("IV is not 16 bytes");
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        if (!c)
            throw std::runtime_error("cipher context");
        Bytes out(form.input.size() + 16);
        int n1 = 0, n2 = 0;
        bool ok = EVP_CipherInit_ex(c, EVP_aes_256_cfb128(), nullptr, key, form.iv.data(), form.encrypt ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(c, out.data(), &n1, form.input.data(), (int)form.input.size()) == 1 &&
                  EVP_CipherFinal_ex(c, out.data() + n1, &n2) == 1;
        EVP_CIPHER_CTX_free(c);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(material.data(), material.size());
        if (!ok)
            throw std::runtime_error("AES-CFB failed");
        out.resize((size_t)(n1 + n2));
        form.output = out;
        form.result = RC_Success;
        log.Write(0, "Success");
    } catch (const std::exception &e) {
        OPENSSL_cleanse(key, sizeof key);
        if (!material.empty())
            OPENSSL_cleanse(material.data(), material.size());
        form.result = RC_ExceptionCaught;
        log.Write(2, std::string("Generic Exception ") + e.what());
    }
}

void TPMUtility::Sign(SignResponseForm &form) {
    TPMLogEntry log(form.hostAppId, "TPMUtility", "Sign");
    const std::string &id = form.hostAppId;
    try {
        if (!ConnectTPM(id)) {
            form.result = RC_TpmConnectFailed;
            log.Write(2, "Connect TPM Failed");
            return;
        }
        ESYS_CONTEXT *ctx = esys(commands_);
        TPM2B_MAX_BUFFER data{};
        if (form.data.size() > sizeof data.buffer)
            throw std::runtime_error("data too large for TPM2_Hash");
        data.size = (uint16_t)form.data.size();
        std::memcpy(data.buffer, form.data.data(), form.data.size());
        TPM2B_DIGEST *digest = nullptr;
        TPMT_TK_HASHCHECK *ticket = nullptr;
        TSS2_RC rc = Esys_Hash(ctx, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &data, TPM2_ALG_SHA256, ESYS_TR_RH_OWNER,
                               &digest, &ticket);
        if (rc != TSS2_RC_SUCCESS) {
            DisconnectTPM(id);
            form.result = RC_TpmHashFailed;
            log.Write(2, "TPM_HashFailed TPM::RC:" + rcName(rc));
            return;
        }
        ESYS_TR key = ESYS_TR_NONE;
        rc = Esys_TR_FromTPMPublic(ctx, kIakHandle, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &key);
        if (rc == TSS2_RC_SUCCESS) {
            TPM2B_PUBLIC *pub = nullptr;
            rc = Esys_ReadPublic(ctx, key, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &pub, nullptr, nullptr);
            Esys_Free(pub);
        }
        if (rc != TSS2_RC_SUCCESS) {
            Esys_Free(digest);
            Esys_Free(ticket);
            DisconnectTPM(id);
            form.result = RC_TpmIakReadPublicFailed;
            log.Write(2, "TPM_SIAKReadPublicFailed TPM::RC:" + rcName(rc));
            if (bareCode(rc) == 0x08B) {
                form.keyPresent = false;
                form.result = RC_Success;
                log.Write(0, "Success");
            }
            return;
        }
        form.keyPresent = true;
        TPMT_SIG_SCHEME scheme{};
        scheme.scheme = TPM2_ALG_RSASSA;
        scheme.details.rsassa.hashAlg = TPM2_ALG_SHA256;
        TPMT_SIGNATURE *sig = nullptr;
        rc = Esys_Sign(ctx, key, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, digest, &scheme, ticket, &sig);
        Esys_Free(ticket);
        if (rc != TSS2_RC_SUCCESS) {
            Esys_Free(digest);
            DisconnectTPM(id);
            form.result = RC_TpmSignFailed;
            log.Write(2, "TPM_SignFailed TPM::RC:" + rcName(rc));
            return;
        }
        TPMT_TK_VERIFIED *verified = nullptr;
        rc = Esys_VerifySignature(ctx, key, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, digest, sig, &verified);
        Esys_Free(verified);
        Esys_Free(digest);
        if (rc != TSS2_RC_SUCCESS) {
            Esys_Free(sig);
            DisconnectTPM(id);
            log.Write(2, "TPM VerifySignature API failed");
            form.result = RC_GeneralFailure;
            return;
        }
        DisconnectTPM(id);
        if (sig->sigAlg != TPM2_ALG_RSASSA) {
            Esys_Free(sig);
            form.result = RC_TypeCastFailed;
            log.Write(2, "TPM_CastFailed");
            return;
        }
        form.signature.assign(sig->signature.rsassa.sig.buffer,
                              sig->signature.rsassa.sig.buffer + sig->signature.rsassa.sig.size);
        Esys_Free(sig);
        if (EncodeToBase64(id, form.signature, form.base64)) {
            form.result = RC_Success;
            log.Write(0, "Success");
        } else {
            form.result = RC_Base64EncodeFailed;
            log.Write(2, "TPM_EncodeToBase64Failed");
        }
    } catch (const std::exception &e) {
        DisconnectTPM(id);
        form.result = RC_ExceptionCaught;
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        DisconnectTPM(id);
        log.Write(2, "Unknown Exception");
    }
}

void TPMUtility::RecoverTPM(const std::string &id) {
    TPMLogEntry log(id, "TPMUtility", "RecoverTPM");
    try {
        if (!connected_) {
            log.Write(2, "TPM is not connected !");
            return;
        }
        TSS2_RC rc = Esys_DictionaryAttackLockReset(esys(commands_), ESYS_TR_RH_LOCKOUT, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                                    ESYS_TR_NONE);
        if (rc == TSS2_RC_SUCCESS)
            log.Write(0, "DictionaryAttackLockReset Success");
        CleanHandlesOfType(id, 0x80, 0, 0xFFFFFF);
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic exception ") + e.what());
    }
}

void TPMUtility::CleanHandlesOfType(const std::string &id, uint8_t type, uint32_t first, uint32_t end) {
    TPMLogEntry log(id, "TPMUtility", "CleanHandlesOfType");
    try {
        if (!connected_)
            throw std::runtime_error("TPM device is not connected");
        ESYS_CONTEXT *ctx = esys(commands_);
        uint32_t property = ((uint32_t)type << 24) + first;
        uint32_t count = end - first;
        unsigned flushed = 0;
        for (;;) {
            TPMI_YES_NO more = TPM2_NO;
            TPMS_CAPABILITY_DATA *cap = nullptr;
            TSS2_RC rc = Esys_GetCapability(ctx, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, TPM2_CAP_HANDLES, property,
                                            count, &more, &cap);
            if (rc != TSS2_RC_SUCCESS) {
                log.Write(2, "GetCapability Failed TPM::RC:" + rcName(rc));
                break;
            }
            if (cap->capability != TPM2_CAP_HANDLES) {
                Esys_Free(cap);
                log.Write(2, "dynamic_cast failed ");
                break;
            }
            const TPML_HANDLE &list = cap->data.handles;
            uint32_t last = 0;
            bool stopped = false;
            for (uint32_t i = 0; i < list.count; ++i) {
                const uint32_t h = list.handle[i];
                if ((h & 0xFFFFFF) >= end) {
                    stopped = true;
                    break;
                }
                last = h;
                if (type != 0x80)
                    continue;
                ESYS_TR tr = ESYS_TR_NONE;
                rc = Esys_TR_FromTPMPublic(ctx, h, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE, &tr);
                if (rc == TSS2_RC_SUCCESS)
                    rc = Esys_FlushContext(ctx, tr);
                if (rc == TSS2_RC_SUCCESS)
                    ++flushed;
                else
                    RfDebug(LOG_ERROR,
                            "TPMUtility::CleanHandlesOfType: hostAppId: %s, FlushContext Failed, handle  0x%08X: "
                            "TPM::RC:\"%s\"\n",
                            LastFour(id).c_str(), h, rcName(rc).c_str());
            }
            const uint32_t n = list.count;
            Esys_Free(cap);
            if (more != TPM2_YES || stopped || n == 0)
                break;
            const uint32_t next = last + 1;
            count = property + count - next;
            property = next;
        }
        if (flushed > 0)
            log.Write(0, "Cleaned " + std::to_string(flushed) + " " + handleTypeName(type) + " dangling handle");
        else
            log.Write(0, "No dangling " + handleTypeName(type) + " handle");
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic exception ") + e.what());
    }
}

bool TPMUtility::EncodeToBase64(const std::string &id, const Bytes &bytes, Bytes &out) {
    TPMLogEntry log(id, "TPMUtility", "EncodeToBase64");
    try {
        out.clear();
        char *text = Base64Encode(bytes.data(), bytes.size(), nullptr);
        if (!text)
            return true; // nothing to encode: the empty text
        const size_t n = std::strlen(text);
        for (size_t i = 0; i < n; ++i) {
            if (i && i % 64 == 0)
                out.push_back('\n');
            out.push_back((uint8_t)text[i]);
        }
        std::free(text);
        return true;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
        return false;
    }
}

} // namespace VNIC
} // namespace Zuv
