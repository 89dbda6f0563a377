/*
 * Runs the app-account calls end to end against a simulated HTTPS controller and a software TPM,
 * with the token record kept under a temporary root. The fixture starts the controller first,
 * because the type 42 record through which the library finds it must carry its port. Each test
 * then checks up to three places against each other: the return code, the controller's account
 * list and the record file. Registration touches the controller before the store, so several tests
 * look at what stays behind when the second step fails.
 */
#include "SimHttps.h"
#include "Smbios42.h"
#include "SmbiosScope.h"
#include "SwTpm.h"
#include "redfish/AppAccounts.h"
#include "redfish/AppTokenStore.h"
#include "redfish/RfBase.h"
#include "redfish/Vnic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Zuv::VNIC;
using testsupport::SwTpm;
using testsupport::TempRoot;

namespace {

// Lives at namespace scope because the lookup installed in SetUp is a lambda without captures that
// returns a pointer into it. Assigning a new record can invalidate pointers handed out earlier.
std::vector<uint8_t> g_record;

// Another id that maps to this program's vital folder (same last four characters).
std::string sibling(int n) {
    // Only the first eight characters change, so sibling(1) starts with "00000001" and keeps the
    // rest of the id. The buffer holds eight digits and the terminator; a longer number would be
    // cut, and two ids could become equal.
    std::string id = HostApplicationId();
    char head[9];
    std::snprintf(head, sizeof head, "%08d", n);
    return std::string(head) + id.substr(8);
}

// The root is declared before the simulator and the TPM, so it is destroyed after them and
// outlives the simulator that was given it.
struct AppAccountTest : ::testing::Test {
    TempRoot root;
    redfishtest::SmbiosScope smbios;
    std::unique_ptr<SimHttps> sim;
    std::unique_ptr<SwTpm> tpm;
    const std::string id = HostApplicationId();
    const std::string name = "Integrated Kavri";
    const std::string salt = std::string(36, 'S') + std::string(36, '-');
    void SetUp() override {
        sim = std::make_unique<SimHttps>(root);
        sim->control("redfish.user admin s3cret");
        tpm = std::make_unique<SwTpm>();
        root.mkdirs("/opt/kavri/vital");
        // The store refuses a folder or file that others can open, so both modes are set tightly.
        // The empty file stands for "no record yet"; the first successful save grows it to 770
        // bytes.
        chmod(root.at("/opt/kavri/vital").c_str(), 0700);
        root.writeFile("/opt/kavri/vital/AppToken.dat", "", 0600);
        RedfishOverIp p;
        p.port = sim->port();
        g_record = makeType42({p});
        SetSmbiosRecordLookup(
            [](int type, int n) -> const uint8_t * { return type == 42 && n == 0 ? g_record.data() : nullptr; });
        kvrf::RfDebugInit(root.at("/debug.log"), 15);
    }
    void TearDown() override { kvrf::RfDebugReset(); }
    std::string log() const { return root.readFile("/debug.log"); }
    std::string vital() const { return root.readFile("/opt/kavri/vital/AppToken.dat"); }
};

TEST_F(AppAccountTest, RegisterLoginAndRemove) {
    ASSERT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), 0);
    EXPECT_EQ(sim->control("redfish.appaccounts"), "1 " + id + " " + name + "\n");
    const std::string file = vital();
    ASSERT_EQ(file.size(), 770u);
    EXPECT_EQ(file.substr(0, 12), "DUN_VNIC_HDR");
    EXPECT_EQ(file.substr(12, 2), "01");
    // The first slot starts at 78: 12 header, 2 version, 16 reserved, 16 IV and 32 key bytes come
    // before it.
    EXPECT_EQ(file.substr(78, 36), id);
    EXPECT_EQ(file.substr(758, 12), "DUN_VNIC_TRL");
    std::string token;
    ASSERT_EQ(RetrieveAppToken(id, salt, token), 0);
    EXPECT_EQ(token + "\n", sim->control("redfish.apptoken 1"));
    bool present = false;
    ASSERT_EQ(AppIdExistsInTPM(id, present), 0);
    EXPECT_TRUE(present);
    // Both sides hold the id now, which gives -55. An id found just in the store gives -53, and
    // one found just on the controller gives -54.
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), -55);

    // The app-token login needs no password.
    {
        redfish::Client c("vnic:");
        ASSERT_EQ(c.Login(id, name, salt), 0);
        EXPECT_FALSE(c.sessionAuthToken.empty());
        const std::string raw = sim->control("https.raw");
        EXPECT_NE(raw.find("\"Signature\":\"\",\"DigestType\":\"None\",\"HostAppName\":\"Integrated Kavri\","
                           "\"HostAppId\":\"" +
                           id + "\"}"),
                  std::string::npos)
            << raw;
        // A plain GET shows that the session opened with the app token is accepted for further
        // requests.
        qarnsrv::HttpResponse r;
        EXPECT_EQ(c.Transaction("GET", kAppAccountsPath, nullptr, nullptr, 0, &r), 0);
        redfish::Client wrong("vnic:");
        EXPECT_EQ(wrong.Login(id, name, std::string(72, 'x')), -8); // wrong salt: garbled token
        redfish::Client joined("vnic:");
        EXPECT_EQ(joined.Login((id + ":" + salt).c_str()), 0);
    }
    std::vector<AppIdComparison> cmp;
    ASSERT_EQ(CompareAppIds(id, name, salt, cmp), 0);
    ASSERT_EQ(cmp.size(), 1u);
    EXPECT_EQ(cmp[0].appName, name);
    EXPECT_TRUE(cmp[0].inStore && cmp[0].onController);

    ASSERT_EQ(RemoveAppToken(id, name, salt), 0);
    EXPECT_EQ(sim->control("redfish.appaccounts"), "");
    ASSERT_EQ(AppIdExistsInTPM(id, present), 0);
    EXPECT_FALSE(present);
    EXPECT_EQ(vital().size(), 770u); // the record stays, without the slot
    // Nothing secret in the log.
    const std::string l = log();
    EXPECT_EQ(l.find(token), std::string::npos);
    EXPECT_EQ(l.find(salt), std::string::npos);
    EXPECT_EQ(l.find("s3cret"), std::string::npos);
    EXPECT_EQ(l.find(id), std::string::npos);
    // The log shows "XX" and the last four of the id's 36 characters, so the full id is absent
    // while this shortened form is present.
    EXPECT_NE(l.find("hostAppId:\"XX" + id.substr(32) + "\""), std::string::npos);
}

TEST_F(AppAccountTest, EleventhIdFindsNoSlot) {
    // The slot area has 680 bytes and a slot takes 68, so ten ids fill it and the next one gets
    // -47.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(SaveAppToken(sibling(i), std::string(32, 'a' + i), salt), 0) << i;
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), -47);
    // The account was made on the controller; the store refused the token.
    EXPECT_EQ(sim->control("redfish.appaccounts"), "1 " + id + " " + name + "\n");
    bool registered = true;
    AppAccountCredentials c;
    c.userName = "admin";
    c.password = "s3cret";
    EXPECT_EQ(IsHostAppRegisteredWithTPMAndZuv(id, name, c, registered), -54);
    EXPECT_TRUE(registered); // untouched
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), -54);
    // Removal frees the controller side and succeeds with the store's answer.
    EXPECT_EQ(RemoveAppTokenWithZuvCredentials(id, "admin", "s3cret"), 0);
    EXPECT_EQ(sim->control("redfish.appaccounts"), "");
}

TEST_F(AppAccountTest, RefusalsAndControllerFaults) {
    EXPECT_EQ(GenerateAndSaveAppToken(id.substr(1), name, salt, "admin", "s3cret"), -2);
    EXPECT_EQ(GenerateAndSaveAppToken(id + "0", name, salt, "admin", "s3cret"), -2);
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", ""), -2);
    bool present;
    EXPECT_EQ(AppIdExistsInTPM(id.substr(1), present), -2);
    // The malformed ids and the empty password are refused before any connection is opened. This
    // count has to be read before the next call, which does reach the controller.
    EXPECT_EQ(sim->control("https.connections"), "0\n");
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "bad"), -8);
    sim->control("redfish.noapptokenheader on");
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), -33);
    EXPECT_NE(log().find("App Token not found in Zuv Reponse"), std::string::npos);
    EXPECT_EQ(vital(), "");
    // The account made before the failure stays on the controller.
    EXPECT_EQ(sim->control("redfish.appaccounts"), "1 " + id + " " + name + "\n");
    sim->control("redfish.noapptokenheader off");
    AppAccountCredentials c;
    c.userName = "admin";
    c.password = "s3cret";
    // Clears the controller side, so that the store alone holds the id in the next case.
    ASSERT_EQ(RemoveAppTokenZUV(id, name, c), 0);
    EXPECT_EQ(sim->control("redfish.appaccounts"), "");
    // Only in the store: -53.
    ASSERT_EQ(SaveAppToken(id, std::string(32, 't'), salt), 0);
    // This id ends in "x", so its last four characters differ from this program's and it does not
    // count as a match.
    sim->control("redfish.appaccount 7 other-" + id.substr(6, 30) + "x Other");
    bool registered = false;
    EXPECT_EQ(IsHostAppRegisteredWithTPMAndZuv(id, name, c, registered), -53);
    EXPECT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), -53);
}

TEST_F(AppAccountTest, AppTokenLoginAnsweredWithoutSessionFails) {
    ASSERT_EQ(GenerateAndSaveAppToken(id, name, salt, "admin", "s3cret"), 0);
    redfish::Client c("vnic:");
    // Forced after the registration, so that it is the login that meets the 207 answer. The client
    // must report an error and keep no session token.
    sim->control("redfish.force 207");
    EXPECT_NE(c.Login(id, name, salt), 0);
    EXPECT_TRUE(c.sessionAuthToken.empty());
    // A client built without "vnic:" refuses the app-token login with -11.
    redfish::Client local;
    EXPECT_EQ(local.Login(id, name, salt), -11);
}

TEST_F(AppAccountTest, ListingsSkipIncompleteMembers) {
    sim->control("redfish.appaccount 2 " + sibling(1) + " One");
    sim->control("redfish.appaccount 3 " + sibling(2) + " Two");
    ASSERT_EQ(SaveAppToken(sibling(5), std::string(32, 'q'), salt), 0);
    AppAccountCredentials c;
    c.userName = "admin";
    c.password = "s3cret";
    AccountMap map;
    ASSERT_EQ(GetAppAccountIdsFromZUV(id, name, c, map), 0);
    EXPECT_EQ(map.size(), 2u);
    // Both controller ids end like this program's id.
    bool present = false;
    ASSERT_EQ(AppIdExistsInZUV(id, name, c, present), 0);
    EXPECT_TRUE(present);
    // RemoveAppTokenZUV with a name deletes the first account in Id order whose name matches.
    ASSERT_EQ(RemoveAppTokenZUV(id, "Two", c), 0);
    EXPECT_EQ(sim->control("redfish.appaccounts"), "2 " + sibling(1) + " One\n");
    std::vector<AppIdComparison> cmp;
    sim->control("redfish.appaccount 9 " + id + " " + "Mine");
    // Nobody registered sibling(7), yet the accounts left on the controller share its last four
    // characters and count as a match. The store holds sibling(5) with the same ending, but the
    // answer is -54 and not -55, so the store compares whole ids.
    ASSERT_EQ(GenerateAndSaveAppToken(sibling(7), name, salt, "admin", "s3cret"), -54);
}

} // namespace
