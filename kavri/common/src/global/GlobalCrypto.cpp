#include "CGlobal.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const quint32 kCheckSeed = 5381;
const quint32 kCheckMultiplier = 33;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

quint32 checkValue(const unsigned char *bytes, size_t n) {
    quint32 v = kCheckSeed;
    for (size_t i = 0; i < n; ++i)
        v = static_cast<quint32>(bytes[i]) + v * kCheckMultiplier;
    return v;
}

// Masks positions `last` down to 0 with the four mask bytes in turn.
void applyMask(unsigned char *bytes, long last, const unsigned char *mask) {
    int k = 0;
    for (long pos = last; pos >= 0; --pos, k = (k + 1) % 4)
        bytes[pos] ^= mask[k];
}

int base64Value(unsigned char c) {
    const char *p = c ? std::strchr(kAlphabet, c) : nullptr;
    return p ? static_cast<int>(p - kAlphabet) : -1;
}

bool keyLongEnough(const char *keyText, size_t digits) { return keyText && std::strlen(keyText) >= digits; }

struct CipherContext {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Readies `ctx` for CBC with a zero IV and no padding.
bool initCbc(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key, bool encrypt) {
    static const unsigned char iv[16] = {};
    return ctx && EVP_CIPHER_CTX_reset(ctx) == 1 &&
           EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
}

// Encrypts the `total` bytes of `work` with `key` into `cipher` and `length`;
// releases `key` and `work`.
bool encryptWork(bool (*init)(const unsigned char *, evp_cipher_ctx_st *), unsigned char *key, unsigned char *work,
                 int total, unsigned char *&cipher, int &length) {
    CipherContext c;
    int outLength = total;
    unsigned char *out = init(key, c.ctx) ? CGlobal::encryptBlocks(c.ctx, work, outLength) : nullptr;
    delete[] key;
    delete[] work;
    if (!out)
        return false;
    cipher = out;
    length = outLength;
    return true;
}

} // namespace

char CGlobal::hexDigit(int nibble) { return "0123456789abcdef"[nibble & 0xf]; }

int CGlobal::hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

char *CGlobal::hexEncode(const unsigned char *bytes, int &length) {
    if (length < 0)
        return nullptr;
    char *out = new (std::nothrow) char[static_cast<size_t>(length) * 2 + 1];
    if (!out)
        return nullptr;
    for (int i = 0; i < length; ++i) {
        out[2 * i] = hexDigit(bytes[i] >> 4);
        out[2 * i + 1] = hexDigit(bytes[i]);
    }
    length *= 2;
    return out;
}

unsigned char *CGlobal::hexDecode(const char *chars, int &length) {
    if (length < 0)
        return nullptr;
    const int n = length / 2;
    unsigned char *out = new (std::nothrow) unsigned char[static_cast<size_t>(n) + 1];
    if (!out)
        return nullptr;
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(hexDigitValue(chars[2 * i]) << 4 | hexDigitValue(chars[2 * i + 1]));
    length = n;
    return out;
}

bool CGlobal::initAes128Encryption(const unsigned char *key, evp_cipher_ctx_st *ctx) {
    return initCbc(ctx, EVP_aes_128_cbc(), key, true);
}

bool CGlobal::initAes256Encryption(const unsigned char *key, evp_cipher_ctx_st *ctx) {
    return initCbc(ctx, EVP_aes_256_cbc(), key, true);
}

bool CGlobal::initAes256Decryption(const unsigned char *key, evp_cipher_ctx_st *ctx) {
    return initCbc(ctx, EVP_aes_256_cbc(), key, false);
}

unsigned char *CGlobal::encryptBlocks(evp_cipher_ctx_st *ctx, const unsigned char *bytes, int &length) {
    unsigned char *out = new (std::nothrow) unsigned char[static_cast<size_t>(length) + 16];
    if (!out)
        return nullptr;
    int outLength = 0;
    if (EVP_EncryptUpdate(ctx, out, &outLength, bytes, length) != 1) {
        delete[] out;
        return nullptr;
    }
    length = outLength;
    return out;
}

unsigned char *CGlobal::decryptBlocks(evp_cipher_ctx_st *ctx, const unsigned char *bytes, int &length) {
    unsigned char *out = new unsigned char[static_cast<size_t>(length) + 16];
    int outLength = 0;
    if (EVP_DecryptUpdate(ctx, out, &outLength, bytes, length) != 1) {
        delete[] out;
        return nullptr;
    }
    length = outLength;
    return out;
}

bool CGlobal::encryptBytesAes128(const unsigned char *plain, const char *keyText, unsigned char *&cipher, int &length) {
    cipher = nullptr;
    if (!plain || length < 0 || !keyLongEnough(keyText, 32))
        return false;
    int keyLength = 32;
    unsigned char *key = hexDecode(keyText, keyLength);
    if (!key)
        return false;
    const int n = length;
    const int pad = n % 16 ? 16 - n % 16 : 0;
    const int total = 16 + n + pad;
    unsigned char *work = new (std::nothrow) unsigned char[static_cast<size_t>(total)];
    if (!work) {
        delete[] key;
        return false;
    }
    std::memset(work, pad, 16);
    std::memcpy(work + 16, plain, static_cast<size_t>(n));
    std::memset(work + 16 + n, pad, static_cast<size_t>(pad));
    return encryptWork(CGlobal::initAes128Encryption, key, work, total, cipher, length);
}

bool CGlobal::encryptBytesAes256(const unsigned char *plain, const char *keyText, unsigned char *&cipher, int &length) {
    cipher = nullptr;
    if (!plain || length < 0) {
        length = 0;
        return false;
    }
    if (!keyLongEnough(keyText, 64))
        return false;
    int keyLength = 64;
    unsigned char *key = hexDecode(keyText, keyLength);
    if (!key)
        return false;
    const int total = (length / 32 + 1) * 32;
    unsigned char *work = new (std::nothrow) unsigned char[static_cast<size_t>(total)]();
    if (!work) {
        delete[] key;
        return false;
    }
    std::memcpy(work, plain, static_cast<size_t>(length));
    return encryptWork(CGlobal::initAes256Encryption, key, work, total, cipher, length);
}

bool CGlobal::decryptBytesAes256(const unsigned char *cipher, const char *keyText, unsigned char *&plain, int &length) {
    plain = nullptr;
    // An empty cipher text has no last byte to read the padding from.
    if (!cipher || length <= 0 || length % 32 != 0 || !keyLongEnough(keyText, 64)) {
        length = 0;
        return false;
    }
    int keyLength = 64;
    unsigned char *key = hexDecode(keyText, keyLength);
    CipherContext c;
    int outLength = length;
    unsigned char *out = key && initAes256Decryption(key, c.ctx) ? decryptBlocks(c.ctx, cipher, outLength) : nullptr;
    delete[] key;
    if (!out || outLength <= 0) {
        delete[] out;
        length = 0;
        return false;
    }
    const int last = out[outLength - 1];
    if (last >= 1 && last <= 31)
        outLength -= last;
    plain = out;
    length = outLength;
    return true;
}

int CGlobal::encryptBuffer(const QString &plainText, QString &cipherText, const QString &keyText) {
    const QByteArray plain = plainText.toLatin1();
    if (keyText.isEmpty())
        return 1;
    const QByteArray key = keyText.toLatin1();
    unsigned char *cipher = nullptr;
    int length = plain.size();
    if (!encryptBytesAes128(reinterpret_cast<const unsigned char *>(plain.constData()), key.constData(), cipher,
                            length)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Data encryption failed"));
        return 1;
    }
    if (length == 0 || length % 16 != 0) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Encrypted data size %1").arg(length));
        KAVRI_LOG(CLogger::Error, QStringLiteral("Data encryption success but either empty string is returned or "
                                                 "return string size is not multiple of 16"));
        delete[] cipher;
        return 1;
    }
    KAVRI_LOG(CLogger::Info, QStringLiteral("Data encryption success return buffer size is %1").arg(length));
    char *hex = hexEncode(cipher, length);
    delete[] cipher;
    if (!hex) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Memory allocation failed"));
        return 1;
    }
    cipherText = QString::fromLatin1(hex, length);
    delete[] hex;
    return 0;
}

bool CGlobal::encryptData(const QString &plainText, const QString &keyText, QString &cipherText, bool plainIsHex) {
    QByteArray plain;
    if (plainIsHex) {
        const QByteArray digits = plainText.toUtf8();
        int n = plainText.size();
        unsigned char *bytes = hexDecode(digits.constData(), n);
        if (!bytes) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Encryption failed"));
            return false;
        }
        plain = QByteArray(reinterpret_cast<const char *>(bytes), n);
        delete[] bytes;
    } else {
        plain = plainText.toUtf8();
    }
    const QByteArray key = keyText.toUtf8();
    unsigned char *cipher = nullptr;
    int length = plain.size();
    if (!encryptBytesAes256(reinterpret_cast<const unsigned char *>(plain.constData()), key.constData(), cipher,
                            length)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Encryption failed"));
        return false;
    }
    char *hex = hexEncode(cipher, length);
    delete[] cipher;
    if (!hex) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failure while hex encoding the data"));
        return false;
    }
    cipherText = QString::fromLatin1(hex, length);
    delete[] hex;
    return true;
}

bool CGlobal::decryptData(const QString &cipherText, const QString &keyText, QString &plainText, bool resultAsHex) {
    const QByteArray digits = cipherText.toUtf8();
    int length = digits.size();
    unsigned char *cipher = hexDecode(digits.constData(), length);
    if (!cipher) {
        KAVRI_LOG(CLogger::Error, QStringLiteral("Failure while hex decoding the data"));
        return false;
    }
    const QByteArray key = keyText.toUtf8();
    unsigned char *plain = nullptr;
    const bool ok = decryptBytesAes256(cipher, key.constData(), plain, length);
    delete[] cipher;
    if (!ok) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Decryption failed."));
        return false;
    }
    if (resultAsHex) {
        char *hex = hexEncode(plain, length);
        delete[] plain;
        if (!hex) {
            KAVRI_LOG(CLogger::Info, QStringLiteral("Encoding data failed"));
            return false;
        }
        plainText = QString::fromLatin1(hex, length);
        delete[] hex;
        return true;
    }
    const void *zero = std::memchr(plain, 0, static_cast<size_t>(length));
    const int textLength = zero ? static_cast<int>(static_cast<const unsigned char *>(zero) - plain) : length;
    plainText = QString::fromUtf8(reinterpret_cast<const char *>(plain), textLength);
    delete[] plain;
    return true;
}

unsigned char CGlobal::randomNonZeroByte() {
    unsigned char b = 0;
    while (b == 0)
        b = static_cast<unsigned char>(std::rand() & 0xff);
    return b;
}

int CGlobal::base64Encode(char *out, size_t size, size_t &written, const unsigned char *bytes, size_t count) {
    if (count == 0) {
        written = 0;
        return 0;
    }
    const size_t needed = 4 * ((count + 2) / 3) + 1;
    if (!out || size < needed) {
        written = needed;
        return -1;
    }
    size_t o = 0;
    for (size_t i = 0; i < count; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = i + 1 < count ? bytes[i + 1] : 0;
        const unsigned b2 = i + 2 < count ? bytes[i + 2] : 0;
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[o++] = i + 1 < count ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out[o++] = i + 2 < count ? kAlphabet[b2 & 63] : '=';
    }
    out[o] = '\0';
    written = o;
    return 0;
}

int CGlobal::base64Decode(unsigned char *out, size_t size, size_t &written, const char *chars, size_t count) {
    size_t significant = 0, equals = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t blanks = 0;
        while (i < count && chars[i] == ' ') {
            ++i;
            ++blanks;
        }
        if (i == count)
            break;
        if (count - i >= 2 && chars[i] == '\r' && chars[i + 1] == '\n')
            continue;
        if (chars[i] == '\n')
            continue;
        if (blanks != 0) {
            written = 0;
            return -1;
        }
        const unsigned char c = static_cast<unsigned char>(chars[i]);
        if (c == '=') {
            if (++equals > 2) {
                written = 0;
                return -1;
            }
        } else {
            if (base64Value(c) < 0 || equals != 0) {
                written = 0;
                return -1;
            }
        }
        ++significant;
    }
    if (significant == 0) {
        written = 0;
        return 0;
    }
    const size_t needed = ((significant % 8) * 6 + 7) / 8 + (significant / 8) * 6 - equals;
    if (!out || size < needed) {
        written = needed;
        return -1;
    }
    size_t o = 0;
    unsigned acc = 0;
    int inGroup = 0, pad = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(chars[i]);
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        acc = (acc << 6) | (c == '=' ? 0u : static_cast<unsigned>(base64Value(c)));
        if (c == '=')
            ++pad;
        if (++inGroup == 4) {
            inGroup = 0;
            if (pad < 3 && o < size)
                out[o++] = static_cast<unsigned char>(acc >> 16);
            if (pad < 2 && o < size)
                out[o++] = static_cast<unsigned char>(acc >> 8);
            if (pad < 1 && o < size)
                out[o++] = static_cast<unsigned char>(acc);
            acc = 0;
        }
    }
    written = o;
    return 0;
}

char *CGlobal::base64EncodeString(const unsigned char *bytes, size_t count, const char *prefix) {
    if (!bytes || count == 0)
        return nullptr;
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    size_t needed = 0;
    base64Encode(nullptr, 0, needed, bytes, count);
    char *out = static_cast<char *>(std::malloc(prefixLength + needed));
    if (!out)
        return nullptr;
    if (prefixLength)
        std::memcpy(out, prefix, prefixLength);
    size_t written = 0;
    base64Encode(out + prefixLength, needed, written, bytes, count);
    return out;
}

unsigned char *CGlobal::base64DecodeBuffer(const char *chars, size_t count, size_t &decodedLength) {
    decodedLength = 0;
    if (!chars)
        return nullptr;
    size_t needed = 0;
    if (base64Decode(nullptr, 0, needed, chars, count) != 0 && needed == 0)
        return nullptr;
    unsigned char *out = static_cast<unsigned char *>(std::malloc(needed + 1));
    if (!out)
        return nullptr;
    size_t written = 0;
    if (needed && base64Decode(out, needed, written, chars, count) != 0) {
        std::free(out);
        return nullptr;
    }
    out[written] = 0;
    decodedLength = written;
    return out;
}

char *CGlobal::scrambleText(const char *text) {
    if (!text || !*text)
        return nullptr;
    const size_t n = std::strlen(text);
    unsigned char *work = static_cast<unsigned char *>(std::malloc(n + 8));
    if (!work)
        return nullptr;
    std::memcpy(work, text, n);
    const quint32 check = checkValue(work, n);
    for (int i = 0; i < 4; ++i)
        work[n + i] = static_cast<unsigned char>(check >> (8 * i));
    for (int i = 0; i < 4; ++i)
        work[n + 4 + i] = randomNonZeroByte();
    applyMask(work, static_cast<long>(n + 3), work + n + 4);
    char *result = base64EncodeString(work, n + 8);
    std::free(work);
    return result;
}

char *CGlobal::unscrambleText(const char *scrambled) {
    if (!scrambled)
        return nullptr;
    size_t length = 0;
    unsigned char *buf = base64DecodeBuffer(scrambled, std::strlen(scrambled), length);
    if (!buf)
        return nullptr;
    if (length <= 7) {
        std::free(buf);
        return nullptr;
    }
    applyMask(buf, static_cast<long>(length) - 5, buf + length - 4);
    quint32 stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= static_cast<quint32>(buf[length - 8 + i]) << (8 * i);
    std::memset(buf + length - 8, 0, 8);
    if (checkValue(buf, length - 8) != stored) {
        std::free(buf);
        return nullptr;
    }
    return reinterpret_cast<char *>(buf);
}

QString CGlobal::getApplicationGuid() { return QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"); }
