// The controller wrapper on the newest controller type, reached over the
// virtual NIC: app-token login when the app account exists, else the
// credentials; one session renewal after the controller drops the session.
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
        CGlobal::initialize(QStringLiteral("kavri"));
    }
    // The identity's setting file, as the installation leaves it.
    void writeIdentity(const std::string &key) {
        root.mkdirs("/etc/kavri");
        root.writeFile("/etc/kavri/appaccount.conf",
                       "ApplicationId=" + std::string(kavriHostApplicationId()) + "\nApplicationKey=" + key + "\n",
                       0600);
        ::chmod(root.at("/etc/kavri/appaccount.conf").c_str(), 0600);
    }
    void TearDown() override {
        CGlobal::deleteGlobalLogger();
        Zuv::VNIC::SetSmbiosRecordLookup(nullptr);
    }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "100"};
    // As the app-account create command does: the identity of the setting file.
    void createAppAccount(const std::string &key = kAppKey) {
        ASSERT_EQ(Zuv::VNIC::GenerateAndSaveAppToken(kavriHostApplicationId(), kavriApplicationName(), key, "admin",
                                                     "s3cret"),
                  0);
    }
    static inline const std::string kAppKey = "T3st.key_" + std::string(31, 'q') + "+-._" + std::string(28, 'W');
    std::string logText() const { return testsupport::slurp(CGlobal::globalLogFileName.toStdString()); }
    bool logHas(const std::string &t) const { return logText().find(t) != std::string::npos; }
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
    // Without the setting file there is no app account to log in with.
    ::unlink(root.at("/etc/kavri/appaccount.conf").c_str());
    const size_t before = sessionPosts();
    CRedfishLib lib("admin", "s3cret", true, "", "", "");
    EXPECT_TRUE(logHas("App account setting file " + root.at("/etc/kavri/appaccount.conf") + " is missing"));
    EXPECT_EQ(logText().find("login with Appid returned success"), std::string::npos);
    EXPECT_EQ(sessionPosts(), before + 1);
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
    // Names from controller data never leave the repository folder.
    const std::string before = sim->control("redfish.log");
    EXPECT_EQ(a.downloadComponent("../etc/passwd", QString::fromStdString(root.at("/dl/x"))), 1);
    EXPECT_EQ(a.downloadComponent("a/b", QString::fromStdString(root.at("/dl/x"))), 1);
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
