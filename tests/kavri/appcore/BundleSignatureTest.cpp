// The bundle import's signature check of the settings file, with real gpg:
// only a detached signature by a pinned key lets the settings through.
#include "CPinnedKeyBundleCheck.h"

#include "CGlobal.h"
#include "GpgKeys.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
        CGlobal::applicationDir = savedAppDir;
        CGlobal::tempDir = savedTempDir;
        CGlobal::deleteGlobalLogger();
    }
    std::string makeKey(const std::string &name) {
        const std::string fingerprint = keys.make(name);
        EXPECT_FALSE(fingerprint.empty()) << "no fingerprint for " << name;
        return fingerprint;
    }
    // The bundle's settings file signed by `key`, its public key at `keyAt`.
    void bundle(const std::string &key, const std::string &keyAt, const std::string &text = kSettings) {
        const std::string file = root.writeFile(kConf + "/kavri_cfg.dat", kSettings);
        EXPECT_TRUE(keys.signFile(key, file, file + ".sig"));
        root.writeFile(keyAt + "/" + key + ".pub", keys.publicKey(key));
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
    testsupport::GpgKeys keys{root};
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
