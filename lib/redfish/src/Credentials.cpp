#include "redfish/Credentials.h"

#include "redfish/FileHelpers.h"
#include "redfish/RfBase.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <new>
#include <string>
#include <unistd.h>

using namespace kvrf;

namespace {
void *xmalloc(size_t n) {
    void *p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void secureZero(void *p, size_t n) {
    volatile unsigned char *b = (volatile unsigned char *)p;
    while (n--)
        *b++ = 0;
}
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int b64Value(unsigned char c) {
    const char *p = std::strchr(kAlphabet, c);
    return c && p ? (int)(p - kAlphabet) : -1;
}
} // namespace

// ---- key context -------------------------------------------------------

namespace kvrf {

KeyContext::~KeyContext() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

int KeyContext::ImportPFX(const void *data, size_t length, const char *password, int) {
    const unsigned char *p = (const unsigned char *)data;
    PKCS12 *p12 = d2i_PKCS12(nullptr, &p, (long)length);
    if (!p12)
        return RC_InvalidDataFormat;
    X509 *cert = nullptr;
    EVP_PKEY *key = nullptr;
    int ok = PKCS12_parse(p12, password ? password : "", &key, &cert, nullptr);
    PKCS12_free(p12);
    ERR_clear_error();
    if (ok != 1 || !cert || !key) {
        X509_free(cert);
        EVP_PKEY_free(key);
        return RC_AccessDenied;
    }
    X509_free(cert_);
    EVP_PKEY_free(key_);
    cert_ = cert;
    key_ = key;
    return RC_Success;
}

int KeyContext::ImportCertificate(const void *data, size_t length, int encoding) {
    X509 *cert = nullptr;
    if (encoding != 1) {
        BIO *b = BIO_new_mem_buf(data, (int)length);
        cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
    }
    if (!cert) {
        const unsigned char *p = (const unsigned char *)data;
        cert = d2i_X509(nullptr, &p, (long)length);
    }
    ERR_clear_error();
    if (!cert)
        return RC_InvalidDataFormat;
    X509_free(cert_);
    cert_ = cert;
    return RC_Success;
}

int KeyContext::ImportPrivateKey(const void *data, size_t length, const char *password, int encoding) {
    EVP_PKEY *key = nullptr;
    if (encoding != 1) {
        BIO *b = BIO_new_mem_buf(data, (int)length);
        key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, (void *)(password ? password : ""));
        BIO_free(b);
    }
    if (!key) {
        const unsigned char *p = (const unsigned char *)data;
        key = d2i_AutoPrivateKey(nullptr, &p, (long)length);
    }
    ERR_clear_error();
    if (!key)
        return RC_InvalidDataFormat;
    EVP_PKEY_free(key_);
    key_ = key;
    return RC_Success;
}

int KeyContext::UseNamedCertificate(const char *) { return RC_NotSupported; }
int KeyContext::UseSmartCard() { return RC_NotSupported; }

} // namespace kvrf

// ---- strings, Base64, obscured form ------------------------------------

char *StrDup(const char *text) {
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    char *p = (char *)xmalloc(n + 1);
    std::memcpy(p, text, n + 1);
    return p;
}

char *Base64Encode(const void *data, size_t length, const char *prefix) {
    if (length == 0)
        return nullptr;
    const unsigned char *b = (const unsigned char *)data;
    size_t plen = prefix ? std::strlen(prefix) : 0;
    char *out = (char *)xmalloc(plen + (length + 2) / 3 * 4 + 1);
    if (plen)
        std::memcpy(out, prefix, plen);
    char *o = out + plen;
    for (size_t i = 0; i < length; i += 3) {
        unsigned v = (unsigned)b[i] << 16;
        if (i + 1 < length)
            v |= (unsigned)b[i + 1] << 8;
        if (i + 2 < length)
            v |= b[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < length ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = i + 2 < length ? kAlphabet[v & 63] : '=';
    }
    *o = 0;
    return out;
}

namespace {
// Checks the text and collects its data characters; false when invalid.
bool collectBase64(const char *text, size_t length, std::string &chars, size_t &pads) {
    pads = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == ' ' || c == '\t') {
            size_t j = i;
            while (j < length && (text[j] == ' ' || text[j] == '\t'))
                ++j;
            if (j < length && text[j] != '\n' && text[j] != '\r')
                return false;
            i = j - 1;
            continue;
        }
        if (c == '\r') {
            if (i + 1 < length && text[i + 1] == '\n')
                continue;
            return false;
        }
        if (c == '\n')
            continue;
        if (c == '=') {
            if (++pads > 2)
                return false;
            continue;
        }
        if (b64Value(c) < 0 || pads)
            return false;
        chars += (char)c;
    }
    return true;
}
} // namespace

bool Base64DecodeBuffer(void *buffer, size_t size, size_t *outLength, const char *text, size_t length) {
    std::string chars;
    size_t pads = 0;
    if (!text || !collectBase64(text, length, chars, pads))
        return false;
    size_t need = chars.size() * 6 / 8;
    if (outLength)
        *outLength = need;
    if (!buffer || size < need)
        return false;
    unsigned char *o = (unsigned char *)buffer;
    unsigned acc = 0;
    int bits = 0;
    size_t n = 0;
    for (char c : chars) {
        acc = (acc << 6) | (unsigned)b64Value((unsigned char)c);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            o[n++] = (unsigned char)((acc >> bits) & 0xFF);
        }
    }
    if (outLength)
        *outLength = n;
    return true;
}

unsigned char *Base64Decode(const char *text, size_t length, size_t *outLength) {
    size_t need = 0;
    Base64DecodeBuffer(nullptr, 0, &need, text, length);
    std::string chars;
    size_t pads;
    if (!text || !collectBase64(text, length, chars, pads) || need == 0)
        return nullptr;
    unsigned char *buf = (unsigned char *)xmalloc(need + 1);
    size_t got = 0;
    if (!Base64DecodeBuffer(buf, need, &got, text, length) || got == 0) {
        std::free(buf);
        return nullptr;
    }
    buf[got] = 0;
    if (outLength)
        *outLength = got;
    return buf;
}

int RandomNonZeroByte() {
    int v;
    do
        v = std::rand();
    while ((v & 0xFF) == 0);
    return v;
}

namespace {
uint32_t checkWord(const unsigned char *p, size_t n) {
    uint32_t h = 0x811C9DC5u ^ (uint32_t)n;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x01000193u;
    }
    return h ^ (h >> 15);
}
void fold(unsigned char *block, size_t n, const unsigned char mask[4]) {
    for (size_t i = 0; i < n; ++i)
        block[i] ^= (unsigned char)(mask[i & 3] + (unsigned char)(i * 0x3B));
}
} // namespace

// Block layout: masked text bytes, masked check word (4 bytes), mask (4 bytes).
char *ObscureString(const char *text) {
    if (!text || !*text)
        return nullptr;
    size_t n = std::strlen(text);
    size_t total = n + 8;
    unsigned char *block = (unsigned char *)xmalloc(total);
    std::memcpy(block, text, n);
    uint32_t c = checkWord(block, n);
    for (int i = 0; i < 4; ++i)
        block[n + i] = (unsigned char)(c >> (8 * i));
    unsigned char mask[4];
    for (auto &m : mask)
        m = (unsigned char)RandomNonZeroByte();
    fold(block, n + 4, mask);
    std::memcpy(block + n + 4, mask, 4);
    char *out = Base64Encode(block, total, nullptr);
    secureZero(block, total);
    std::free(block);
    return out;
}

char *UnobscureString(const char *masked) {
    if (!masked)
        return nullptr;
    size_t n = 0;
    unsigned char *block = Base64Decode(masked, std::strlen(masked), &n);
    if (!block)
        return nullptr;
    if (n < 8) {
        secureZero(block, n);
        std::free(block);
        return nullptr;
    }
    unsigned char mask[4];
    std::memcpy(mask, block + n - 4, 4);
    fold(block, n - 4, mask);
    size_t len = n - 8;
    uint32_t c = 0;
    for (int i = 0; i < 4; ++i)
        c |= (uint32_t)block[len + i] << (8 * i);
    char *out = nullptr;
    if (c == checkWord(block, len) && std::memchr(block, 0, len) == nullptr) {
        out = (char *)xmalloc(len + 1);
        std::memcpy(out, block, len);
        out[len] = 0;
    }
    secureZero(block, n);
    std::free(block);
    return out;
}

void WipeAndFree(char *text) {
    if (!text)
        return;
    for (char *p = text; *p; ++p)
        *(volatile char *)p = (char)0xFF;
    std::free(text);
}

// ---- records ------------------------------------------------------------

void FreeCredentials(CREDENTIALS *record) {
    if (!record)
        return;
    if (record->CredentialType == CRED_USER_PASSWORD || record->CredentialType == CRED_USER_PASSWORD_ENCODED) {
        WipeAndFree(record->pszUserName);
        WipeAndFree(record->pszPassword);
    }
    secureZero(record, sizeof *record);
}

void FreeCredentials(CREDENTIAL_CONTEXT *record) {
    if (!record)
        return;
    if (record->kind == CTX_USER_PASSWORD || record->kind == 4) {
        WipeAndFree(record->userName);
        WipeAndFree(record->password);
    }
    if (record->kind == CTX_KEY && record->key && !record->keyBorrowed)
        delete record->key;
    secureZero(record, sizeof *record);
}

int LoadCredentialsFromFile(CREDENTIALS *out, const char *path) {
    RfDebug(LOG_TRACE, "LoadCredentialsFromFile() start\n");
    qarnsrv::TextFileReader reader;
    if (!path || !reader.Load(path)) {
        RfDebug(LOG_ERROR, "LoadCredentialsFromFile: Can't open %s\n", path ? path : "(null)");
        return RC_GeneralFailure;
    }
    FreeCredentials(out);
    out->CredentialType = CRED_USER_PASSWORD;
    while (char *line = reader.ReadLine()) {
        while (std::isspace((unsigned char)*line))
            ++line;
        if (!*line || *line == '#' || *line == ';')
            continue;
        char *name = nullptr, *value = nullptr;
        if (!qarnsrv::TextFileReader::Split(line, &name, &value, '='))
            continue;
        if (!strcasecmp(name, "credfmt")) {
            if (!strcasecmp(value, "plain"))
                out->CredentialType = CRED_USER_PASSWORD;
            else if (!strcasecmp(value, "encoded"))
                out->CredentialType = CRED_USER_PASSWORD_ENCODED;
            else
                RfDebug(LOG_ERROR, "LoadCredentialsFromFile: Invalid credential format\n");
        } else if (!strcasecmp(name, "user")) {
            WipeAndFree(out->pszUserName);
            out->pszUserName = StrDup(value);
        } else if (!strcasecmp(name, "password")) {
            WipeAndFree(out->pszPassword);
            out->pszPassword = StrDup(value);
        } else {
            RfDebug(LOG_ERROR, "LoadCredentialsFromFile: Invalid directive\n");
        }
    }
    if (out->pszUserName && out->pszPassword) {
        RfDebug(LOG_TRACE, "LoadCredentialsFromFile() end\n");
        return RC_Success;
    }
    int type = out->CredentialType;
    out->CredentialType = type;
    FreeCredentials(out);
    return RC_InvalidData;
}

int SaveCredentialsToFile(const CREDENTIALS *in, const char *path) {
    RfDebug(LOG_TRACE, "SaveCredentialsToFile() start\n");
    if (!in || (in->CredentialType != CRED_USER_PASSWORD && in->CredentialType != CRED_USER_PASSWORD_ENCODED)) {
        RfDebug(LOG_ERROR, "SaveCredentialsToFile: Unsupported credential type\n");
        return RC_InvalidData;
    }
    std::string text = "# Management processor credentials\ncredfmt=encoded\n";
    auto add = [&](const char *key, const char *value) {
        text += key;
        if (in->CredentialType == CRED_USER_PASSWORD_ENCODED) {
            text += value ? value : "";
        } else {
            char *o = ObscureString(value);
            if (o)
                text += o;
            WipeAndFree(o);
        }
        text += "\n";
    };
    add("user=", in->pszUserName);
    add("password=", in->pszPassword);
    int fd = path ? ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        RfDebug(LOG_ERROR, "SaveCredentialsToFile: Can't create %s\n", path ? path : "(null)");
        secureZero(&text[0], text.size());
        return RC_GeneralFailure;
    }
    fchmod(fd, 0600); // an existing file keeps no wider mode
    ssize_t n = ::write(fd, text.data(), text.size());
    bool ok = n == (ssize_t)text.size() && ::fsync(fd) == 0;
    ::close(fd);
    secureZero(&text[0], text.size());
    if (!ok) {
        RfDebug(LOG_ERROR, "SaveCredentialsToFile: Can't write %s\n", path);
        return RC_GeneralFailure;
    }
    RfDebug(LOG_TRACE, "SaveCredentialsToFile: Saved to %s\n", path);
    return RC_Success;
}

namespace {
int readWhole(const char *path, qarnsrv::FileData &fd) { return fd.Load(path) ? RC_Success : RC_IoError; }

int certificateContext(const CREDENTIALS *in, CREDENTIAL_CONTEXT *out) {
    auto *key = new KeyContext();
    int rc;
    if (in->pszCertName) {
        rc = key->UseNamedCertificate(in->pszCertName);
    } else if (in->pszPfxFile) {
        qarnsrv::FileData f;
        rc = readWhole(in->pszPfxFile, f);
        if (rc == 0)
            rc = key->ImportPFX(f.data(), f.size(), in->pszKeyPassword, 1);
    } else if (in->pfxData && in->pfxLength) {
        rc = key->ImportPFX(in->pfxData, in->pfxLength, in->pszKeyPassword, 1);
    } else if (in->pszCertFile && in->pszKeyFile) {
        qarnsrv::FileData c, k;
        rc = readWhole(in->pszCertFile, c);
        if (rc == 0)
            rc = key->ImportCertificate(c.data(), c.size(), 0);
        if (rc == 0)
            rc = readWhole(in->pszKeyFile, k);
        if (rc == 0)
            rc = key->ImportPrivateKey(k.data(), k.size(), in->pszKeyPassword, 0);
    } else if (in->certData && in->certLength && in->keyData && in->keyLength) {
        rc = key->ImportCertificate(in->certData, in->certLength, 0);
        if (rc == 0)
            rc = key->ImportPrivateKey(in->keyData, in->keyLength, in->pszKeyPassword, 0);
    } else {
        rc = RC_InvalidParameter;
    }
    if (rc == 0) {
        out->kind = CTX_KEY;
        out->key = key;
        out->keyBorrowed = false;
        return RC_Success;
    }
    delete key;
    if (rc == RC_InvalidParameter) {
        RfDebug(LOG_ERROR, "ProcessCredentials: Invalid certificate parameters\n");
    } else if (rc == RC_NotSupported) {
        RfDebug(LOG_ERROR, "ProcessCredentials: Unsupported certificate options\n");
    } else {
        RfDebug(LOG_ERROR, "ProcessCredentials: Failed to use certificate\n");
        rc = RC_AccessDenied;
    }
    FreeCredentials(out);
    return rc;
}
} // namespace

int ProcessCredentials(const CREDENTIALS *in, CREDENTIAL_CONTEXT *out) {
    RfDebug(LOG_TRACE, "ProcessCredentials() start\n");
    if (!out)
        return RC_InvalidParameter;
    secureZero(out, sizeof *out);
    if (!in)
        return RC_InvalidParameter;
    int rc = RC_Success;
    switch (in->CredentialType) {
    case CRED_DEFAULT:
    case CRED_NONE:
        RfDebug(LOG_VERBOSE, in->CredentialType == CRED_DEFAULT ? "ProcessCredentials: CredentialType = Default\n"
                                                                : "ProcessCredentials: CredentialType = None\n");
        out->kind = CTX_NONE;
        break;
    case CRED_SYSTEM_SERVICE:
        RfDebug(LOG_ERROR, "ProcessCredentials: System Service credentials aren't supported\n");
        out->kind = 2;
        return RC_NotSupported;
    case CRED_STORED:
        RfDebug(LOG_ERROR, "ProcessCredentials: Stored credentials aren't supported\n");
        out->kind = 3;
        return RC_NotSupported;
    case CRED_USER_PASSWORD:
    case CRED_USER_PASSWORD_ENCODED:
        if (!in->pszUserName) {
            RfDebug(LOG_ERROR, "ProcessCredentials: Invalid parameter: pszUserName == NULL\n");
            return RC_InvalidParameter;
        }
        if (!in->pszPassword) {
            RfDebug(LOG_ERROR, "ProcessCredentials: Invalid parameter: pszPassword == NULL\n");
            return RC_InvalidParameter;
        }
        RfDebug(LOG_VERBOSE, "ProcessCredentials: CredentialType = User name and password\n");
        out->kind = CTX_USER_PASSWORD;
        if (in->CredentialType == CRED_USER_PASSWORD) {
            out->userName = ObscureString(in->pszUserName);
            out->password = ObscureString(in->pszPassword);
            // An empty text has no obscured form; keep an empty owned string.
            if (!out->userName)
                out->userName = StrDup("");
            if (!out->password)
                out->password = StrDup("");
        } else {
            out->userName = StrDup(in->pszUserName);
            out->password = StrDup(in->pszPassword);
        }
        break;
    case CRED_CERTIFICATE:
        RfDebug(LOG_VERBOSE, "ProcessCredentials: CredentialType = Certificate\n");
        rc = certificateContext(in, out);
        if (rc)
            return rc;
        break;
    case CRED_SMART_CARD: {
        RfDebug(LOG_VERBOSE, "ProcessCredentials: CredentialType = Smart Card\n");
        KeyContext k;
        rc = k.UseSmartCard();
        if (rc == RC_NotSupported)
            RfDebug(LOG_ERROR, "ProcessCredentials: Smart Card credentials aren't supported\n");
        else if (rc == RC_Canceled)
            RfDebug(LOG_ERROR, "ProcessCredentials: User cancel\n");
        else {
            RfDebug(LOG_ERROR, "ProcessCredentials: Failed to use Smart Card credentials\n");
            rc = RC_AccessDenied;
        }
        FreeCredentials(out);
        return rc;
    }
    case CRED_PUBLIC_KEY:
        RfDebug(LOG_VERBOSE, "ProcessCredentials: CredentialType = Public Key\n");
        out->kind = CTX_KEY;
        out->key = in->pKeyContext;
        out->keyBorrowed = true;
        break;
    case CRED_SESSION_TOKEN:
        RfDebug(LOG_VERBOSE, "ProcessCredentials: CredentialType = Session Token\n");
        out->kind = CTX_TOKEN;
        out->tokenLength = in->tokenLength > 96 ? 96 : in->tokenLength;
        std::memcpy(out->token, in->token, out->tokenLength);
        out->token[out->tokenLength] = 0;
        break;
    default:
        RfDebug(LOG_ERROR, "ProcessCredentials: Invalid credential type (%d)\n", in->CredentialType);
        return RC_InvalidParameter;
    }
    RfDebug(LOG_VERBOSE, "ProcessCredentials: return QARNSRV_RC_Success\n");
    return RC_Success;
}

namespace kvrf {
char *RevealSecret(const char *masked) {
    if (masked && !*masked)
        return StrDup("");
    return UnobscureString(masked);
}
} // namespace kvrf

// ---- command-line switches ---------------------------------------------------

namespace {
enum Switch { SW_USER, SW_PW, SW_CERT, SW_KEY, SW_PFX, SW_NC, SW_KP, SW_CAC, SW_ST, SW_CRED, SW_CREDFMT, SW_ENC, SW_NOSEC };
struct SwitchName {
    const char *name;
    Switch sw;
    unsigned offFlag; // short form left alone when this flag is set; 0: never
};
const SwitchName kSwitches[] = {
    {"U", SW_USER, 0x2},          {"USER", SW_USER, 0x4},      {"ZUVUSER", SW_USER, 0},   {"BMCUSER", SW_USER, 0},
    {"P", SW_PW, 0x2},            {"PW", SW_PW, 0x8},          {"ZUVPW", SW_PW, 0},       {"BMCPW", SW_PW, 0},
    {"CERT", SW_CERT, 0x10},      {"CERTFILE", SW_CERT, 0x10}, {"ZUVCERT", SW_CERT, 0},   {"BMCCERT", SW_CERT, 0},
    {"KEY", SW_KEY, 0x20},        {"ZUVKEY", SW_KEY, 0},       {"BMCKEY", SW_KEY, 0},     {"PFX", SW_PFX, 0x40},
    {"ZUVPFX", SW_PFX, 0},        {"BMCPFX", SW_PFX, 0},       {"NC", SW_NC, 0x80},       {"NAMEDCERT", SW_NC, 0},
    {"KP", SW_KP, 0x100},         {"ZUVKP", SW_KP, 0},         {"BMCKP", SW_KP, 0},       {"CAC", SW_CAC, 0x200},
    {"SMARTCARD", SW_CAC, 0},     {"ST", SW_ST, 0x400},        {"AUTHTOKEN", SW_ST, 0},   {"SESSIONTOKEN", SW_ST, 0},
    {"C", SW_CRED, 0x800},        {"CREDFILE", SW_CRED, 0},    {"ZUVCRED", SW_CRED, 0},   {"BMCCRED", SW_CRED, 0},
    {"CREDFMT", SW_CREDFMT, 0},   {"ZUVCREDFMT", SW_CREDFMT, 0}, {"BMCCREDFMT", SW_CREDFMT, 0},
    {"ENC", SW_ENC, 0x1000},      {"NOSEC", SW_NOSEC, 0x2000},
};
bool takesValue(Switch s) { return s != SW_CAC && s != SW_ENC && s != SW_NOSEC; }
void maskArgument(char *arg) {
    for (char *p = arg; *p; ++p)
        *p = 'X';
}
} // namespace

int ParseCredentials(CREDENTIALS *out, int *argc, char ***argv, unsigned flags) {
    RfDebug(LOG_TRACE, "ParseCredentials() start\n");
    if (!out || !argc || !argv || !*argv || *argc < 1)
        return RC_InvalidParameter;
    secureZero(out, sizeof *out);
    const int n = *argc;
    char **in = *argv;
    char **nv = (char **)std::calloc((size_t)n + 1, sizeof(char *));
    if (!nv)
        throw std::bad_alloc();
    int count = 0;
    nv[count++] = in[0];
    bool encoded = false;
    auto setType = [&](int type) {
        if (out->CredentialType == 0) {
            out->CredentialType = type;
            return true;
        }
        return out->CredentialType == type;
    };
    int rc = RC_Success;
    for (int i = 1; i < n && rc == RC_Success; ++i) {
        char *arg = in[i];
        const bool dash = arg[0] == '-' && arg[1] != 0;
        const bool dashdash = dash && arg[1] == '-';
        if (!dash || (!dashdash && (flags & 0x1))) {
            nv[count++] = arg;
            continue;
        }
        const char *text = arg + (dashdash ? 2 : 1);
        const SwitchName *match = nullptr;
        for (const auto &s : kSwitches)
            if (!strcasecmp(text, s.name) && !(s.offFlag && (flags & s.offFlag))) {
                match = &s;
                break;
            }
        if (!match) {
            nv[count++] = arg;
            continue;
        }
        char *value = nullptr;
        if (takesValue(match->sw)) {
            if (i + 1 >= n) {
                RfDebug(LOG_ERROR, "ParseCredentials: Missing parameter after %s switch\n", arg);
                rc = RC_MissingParameter;
                break;
            }
            value = in[++i];
        }
        const int userType = encoded ? CRED_USER_PASSWORD_ENCODED : CRED_USER_PASSWORD;
        switch (match->sw) {
        case SW_USER:
        case SW_PW:
            if (out->CredentialType == CRED_USER_PASSWORD || out->CredentialType == CRED_USER_PASSWORD_ENCODED ||
                out->CredentialType == 0) {
                if (out->CredentialType == 0)
                    out->CredentialType = userType;
            } else {
                rc = RC_ConflictingOptions;
                break;
            }
            if (match->sw == SW_USER) {
                WipeAndFree(out->pszUserName);
                out->pszUserName = StrDup(value);
                RfDebug(LOG_TRACE, "ParseCredentials: User = %s\n", value);
            } else {
                WipeAndFree(out->pszPassword);
                out->pszPassword = StrDup(value);
                RfDebug(LOG_TRACE, "ParseCredentials: Password = (hidden)\n");
            }
            maskArgument(value);
            break;
        case SW_CERT:
        case SW_KEY:
        case SW_PFX:
        case SW_NC:
        case SW_KP:
            if (!setType(CRED_CERTIFICATE)) {
                rc = RC_ConflictingOptions;
                break;
            }
            if (match->sw == SW_CERT)
                out->pszCertFile = value;
            else if (match->sw == SW_KEY)
                out->pszKeyFile = value;
            else if (match->sw == SW_PFX)
                out->pszPfxFile = value;
            else if (match->sw == SW_NC)
                out->pszCertName = value;
            else {
                out->pszKeyPassword = StrDup(value);
                maskArgument(value);
            }
            if (match->sw != SW_KP)
                RfDebug(LOG_TRACE, "ParseCredentials: %s = %s\n", match->name, value);
            break;
        case SW_CAC:
            if (!setType(CRED_SMART_CARD))
                rc = RC_ConflictingOptions;
            break;
        case SW_ST:
            if (std::strlen(value) > 96) {
                RfDebug(LOG_ERROR, "ParseCredentials: Token is too large\n");
                rc = RC_InvalidParameter;
                break;
            }
            if (!setType(CRED_SESSION_TOKEN)) {
                rc = RC_ConflictingOptions;
                break;
            }
            out->tokenLength = (uint32_t)std::strlen(value);
            std::memcpy(out->token, value, out->tokenLength + 1);
            maskArgument(value);
            break;
        case SW_CRED:
            rc = LoadCredentialsFromFile(out, value);
            if (rc)
                RfDebug(LOG_ERROR, "ParseCredentials: Failed to load credentials\n");
            break;
        case SW_CREDFMT:
            if (!strcasecmp(value, "plain")) {
                if (encoded)
                    rc = RC_ConflictingOptions;
            } else if (!strcasecmp(value, "encoded")) {
                encoded = true;
                if (out->CredentialType == CRED_USER_PASSWORD)
                    out->CredentialType = CRED_USER_PASSWORD_ENCODED;
            } else {
                RfDebug(LOG_ERROR, "ParseCredentials: Invalid credential format: %s\n", value);
                rc = RC_InvalidParameter;
            }
            break;
        case SW_ENC:
            encoded = true;
            if (out->CredentialType == CRED_USER_PASSWORD)
                out->CredentialType = CRED_USER_PASSWORD_ENCODED;
            break;
        case SW_NOSEC:
            if (!setType(CRED_NONE)) {
                RfDebug(LOG_ERROR, "ParseCredentials: Conflicting credential types\n");
                rc = RC_ConflictingOptions;
            }
            break;
        }
    }
    if (rc == RC_Success && out->CredentialType == CRED_CERTIFICATE) {
        const bool pfx = out->pszPfxFile, cert = out->pszCertFile, key = out->pszKeyFile, named = out->pszCertName;
        if ((pfx && (cert || key || named)) || (cert && named) || (named && key)) {
            RfDebug(LOG_ERROR, "ParseCredentials: Conflicting certificate options\n");
            rc = RC_ConflictingOptions;
        } else if (cert && !key) {
            RfDebug(LOG_ERROR, "ParseCredentials: Private key is required for certificate\n");
            rc = RC_ConflictingOptions;
        }
    }
    if (rc != RC_Success) {
        std::free(nv);
        return rc;
    }
    *argc = count;
    *argv = nv;
    RfDebug(LOG_TRACE, "ParseCredentials() end\n");
    return RC_Success;
}
