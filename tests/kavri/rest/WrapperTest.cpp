// The service's controller wrapper against the stand-in controller over the
// host channel: detection, the channel login decisions, status mapping and
// the one re-login.
#include "CRedfishLib.h"
#include "RestFixture.h"

#include <QFile>

#include <algorithm>

using resttest::RestTest;

namespace {

class Wrapper : public RestTest {};

TEST_F(Wrapper, ProductionModeWithoutLoginDataLogsInWithoutSecurity) {
    model(5, 3);
    CRedfishLib lib("", "", true, "", "", "");
    EXPECT_TRUE(lib.controllerDetected());
    EXPECT_EQ(lib.controllerType(), 5u);
    EXPECT_TRUE(logHas("ZuvType is 5"));
    EXPECT_TRUE(logHas("Performing login in production mode"));
    EXPECT_TRUE(logHas("In CRedfishLib(), retCode of login is 0"));
    EXPECT_EQ(lib.providerHeaders().Get("X-CHRP-LUMO-PROVIDER-ID"), "KAVRI-PROVIDER");
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 0);
    EXPECT_TRUE(response.contains("RootService"));
}

TEST_F(Wrapper, HighSecurityWithoutLoginDataInstallsTransportOnly) {
    model(6, 4);
    CRedfishLib lib("", "", false, "", "", "");
    EXPECT_EQ(lib.controllerType(), 6u);
    EXPECT_TRUE(logHas("Zuv is in High Security mode"));
    EXPECT_FALSE(logHas("Performing login in production mode"));
    EXPECT_TRUE(logHas("In CRedfishLib(), retCode of login is 0"));
    EXPECT_TRUE(sim->logMatching("login user=").empty());
    EXPECT_EQ(lib.providerHeaders().Get("X-CHRP-LUMO-PROVIDER-ID"), "QARNKAVRI-PROVIDER");
    EXPECT_TRUE(lib.m_SuppressODataVersion);
}

TEST_F(Wrapper, HighSecurityWithCredentialsLogsInOnceWithThem) {
    model(6, 4);
    CRedfishLib lib("admin", "adminpass", true, "", "", "");
    EXPECT_TRUE(logHas("Passing available Zuv credentials to login"));
    EXPECT_TRUE(logHas("In CRedfishLib(), retCode of login is 0"));
    EXPECT_EQ(sim->logMatching("login user=admin").size(), 1u);
    EXPECT_FALSE(logHas("adminpass"));
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 0);
}

TEST_F(Wrapper, UserNameWithoutPasswordDoesNotLogIn) {
    model(6, 4);
    CRedfishLib lib("admin", "", true, "", "", "");
    EXPECT_TRUE(logHas("In CRedfishLib(), retCode of login is -1"));
    EXPECT_TRUE(sim->logMatching("login user=").empty());
}

TEST_F(Wrapper, FailedCertificateLoginFallsBackToCredentialsOnANewChannel) {
    model(6, 4);
    CRedfishLib lib("admin", "adminpass", true, QString::fromStdString(root.at("/no/cert.pem")),
                    QString::fromStdString(root.at("/no/key.pem")), "keypass");
    EXPECT_TRUE(logHas("Passing available Zuv certificate to login"));
    EXPECT_TRUE(logHas("Channel close return code is 0"));
    EXPECT_TRUE(logHas("Channel create return code is 0"));
    EXPECT_TRUE(logHas("Passing available Zuv credentials to login"));
    EXPECT_FALSE(logHas("keypass"));
    EXPECT_FALSE(logHas("/no/cert.pem"));
}

TEST_F(Wrapper, CertificateLoginWithTheTestPki) {
    model(6, 4);
    CRedfishLib lib("", "", true, QString::fromStdString(sim->pkiDir() + "/client.pem"),
                    QString::fromStdString(sim->pkiDir() + "/client.key"), "");
    // The channel opened before the certificate was known is refused; the
    // first call's re-login opens a new one that logs in with it.
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 0);
    EXPECT_FALSE(sim->logMatching("certlogin").empty());
    EXPECT_TRUE(response.contains("RootService"));
}

TEST_F(Wrapper, DetectionFailureRetriesOnceThenRefusesLogin) {
    sim->command("nodes ");
    CRedfishLib lib("", "", true, "", "", "");
    EXPECT_FALSE(lib.controllerDetected());
    EXPECT_EQ(logCount("Detection of Zuv failed. Will retry again after 10 seconds."), 1u);
    EXPECT_EQ(logCount("Error value from DetectZuv is : -1"), 2u);
    EXPECT_TRUE(logHas(" Invalid zuv type detected. Login not performed"));
    QByteArray response;
    QString etag;
    // Not detected: no transport, mapped as not connected.
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 131);
    EXPECT_TRUE(logHas("Invalid zuV type detected."));
}

TEST_F(Wrapper, StatusMapping) {
    model(6, 3);
    CRedfishLib lib("", "", true, "", "", "");
    sim->command("redfish.resource /redfish/v1/plain not json");
    struct Case {
        const char *what;
        const char *operation;
        const char *path;
        int force; // 0: none
        int expected;
    } cases[] = {
        {"get with json", "rawget", "/redfish/v1/", 0, 0},
        {"get without a brace", "rawget", "/redfish/v1/plain", 0, 23},
        {"upper-case get is not checked for json", "RAWGET", "/redfish/v1/plain", 0, 0},
        {"patch no content", "rawpatch", "/redfish/v1/x", 204, 20},
        {"post created", "rawpost", "/redfish/v1/x", 201, 0},
        {"bad request", "rawput", "/redfish/v1/x", 400, 21},
        {"precondition", "rawpatch", "/redfish/v1/x", 412, 17},
        {"server error", "rawget", "/redfish/v1/x", 500, 18},
        {"not found", "rawget", "/redfish/v1/missing", 0, 72},
        {"unsupported media", "rawpost", "/redfish/v1/x", 415, 99},
        {"teapot", "rawpost", "/redfish/v1/x", 418, 32},
        {"delete missing", "rawdelete", "/redfish/v1/nothing", 0, 72},
    };
    for (const auto &c : cases) {
        if (c.force)
            sim->command("redfish.force " + std::to_string(c.force));
        QByteArray response;
        QString etag;
        EXPECT_EQ(lib.executeRedfishCall(c.operation, c.path, "{\"A\":1}", response, etag, 0), c.expected) << c.what;
    }
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawfrob", "/redfish/v1/", "", response, etag, 0), 1);
    EXPECT_TRUE(logHas("The provided operation does not correspond to any of the existing calls"));
}

TEST_F(Wrapper, ChannelOutlivesTheTransport) {
    model(6, 3);
    CRedfishLib lib("", "", true, "", "", "");
    ASSERT_NE(lib.channel(), nullptr);
    // Dropping the transport ends its hold on the channel module; the
    // wrapper's own channel stays open and usable.
    lib.Reset();
    QString state;
    EXPECT_FALSE(lib.getSecurityState(state));
    EXPECT_EQ(state, "Production");
    // A new login replaces the channel and works as before.
    EXPECT_EQ(lib.login(), 0);
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 0);
    EXPECT_TRUE(etag.isEmpty()); // no ETag header
}

TEST_F(Wrapper, EntityTagOfTheReply) {
    model(6, 3);
    CRedfishLib lib("", "", true, "", "", "");
    sim->command("redfish.resource /redfish/v1/tagged {\"A\":1}");
    struct Case {
        const char *header; // "" for none
        const char *value;
        const char *expected;
    } cases[] = {
        {"ETag", "W/\"abc\"", "abc"},
        {"etag", "\"x-1\"", "x-1"},
        {"ETag", "plain", "plain"},
        {"ETags", "\"no\"", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        sim->command(std::string("redfish.etag /redfish/v1/tagged ") + c.header + " " + c.value);
        QByteArray response;
        QString etag = "stale";
        EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/tagged", "", response, etag, 0), 0) << c.value;
        EXPECT_EQ(etag.toStdString(), c.expected) << c.header << " " << c.value;
        EXPECT_EQ(response, QByteArray("{\"A\":1}"));
    }
}

TEST_F(Wrapper, ResultMappingTables) {
    EXPECT_EQ(CRedfishLib::mapChannelResult(-13), 128);
    EXPECT_EQ(CRedfishLib::mapChannelResult(-8), 125);
    EXPECT_EQ(CRedfishLib::mapChannelResult(-5), 124);
    EXPECT_EQ(CRedfishLib::mapChannelResult(-3), 1);
    EXPECT_EQ(CRedfishLib::mapNetworkResult(-11), 131);
    EXPECT_EQ(CRedfishLib::mapNetworkResult(-13), 1);
}

TEST_F(Wrapper, UnauthorisedCallLogsInAgainAndRetriesOnce) {
    model(6, 4);
    CRedfishLib lib("admin", "adminpass", true, "", "", "");
    ASSERT_FALSE(sim->logMatching("login user=admin").empty());
    sim->command("redfish.force 401");
    QByteArray response;
    QString etag;
    // The channel reports the 401 as access denied; with credentials set
    // that means one new login and one retry.
    const char *login = "Passing available Zuv credentials to login";
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 0);
    EXPECT_EQ(logCount(login), 2u);
    EXPECT_EQ(requestsMatching("GET /redfish/v1/").size(), 2u);
    // Refused again on the retry: one more login, then the code.
    sim->command("redfish.force 401 2");
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 125);
    EXPECT_EQ(logCount(login), 4u);
    EXPECT_EQ(requestsMatching("GET /redfish/v1/").size(), 4u);
}

TEST_F(Wrapper, ChannelIoErrorLogsInAgainOnlyOutsideProduction) {
    struct Case {
        int sec;
        const char *state;
        int expected;
        size_t gets; // GET requests that reach the controller
        size_t logins;
    } cases[] = {{3, "Production", 128, 0, 0}, {4, "High Security", 0, 1, 1}};
    for (const auto &c : cases) {
        model(6, c.sec);
        CRedfishLib lib("admin", "adminpass", true, "", "", "");
        QString state;
        ASSERT_FALSE(lib.getSecurityState(state));
        ASSERT_EQ(state.toStdString(), c.state);
        const size_t gets = requestsMatching("GET /redfish/v1/").size();
        const size_t logins = logCount("Passing available Zuv credentials to login");
        // The write of the request fails on the channel and on its one reopening.
        sim->command("fault kind=eio cmd=0x011C count=2");
        QByteArray response;
        QString etag;
        EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), c.expected) << c.state;
        EXPECT_EQ(requestsMatching("GET /redfish/v1/").size(), gets + c.gets) << c.state;
        EXPECT_EQ(logCount("Passing available Zuv credentials to login"), logins + c.logins) << c.state;
        sim->command("faults.clear");
    }
}

TEST_F(Wrapper, AccessDeniedWithoutLoginDataIsReturnedAsIs) {
    model(5, 3);
    CRedfishLib lib("", "", true, "", "", "");
    sim->command("redfish.force 401");
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawget", "/redfish/v1/", "", response, etag, 0), 125);
    EXPECT_EQ(requestsMatching("GET /redfish/v1/").size(), 1u);
}

TEST_F(Wrapper, FailedWriteLogsItsBodyMasked) {
    model(6, 3);
    CRedfishLib lib("", "", true, "", "", "");
    sim->command("redfish.force 400");
    QByteArray response;
    QString etag;
    EXPECT_EQ(lib.executeRedfishCall("rawpatch", "/redfish/v1/x",
                                     "{\"Image\":\"https://user:pw1@host/i.iso\",\"Password\":\"pw2\",\"Name\":\"n\"}",
                                     response, etag, 0),
              21);
    EXPECT_TRUE(logHas("Content provided for the Transaction is"));
    EXPECT_FALSE(logHas("pw1"));
    EXPECT_FALSE(logHas("pw2"));
    EXPECT_TRUE(logHas("\"Name\":\"n\""));
}

TEST(WrapperFirmware, VersionTexts) {
    struct Case {
        const char *text;
        bool failed;
        int generation;
        float version;
    } cases[] = {
        {"Zuv 5 version 2.78 Jan 10 2026", false, 5, 2.78f},
        {"xx Zuv 4 version 1.50", false, 4, 1.5f},
        {"Zuv 8 version 1.50", true, 0, 0},
        {"zuv 5 version 2.78", true, 0, 0},
        {"Zuv 6 version 2.7", true, 0, 0},
        {"", true, 0, 0},
    };
    for (const auto &c : cases) {
        int g = 0;
        float v = 0;
        EXPECT_EQ(CRedfishLib::parseFirmwareVersion(c.text, g, v), c.failed) << c.text;
        EXPECT_EQ(g, c.generation) << c.text;
        EXPECT_FLOAT_EQ(v, c.version) << c.text;
    }
}

TEST_F(Wrapper, BlobCommands) {
    model(6, 3);
    CRedfishLib lib("", "", true, "", "", "");
    const std::string file = root.at("/chunk.bin");
    root.writeFile("/chunk.bin", "chunk data");
    QByteArray out;
    EXPECT_EQ(lib.blobCommand(QString::fromStdString("--write --key c1 --namespace tmp -f " + file), out), 0);
    EXPECT_EQ(lib.blobCommand("--LIST --NAMESPACE tmp", out), 0);
    EXPECT_EQ(out, QByteArray("c1\n"));
    // Read over a longer old file: exactly the blob's bytes are left.
    root.writeFile("/back.bin", "an older and much longer file");
    EXPECT_EQ(
        lib.blobCommand(QString::fromStdString("--read --key c1 --namespace tmp -f " + root.at("/back.bin")), out), 0);
    EXPECT_EQ(root.readFile("/back.bin"), "chunk data");
    EXPECT_EQ(lib.blobCommand("--read --key c1 --namespace tmp", out), 1);
    EXPECT_TRUE(logHas("Cannot read from the blob, one of the argument value is empty"));
    EXPECT_EQ(lib.blobCommand("--delete --key c1 --namespace tmp", out), 0);
    EXPECT_TRUE(logHas("Name c1 deleted from tmp"));
    EXPECT_EQ(lib.blobCommand("--frob", out), 1);
    EXPECT_TRUE(logHas("--frob is not a valid Blob operation, could not perform."));

    // A namespace without BLOBs lists nothing.
    out = "kept\n";
    EXPECT_EQ(lib.blobCommand("--list --namespace none", out), 0);
    EXPECT_EQ(out, QByteArray("kept\n"));
    // A delete without a namespace: only the channel's own traffic, no line.
    const size_t blobOps = sim->logMatching("blob op=").size();
    ASSERT_GT(blobOps, 0u);
    const std::string before = logText();
    EXPECT_EQ(lib.blobCommand("--delete --key c1", out), 1);
    EXPECT_EQ(sim->logMatching("blob op=").size(), blobOps);
    EXPECT_EQ(logText().size(), before.size());
    // Read into a folder that does not exist.
    root.writeFile("/chunk.bin", "chunk data");
    ASSERT_EQ(lib.blobCommand(QString::fromStdString("--write --key c2 --namespace tmp -f " + file), out), 0);
    EXPECT_EQ(
        lib.blobCommand(QString::fromStdString("--read --key c2 --namespace tmp -f " + root.at("/no/such/x")), out), 1);
    EXPECT_TRUE(logHas("Unable to write to file"));
    // An empty file makes an empty BLOB; a missing one leaves the created BLOB.
    root.writeFile("/empty.bin", "");
    EXPECT_EQ(
        lib.blobCommand(QString::fromStdString("--write --key e --namespace tmp -f " + root.at("/empty.bin")), out), 0);
    EXPECT_EQ(
        lib.blobCommand(QString::fromStdString("--write --key m --namespace tmp -f " + root.at("/gone.bin")), out), 1);
    const auto blobs = sim->command("blob.list");
    EXPECT_NE(std::find(blobs.begin(), blobs.end(), "tmp e 0"), blobs.end());
    EXPECT_NE(std::find(blobs.begin(), blobs.end(), "tmp m 0"), blobs.end());
    // A blank ends the file name.
    root.writeFile("/a", "");
    EXPECT_EQ(lib.blobCommand(QString::fromStdString("--read --key c2 --namespace tmp -f " + root.at("/a b")), out), 0);
    EXPECT_EQ(root.readFile("/a"), "chunk data");
}

} // namespace
