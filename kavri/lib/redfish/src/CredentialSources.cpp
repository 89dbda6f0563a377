#include "redfish/CredentialSources.h"

#include "DebugLog.h"
#include "FileOpen.h"
#include "QarnString.h"
#include "Vosk.h"

#include "redfish/FileHelpers.h"
#include "redfish/RfBase.h"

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
void secureZero(void *p, size_t n) {
    volatile unsigned char *b = (volatile unsigned char *)p;
    while (n--)
        *b++ = 0;
}
} // namespace

// ---- Base64 -----------------------------------------------------------------

bool Base64DecodeBuffer(void *buffer, size_t size, size_t *outLength, const char *text, size_t length) {
    size_t n = 0;
    void *decoded = text ? Base64Decode(text, length, &n) : nullptr;
    if (outLength)
        *outLength = n;
    if (!decoded)
        return false;
    const bool fits = buffer && size >= n;
    if (fits)
        std::memcpy(buffer, decoded, n);
    secureZero(decoded, n);
    qarnsrv::Free(decoded);
    return fits;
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
            out->pszUserName = qarnsrv::StrDup(value);
        } else if (!strcasecmp(name, "password")) {
            WipeAndFree(out->pszPassword);
            out->pszPassword = qarnsrv::StrDup(value);
        } else {
            RfDebug(LOG_ERROR, "LoadCredentialsFromFile: Invalid directive\n");
        }
    }
    if (out->pszUserName && out->pszPassword) {
        RfDebug(LOG_TRACE, "LoadCredentialsFromFile() end\n");
        return RC_Success;
    }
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
    // A link, FIFO or device at the path is refused, not written through.
    int fd = path ? kavri::platform::openOutputFile(path, 0600, false) : -1;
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

// ---- command-line switches ---------------------------------------------------

namespace {
enum Switch {
    SW_USER,
    SW_PW,
    SW_CERT,
    SW_KEY,
    SW_PFX,
    SW_NC,
    SW_KP,
    SW_CAC,
    SW_ST,
    SW_CRED,
    SW_CREDFMT,
    SW_ENC,
    SW_NOSEC
};
struct SwitchName {
    const char *name;
    Switch sw;
    unsigned offFlag; // short form left alone when this flag is set; 0: never
};
const SwitchName kSwitches[] = {
    {"U", SW_USER, 0x2},
    {"USER", SW_USER, 0x4},
    {"ZUVUSER", SW_USER, 0},
    {"BMCUSER", SW_USER, 0},
    {"P", SW_PW, 0x2},
    {"PW", SW_PW, 0x8},
    {"ZUVPW", SW_PW, 0},
    {"BMCPW", SW_PW, 0},
    {"CERT", SW_CERT, 0x10},
    {"CERTFILE", SW_CERT, 0x10},
    {"ZUVCERT", SW_CERT, 0},
    {"BMCCERT", SW_CERT, 0},
    {"KEY", SW_KEY, 0x20},
    {"ZUVKEY", SW_KEY, 0},
    {"BMCKEY", SW_KEY, 0},
    {"PFX", SW_PFX, 0x40},
    {"ZUVPFX", SW_PFX, 0},
    {"BMCPFX", SW_PFX, 0},
    {"NC", SW_NC, 0x80},
    {"NAMEDCERT", SW_NC, 0},
    {"KP", SW_KP, 0x100},
    {"ZUVKP", SW_KP, 0},
    {"BMCKP", SW_KP, 0},
    {"CAC", SW_CAC, 0x200},
    {"SMARTCARD", SW_CAC, 0},
    {"ST", SW_ST, 0x400},
    {"AUTHTOKEN", SW_ST, 0},
    {"SESSIONTOKEN", SW_ST, 0},
    {"C", SW_CRED, 0x800},
    {"CREDFILE", SW_CRED, 0},
    {"ZUVCRED", SW_CRED, 0},
    {"BMCCRED", SW_CRED, 0},
    {"CREDFMT", SW_CREDFMT, 0},
    {"ZUVCREDFMT", SW_CREDFMT, 0},
    {"BMCCREDFMT", SW_CREDFMT, 0},
    {"ENC", SW_ENC, 0x1000},
    {"NOSEC", SW_NOSEC, 0x2000},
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
                out->pszUserName = qarnsrv::StrDup(value);
                RfDebug(LOG_TRACE, "ParseCredentials: User = (hidden)\n");
            } else {
                WipeAndFree(out->pszPassword);
                out->pszPassword = qarnsrv::StrDup(value);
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
                out->pszKeyPassword = qarnsrv::StrDup(value);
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

namespace kvrf {
char *RevealSecret(const char *masked) {
    // The masked form of the empty text is no text at all.
    if (!masked || !*masked)
        return qarnsrv::StrDup("");
    return UnobscureString(masked);
}
} // namespace kvrf

int VoskLoadCredentials(CREDENTIALS *record, const char *path) {
    RfDebug(LOG_TRACE, "VoskLoadCredentials() start\n");
    const int rc = TranslateErrorCode(LoadCredentialsFromFile(record, path));
    RfDebug(LOG_TRACE, "VoskLoadCredentials() end (%d)\n", rc);
    return rc;
}

int VoskSaveCredentials(const CREDENTIALS *record, const char *path) {
    RfDebug(LOG_TRACE, "VoskSaveCredentials() start\n");
    const int rc = TranslateErrorCode(SaveCredentialsToFile(record, path));
    RfDebug(LOG_TRACE, "VoskSaveCredentials() end (%d)\n", rc);
    return rc;
}

void VoskFreeCredentials(CREDENTIALS *record) { FreeCredentials(record); }
