#pragma once
// Credential records, their processed form, the credentials file, Base64 and
// the obscured in-memory form of secrets.
#include <cstddef>
#include <cstdint>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace kvrf {

// A client certificate with its private key.
class KeyContext {
public:
    KeyContext() = default;
    ~KeyContext();
    KeyContext(const KeyContext &) = delete;
    KeyContext &operator=(const KeyContext &) = delete;
    // Encoding 0: detected (PEM or DER), 1: DER. Results are library codes.
    int ImportPFX(const void *data, size_t length, const char *password, int encoding);
    int ImportCertificate(const void *data, size_t length, int encoding);
    int ImportPrivateKey(const void *data, size_t length, const char *password, int encoding);
    int UseNamedCertificate(const char *name); // not available on this platform: -4
    int UseSmartCard();                        // not available on this platform: -4
    X509 *certificate() const { return cert_; }
    EVP_PKEY *privateKey() const { return key_; }

private:
    X509 *cert_ = nullptr;
    EVP_PKEY *key_ = nullptr;
};

} // namespace kvrf

enum CredentialType : int32_t {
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
    char *pszUserName;
    char *pszPassword;
    const char *pszCertName;
    const char *pszPfxFile;
    const char *pszCertFile;
    const char *pszKeyFile;
    char *pszKeyPassword;
    const void *pfxData;
    size_t pfxLength;
    const void *certData;
    size_t certLength;
    const void *keyData;
    size_t keyLength;
    kvrf::KeyContext *pKeyContext;
    uint32_t tokenLength;
    char token[97];
};

// Kinds of a processed context.
enum : int32_t { CTX_NONE = 1, CTX_USER_PASSWORD = 5, CTX_KEY = 8, CTX_TOKEN = 9 };

struct CREDENTIAL_CONTEXT {
    int32_t kind;
    char *userName;           // obscured (kind 5)
    char *password;           // obscured (kind 5)
    kvrf::KeyContext *key;    // kind 8
    bool keyBorrowed;         // kind 8
    uint32_t tokenLength;     // kind 9
    char token[97];           // kind 9
};


// Takes credential switches out of an argument vector; the caller owns the
// new vector (free it with free()), the strings stay the caller's.
int ParseCredentials(CREDENTIALS *out, int *argc, char ***argv, unsigned flags);
int LoadCredentialsFromFile(CREDENTIALS *out, const char *path);
int SaveCredentialsToFile(const CREDENTIALS *in, const char *path);
int ProcessCredentials(const CREDENTIALS *in, CREDENTIAL_CONTEXT *out);
void FreeCredentials(CREDENTIAL_CONTEXT *record);
// Releases the user name and password a CREDENTIALS record owns and zero-fills it.
void FreeCredentials(CREDENTIALS *record);

char *StrDup(const char *text);
char *Base64Encode(const void *data, size_t length, const char *prefix);
unsigned char *Base64Decode(const char *text, size_t length, size_t *outLength);
bool Base64DecodeBuffer(void *buffer, size_t size, size_t *outLength, const char *text, size_t length);

char *ObscureString(const char *text);
char *UnobscureString(const char *masked);
void WipeAndFree(char *text);
int RandomNonZeroByte();

namespace kvrf {
// Plain text of an obscured field; an empty field stands for the empty text.
// Null when the field fails its check. Free with WipeAndFree.
char *RevealSecret(const char *masked);
} // namespace kvrf
