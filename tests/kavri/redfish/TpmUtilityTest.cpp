#include "SmbiosScope.h"
#include "SwTpm.h"
#include "TempRoot.h"
#include "redfish/AppTokenStore.h"
#include "redfish/RfBase.h"
#include "redfish/Vnic.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Zuv::VNIC;
using testsupport::SwTpm;
using testsupport::TempRoot;

namespace {

struct TpmUtilityTest : ::testing::Test {
    TempRoot root;
    redfishtest::SmbiosScope smbios;
    std::string id = "00000000-0000-4000-8000-00000000abcd";
    void SetUp() override { kvrf::RfDebugInit(root.at("/debug.log"), 15); }
    void TearDown() override { kvrf::RfDebugReset(); }
    std::string log() const { return root.readFile("/debug.log"); }
    size_t count(const std::string &text) const {
        const std::string l = log();
        size_t n = 0;
        for (size_t p = l.find(text); p != std::string::npos; p = l.find(text, p + 1))
            ++n;
        return n;
    }
};

TEST_F(TpmUtilityTest, ConnectAndDisconnectTwice) {
    SwTpm tpm;
    auto u = CreateTPMUtility();
    EXPECT_TRUE(u->ConnectTPM(id));
    EXPECT_TRUE(u->ConnectTPM(id));
    EXPECT_EQ(count("\"Already Connected !\""), 1u);
    u->DisconnectTPM(id);
    u->DisconnectTPM(id);
    EXPECT_EQ(count("\"Already Disconnected !\""), 1u);
    EXPECT_NE(log().find("TPMLOG TPMUtility::ConnectTPM : hostAppId:\"XXabcd\", InfoMessage:\"Semaphore object "
                         "grabbed successfully.\""),
              std::string::npos);
}

TEST_F(TpmUtilityTest, CipherRoundTripDependsOnSaltAndUuid) {
    auto u = CreateTPMUtility();
    auto run = [&](const Bytes &in, bool encrypt, const std::string &salt) {
        EncryptDecryptResponseForm f;
        f.hostAppId = id;
        f.aesKey = Bytes(32, 5);
        f.iv = Bytes(16, 6);
        f.salt = Bytes(salt.begin(), salt.end());
        f.input = in;
        f.encrypt = encrypt;
        u->EncryptDecrypt(f);
        EXPECT_EQ(f.result, 0);
        return f.output;
    };
    const Bytes plain(32, 'p');
    Bytes c1 = run(plain, true, "salt");
    EXPECT_EQ(c1.size(), 32u);
    EXPECT_NE(c1, plain);
    EXPECT_EQ(run(c1, false, "salt"), plain);
    EXPECT_NE(run(plain, true, "other"), c1);
    EXPECT_EQ(SystemUuidText(), "00000000-0000-0000-0000-000000000000");
    // Another system UUID gives other bytes.
    static uint8_t type1[27] = {1,    27,   0,    0,    1,    2,    3,    4,    0x33, 0x22, 0x11, 0x00, 0x55, 0x44,
                                0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0,    0,    0};
    SetSmbiosRecordLookup([](int type, int n) -> const uint8_t * { return type == 1 && n == 0 ? type1 : nullptr; });
    EXPECT_EQ(SystemUuidText(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_NE(run(plain, true, "salt"), c1);
}

TEST_F(TpmUtilityTest, SignWithAndWithoutTheKey) {
    SwTpm tpm;
    auto u = CreateTPMUtility();
    std::string b64;
    bool present = true;
    EXPECT_EQ(TPMRequestHandler::Sign(*u, id, "data to sign", b64, present), 0);
    EXPECT_FALSE(present);
    EXPECT_TRUE(b64.empty());
    tpm.createSigningKey();
    EXPECT_EQ(TPMRequestHandler::Sign(*u, id, "data to sign", b64, present), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(std::count(b64.begin(), b64.end(), '\n'), 5);
    EXPECT_EQ(b64.size(), 344u + 5u);
    EXPECT_NE(b64.back(), '\n');
    EXPECT_EQ(b64.find('\n'), 64u);
    EXPECT_FALSE(u->connected());
}

TEST_F(TpmUtilityTest, EncodeToBase64Lines) {
    auto u = CreateTPMUtility();
    Bytes out;
    ASSERT_TRUE(u->EncodeToBase64(id, Bytes(96, 0xFF), out)); // 128 characters
    EXPECT_EQ(out.size(), 129u);
    EXPECT_EQ(out[64], '\n');
    ASSERT_TRUE(u->EncodeToBase64(id, Bytes(), out));
    EXPECT_TRUE(out.empty());
}

TEST_F(TpmUtilityTest, CleansDanglingTransientHandles) {
    SwTpm tpm;
    auto u = CreateTPMUtility();
    ASSERT_TRUE(u->ConnectTPM(id));
    u->CleanHandlesOfType(id, 0x80, 0, 0xFFFFFF);
    EXPECT_NE(log().find("No dangling TRANSIENT handle"), std::string::npos);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(tpm.tool("tpm2_createprimary", {"-C", "o", "-G", "ecc", "-c", root.at("/p.ctx")}), 0);
    std::string handles;
    tpm.tool("tpm2_getcap", {"handles-transient"}, &handles);
    ASSERT_EQ(std::count(handles.begin(), handles.end(), '\n'), 3) << handles;
    u->CleanHandlesOfType(id, 0x80, 0, 0xFFFFFF);
    EXPECT_NE(log().find("Cleaned 3 TRANSIENT dangling handle"), std::string::npos);
    tpm.tool("tpm2_getcap", {"handles-transient"}, &handles);
    EXPECT_EQ(handles, "");
    u->DisconnectTPM(id);
}

TEST_F(TpmUtilityTest, RecoverResetsTheLockoutCounter) {
    SwTpm tpm;
    auto u = CreateTPMUtility();
    u->RecoverTPM(id);
    EXPECT_NE(log().find("TPM is not connected !"), std::string::npos);
    // One authorisation failure on a key with a password counts against the TPM.
    const std::string d = root.at("");
    ASSERT_EQ(tpm.tool("tpm2_createprimary", {"-C", "o", "-G", "ecc", "-c", d + "/p.ctx"}), 0);
    tpm.tool("tpm2_flushcontext", {"-t"});
    ASSERT_EQ(tpm.tool("tpm2_create",
                       {"-C", d + "/p.ctx", "-G", "ecc", "-p", "keypw", "-u", d + "/k.pub", "-r", d + "/k.priv"}),
              0);
    tpm.tool("tpm2_flushcontext", {"-t"});
    ASSERT_EQ(tpm.tool("tpm2_load", {"-C", d + "/p.ctx", "-u", d + "/k.pub", "-r", d + "/k.priv", "-c", d + "/k.ctx"}),
              0);
    tpm.tool("tpm2_flushcontext", {"-t"});
    root.writeFile("/msg", "hello");
    EXPECT_NE(tpm.tool("tpm2_sign", {"-c", d + "/k.ctx", "-p", "wrong", "-g", "sha256", "-o", d + "/sig", d + "/msg"}),
              0);
    tpm.tool("tpm2_flushcontext", {"-t"});
    std::string props;
    tpm.tool("tpm2_getcap", {"properties-variable"}, &props);
    ASSERT_NE(props.find("TPM2_PT_LOCKOUT_COUNTER: 0x1"), std::string::npos) << props;
    // Leave one dangling transient object for the recovery to flush.
    ASSERT_EQ(tpm.tool("tpm2_createprimary", {"-C", "o", "-G", "ecc", "-c", d + "/q.ctx"}), 0);
    ASSERT_TRUE(u->ConnectTPM(id));
    u->RecoverTPM(id);
    u->DisconnectTPM(id);
    EXPECT_NE(log().find("DictionaryAttackLockReset Success"), std::string::npos);
    EXPECT_NE(log().find("Cleaned 1 TRANSIENT dangling handle"), std::string::npos);
    tpm.tool("tpm2_getcap", {"properties-variable"}, &props);
    EXPECT_NE(props.find("TPM2_PT_LOCKOUT_COUNTER: 0x0"), std::string::npos) << props;
}

} // namespace
