// The bundle import's signature check of the settings file, with real gpg:
// only a detached signature by a pinned key lets the settings through.
#include "CPinnedKeyBundleCheck.h"

#include "CGlobal.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

int sh(const std::string &line) { return std::system(line.c_str()); }

const std::string kConf = "/iso/packages/qarnkavri-1.0.1-3.linux.x86_64_conf";
const std::string kSettings = "[<POLLINGINTERVALINMINUTES>]\n15\n";

class BundleSignature : public ::testing::Test {
protected:
    void SetUp() override {
        CGlobal::initialize(QStringLiteral("kavri"));
        root.mkdirs("/opt/kavri/bin");
        root.mkdirs("/opt/kavri/tmp");
        savedAppDir = CGlobal::applicationDir;
        savedTempDir = CGlobal::tempDir;
        CGlobal::applicationDir = QDir(QString::fromStdString(root.at("/opt/kavri/bin")));
        CGlobal::tempDir = QDir(QString::fromStdString(root.at("/opt/kavri/tmp")));
        trusted = makeKey("trusted");
        stranger = makeKey("stranger");
    }
    void TearDown() override {
        for (const auto &home : homes)
            sh("gpgconf --homedir '" + home + "' --kill all >/dev/null 2>&1");
        CGlobal::applicationDir = savedAppDir;
        CGlobal::tempDir = savedTempDir;
        CGlobal::deleteGlobalLogger();
    }
    std::string makeKey(const std::string &name) {
        const std::string home = root.at("/g/" + name);
        root.mkdirs("/g/" + name);
        ::chmod(home.c_str(), 0700);
        homes.push_back(home);
        EXPECT_EQ(sh("gpg --homedir '" + home + "' --batch --passphrase '' --quick-gen-key '" + name + " <" + name +
                     "@example.invalid>' ed25519 sign never >/dev/null 2>&1"),
                  0);
        sh("gpg --homedir '" + home + "' --batch --with-colons --fingerprint > '" + home + "/fpr' 2>/dev/null");
        sh("gpg --homedir '" + home + "' --batch --export -o '" + home + "/key.pub' >/dev/null 2>&1");
        std::istringstream lines(root.readFile("/g/" + name + "/fpr"));
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("fpr:", 0) == 0)
                return line.substr(12, line.find(':', 12) - 12);
        ADD_FAILURE() << "no fingerprint for " << name;
        return "";
    }
    // The bundle's settings file signed by `key`, its public key at `keyAt`.
    void bundle(const std::string &key, const std::string &keyAt, const std::string &text = kSettings) {
        const std::string file = root.writeFile(kConf + "/kavri_cfg.dat", kSettings);
        const std::string home = root.at("/g/" + key);
        ::unlink((file + ".sig").c_str());
        EXPECT_EQ(sh("gpg --homedir '" + home +
                     "' --batch --pinentry-mode loopback --passphrase '' --detach-sign -o '" + file + ".sig' '" + file +
                     "' >/dev/null 2>&1"),
                  0);
        root.writeFile(keyAt + "/" + key + ".pub", root.readFile("/g/" + key + "/key.pub"));
        root.writeFile(kConf + "/kavri_cfg.dat", text);
    }
    void pin(const std::vector<std::string> &fingerprints) {
        std::string text = "# trusted signers\n";
        for (const auto &f : fingerprints)
            text += f + "\n";
        root.writeFile("/opt/kavri/data/KavriConfigureSigningKeys.txt", text);
    }
    int check(QString &reason) {
        return CPinnedKeyBundleCheck().verifyBundle(
            QStringList{QString::fromStdString(root.at("/empty")), QString::fromStdString(root.at("/iso"))}, reason);
    }

    testsupport::TempRoot root;
    std::vector<std::string> homes;
    std::string trusted, stranger;
    QDir savedAppDir, savedTempDir;
};

TEST_F(BundleSignature, OnlyAPinnedKeysSignatureOfTheSettingsFileCounts) {
    struct Case {
        const char *name;
        std::string signer, keyAt, text;
        bool pinned, withSignature;
        int result;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"pinned key in the bundle", "trusted", kConf, kSettings, true, true, 0, ""},
        {"pinned key staged", "trusted", "/opt/kavri/signature_files", kSettings, true, true, 0, ""},
        {"changed after signing", "trusted", kConf, "[<POLLINGINTERVALINMINUTES>]\n16\n", true, true, 1,
         "the signature of the settings file does not verify"},
        {"key not pinned", "stranger", kConf, kSettings, true, true, 1,
         "the settings file is signed by a key that is not trusted"},
        {"no signature", "trusted", kConf, kSettings, true, false, 1, "the settings file carries no signature"},
        {"nothing pinned", "trusted", kConf, kSettings, false, true, 1, "no trusted signing keys are installed"},
    };
    for (const Case &c : cases) {
        testsupport::removeTree(root.at("/iso"));
        testsupport::removeTree(root.at("/opt/kavri/signature_files"));
        bundle(c.signer, c.keyAt, c.text);
        if (!c.withSignature)
            ::unlink(root.at(kConf + "/kavri_cfg.dat.sig").c_str());
        pin(c.pinned ? std::vector<std::string>{trusted} : std::vector<std::string>{});
        QString reason;
        EXPECT_EQ(check(reason), c.result) << c.name;
        EXPECT_EQ(reason.toStdString(), c.reason) << c.name;
    }
    // A bundle without the settings file.
    testsupport::removeTree(root.at("/iso"));
    QString reason;
    EXPECT_EQ(check(reason), 1);
    EXPECT_EQ(reason.toStdString(), "the bundle holds no settings file");
}

} // namespace
