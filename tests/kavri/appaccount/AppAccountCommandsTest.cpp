// The app-account commands over the virtual NIC against the stand-in
// controller's HTTPS front end and a per-test software TPM.
#include "AppAccountExecutors.h"
#include "FakeLinks.h"
#include "SimHttps.h"
#include "Smbios42.h"
#include "SwTpm.h"

#include "CGlobal.h"
#include "redfish/AppTokenStore.h"
#include "redfish/Vnic.h"
#include "ScopedEnv.h"
#include "../CommonLayerScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

using namespace Zuv::VNIC;

namespace {

std::vector<uint8_t> g_record;

class AppAccountCommands : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<SimHttps>(root);
        sim->control("redfish.user admin s3cret");
        tpm = std::make_unique<testsupport::SwTpm>();
        root.mkdirs("/opt/kavri/vital");
        ::chmod(root.at("/opt/kavri/vital").c_str(), 0700);
        root.writeFile("/opt/kavri/vital/AppToken.dat", "", 0600);
        RedfishOverIp p;
        p.port = sim->port();
        g_record = makeType42({p});
        SetSmbiosRecordLookup(
            [](int type, int n) -> const uint8_t * { return type == 42 && n == 0 ? g_record.data() : nullptr; });
        // The newest controller generation by its PCI ids.
        root.fakeAnswer("esxcli", "hardware pci list",
                        "   Vendor ID: 0x103c\n   Device ID: 0x3306\n   Device ID: 0x3307\n"
                        "   SubVendor ID: 0x1590\n   SubDevice ID: 0x03ba\n");
        writeSetting("");
    }
    // The identity's setting as an installation writes it: the key, after
    // `before`.
    void writeSetting(const std::string &before) {
        root.mkdirs("/etc/kavri");
        root.writeFile("/etc/kavri/appaccount.conf",
                       before + "ApplicationKey=" + std::string(36, 'S') + std::string(36, '-') + "\n", 0600);
        ::chmod(root.at("/etc/kavri/appaccount.conf").c_str(), 0600);
    }
    void TearDown() override { SetSmbiosRecordLookup(nullptr); }
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "1000"};
    // Runs an executor with `input` on standard input; its exit code and
    // what it printed.
    std::pair<int, std::string> run(CCommandExecutor &executor, const std::string &input = "") {
        FILE *in = fmemopen(const_cast<char *>(input.data()), input.size() ? input.size() : 1, "r");
        FILE *saved = stdin;
        stdin = in;
        testing::internal::CaptureStdout();
        const int rc = executor.execute();
        const std::string out = testing::internal::GetCapturedStdout();
        stdin = saved;
        std::fclose(in);
        return {rc, out};
    }
    std::pair<int, std::string> create(const QString &user, const QString &password, const std::string &input = "") {
        CCreateAppAccountCommandExecutor e(false, false, &facade, user, password);
        return run(e, input);
    }
    std::pair<int, std::string> remove() {
        CDeleteAppAccountCommandExecutor e(false, false, &facade);
        return run(e);
    }

    testsupport::TempRoot root;
    kavritest::CommonLayerScope common;
    std::unique_ptr<SimHttps> sim;
    std::unique_ptr<testsupport::SwTpm> tpm;
    appcoretest::FakeFacade facade;
};

TEST_F(AppAccountCommands, CreateAndDeleteWithTheirTextsAndExitCodes) {
    const std::string created = "App account successfully created in Zuv and stored in TPM. Use the command kavri "
                                "appaccount delete to delete the app account from TPM\n";
    EXPECT_EQ(remove(), std::make_pair(0, std::string("App account does not exist\n")));
    EXPECT_EQ(create("", "s3cret"), std::make_pair(1, std::string("Failed to create the app account\n")));
    EXPECT_EQ(create("admin", "wrong"), std::make_pair(1, std::string("Failed to create the app account\n")));
    EXPECT_EQ(sim->control("redfish.appaccounts"), "");
    EXPECT_EQ(create("admin", "s3cret"), std::make_pair(0, created));
    EXPECT_EQ(sim->control("redfish.appaccounts"), "1 " + HostApplicationId() + " Integrated Kavri\n");
    EXPECT_EQ(create("admin", "s3cret"), std::make_pair(0, std::string("App account already exists\n")));
    EXPECT_EQ(remove(), std::make_pair(0, std::string("App account has been deleted Successfully\n")));
    EXPECT_EQ(sim->control("redfish.appaccounts"), "");
    // A password left out is asked for, without echo.
    const auto asked = create("admin", "-", "s3cret\n");
    EXPECT_EQ(asked.first, 0) << asked.second;
    EXPECT_EQ(asked.second, "Enter Zuv password for user admin: \n\n" + created);
    EXPECT_EQ(asked.second.find("s3cret"), std::string::npos);
    EXPECT_EQ(remove().first, 0);
}

// The account is the program's own id's, whatever id the setting file
// names; without the file's key the commands fail after the detection.
TEST_F(AppAccountCommands, TheAccountIsTheProgramsOwnId) {
    writeSetting("ApplicationId=00000000-1111-2222-3333-444444444444\n");
    const auto created = create("admin", "s3cret");
    EXPECT_EQ(created.first, 0) << created.second;
    EXPECT_EQ(sim->control("redfish.appaccounts"), "1 " + HostApplicationId() + " Integrated Kavri\n");
    ::unlink(root.at("/etc/kavri/appaccount.conf").c_str());
    EXPECT_EQ(create("admin", "s3cret"), std::make_pair(1, std::string("Failed to create the app account\n")));
    EXPECT_EQ(remove(), std::make_pair(1, std::string("Failed to delete the app account\n")));
    EXPECT_EQ(sim->control("redfish.appaccounts"), "1 " + HostApplicationId() + " Integrated Kavri\n");
}

} // namespace
