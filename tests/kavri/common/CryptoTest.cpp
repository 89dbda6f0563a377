#include "CommonTestUtil.h"

#include <cstdlib>
#include <cstring>

using kctest::CommonFixture;

namespace {
const QString kKey128 = "00112233445566778899aabbccddeeff";
const QString kKey256 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string unhex(const QString &hex) { return QByteArray::fromHex(hex.toLatin1()).toStdString(); }

// Decrypts with the openssl command, no padding, zero vector.
std::string opensslDecrypt(const testsupport::TempRoot &root, const char *cipher, const QString &key,
                           const QString &hex) {
    root.writeFile("/c.bin", unhex(hex));
    const std::string cmd = "openssl enc -d " + std::string(cipher) + " -nopad -K " + key.toStdString() +
                            " -iv 00000000000000000000000000000000 -in '" + root.at("/c.bin") + "' -out '" +
                            root.at("/p.bin") + "'";
    if (system(cmd.c_str()) != 0)
        return "openssl failed";
    return root.readFile("/p.bin");
}
} // namespace

TEST(Hex, EncodeDecode) {
    int len = 3;
    char *hex = CGlobal::hexEncode(reinterpret_cast<const unsigned char *>("abc"), len);
    EXPECT_EQ(std::string(hex, len), "616263");
    EXPECT_EQ(len, 6);
    delete[] hex;
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {{"616263", "abc"}, {"6z", "\x60"}, {"41424", "AB"}, {"4A4b", "JK"}, {"", ""}};
    for (const auto &c : cases) {
        int n = static_cast<int>(strlen(c.in));
        unsigned char *bytes = CGlobal::hexDecode(c.in, n);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), n), c.out) << c.in;
        delete[] bytes;
    }
}

TEST_F(CommonFixture, EngineLayoutDecryptsWithOpenssl) {
    struct Case {
        QString plain;
        size_t hexDigits;
        std::string plainForm;
    } cases[] = {
        {"hello", 64, std::string(16, '\x0b') + "hello" + std::string(11, '\x0b')},
        {"", 32, std::string(16, '\0')},
        {"0123456789abcdef", 64, std::string(16, '\0') + "0123456789abcdef"},
        {"0123456789abcdefg", 96, std::string(16, '\x0f') + "0123456789abcdefg" + std::string(15, '\x0f')},
    };
    for (const auto &c : cases) {
        QString out;
        ASSERT_EQ(CGlobal::encryptBuffer(c.plain, out, kKey128), 0);
        EXPECT_EQ(size_t(out.size()), c.hexDigits);
        EXPECT_EQ(opensslDecrypt(root, "-aes-128-cbc", kKey128, out), c.plainForm) << c.plain.toStdString();
    }
    EXPECT_TRUE(logHas("Data encryption success return buffer size is 32"));
}

TEST_F(CommonFixture, EngineLayoutRefusesBadKeys) {
    QString out = "unchanged";
    EXPECT_EQ(CGlobal::encryptBuffer("hello", out, ""), 1);
    EXPECT_EQ(CGlobal::encryptBuffer("hello", out, kKey128.left(31)), 1);
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(logHas("Data encryption failed"));
    // Characters after the first 32 digits are ignored.
    QString a, b;
    ASSERT_EQ(CGlobal::encryptBuffer("x", a, kKey128), 0);
    ASSERT_EQ(CGlobal::encryptBuffer("x", b, kKey128 + "ffff"), 0);
    EXPECT_EQ(a, b);
}

TEST_F(CommonFixture, SecretLayoutRoundTrips) {
    struct Case {
        QString plain;
        int hexDigits;
    } cases[] = {
        {"", 64},
        {QString(32, 'p'), 128},
        {QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich \xe2\x82\xac"), 64},
    };
    for (const auto &c : cases) {
        QString cipher, back;
        ASSERT_TRUE(CGlobal::encryptData(c.plain, kKey256, cipher, false));
        EXPECT_EQ(cipher.size(), c.hexDigits);
        ASSERT_TRUE(CGlobal::decryptData(cipher, kKey256, back, false));
        EXPECT_EQ(back, c.plain);
        const std::string plainForm = opensslDecrypt(root, "-aes-256-cbc", kKey256, cipher);
        const std::string bytes = c.plain.toUtf8().toStdString();
        EXPECT_EQ(plainForm, bytes + std::string(c.hexDigits / 2 - bytes.size(), '\0'));
    }
    // A hex key encrypted as bytes comes back as its digits and the padding zeros.
    QString cipher, back;
    ASSERT_TRUE(CGlobal::encryptData(kKey256, kKey256, cipher, true));
    ASSERT_TRUE(CGlobal::decryptData(cipher, kKey256, back, true));
    EXPECT_EQ(back, kKey256 + QString(64, '0'));
}

TEST_F(CommonFixture, SecretLayoutFailures) {
    QString out = "unchanged";
    EXPECT_FALSE(CGlobal::decryptData(QString(96, 'a'), kKey256, out, false));
    EXPECT_TRUE(logHas("Decryption failed."));
    EXPECT_FALSE(CGlobal::decryptData("", kKey256, out, false));
    EXPECT_FALSE(CGlobal::encryptData("x", kKey256.left(63), out, false));
    EXPECT_TRUE(logHas("Encryption failed"));
    QString cipher;
    ASSERT_TRUE(CGlobal::encryptData("x", kKey256, cipher, false));
    EXPECT_FALSE(CGlobal::decryptData(cipher, kKey256.left(10), out, false));
    EXPECT_EQ(out, "unchanged");
}

TEST(Scramble, RoundTripAndCheckValue) {
    char *a = CGlobal::scrambleText("admin password");
    char *b = CGlobal::scrambleText("admin password");
    ASSERT_TRUE(a && b);
    EXPECT_STRNE(a, b);
    for (char *s : {a, b}) {
        char *plain = CGlobal::unscrambleText(s);
        ASSERT_NE(plain, nullptr);
        EXPECT_STREQ(plain, "admin password");
        free(plain);
    }
    // Flip one text byte: the check value no longer matches.
    size_t n = 0;
    unsigned char *raw = CGlobal::base64DecodeBuffer(a, strlen(a), n);
    ASSERT_EQ(n, strlen("admin password") + 8);
    raw[0] ^= 0x01;
    char *tampered = CGlobal::base64EncodeString(raw, n);
    EXPECT_EQ(CGlobal::unscrambleText(tampered), nullptr);
    free(raw);
    free(tampered);
    free(a);
    free(b);

    EXPECT_EQ(CGlobal::scrambleText(""), nullptr);
    EXPECT_EQ(CGlobal::scrambleText(nullptr), nullptr);
    EXPECT_EQ(CGlobal::unscrambleText("not base64!"), nullptr);
    char *seven = CGlobal::base64EncodeString(reinterpret_cast<const unsigned char *>("1234567"), 7);
    EXPECT_EQ(CGlobal::unscrambleText(seven), nullptr);
    free(seven);
    EXPECT_EQ(CGlobal::getApplicationGuid(), "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
}

TEST(Base64, EncoderAndDecoderRules) {
    size_t written = 0;
    EXPECT_EQ(CGlobal::base64Encode(nullptr, 0, written, reinterpret_cast<const unsigned char *>("hello"), 5), -1);
    EXPECT_EQ(written, 9u);
    char out[9];
    ASSERT_EQ(CGlobal::base64Encode(out, sizeof out, written, reinterpret_cast<const unsigned char *>("hello"), 5), 0);
    EXPECT_STREQ(out, "aGVsbG8=");
    EXPECT_EQ(CGlobal::base64Encode(out, sizeof out, written, nullptr, 0), 0);
    EXPECT_EQ(written, 0u);
    char *prefixed = CGlobal::base64EncodeString(reinterpret_cast<const unsigned char *>("ab"), 2, "Basic ");
    EXPECT_STREQ(prefixed, "Basic YWI=");
    free(prefixed);

    struct Case {
        const char *in;
        bool ok;
        std::string out;
    } cases[] = {
        {"aGVs\nbG8=", true, "hello"}, {"aGVs\r\nbG8=", true, "hello"},
        {"aGVsbG8=  ", true, "hello"}, {"aGVs  \nbG8=", true, "hello"},
        {"aGVs bG8=", false, ""},      {"aGVs\rbG8=", false, ""},
        {"aGVsbG8===", false, ""},     {"aGVsbG8=x", false, ""},
        {"aGV*bG8=", false, ""},       {"", true, ""},
    };
    for (const auto &c : cases) {
        size_t n = 99;
        unsigned char *buf = CGlobal::base64DecodeBuffer(c.in, strlen(c.in), n);
        EXPECT_EQ(buf != nullptr, c.ok) << c.in;
        if (buf) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), c.out) << c.in;
        }
        free(buf);
    }
    unsigned char small[2];
    EXPECT_EQ(CGlobal::base64Decode(small, sizeof small, written, "aGVsbG8=", 8), -1);
    EXPECT_EQ(written, 5u);
}
