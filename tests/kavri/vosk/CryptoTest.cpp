#include "Crypto.h"
#include "Credentials.h"
#include "DebugLog.h"
#include "VoskTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace qarnsrv::crypto;

class Crypto : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Initialize(), 0); }
};

TEST_F(Crypto, EcdhStatesAndExport) {
    ECDH e;
    EXPECT_EQ(e.SetCurve(0x01808005), -1);
    EXPECT_EQ(e.GenerateKeyPair(), -20);
    ASSERT_EQ(e.SetCurve(ALG_ECDH_P384), 0);
    ASSERT_EQ(e.GenerateKeyPair(), 0);
    EXPECT_EQ(e.GenerateKeyPair(), -20);
    uint8_t buf[128];
    size_t len = 96;
    EXPECT_EQ(e.ExportOurPublicKey(buf, &len), -18);
    EXPECT_EQ(len, 96u);
    len = 97;
    ASSERT_EQ(e.ExportOurPublicKey(buf, &len), 0);
    EXPECT_EQ(len, 97u);
    EXPECT_EQ(buf[0], 0x04);
    SymmetricKey k(ALG_AES256_GCM);
    EXPECT_EQ(e.DeriveKey(DERIVE_CHANNEL, k), -20);

    ECDH peer;
    ASSERT_EQ(peer.SetCurve(ALG_ECDH_P384), 0);
    ASSERT_EQ(peer.GenerateKeyPair(), 0);
    uint8_t pbuf[128];
    size_t plen = sizeof pbuf;
    ASSERT_EQ(peer.ExportOurPublicKey(pbuf, &plen), 0);
    ASSERT_EQ(e.ImportPeerPublicKey(pbuf, plen), 0);
    EXPECT_EQ(e.ImportPeerPublicKey(pbuf, plen), -20);
    ASSERT_EQ(e.ComputeSharedSecret(), 0);
    ASSERT_EQ(peer.ImportPeerPublicKey(buf, len), 0);
    ASSERT_EQ(peer.ComputeSharedSecret(), 0);
    SymmetricKey k2(ALG_AES256_GCM);
    ASSERT_EQ(e.DeriveKey(DERIVE_CHANNEL, k), 0);
    ASSERT_EQ(peer.DeriveKey(DERIVE_CHANNEL, k2), 0);
    EXPECT_EQ(std::memcmp(k.KeyBytes(), k2.KeyBytes(), 32), 0);
    SymmetricKey small(0x00800203); // 16 bytes
    EXPECT_EQ(small.GetKeySize(), 16u);
    EXPECT_EQ(e.DeriveKey(DERIVE_CHANNEL, small), -17);
    EXPECT_EQ(e.DeriveKey(0x999, k), -19);
}

TEST_F(Crypto, DirectDerivationCopiesTheSecret) {
    uint8_t secret[48];
    for (int i = 0; i < 48; ++i)
        secret[i] = (uint8_t)i;
    SymmetricKey k(ALG_AES256_GCM);
    ASSERT_EQ(DeriveKey(DERIVE_DIRECT, secret, sizeof secret, k), 0);
    EXPECT_EQ(std::memcmp(k.KeyBytes(), secret, 32), 0);
}

TEST_F(Crypto, DigestsAndHmacs) {
    uint8_t out[64];
    EXPECT_EQ(_CreateMsgDigest(ALG_SHA384, "abc", 3, out, 47), -18);
    ASSERT_EQ(_CreateMsgDigest(ALG_SHA256, "abc", 3, out, sizeof out), 0);
    EXPECT_EQ(out[0], 0xBA);
    EXPECT_EQ(out[31], 0xAD);
    MsgDigest plain(ALG_SHA384, "key", 0);
    EXPECT_EQ(plain.GetSize(), 48u);
    // HMAC-SHA-256 of "The quick brown fox jumps over the lazy dog" with key "key".
    const char *msg = "The quick brown fox jumps over the lazy dog";
    ASSERT_EQ(_CreateMsgDigest(ALG_SHA256, msg, std::strlen(msg), out, sizeof out, "key", 3), 0);
    EXPECT_EQ(out[0], 0xF7);
    EXPECT_EQ(out[31], 0xD8);
    MsgDigest bad(0x12345678);
    EXPECT_EQ(bad.Finish(out, sizeof out), -1);
}

TEST_F(Crypto, GcmTagMismatch) {
    SymmetricKey key(ALG_AES256_GCM);
    ASSERT_EQ(key.Generate(), 0);
    SymmetricCipher c;
    ASSERT_EQ(c.SetKey(key), 0);
    uint8_t iv[12] = {1, 2, 3};
    const char text[] = "sixteen byte msg";
    uint8_t enc[32], dec[32], tag[16];
    size_t n = 0;
    ASSERT_EQ(c.EncryptAuthenticated(text, 16, enc, &n, iv, 12, tag, 16), 0);
    ASSERT_EQ(c.DecryptAuthenticated(enc, 16, dec, &n, iv, 12, tag, 16), 0);
    EXPECT_EQ(std::memcmp(dec, text, 16), 0);
    tag[3] ^= 0x10;
    EXPECT_EQ(c.DecryptAuthenticated(enc, 16, dec, &n, iv, 12, tag, 16), -21);
    EXPECT_EQ(c.Encrypt(text, 16, enc, &n, iv, 16), -4);
    SymmetricCipher none;
    EXPECT_EQ(none.EncryptAuthenticated(text, 16, enc, &n, iv, 12, tag, 16), -20);
}

TEST(Credentials, MaskedTextAndBase64) {
    char *a = ObscureString("secret");
    char *b = ObscureString("secret");
    ASSERT_NE(a, nullptr);
    EXPECT_STRNE(a, b);
    char *pa = UnobscureString(a);
    char *pb = UnobscureString(b);
    EXPECT_STREQ(pa, "secret");
    EXPECT_STREQ(pb, "secret");
    size_t n = 0;
    uint8_t *raw = static_cast<uint8_t *>(Base64Decode(a, std::strlen(a), &n));
    raw[1] ^= 1;
    char *altered = Base64Encode(raw, n, nullptr);
    EXPECT_EQ(UnobscureString(altered), nullptr);
    EXPECT_EQ(ObscureString(""), nullptr);
    char *basic = Base64Encode("abc", 3, "Basic ");
    EXPECT_STREQ(basic, "Basic YWJj");
    char *ab = Base64Encode("ab", 2, nullptr);
    EXPECT_STREQ(ab, "YWI=");
    EXPECT_EQ(Base64Decode("YW Jj", 5, &n), nullptr);
    void *ok = Base64Decode("YWJj  \r\nYWI=", 12, &n);
    EXPECT_EQ(n, 5u);
    for (char *p : {a, b, pa, pb, altered, basic, ab})
        WipeAndFree(p);
    qarnsrv::Free(raw);
    qarnsrv::Free(ok);
}

namespace {

// The stand-in's test certificates: a CA, and a client certificate it issued
// with its key as PEM, DER and PKCS #12.
class CertificateContext : public vosktest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(Initialize(), 0);
    }
    std::string pki(const char *name) { return testsupport::slurp(sim->pkiDir() + "/" + name); }
};

} // namespace

TEST_F(CertificateContext, ImportsInTheirOrder) {
    const std::string pem = pki("client.pem"), der = pki("client.der"), key = pki("client.key"),
                      pfx = pki("client.p12");
    // A private key needs the certificate first; each part is taken once.
    PublicKeyContext pk;
    EXPECT_EQ(pk.ImportPrivateKey(key.data(), key.size(), nullptr), -20);
    ASSERT_EQ(pk.ImportCertificate(pem.data(), pem.size()), 0);
    EXPECT_TRUE(pk.HasCertificate());
    EXPECT_TRUE(pk.HasPublicKey());
    EXPECT_FALSE(pk.HasPrivateKey());
    EXPECT_NE(pk.GetPublicKeyIdentifier(), 0u);
    EXPECT_EQ(pk.ImportCertificate(der.data(), der.size()), -20);
    EXPECT_EQ(pk.ImportPFX(pfx.data(), pfx.size(), "clientpass"), -20);
    ASSERT_EQ(pk.ImportPrivateKey(key.data(), key.size(), nullptr), 0);
    EXPECT_TRUE(pk.HasPrivateKey());
    EXPECT_EQ(pk.ImportPrivateKey(key.data(), key.size(), nullptr), -20);

    // PKCS #12 only as DER; a wrong password or bytes that are no PKCS #12 fail with -3.
    struct PfxCase {
        const char *name;
        std::string bytes;
        const char *password;
        int rc;
    };
    for (const PfxCase &c :
         {PfxCase{"PEM text", pem, "clientpass", -3}, PfxCase{"wrong password", pfx, "nope", -3},
          PfxCase{"certificate DER", der, "clientpass", -3}, PfxCase{"PKCS #12", pfx, "clientpass", 0}}) {
        PublicKeyContext p;
        EXPECT_EQ(p.ImportPFX(c.bytes.data(), c.bytes.size(), c.password), c.rc) << c.name;
        EXPECT_EQ(p.HasPrivateKey(), c.rc == 0) << c.name;
    }
    // Garbage is no certificate.
    PublicKeyContext bad;
    EXPECT_EQ(bad.ImportCertificate("not a certificate", 17), -3);
    EXPECT_FALSE(bad.HasCertificate());
}

TEST_F(CertificateContext, ExportSignAndVerify) {
    const std::string pem = pki("client.pem"), der = pki("client.der"), key = pki("client.key");
    PublicKeyContext pk;
    ASSERT_EQ(pk.ImportCertificate(pem.data(), pem.size()), 0);
    std::vector<uint8_t> out(der.size());
    size_t len = out.size() - 1;
    EXPECT_EQ(pk.ExportCertificate(out.data(), &len), -17);
    len = out.size();
    EXPECT_EQ(pk.ExportCertificate(out.data(), &len, ENCODING_PEM), -3);
    ASSERT_EQ(pk.ExportCertificate(out.data(), &len), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), der);
    // An ECDSA P-384 key, signed by the CA with SHA-384; no RSA encryption with it.
    EXPECT_EQ(pk.GetPublicKeyIdentifier(), (uint32_t)ALG_ECDSA_P384);
    int kind = 0;
    uint32_t digestAlg = 0;
    ASSERT_EQ(pk.GetSignatureAlgorithm(&kind, &digestAlg), 0);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(digestAlg, (uint32_t)ALG_SHA384);
    EXPECT_EQ(PublicKeyContext().GetSignatureAlgorithm(&kind, &digestAlg), -1);
    EXPECT_EQ(kind, 0);
    uint8_t cipher[512];
    size_t cipherLen = sizeof cipher;
    EXPECT_EQ(pk.Encrypt("x", 1, cipher, &cipherLen), -4);

    uint8_t digest[48];
    ASSERT_EQ(_CreateMsgDigest(ALG_SHA384, "handshake", 9, digest, sizeof digest), 0);
    uint8_t sig[512];
    size_t sigLen = sizeof sig;
    EXPECT_EQ(pk.SignMsgDigest(ALG_SHA384, digest, sizeof digest, sig, &sigLen), -20); // no private key yet
    ASSERT_EQ(pk.ImportPrivateKey(key.data(), key.size(), nullptr), 0);
    ASSERT_EQ(pk.SignMsgDigest(ALG_SHA384, digest, sizeof digest, sig, &sigLen), 0);
    EXPECT_GT(sigLen, 0u);
    EXPECT_LE(sigLen, pk.GetSignatureSize());
    EXPECT_EQ(pk.VerifyMsgDigest(ALG_SHA384, digest, sizeof digest, sig, sigLen), 0);
    digest[0] ^= 1;
    EXPECT_EQ(pk.VerifyMsgDigest(ALG_SHA384, digest, sizeof digest, sig, sigLen), -22);
    PublicKeyContext empty;
    EXPECT_EQ(empty.VerifyMsgDigest(ALG_SHA384, digest, sizeof digest, sig, sigLen), -20);
    EXPECT_EQ(empty.GetSignatureSize(), 0u);
}

TEST_F(CertificateContext, Validation) {
    const std::string client = pki("client.pem"), ca = pki("ca.pem");
    PublicKeyContext issued;
    ASSERT_EQ(issued.ImportCertificate(client.data(), client.size()), 0);
    EXPECT_FALSE(issued.IsSelfSigned());
    EXPECT_FALSE(issued.IsDefaultCertificate());
    // Without the controller CA the issuer is unknown; with it in either file the chain holds.
    EXPECT_EQ(issued.ValidateCertificate(), -27);
    for (const char *file : {"/etc/zuv-ca.pem", "/etc/bmc-ca.pem"}) {
        installCa(file);
        EXPECT_EQ(issued.ValidateCertificate(), 0) << file;
        ::unlink(root.at(file).c_str());
    }
    // The default trust locations count too: a test root holds its own.
    std::string defaultFile, defaultFolder;
    DefaultTrustLocations(defaultFile, defaultFolder);
    root.writeFile(defaultFile, ca);
    EXPECT_EQ(issued.ValidateCertificate(), 0);
    ::unlink(root.at(defaultFile).c_str());
    // The CA's own certificate is self-signed: -25 even though the CA file trusts it.
    installCa();
    PublicKeyContext self;
    ASSERT_EQ(self.ImportCertificate(ca.data(), ca.size()), 0);
    EXPECT_TRUE(self.IsSelfSigned());
    EXPECT_EQ(self.ValidateCertificate(), -25);
}
