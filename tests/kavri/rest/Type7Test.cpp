// The controller wrapper on the newest controller type, reached over the
// virtual NIC: app-token login when the app account exists, else the
// credentials; one session renewal after the controller drops the session.
#include "../CommonLayerScope.h"
#include "../LogWrapping.h"
#include "AppIdentity.h"
#include "KavriLog.h"
#include "CGlobal.h"
#include "CLumoAdapter.h"
#include "CRedfishLib.h"
#include "SimHttps.h"
#include "Smbios42.h"
#include "SwTpm.h"
#include "TempRoot.h"
#include "redfish/AppAccounts.h"
#include "redfish/AppTokenStore.h"
#include "redfish/Vnic.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TempRoot;

namespace {

std::vector<uint8_t> g_record;

class Type7 : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<SimHttps>(root);
        sim->control("redfish.user admin s3cret");
        tpm = std::make_unique<testsupport::SwTpm>();
        root.mkdirs("/opt/kavri/vital");
        chmod(root.at("/opt/kavri/vital").c_str(), 0700);
        root.writeFile("/opt/kavri/vital/AppToken.dat", "", 0600);
        RedfishOverIp p;
        p.port = sim->port();
        g_record = makeType42({p});
        Zuv::VNIC::SetSmbiosRecordLookup(
            [](int type, int n) -> const uint8_t * { return type == 42 && n == 0 ? g_record.data() : nullptr; });
        root.fakeAnswer("esxcli", "hardware pci list",
                        "0000:00:1c.0\n   Address: 0000:00:1c.0\n   Vendor ID: 0x103c\n   Device ID: 0x3306\n"
                        "   Device ID: 0x3307\n   SubVendor ID: 0x1590\n   SubDevice ID: 0x03ba\n"
                        "   SubDevice ID: 0x00e4\n   SubDevice ID: 0x027f\n");
        writeIdentity(kAppKey);
        common.emplace();
    }
    // The identity's setting file, as the installation leaves it: the key.
    void writeIdentity(const std::string &key, const std::string &before = "", mode_t mode = 0600) {
        root.mkdirs("/etc/kavri");
        ::unlink(root.at("/etc/kavri/appaccount.conf").c_str());
        root.writeFile("/etc/kavri/appaccount.conf", before + "ApplicationKey=" + key + "\n", mode);
        ::chmod(root.at("/etc/kavri/appaccount.conf").c_str(), mode);
    }
    void TearDown() override {
        common.reset();
        Zuv::VNIC::SetSmbiosRecordLookup(nullptr);
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    std::optional<kavritest::CommonLayerScope> common;
    // As the app-account create command does: the identity of the setting file.
    void createAppAccount(const std::string &key = kAppKey) {
        ASSERT_EQ(Zuv::VNIC::GenerateAndSaveAppToken(kavriHostApplicationId(), kavriApplicationName(), key, "admin",
                                                     "s3cret"),
                  0);
    }
    static inline const std::string kAppKey = "T3st.key_" + std::string(31, 'q') + "+-._" + std::string(28, 'W');
    std::string logText() const { return testsupport::slurp(CGlobal::globalLogFileName.toStdString()); }
    bool logHas(const std::string &t) const { return testsupport::logHolds(logText(), t); }
    size_t sessionPosts() {
        const std::string log = sim->control("redfish.log");
        size_t n = 0;
        for (size_t at = log.find("POST /redfish/v1/SessionService/Sessions"); at != std::string::npos;
             at = log.find("POST /redfish/v1/SessionService/Sessions", at + 1))
            ++n;
        return n;
    }

    TempRoot root;
    std::unique_ptr<SimHttps> sim;
    std::unique_ptr<testsupport::SwTpm> tpm;
};

TEST_F(Type7, AppAccountGivesOneAppTokenLogin) {
    createAppAccount();
    const size_t before = sessionPosts();
    CRedfishLib lib("admin", "s3cret", true, "", "", "");
    EXPECT_TRUE(lib.isControllerType7());
    EXPECT_TRUE(logHas("Appaccount exists."));
    EXPECT_TRUE(logHas("login with Appid returned success"));
    EXPECT_FALSE(logHas("Performing login with credentials"));
    EXPECT_EQ(sessionPosts(), before + 1);
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 0);
    EXPECT_TRUE(response.contains("RootService"));
    EXPECT_FALSE(logHas(kAppKey));
    EXPECT_FALSE(logHas("s3cret"));
}

TEST_F(Type7, WithoutAppAccountTheCredentialsLogIn) {
    CRedfishLib lib("admin", "s3cret", true, "", "", "");
    EXPECT_TRUE(lib.isControllerType7());
    EXPECT_TRUE(logHas("AppId does not exist or login with appid failed. Performing login with credentials."));
    EXPECT_TRUE(logHas("Login with credentials successful."));
    EXPECT_EQ(sessionPosts(), 1u);
}

TEST_F(Type7, AppTokenLoginUsesTheIdentityOfTheSettingFile) {
    // The account the create command made is found with the same key only.
    createAppAccount();
    writeIdentity("0ther.key" + std::string(63, 'x'));
    {
        CRedfishLib lib("admin", "s3cret", true, "", "", "");
        EXPECT_TRUE(logHas("Error value from login with Appid is : "));
        EXPECT_TRUE(logHas("Login with credentials successful."));
    }
    // Without the setting file the account is still found by the program's
    // id, but there is no key to log in with it.
    ::unlink(root.at("/etc/kavri/appaccount.conf").c_str());
    const size_t before = sessionPosts();
    CRedfishLib lib("admin", "s3cret", true, "", "", "");
    EXPECT_TRUE(logHas("Appaccount exists."));
    EXPECT_TRUE(logHas("App account setting file " + root.at("/etc/kavri/appaccount.conf") + " is missing"));
    EXPECT_EQ(logText().find("login with Appid returned success"), std::string::npos);
    EXPECT_EQ(sessionPosts(), before + 1);
}

// The id is the build's, whatever the setting file says: an id line there is
// not used, and the account the create command made is found and used.
TEST_F(Type7, SettingFileWithAnotherIdStillFindsTheAccount) {
    createAppAccount();
    writeIdentity(kAppKey, "# installed\nApplicationId=00000000-1111-2222-3333-444444444444\n");
    CRedfishLib lib("admin", "s3cret", true, "", "", "");
    EXPECT_TRUE(logHas("Appaccount exists."));
    EXPECT_TRUE(logHas("login with Appid returned success"));
    EXPECT_FALSE(logHas("Performing login with credentials"));
}

// The setting the by-hand root's script writes, as an installation does,
// serves the app account: made once, root's alone, and the service logs in
// with the account made with its key.
TEST_F(Type7, TheRootScriptsSettingServesTheAppTokenLogin) {
    const std::string file = root.at("/etc/kavri/appaccount.conf");
    ::unlink(file.c_str());
    const std::string script = testsupport::sourceDir() + "/scripts/lib/app-key.sh";
    ASSERT_EQ(std::system(("bash '" + script + "' '" + root.path() + "'").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    const std::string written = root.readFile("/etc/kavri/appaccount.conf");
    AppIdentity identity;
    ASSERT_TRUE(AppIdentity::load(identity)) << logText();
    EXPECT_EQ(written, "ApplicationKey=" + identity.key.toStdString() + "\n");
    // A second run keeps the key.
    ASSERT_EQ(std::system(("bash '" + script + "' '" + root.path() + "'").c_str()), 0);
    EXPECT_EQ(root.readFile("/etc/kavri/appaccount.conf"), written);
    createAppAccount(identity.key.toStdString());
    CRedfishLib lib("admin", "s3cret", true, "", "", "");
    EXPECT_TRUE(logHas("login with Appid returned success")) << logText();
    EXPECT_FALSE(logHas(identity.key.toStdString()));
}

// The key comes from a root-only regular file and must have the key's form;
// identifier and name are the build's in every case.
TEST_F(Type7, IdentityTakesOnlyAValidKeyFromTheRootOnlySetting) {
    const std::string file = root.at("/etc/kavri/appaccount.conf");
    struct Case {
        const char *what;
        std::function<void()> setUp;
        bool loaded;
        std::string logged;
    } cases[] = {
        {"key only", [&] { writeIdentity(kAppKey); }, true, ""},
        {"missing", [&] { ::unlink(file.c_str()); }, false, " is missing"},
        {"others may read it", [&] { writeIdentity(kAppKey, "", 0644); }, false, " is refused"},
        {"a link to a root-only file",
         [&] {
             root.writeFile("/etc/kavri/real.conf", "ApplicationKey=" + kAppKey + "\n", 0600);
             ::unlink(file.c_str());
             ASSERT_EQ(::symlink(root.at("/etc/kavri/real.conf").c_str(), file.c_str()), 0);
         },
         false, " is refused"},
        {"key one short", [&] { writeIdentity(kAppKey.substr(1)); }, false, " lacks a valid ApplicationKey"},
        {"key with a slash", [&] { writeIdentity("/" + kAppKey.substr(1)); }, false, " lacks a valid ApplicationKey"},
        {"no key line", [&] { writeIdentity("", "Key=" + kAppKey + "\n"); }, false, " lacks a valid ApplicationKey"},
    };
    for (const Case &c : cases) {
        c.setUp();
        AppIdentity identity;
        EXPECT_EQ(AppIdentity::load(identity), c.loaded) << c.what;
        EXPECT_EQ(identity.identifier.toStdString(), kavriHostApplicationId()) << c.what;
        EXPECT_EQ(identity.name.toStdString(), kavriApplicationName()) << c.what;
        EXPECT_EQ(identity.key.toStdString(), c.loaded ? kAppKey : "") << c.what;
        if (!c.loaded) {
            EXPECT_TRUE(logHas(kavritest::wrapped("App account setting file " + file + c.logged))) << c.what;
        }
    }
    EXPECT_FALSE(logHas(kAppKey));
}

TEST_F(Type7, UserNameWithoutPasswordDoesNotLogIn) {
    CRedfishLib lib("admin", "", true, "", "", "");
    EXPECT_TRUE(logHas("Invalid credentials. Login not performed."));
    EXPECT_EQ(sessionPosts(), 0u);
    QByteArray response;
    QString etag;
    // Unauthorised: the re-login has nothing to log in with.
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/Managers/", "", response, etag, 0), 22);
}

TEST_F(Type7, CredentialsSetAfterAFailedLoginServeTheRetry) {
    CRedfishLib lib("admin", "", true, "", "", "");
    ASSERT_EQ(sessionPosts(), 0u);
    lib.setCredentials("admin", "s3cret");
    QByteArray response;
    QString etag;
    sim->control("redfish.resource /redfish/v1/Managers/ {\"Members\":[]}");
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/Managers/", "", response, etag, 0), 0);
    EXPECT_EQ(sessionPosts(), 1u);
    EXPECT_TRUE(response.contains("Members"));
    const std::string log = sim->control("redfish.log");
    size_t gets = 0;
    for (size_t at = log.find("GET /redfish/v1/Managers/"); at != std::string::npos;
         at = log.find("GET /redfish/v1/Managers/", at + 1))
        ++gets;
    EXPECT_EQ(gets, 2u);
}

TEST_F(Type7, DroppedSessionIsRenewedOnce) {
    CLumoAdapter a(true);
    a.setControllerCredentials("admin", "s3cret");
    ASSERT_TRUE(a.isControllerType7());
    QString etag;
    QSharedPointer<CHIntent> record;
    sim->control("redfish.resource /redfish/v1/Managers/ {\"Members\":[]}");
    ASSERT_EQ(a.getResourceRecord("/redfish/v1/Managers/", record, etag), 0);
    sim->control("redfish.expire");
    EXPECT_EQ(a.getResourceRecord("/redfish/v1/Managers/", record, etag), 0);
    EXPECT_TRUE(logHas("Zuv Error Msg ID is Base.1.0.NoValidSession"));
    EXPECT_TRUE(logHas("Reset session..."));
    EXPECT_EQ(g_lastControllerMessageId, "Base.1.0.NoValidSession");
}

// An answer that keeps its connection and gives neither a length nor chunks
// has no body: the delete it answers succeeds at once, sent once; the next
// call goes on a new connection.
TEST_F(Type7, KeptAnswerWithoutLengthHasNoBody) {
    // The limit a body read to the close would wait for.
    const testsupport::ScopedEnv answerLimit("KAVRI_TEST_ANSWER_LIMIT_MS", "3000");
    CLumoAdapter a(true);
    a.setControllerCredentials("admin", "s3cret");
    ASSERT_TRUE(a.isControllerType7());
    sim->control("redfish.resource /redfish/v1/Held/ {\"Held\":1}");
    sim->control("redfish.resource /redfish/v1/Kept/ {\"Kept\":1}");
    sim->control("https.closebody hold");
    QByteArray response = "before";
    QString etag;
    EXPECT_EQ(a.performRestOperation("rawdelete", "/redfish/v1/Held/", response, etag, CHIntent()), 0) << logText();
    EXPECT_TRUE(response.isEmpty()) << response.toStdString();
    const auto sent = [&](const std::string &request) {
        const std::string log = sim->control("redfish.log");
        size_t n = 0;
        for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(sent("DELETE /redfish/v1/Held/"), 1u);
    sim->control("https.closebody off");
    EXPECT_EQ(a.performRestOperation("rawget", "/redfish/v1/Kept/", response, etag, CHIntent()), 0) << logText();
    EXPECT_TRUE(response.contains("\"Kept\":1")) << response.toStdString();
    EXPECT_EQ(sent("GET /redfish/v1/Kept/"), 1u);
}

} // namespace

namespace {

TEST_F(Type7, ComponentDownloadOverTheVirtualNic) {
    CLumoAdapter a(true);
    a.setControllerCredentials("admin", "s3cret");
    ASSERT_TRUE(a.isControllerType7());
    sim->control("redfish.svc.fwfile fw#1.bin 00ff0041");
    root.mkdirs("/dl");
    EXPECT_EQ(a.downloadComponent("fw#1.bin", QString::fromStdString(root.at("/dl/fw.bin"))), 0);
    EXPECT_EQ(root.readFile("/dl/fw.bin"), std::string("\x00\xff\x00\x41", 4));
    EXPECT_NE(sim->control("redfish.log").find("GET /fwrepo/fw%231.bin"), std::string::npos);
    // Two dots inside a file name are part of it.
    sim->control("redfish.svc.fwfile fw..2.bin 0042");
    EXPECT_EQ(a.downloadComponent("fw..2.bin", QString::fromStdString(root.at("/dl/fw2.bin"))), 0);
    EXPECT_EQ(root.readFile("/dl/fw2.bin"), std::string("\x00\x42", 2));
    // Names from controller data never leave the repository folder.
    const std::string before = sim->control("redfish.log");
    for (const char *name : {"../etc/passwd", "a/b", "..", ".", "a\\b"})
        EXPECT_EQ(a.downloadComponent(name, QString::fromStdString(root.at("/dl/x"))), 1) << name;
    EXPECT_EQ(sim->control("redfish.log"), before);
    EXPECT_EQ(a.downloadComponent("missing.bin", QString::fromStdString(root.at("/dl/m"))), 1);
    EXPECT_TRUE(logHas("HTTP status: 404"));
}

} // namespace

namespace {

TEST_F(Type7, SecurityStateFromTheSecurityService) {
    CLumoAdapter a(true);
    a.setControllerCredentials("admin", "s3cret");
    ASSERT_TRUE(a.isControllerType7());
    struct Case {
        const char *controller;
        const char *expected;
    } cases[] = {{"SecureStandard", "SecureStandard"},
                 {"xxfIpSyy", "FIPS"},
                 {"SecureStandardFIPS", "SecureStandard"},
                 {"CNSA", "CNSA"},
                 {"SuiteB", ""}};
    for (const auto &c : cases) {
        sim->control(std::string("redfish.svc.security ") + c.controller);
        QString state;
        EXPECT_EQ(a.getSecurityState(state), 0) << c.controller;
        EXPECT_EQ(state.toStdString(), c.expected) << c.controller;
    }
    EXPECT_TRUE(logHas("Zuv type could not be detected. Security State in Zuv is unknown"));
    // Certificate-login flags.
    sim->control("redfish.svc.certauth on off");
    bool login = false, strict = true;
    EXPECT_EQ(a.getCertificateLoginFlags(login, strict), 0);
    EXPECT_TRUE(login);
    EXPECT_FALSE(strict);
    // Guidance on the newest generation names the app account, once.
    testing::internal::CaptureStdout();
    a.checkSecurityModeCredentials();
    a.checkSecurityModeCredentials();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Zuv has been configured in one of the high security modes."), 0u);
    EXPECT_EQ(out.find("Zuv has been configured", 1), std::string::npos);
}

} // namespace
