#pragma once
// Credential records and their processed form, the masked in-memory text form
// of secrets, and Base64. The secure channel logs in with these; the Redfish
// library builds its credential sources (switches, files) on the same records.
#include <cstddef>
#include <cstdint>

namespace qarnsrv {
namespace crypto {
class PublicKeyContext;
}
} // namespace qarnsrv

enum CREDENTIAL_TYPE : int32_t {
    CRED_DEFAULT = 0,
    CRED_NONE = 1,
    CRED_SYSTEM_SERVICE = 2,
    CRED_STORED = 3,
    CRED_USER_PASSWORD = 4,
    CRED_USER_PASSWORD_ENCODED = 5,
    CRED_CERTIFICATE = 6,
    CRED_SMART_CARD = 7,
    CRED_PUBLIC_KEY = 8,
    CRED_SESSION_TOKEN = 9,
};

struct CREDENTIALS {
    int32_t CredentialType;
    // user name and password (types 4, 5)
    char *pszUserName;
    char *pszPassword;
    // certificate (type 6)
    char *pszCertName;
    char *pszPfxFile;
    char *pszCertFile;
    char *pszKeyFile;
    char *pszKeyPassword;
    const void *pfxData;
    size_t pfxLength;
    const void *certData;
    size_t certLength;
    const void *keyData;
    size_t keyLength;
    // public key (type 8)
    qarnsrv::crypto::PublicKeyContext *pKeyContext;
    // session token (type 9)
    uint32_t tokenLength;
    char token[97];
};

// Kinds of a processed credential context.
enum CREDENTIAL_CONTEXT_KIND : int32_t {
    CTX_EMPTY = 0, // never filled
    CTX_NONE = 1,  // default or none: logs in with nothing
    CTX_SYSTEM_SERVICE = 2,
    CTX_STORED = 3,
    CTX_USER_PASSWORD = 5,
    CTX_KEY = 8, // a client certificate and its private key
    CTX_TOKEN = 9,
};

struct CREDENTIAL_CONTEXT {
    int32_t kind;
    char *userName; // obscured
    char *password; // obscured
    qarnsrv::crypto::PublicKeyContext *keyContext;
    bool borrowed;
    uint32_t tokenLength;
    char token[97];
};

int ProcessCredentials(const CREDENTIALS *in, CREDENTIAL_CONTEXT *out);
void FreeCredentials(CREDENTIAL_CONTEXT *record);

// Masked text: a new text (free with WipeAndFree), or null for null or empty input.
char *ObscureString(const char *text);
// The masked text's clear form (free with WipeAndFree), or null when damaged.
char *UnobscureString(const char *masked);
void WipeAndFree(char *text);
int RandomNonZeroByte();

char *Base64Encode(const void *data, size_t length, const char *prefix);
void *Base64Decode(const char *text, size_t length, size_t *outLength);
