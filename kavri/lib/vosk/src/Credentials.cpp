#include "Credentials.h"
#include "ByteReader.h"

#include "Crypto.h"
#include "DebugLog.h"
#include "FileOpen.h"
#include "Paths.h"
#include "QarnString.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value(char c) {
    const char *p = std::strchr(kAlphabet, c);
    return c && p ? (int)(p - kAlphabet) : -1;
}

// Check word over the text: FNV-1a with a fixed seed.
uint32_t checkWord(const uint8_t *p, size_t n) {
    uint32_t h = 0x5A17C3E1u;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

bool readFile(const char *path, std::vector<uint8_t> &out) {
    if (!path)
        return false;
    // A FIFO or device is refused, not waited on; files above 128 MiB are not loaded.
    std::string bytes;
    if (!kavri::platform::readLinkedInputFile(kavri::platform::hostPath(path), 0x8000000, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    qarnsrv::SecureZeroMemory(&bytes[0], bytes.size());
    return true;
}

int importCertificate(const CREDENTIALS *in, qarnsrv::crypto::PublicKeyContext &ctx) {
    if (in->pszCertName)
        return -4;
    std::vector<uint8_t> a, b;
    if (in->pszPfxFile) {
        if (!readFile(in->pszPfxFile, a))
            return -13;
        return ctx.ImportPFX(a.data(), a.size(), in->pszKeyPassword, qarnsrv::crypto::ENCODING_DER);
    }
    if (in->pfxData && in->pfxLength)
        return ctx.ImportPFX(in->pfxData, in->pfxLength, in->pszKeyPassword, qarnsrv::crypto::ENCODING_DER);
    if (in->pszCertFile && in->pszKeyFile) {
        if (!readFile(in->pszCertFile, a))
            return -13;
        int rc = ctx.ImportCertificate(a.data(), a.size(), qarnsrv::crypto::ENCODING_DETECT);
        if (rc)
            return rc;
        if (!readFile(in->pszKeyFile, b))
            return -13;
        rc = ctx.ImportPrivateKey(b.data(), b.size(), in->pszKeyPassword, qarnsrv::crypto::ENCODING_DETECT);
        qarnsrv::SecureZeroMemory(b.data(), b.size());
        return rc;
    }
    if (in->certData && in->certLength && in->keyData && in->keyLength) {
        const int rc = ctx.ImportCertificate(in->certData, in->certLength, qarnsrv::crypto::ENCODING_DETECT);
        if (rc)
            return rc;
        return ctx.ImportPrivateKey(in->keyData, in->keyLength, in->pszKeyPassword, qarnsrv::crypto::ENCODING_DETECT);
    }
    return -2;
}

} // namespace

int RandomNonZeroByte() {
    int v;
    do
        v = std::rand();
    while ((v & 0xFF) == 0);
    return v;
}

char *Base64Encode(const void *data, size_t length, const char *prefix) {
    if (!length)
        return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    std::string out = prefix ? prefix : "";
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t v =
            (uint32_t)p[i] << 16 | (i + 1 < length ? (uint32_t)p[i + 1] << 8 : 0) | (i + 2 < length ? p[i + 2] : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < length ? kAlphabet[v & 63] : '=';
    }
    return qarnsrv::StrDup(out.c_str());
}

void *Base64Decode(const char *text, size_t length, size_t *outLength) {
    if (outLength)
        *outLength = 0;
    if (!text)
        return nullptr;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0, pads = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        // A line ends at LF or CR LF; a CR on its own is no line end.
        if (c == '\n' || (c == '\r' && i + 1 < length && text[i + 1] == '\n'))
            continue;
        if (c == ' ' || c == '\t') {
            size_t j = i;
            while (j < length && (text[j] == ' ' || text[j] == '\t'))
                ++j;
            if (j < length && text[j] != '\r' && text[j] != '\n')
                return nullptr;
            i = j - 1;
            continue;
        }
        if (c == '=') {
            if (++pads > 2)
                return nullptr;
            continue;
        }
        const int v = value(c);
        if (v < 0 || pads)
            return nullptr;
        acc = (acc << 6) | (uint32_t)v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back((uint8_t)(acc >> bits));
        }
    }
    if (out.empty())
        return nullptr;
    void *buf = qarnsrv::Malloc(out.size());
    std::memcpy(buf, out.data(), out.size());
    if (outLength)
        *outLength = out.size();
    qarnsrv::SecureZeroMemory(out.data(), out.size());
    return buf;
}

// Block: text bytes, check word (little-endian), then the four mask bytes;
// the text and check word are folded with the mask bytes in turn.
char *ObscureString(const char *text) {
    if (!text || !*text)
        return nullptr;
    const size_t n = std::strlen(text);
    std::vector<uint8_t> block(n + 8);
    std::memcpy(block.data(), text, n);
    const uint32_t check = checkWord(block.data(), n);
    for (int i = 0; i < 4; ++i)
        block[n + i] = (uint8_t)(check >> (8 * i));
    for (int i = 0; i < 4; ++i)
        block[n + 4 + i] = (uint8_t)RandomNonZeroByte();
    for (size_t i = 0; i < n + 4; ++i)
        block[i] ^= (uint8_t)(block[n + 4 + (i % 4)] + (uint8_t)(i * 29));
    char *out = Base64Encode(block.data(), block.size(), nullptr);
    qarnsrv::SecureZeroMemory(block.data(), block.size());
    return out;
}

char *UnobscureString(const char *masked) {
    if (!masked)
        return nullptr;
    size_t len = 0;
    uint8_t *block = static_cast<uint8_t *>(Base64Decode(masked, std::strlen(masked), &len));
    if (!block)
        return nullptr;
    if (len < 8) {
        qarnsrv::SecureZeroMemory(block, len);
        qarnsrv::Free(block);
        return nullptr;
    }
    const size_t n = len - 8;
    for (size_t i = 0; i < n + 4; ++i)
        block[i] ^= (uint8_t)(block[n + 4 + (i % 4)] + (uint8_t)(i * 29));
    const uint32_t stored = kavri::platform::ByteReader(block, len).le32(n);
    char *out = nullptr;
    if (stored == checkWord(block, n) && !std::memchr(block, 0, n)) {
        out = static_cast<char *>(qarnsrv::Malloc(n + 1));
        std::memcpy(out, block, n);
        out[n] = 0;
    }
    qarnsrv::SecureZeroMemory(block, len);
    qarnsrv::Free(block);
    return out;
}

void WipeAndFree(char *text) {
    if (!text)
        return;
    for (char *p = text; *p; ++p)
        *p = (char)0xFF;
    qarnsrv::Free(text);
}

void FreeCredentials(CREDENTIAL_CONTEXT *record) {
    if (!record)
        return;
    WipeAndFree(record->userName);
    WipeAndFree(record->password);
    if (record->kind == CTX_KEY && record->keyContext && !record->borrowed)
        delete record->keyContext;
    qarnsrv::SecureZeroMemory(record, sizeof *record);
}

int ProcessCredentials(const CREDENTIALS *in, CREDENTIAL_CONTEXT *out) {
    if (!in || !out)
        return -2;
    qarnsrv::SecureZeroMemory(out, sizeof *out);
    switch (in->CredentialType) {
    case CRED_DEFAULT:
    case CRED_NONE:
        QLOG(DBG_INFO, "ProcessCredentials: CredentialType = %s\n", in->CredentialType ? "None" : "Default");
        out->kind = CTX_NONE;
        break;
    case CRED_SYSTEM_SERVICE:
        QLOG(DBG_ERROR, "ProcessCredentials: System Service credentials aren't supported\n");
        out->kind = CTX_SYSTEM_SERVICE;
        return -4;
    case CRED_STORED:
        QLOG(DBG_ERROR, "ProcessCredentials: Stored credentials aren't supported\n");
        out->kind = CTX_STORED;
        return -4;
    case CRED_USER_PASSWORD:
    case CRED_USER_PASSWORD_ENCODED:
        if (!in->pszUserName) {
            QLOG(DBG_ERROR, "ProcessCredentials: Invalid parameter: pszUserName == NULL\n");
            return -2;
        }
        if (!in->pszPassword) {
            QLOG(DBG_ERROR, "ProcessCredentials: Invalid parameter: pszPassword == NULL\n");
            return -2;
        }
        QLOG(DBG_INFO, "ProcessCredentials: CredentialType = User name and password\n");
        out->kind = CTX_USER_PASSWORD;
        if (in->CredentialType == CRED_USER_PASSWORD) {
            out->userName = ObscureString(in->pszUserName);
            out->password = ObscureString(in->pszPassword);
        } else {
            out->userName = qarnsrv::StrDup(in->pszUserName);
            out->password = qarnsrv::StrDup(in->pszPassword);
        }
        break;
    case CRED_CERTIFICATE: {
        QLOG(DBG_INFO, "ProcessCredentials: CredentialType = Certificate\n");
        out->kind = CTX_KEY;
        out->keyContext = new qarnsrv::crypto::PublicKeyContext();
        const int rc = importCertificate(in, *out->keyContext);
        if (rc) {
            if (rc == -2)
                QLOG(DBG_ERROR, "ProcessCredentials: Invalid certificate parameters\n");
            else if (rc == -4)
                QLOG(DBG_ERROR, "ProcessCredentials: Unsupported certificate options\n");
            else
                QLOG(DBG_ERROR, "ProcessCredentials: Failed to use certificate\n");
            FreeCredentials(out);
            return rc == -2 || rc == -4 ? rc : -8;
        }
        break;
    }
    case CRED_SMART_CARD:
        // No smart-card reader on this platform.
        QLOG(DBG_INFO, "ProcessCredentials: CredentialType = Smart Card\n");
        QLOG(DBG_ERROR, "ProcessCredentials: Smart Card credentials aren't supported\n");
        return -4;
    case CRED_PUBLIC_KEY:
        QLOG(DBG_INFO, "ProcessCredentials: CredentialType = Public Key\n");
        out->kind = CTX_KEY;
        out->keyContext = in->pKeyContext;
        out->borrowed = true;
        break;
    case CRED_SESSION_TOKEN:
        QLOG(DBG_INFO, "ProcessCredentials: CredentialType = Session Token\n");
        out->kind = CTX_TOKEN;
        out->tokenLength = std::min<uint32_t>(in->tokenLength, 96);
        std::memcpy(out->token, in->token, out->tokenLength);
        out->token[out->tokenLength] = 0;
        break;
    default:
        QLOG(DBG_ERROR, "ProcessCredentials: Invalid credential type (%d)\n", in->CredentialType);
        return -2;
    }
    QLOG(DBG_SPEW, "ProcessCredentials: return QARNSRV_RC_Success\n");
    return 0;
}
