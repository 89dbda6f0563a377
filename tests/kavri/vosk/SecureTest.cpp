/*
 * Runs the Vosk channel calls, a Velk command and the blackbox library against a simulated
 * controller, and checks logins, encryption and certificate trust. A test shapes the simulated
 * controller with text commands, starts the library with init(true), hands over credentials where
 * it needs them, and opens a channel. Creating a channel succeeds even with a wrong password, so
 * the first exchange, often a ping, is where a login or certificate problem comes out. Results are
 * judged by the return codes and by the simulator's log, whose fields tell what was sent and
 * whether it was encrypted.
 */
#include "Blackbox.h"
#include "Credentials.h"
#include "Crypto.h"
#include "Velk.h"
#include "VoskTestSupport.h"

using namespace vosktest;

namespace {

// Fixture whose IV helpers work as a chain: requestIvs picks the IVs out of the log, counter cuts
// the counting part out of one, and le turns that into a number that can be compared.
class Secure : public SimTest {
protected:
    // ASSERT_EQ needs a function returning void. If it fails, it leaves this helper and not the
    // calling test, which carries on without the credentials.
    void useUser(const char *user, const char *password) {
        CREDENTIALS c{};
        c.CredentialType = CRED_USER_PASSWORD;
        c.pszUserName = const_cast<char *>(user);
        c.pszPassword = const_cast<char *>(password);
        ASSERT_EQ(VoskUseCredentials(&c), 0);
    }
    HCHANNEL open() {
        // EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value. h
        // starts as null, so a failed create does not hand back an uninitialised handle.
        HCHANNEL h = nullptr;
        EXPECT_EQ(VoskCreate(&h), 0);
        return h;
    }
    // The request IVs of the encrypted requests, in order.
    std::vector<std::string> requestIvs() {
        // Requests sent in the clear, such as the ping, are skipped, so they leave no hole in the
        // sequence.
        std::vector<std::string> ivs;
        for (const auto &l : sim->log())
            if (logField(l, "enc") == "1")
                ivs.push_back(logField(l, "iv"));
        return ivs;
    }
    // Hex digits 16 to 23 are bytes 8 to 11 of the IV. They are read as if the first byte were the
    // highest, which le then puts right.
    static uint32_t counter(const std::string &ivHex) { return (uint32_t)std::stoul(ivHex.substr(16, 8), nullptr, 16); }
    // The counter lies in the IV with its low byte first: "02000000" parses as 0x02000000 and
    // swaps to 2. Without the swap, a step of one would look like a step of 0x01000000.
    static uint32_t le(uint32_t beHexValue) { return __builtin_bswap32(beHexValue); }
    // The second argument appears in the log as seq, and the third is the command number that the
    // fault commands select with cmd=0x0124.
    std::vector<uint8_t> brisko() { return header(8, 0x1234, 0x0124); }
};

} // namespace

TEST_F(Secure, PasswordLoginGivesTheControllersSessionToken) {
    installCa();
    init(true);
    useUser("admin", "adminpass");
    EXPECT_EQ(VoskIsSecuritySupported(), 1);
    HCHANNEL h = open();
    // The first exchange on the channel brings up the session, so the session key can be read only
    // after it.
    EXPECT_EQ(VoskPing(h), 0);
    char key[40] = {};
    // On input len is the size of the buffer, on output the number of bytes written: 40 goes in
    // and 32 comes back.
    int len = sizeof key;
    ASSERT_EQ(VoskGetSessionKey(h, key, &len), 0);
    EXPECT_EQ(len, 32);
    const auto logins = sim->logMatching("login user=admin token=");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logField(logins[0], "token"), std::string(key, 32));
    EXPECT_EQ(logField(logins[0], "enc"), "1");
    // One byte short of the 32 needed: the call reports the size problem and does not hand out a
    // cut token.
    int small = 31;
    EXPECT_EQ(VoskGetSessionKey(h, key, &small), VOSKERR_BufferTooSmall);
    uint32_t priv = 0;
    EXPECT_EQ(VoskGetUserPrivileges(&priv), 0);
    EXPECT_EQ(priv, 0x1FFu);
    // The ping travels in the clear on the encrypted channel.
    EXPECT_EQ(logField(sim->logMatching("cmd=0x0FFF").at(0), "enc"), "0");
    EXPECT_EQ(VoskClose(h), 0);
    // Closing the channel ends the session that the ping had started, with exactly one logout.
    EXPECT_EQ(sim->logMatching(" logout").size(), 1u);
}

TEST_F(Secure, BlackboxRequestsStayInTheClear) {
    installCa();
    init(true);
    useUser("admin", "adminpass");
    ASSERT_EQ(InitBlackboxLibrary(), 1);
    EXPECT_EQ(AllocateBlackboxClass("audit"), 1);
    // The login did take place, so the clear blackbox request below is a choice made for that
    // request and not a sign that no session exists.
    EXPECT_EQ(sim->logMatching("login user=admin").size(), 1u);
    const auto bb = sim->logMatching("svc=17");
    ASSERT_EQ(bb.size(), 1u);
    EXPECT_EQ(logField(bb[0], "enc"), "0");
    EXPECT_EQ(logField(bb[0], "flags"), "0");
    TerminateBlackboxLibrary();
}

TEST_F(Secure, RequestIvsStepByOne) {
    installCa();
    init(true);
    useUser("admin", "adminpass");
    // The commands take a Channel object, so this test builds one directly in place of a handle
    // from open().
    Vosk::Channel ch(0);
    for (int i = 0; i < 3; ++i) {
        Velk::CMD::GetBriskoInfo cmd(&ch);
        EXPECT_TRUE(cmd.Execute());
    }
    const auto ivs = requestIvs();
    ASSERT_EQ(ivs.size(), 4u); // login and three commands
    for (size_t i = 1; i < ivs.size(); ++i) {
        // The first 8 bytes stay fixed for the session and just the counter moves. An IV must not
        // repeat under one key with GCM, so a stuck or restarted counter would break the
        // encryption.
        EXPECT_EQ(ivs[i].substr(0, 16), ivs[0].substr(0, 16));
        EXPECT_EQ(le(counter(ivs[i])), le(counter(ivs[i - 1])) + 1) << ivs[i - 1] << " " << ivs[i];
    }
    // The first request IV is the one sent in the key agreement.
    EXPECT_EQ(logField(sim->logMatching("keyagreement").at(0), "hostiv"), ivs[0]);
    ch.Close();
}

TEST_F(Secure, FlippedTagFailsOnlyThatExchange) {
    installCa();
    init(true);
    HCHANNEL h = open();
    ASSERT_EQ(VoskPing(h), 0);
    auto req = brisko();
    uint8_t reply[24];
    ASSERT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), 0);
    // The fault is tied to command 0x0124, which the exchange below sends, and it is spent after
    // one use: the exchange after that passes with no faults.clear.
    sim->command("fault kind=flipgcm cmd=0x0124");
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), VOSKERR_AccessDenied);
    // Same handle and same request: a failed tag check costs one exchange and does not force the
    // caller to reopen the channel.
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), 0);
    // The first 16 bits of the reply hold its length, here the full 24 bytes of the buffer.
    EXPECT_EQ(rd16(reply), 24);
    // A wrong session token is refused by the controller.
    sim->command("fault kind=wrongtoken cmd=0x0124");
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), VOSKERR_AccessDenied);
    // A single refusal in the log shows that the request was not sent again with the bad token
    // before the error came back.
    EXPECT_EQ(sim->logMatching("refused=token").size(), 1u);
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), 0);
    VoskClose(h);
}

TEST_F(Secure, LargestPlainRequest) {
    installCa();
    init(true);
    HCHANNEL h = open();
    ASSERT_EQ(VoskPing(h), 0);
    // The limit lies at 4048: the log shows this request with len 4096, which is 48 more. The two
    // requests carry different seq values so that the log can tell them apart.
    auto big = header(4048, 0x2222, 0x0124);
    uint8_t reply[64];
    EXPECT_EQ(VoskPacketExchange(h, big.data(), reply, sizeof reply), 0);
    EXPECT_EQ(logField(sim->logMatching("seq=0x2222").at(0), "len"), "4096");
    // One byte more is turned down before anything is sent, which is why the log holds no entry
    // with seq 0x2223.
    auto tooBig = header(4049, 0x2223, 0x0124);
    EXPECT_EQ(VoskPacketExchange(h, tooBig.data(), reply, sizeof reply), VOSKERR_InvalidSize);
    EXPECT_TRUE(sim->logMatching("seq=0x2223").empty());
    VoskClose(h);
}

TEST_F(Secure, CertificateLogin) {
    installCa();
    init(true);
    CREDENTIALS c{};
    c.CredentialType = CRED_CERTIFICATE;
    // The record holds bare pointers, so the paths are kept in named strings. A pointer taken from
    // a temporary would dangle before VoskUseCredentials reads it.
    const std::string cert = sim->pkiDir() + "/client.pem", key = sim->pkiDir() + "/client.key";
    c.pszCertFile = const_cast<char *>(cert.c_str());
    c.pszKeyFile = const_cast<char *>(key.c_str());
    ASSERT_EQ(VoskUseCredentials(&c), 0);
    HCHANNEL h = open();
    ASSERT_EQ(VoskPing(h), 0);
    char token[32];
    // A buffer of exactly 32 is enough, as the token carries no closing NUL; it is therefore
    // compared by length and not as a C string.
    int len = 32;
    ASSERT_EQ(VoskGetSessionKey(h, token, &len), 0);
    EXPECT_EQ(logField(sim->logMatching("certlogin token=").at(0), "token"), std::string(token, 32));
    // With the log emptied first, any request caused by the privilege query would show up. The log
    // stays empty, so the answer comes from what the library already holds.
    sim->clearLog();
    uint32_t priv = 0;
    EXPECT_EQ(VoskGetUserPrivileges(&priv), 0);
    EXPECT_EQ(priv, 0x7FFFFFFFu);
    EXPECT_TRUE(sim->log().empty());
    VoskClose(h);

    // The same through a PKCS #12 file.
    CREDENTIALS p{};
    p.CredentialType = CRED_CERTIFICATE;
    const std::string pfx = sim->pkiDir() + "/client.p12";
    p.pszPfxFile = const_cast<char *>(pfx.c_str());
    p.pszKeyPassword = const_cast<char *>("clientpass");
    ASSERT_EQ(VoskUseCredentials(&p), 0);
    // The channel above is closed by now, so the check of the credentials does not depend on a
    // channel opened by the caller.
    EXPECT_EQ(VoskVerifyCredentials(), 0);
}

TEST_F(Secure, RefusedLoginsAndCredentialChecks) {
    installCa();
    init(true);
    EXPECT_EQ(VoskUseCredentials(nullptr), VOSKERR_InvalidParameter);
    useUser("admin", "wrong");
    EXPECT_EQ(VoskVerifyCredentials(), VOSKERR_AccessDenied);
    // Opening still works with the refused password; the error waits for the ping, and after it
    // the channel reports that it needs a reset.
    HCHANNEL h = open();
    EXPECT_EQ(VoskPing(h), VOSKERR_AccessDenied);
    EXPECT_EQ(VoskNeedsReset(h), 1);
    VoskClose(h);
    // A refused null record keeps the credentials given before.
    useUser("admin", "adminpass");
    EXPECT_EQ(VoskUseCredentials(nullptr), VOSKERR_InvalidParameter);
    EXPECT_EQ(VoskVerifyCredentials(), 0);
    // With security turned off, the credentials that were accepted a moment ago can no longer be
    // checked, and the answer is NotSupported and not AccessDenied.
    VoskDisableSecurity();
    EXPECT_EQ(VoskVerifyCredentials(), VOSKERR_NotSupported);
}

TEST_F(Secure, NoLoginWithDefaultCredentials) {
    installCa();
    init(true);
    // Nothing counts as given until VoskUseCredentials is called, but the default kind is enough
    // to turn the answer to true.
    EXPECT_FALSE(VoskHasCredentials());
    CREDENTIALS c{};
    c.CredentialType = CRED_DEFAULT;
    ASSERT_EQ(VoskUseCredentials(&c), 0);
    EXPECT_TRUE(VoskHasCredentials());
    HCHANNEL h = open();
    ASSERT_EQ(VoskPing(h), 0);
    char key[32];
    int len = 32;
    // The ping worked without any login, so there is no session token to return, even though the
    // buffer is large enough.
    EXPECT_EQ(VoskGetSessionKey(h, key, &len), VOSKERR_NotSupported);
    EXPECT_TRUE(sim->logMatching("login").empty());
    VoskClose(h);
}

TEST_F(Secure, ControllerRequiringASessionRefusesAnonymousCommands) {
    installCa();
    // No credentials are given in this test, so the exchange below has no session to offer to a
    // controller that demands one.
    sim->command("model sec=4");
    init(true);
    EXPECT_EQ(VoskIsSecurityRequired(), 1);
    EXPECT_EQ(VoskGetSecuritySupport(), 3);
    HCHANNEL h = open();
    auto req = brisko();
    uint8_t reply[24];
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), VOSKERR_AccessDenied);
    VoskClose(h);
}

TEST_F(Secure, Generation4RunsInTheClear) {
    sim->command("model type=4 gen=4");
    init(true);
    EXPECT_EQ(VoskIsSecuritySupported(), 0);
    EXPECT_EQ(VoskIsSecurityRequired(), 0);
    EXPECT_EQ(VoskGetSecuritySupport(), 1);
    // True although the test gives no credentials. On the controller of
    // NoLoginWithDefaultCredentials the same query is false until some are given.
    EXPECT_TRUE(VoskHasCredentials());
    HCHANNEL h = open();
    auto req = brisko();
    uint8_t reply[24];
    EXPECT_EQ(VoskPacketExchange(h, req.data(), reply, sizeof reply), 0);
    // The exchange passes without a CA file because no key agreement takes place at all.
    EXPECT_TRUE(sim->logMatching("keyagreement").empty());
    VoskClose(h);
}

TEST_F(Secure, CnsaNeedsFirmware140) {
    installCa();
    struct Case {
        int minor;
        int expected;
    };
    // 39 and 40 sit on both sides of the limit, so an off-by-one in the comparison fails one of
    // the two cases.
    for (const Case &c : {Case{39, VOSKERR_AccessDenied}, Case{40, 0}}) {
        sim->command("model type=6 gen=5 fwmajor=1 fwminor=" + std::to_string(c.minor) + " sec=6 requirelogin=0");
        init(true);
        HCHANNEL h = open();
        EXPECT_EQ(VoskPing(h), c.expected) << c.minor;
        VoskClose(h);
        // The library is shut down before the next case changes the model, so the next init starts
        // from the new firmware version.
        term();
    }
    // Two runs but one certificate request: the run with minor 39 is refused before the
    // certificate is fetched.
    EXPECT_EQ(sim->logMatching("getcert").size(), 1u);
}

// Which controller certificates the key agreement takes, by what the trust
// files hold ("ca" the test CA, "self" the controller's self-signed
// certificate): with a controller CA file installed, only a certificate that
// verifies against the controller CA files, the pinned self-signed one
// included, never through the default trust file; without one, a self-signed
// or factory-default certificate goes ahead with a warning.
TEST_F(Secure, ControllerCertificates) {
    std::string defaultFile, defaultFolder;
    // The default trust file and folder are asked for and not written out here, because they
    // depend on the crypto library in use.
    qarnsrv::crypto::DefaultTrustLocations(defaultFile, defaultFolder);
    struct Case {
        const char *what;
        std::string cert;
        const char *zuvCa, *bmcCa, *defaults; // what each trust file holds; null: no file
        int expected;
    };
    // Two rows that differ in one column show a rule. The self-signed certificate in the default
    // trust file gives 0 without a controller CA file, but AccessDenied once "ca" is installed in
    // the first file.
    const std::vector<Case> cases = {
        {"CA-issued", "ca", "ca", nullptr, nullptr, 0},
        {"CA-issued, no controller CA", "ca", nullptr, nullptr, nullptr, VOSKERR_AccessDenied},
        {"CA-issued, the CA in the default trust file", "ca", nullptr, nullptr, "ca", 0},
        {"self-signed, in a controller CA file", "selfsigned", "ca", "self", nullptr, 0},
        {"self-signed, the whole controller CA file", "selfsigned", "self", nullptr, nullptr, 0},
        {"self-signed, in the default trust file only, a controller CA installed", "selfsigned", "ca", nullptr, "self",
         VOSKERR_AccessDenied},
        {"self-signed, in the default trust file only", "selfsigned", nullptr, nullptr, "self", 0},
        {"self-signed, in no trust file, a controller CA installed", "selfsigned", "ca", nullptr, nullptr,
         VOSKERR_AccessDenied},
        {"self-signed, in no trust file", "selfsigned", nullptr, nullptr, nullptr, 0},
        {"factory default, no controller CA", "default", nullptr, nullptr, nullptr, 0},
        {"factory default, a controller CA installed", "default", "ca", nullptr, nullptr, VOSKERR_AccessDenied},
        {"unknown CA", "unknown", "ca", nullptr, nullptr, VOSKERR_AccessDenied},
    };
    // Any word other than "ca" selects the self-signed certificate, so a new kind of content needs
    // its own branch here.
    const auto content = [&](const char *what) {
        return testsupport::slurp(sim->pkiDir() +
                                  (std::string(what) == "ca" ? "/ca.pem" : "/controller-selfsigned.pem"));
    };
    for (const auto &c : cases) {
        const std::pair<std::string, const char *> files[] = {
            {"/etc/zuv-ca.pem", c.zuvCa}, {"/etc/bmc-ca.pem", c.bmcCa}, {defaultFile, c.defaults}};
        // The cases share one root, so files of the case before must go first. Otherwise the
        // second case, which expects no controller CA, would still find the one written for the
        // first and pass the ping.
        for (const auto &f : files) {
            ::unlink(root.at(f.first).c_str());
            if (f.second)
                root.writeFile(f.first, content(f.second));
        }
        sim->command("model cert=" + c.cert);
        // Trust files and model are in place before the library starts, and term() ends the run,
        // so no case sees what the one before had loaded.
        init(true);
        HCHANNEL h = open();
        EXPECT_EQ(VoskPing(h), c.expected) << c.what;
        VoskClose(h);
        term();
    }
}

TEST_F(Secure, HandshakeReplyTooShortForItsFieldsFailsTheChannel) {
    installCa();
    // Each reply says it ends inside a field read from it.
    struct Case {
        const char *what;
        // cmd selects the reply to shorten and arg is the length it then claims.
        const char *fault;
    } cases[] = {
        {"status", "cmd=0x0002 arg=72"},
        {"certificate", "cmd=0x0140 arg=3087"},
        {"key agreement", "cmd=0x0141 arg=27"},
        {"login", "cmd=0x0078 arg=55"},
    };
    for (const Case &c : cases) {
        init(true);
        // Without a user the login command would not be sent, and the last case would have nothing
        // to shorten.
        useUser("admin", "adminpass");
        // count=9 leaves the fault active for repeated attempts, so a retry does not succeed by
        // getting a whole reply. What remains is removed by faults.clear.
        sim->command(std::string("fault kind=shorten count=9 ") + c.fault);
        HCHANNEL h = open();
        // The test asks for some failure and leaves the exact error code open.
        EXPECT_NE(VoskPing(h), 0) << c.what;
        VoskClose(h);
        sim->command("faults.clear");
        term();
    }
    // Control run without faults: it shows that the failures above came from the shortened replies
    // and not from the setup.
    init(true);
    useUser("admin", "adminpass");
    HCHANNEL h = open();
    EXPECT_EQ(VoskPing(h), 0) << "whole replies still pass";
    VoskClose(h);
}
