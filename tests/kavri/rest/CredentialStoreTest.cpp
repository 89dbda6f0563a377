// Stored controller credentials and certificate: the key file, the
// controller-details record, and loading them back in a new process.
#include "CCryptoInterface.h"
#include "CLumoAdapter.h"
#include "RestFixture.h"
#include "SwTpm.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using resttest::RestTest;

namespace {

class CredentialStore : public RestTest {
protected:
    void SetUp() override {
        RestTest::SetUp();
        model(6, 4);
    }
    std::string record() { return root.readFile("/opt/kavri/vital/CKavriZuvDetails.json"); }
    bool keyFileExists() { return root.exists("/opt/kavri/vital/kavri_aes"); }
    // Runs `body` in a child process and returns its exit code.
    template <typename F>
    int inChild(F body) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(CredentialStore, FirstSaveMakesKeysAndTheSecretLoadsBackInANewProcess) {
    EXPECT_FALSE(keyFileExists());
    EXPECT_EQ(inChild([] {
                  CLumoAdapter a(true);
                  return a.saveControllerCredentials("admin", "adminpass");
              }),
              0);
    ASSERT_TRUE(keyFileExists());
    struct stat st {};
    ASSERT_EQ(stat(root.at("/opt/kavri/vital/kavri_aes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = record();
    const QRegularExpression pass("\"passphrase\"\\s*:\\s*\"([0-9a-f]{64})\"");
    EXPECT_TRUE(pass.match(QString::fromStdString(text)).hasMatch()) << text;
    EXPECT_NE(text.find("\"username\""), std::string::npos);
    EXPECT_NE(text.find("admin"), std::string::npos);
    EXPECT_EQ(text.find("adminpass"), std::string::npos);
    EXPECT_NE(text.find("\"isread\":false"), std::string::npos) << text;

    CLumoAdapter b(true);
    EXPECT_EQ(b.loginWithStoredCredentials(), 0);
    QString u, p;
    b.copyControllerLoginFields(u, p);
    EXPECT_EQ(u, "admin");
    EXPECT_EQ(p, "adminpass");
    EXPECT_TRUE(b.hasRedfishLib());
    EXPECT_TRUE(logHas("Passing available Zuv credentials to login"));
    // Loaded once: the adapter keeps its login.
    EXPECT_EQ(b.loginWithStoredCredentials(), 1);
    // Neither the password nor the keys reach a log.
    const std::string log = logText();
    EXPECT_EQ(log.find("adminpass"), std::string::npos);
    const std::string passphrase = pass.match(QString::fromStdString(text)).captured(1).toStdString();
    EXPECT_EQ(log.find(passphrase), std::string::npos);
    EXPECT_EQ(log.find(root.readFile("/opt/kavri/vital/kavri_aes")), std::string::npos);
    for (const auto &l : sim->log())
        EXPECT_EQ(l.find("adminpass"), std::string::npos) << l;
}

TEST_F(CredentialStore, SecondSecretReusesTheKeyAndClearingTheLastRemovesTheKeyFile) {
    CLumoAdapter a(true);
    ASSERT_EQ(a.saveControllerCredentials("admin", "adminpass"), 0);
    const std::string key = root.readFile("/opt/kavri/vital/kavri_aes");
    ASSERT_EQ(a.saveControllerCertificate(QString::fromStdString(root.at("/c.pem")),
                                          QString::fromStdString(root.at("/k.pem")), "kp-secret-9"),
              0);
    EXPECT_EQ(root.readFile("/opt/kavri/vital/kavri_aes"), key);
    EXPECT_EQ(record().find("kp-secret-9"), std::string::npos);
    EXPECT_EQ(a.removeStoredCredentials(), 0);
    EXPECT_TRUE(keyFileExists());
    EXPECT_EQ(a.removeStoredCertificate(), 0);
    EXPECT_FALSE(keyFileExists());
    // A record without the key file: the adapter drops what it holds.
    EXPECT_EQ(a.loginWithStoredCredentials(), 0);
    QString u, p;
    a.copyControllerLoginFields(u, p);
    EXPECT_TRUE(u.isEmpty());
    EXPECT_FALSE(a.hasRedfishLib());
}

TEST_F(CredentialStore, LostKeyFileDoesNotOrphanTheOtherSecret) {
    {
        CLumoAdapter a(true);
        ASSERT_EQ(a.saveControllerCredentials("admin", "adminpass"), 0);
        ASSERT_EQ(unlink(root.at("/opt/kavri/vital/kavri_aes").c_str()), 0);
        ASSERT_EQ(a.saveControllerCertificate(QString::fromStdString(root.at("/c.pem")),
                                              QString::fromStdString(root.at("/k.pem")), "kp-secret-9"),
                  0);
        EXPECT_TRUE(logHas("Initializing keys"));
    }
    CLumoAdapter b(true);
    EXPECT_EQ(b.loadKeys(true), 0);
    QString u, p;
    b.copyControllerLoginFields(u, p);
    EXPECT_EQ(p, "adminpass");
    EXPECT_FALSE(logHas("Unable to decrypt zuv credentials"));
    EXPECT_FALSE(logHas("Unable to decrypt zuv certificate"));
}

TEST_F(CredentialStore, EdgeCases) {
    CLumoAdapter a(true);
    EXPECT_EQ(a.removeStoredCredentials(), 1);
    EXPECT_TRUE(logHas("DB does not contain Zuv credentials, doing nothing"));
    EXPECT_EQ(a.loadKeys(false), 1);
    // A record with a user name but no password changes nothing.
    ASSERT_EQ(a.storeCredentialDetails("", "admin", ""), 0);
    root.writeFile("/opt/kavri/vital/kavri_aes", "x");
    chmod(root.at("/opt/kavri/vital/kavri_aes").c_str(), 0600);
    EXPECT_EQ(a.loginWithStoredCredentials(), 1);
    EXPECT_FALSE(a.hasRedfishLib());
}

// A key file of this user that others may read (an older or restored
// install) is narrowed to owner-only and used: the stored login loads, and
// the next save keeps the key, so the other secret stays readable. A link
// or another user's file is not used, and is left as it is.
TEST_F(CredentialStore, KeyFileReadableByOthersIsNarrowedAndUsed) {
    const std::string keyFile = root.at("/opt/kavri/vital/kavri_aes");
    struct Case {
        const char *name;
        mode_t mode;
        bool link, otherOwner, used;
    };
    const Case cases[] = {
        {"0644", 0644, false, false, true}, {"0640", 0640, false, false, true},
        {"0604", 0604, false, false, true}, {"0400", 0400, false, false, true},
        {"link", 0600, true, false, false}, {"another user's, 0644", 0644, false, true, false},
    };
    for (const Case &c : cases) {
        if (c.otherOwner && ::geteuid() != 0)
            continue;
        ::unlink(keyFile.c_str());
        ::unlink(root.at("/opt/kavri/vital/CKavriZuvDetails.json").c_str());
        ASSERT_EQ(inChild([] {
                      CLumoAdapter a(true);
                      return a.saveControllerCredentials("admin", "adminpass");
                  }),
                  0)
            << c.name;
        const std::string key = root.readFile("/opt/kavri/vital/kavri_aes");
        if (c.link) {
            ASSERT_EQ(::rename(keyFile.c_str(), root.at("/aes-copy").c_str()), 0);
            ASSERT_EQ(::symlink(root.at("/aes-copy").c_str(), keyFile.c_str()), 0);
        }
        ASSERT_EQ(::chmod(keyFile.c_str(), c.mode), 0) << c.name;
        if (c.otherOwner) {
            ASSERT_EQ(::chown(keyFile.c_str(), 65534, 65534), 0);
        }
        const size_t logStart = logText().size();

        CLumoAdapter b(true);
        EXPECT_EQ(b.loginWithStoredCredentials(), 0) << c.name;
        QString u, p;
        b.copyControllerLoginFields(u, p);
        EXPECT_EQ(u == "admin" && p == "adminpass", c.used) << c.name;
        const std::string log = logText().substr(logStart);
        EXPECT_EQ(log.find("Failed to read from AES file") == std::string::npos, c.used) << c.name << "\n" << log;
        const bool narrowed = (c.mode & 077) != 0 && c.used;
        EXPECT_EQ(log.find("The AES key file was open to other users; its mode is narrowed to 0600") !=
                      std::string::npos,
                  narrowed)
            << c.name << "\n"
            << log;
        struct stat st {};
        ASSERT_EQ(::lstat(keyFile.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << c.name;
        if (!c.link) {
            EXPECT_EQ(st.st_mode & 0777, narrowed ? 0600u : c.mode) << c.name;
        }
        if (!c.used)
            continue;
        // The next save keeps the key: the first secret still decrypts.
        ASSERT_EQ(b.saveControllerCertificate(QString::fromStdString(root.at("/c.pem")),
                                              QString::fromStdString(root.at("/k.pem")), "kp-secret-9"),
                  0)
            << c.name;
        EXPECT_EQ(root.readFile("/opt/kavri/vital/kavri_aes"), key) << c.name;
        CLumoAdapter d(true);
        EXPECT_EQ(d.loadKeys(true), 0) << c.name;
        d.copyControllerLoginFields(u, p);
        EXPECT_EQ(p, "adminpass") << c.name;
    }
}

TEST_F(CredentialStore, PassPhraseIsSealedWithTheTpm) {
    testsupport::SwTpm tpm;
    tpm.createSigningKey();
    EXPECT_EQ(inChild([] {
                  CLumoAdapter a(true);
                  return a.saveControllerCredentials("admin", "adminpass");
              }),
              0);
    const std::string text = record();
    EXPECT_NE(text.find("\"passphrase\":\"tpm1:"), std::string::npos) << text;
    EXPECT_FALSE(QRegularExpression("\"passphrase\":\"[0-9a-f]{64}\"").match(QString::fromStdString(text)).hasMatch());
    CLumoAdapter b(true);
    EXPECT_EQ(b.loginWithStoredCredentials(), 0);
    QString u, p;
    b.copyControllerLoginFields(u, p);
    EXPECT_EQ(p, "adminpass");
}

TEST_F(CredentialStore, ClearPassPhraseOfAnEarlierVersionStillLoads) {
    {
        CLumoAdapter a(true); // no TPM here: the clear form is written
        ASSERT_EQ(a.saveControllerCredentials("admin", "adminpass"), 0);
    }
    ASSERT_EQ(record().find("tpm1:"), std::string::npos);
    testsupport::SwTpm tpm;
    tpm.createSigningKey();
    CLumoAdapter b(true);
    EXPECT_EQ(b.loadKeys(true), 0);
    QString u, p;
    b.copyControllerLoginFields(u, p);
    EXPECT_EQ(p, "adminpass");
}

TEST(SessionKeys, GenerateExportImport) {
    testsupport::TempRoot root;
    root.charDevice("/dev/urandom", 1, 9);
    CCryptoInterface a;
    ASSERT_EQ(a.generateKey(0), 0);
    ASSERT_EQ(a.generateKey(1), 0);
    QString aes, pass, wrapped;
    a.exportKey(0, aes, false);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(aes).hasMatch());
    ASSERT_EQ(a.exportKey(1, pass, true), 0); // the pass phrase goes out in clear
    ASSERT_EQ(a.exportKey(0, wrapped, true), 0);
    EXPECT_NE(wrapped, aes);
    CCryptoInterface b;
    b.importKey(1, pass, false);
    ASSERT_EQ(b.importKey(0, wrapped, true), 0);
    QString back;
    b.exportKey(0, back, false);
    EXPECT_EQ(back, aes);
    EXPECT_EQ(b.importKey(0, "00ff", true), 1);
    b.exportKey(0, back, false);
    EXPECT_EQ(back, aes);
    EXPECT_EQ(a.generateKey(2), 1);
    QString cipher, plain;
    ASSERT_EQ(a.encrypt("secret text", cipher), 0);
    ASSERT_EQ(b.decrypt(cipher, plain), 0);
    EXPECT_EQ(plain, "secret text");
    CCryptoInterface small(16);
    ASSERT_EQ(small.generateKey(0), 0);
    small.exportKey(0, aes, false);
    EXPECT_EQ(aes.size(), 32);
    CCryptoInterface odd(24);
    EXPECT_EQ(odd.encrypt("x", cipher), 1);
    // Decryption does not look at the key size.
    QString aesKey;
    a.exportKey(0, aesKey, false);
    ASSERT_EQ(a.encrypt("for any size", cipher), 0);
    ASSERT_EQ(odd.importKey(0, aesKey, false), 0);
    ASSERT_EQ(odd.decrypt(cipher, plain), 0);
    EXPECT_EQ(plain, "for any size");
    // An unknown key type changes neither key.
    QString passBefore, aesBefore, passAfter, aesAfter;
    a.exportKey(1, passBefore, false);
    a.exportKey(0, aesBefore, false);
    EXPECT_EQ(a.generateKey(2), 1);
    EXPECT_EQ(a.exportKey(2, passAfter, false), 1);
    EXPECT_EQ(a.importKey(2, passAfter, false), 1);
    a.exportKey(1, passAfter, false);
    a.exportKey(0, aesAfter, false);
    EXPECT_EQ(passAfter, passBefore);
    EXPECT_EQ(aesAfter, aesBefore);
}

} // namespace
