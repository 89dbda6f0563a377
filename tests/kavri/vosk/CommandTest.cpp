#include "DebugLog.h"
#include "Velk.h"
#include "VoskTestSupport.h"

#include <fstream>
#include <functional>
#include <unistd.h>

using namespace vosktest;

namespace {

class Commands : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        init();
        VoskDisableSecurity();
        channel = std::make_unique<Vosk::Channel>(0);
        ASSERT_EQ(channel->m_LastResult, 0);
    }
    void TearDown() override {
        if (channel)
            channel->Close();
        channel.reset();
        SimTest::TearDown();
    }
    std::vector<std::string> blobOps(const std::string &op) { return sim->logMatching("blob op=" + op + " "); }
    std::vector<std::string> volatileBlobs() {
        std::vector<std::string> out;
        for (const auto &l : sim->command("blob.list"))
            if (l.rfind("volatile ", 0) == 0)
                out.push_back(l);
        return out;
    }
    std::unique_ptr<Vosk::Channel> channel;
};

std::string bytes(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 131 + seed * 7) & 0xFF);
    return s;
}

std::string toHex(const std::string &s) {
    static const char *d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

} // namespace

TEST_F(Commands, SequenceNumbersStartAtOneAndSkipZeroAndFFFF) {
    EXPECT_EQ(Velk::NextSequenceNumber(), 1);
    EXPECT_EQ(Velk::NextSequenceNumber(), 2);
    Velk::SetSequenceCounter(0xFFFD);
    EXPECT_EQ(Velk::NextSequenceNumber(), 0xFFFE);
    EXPECT_EQ(Velk::NextSequenceNumber(), 1);
    Velk::SetSequenceCounter(0);
    // The first command carries 1.
    Velk::CMD::GetBriskoInfo cmd(channel.get());
    EXPECT_TRUE(cmd.Execute());
    const auto lines = sim->logMatching("cmd=0x0124");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(logField(lines[0], "seq"), "0x0001");
}

TEST_F(Commands, StatusCodesAndRetCodes) {
    struct Case {
        uint32_t status;
        uint32_t retCode;
    };
    for (const Case &c : {Case{5, 5}, Case{205, 5}, Case{100, 1}, Case{101, 6}, Case{0, 0}}) {
        if (c.status)
            sim->command("fault kind=status cmd=0x0124 arg=" + std::to_string(c.status));
        Velk::CMD::GetBriskoInfo cmd(channel.get());
        EXPECT_EQ(cmd.Execute(), c.status == 0);
        EXPECT_EQ(cmd.m_LastError, 0);
        EXPECT_EQ(GetRetCode(cmd), c.retCode) << c.status;
    }
    // A controller refusal is not retried; a transport failure becomes 0xFFFF.
    sim->command("fault kind=error cmd=0x0124 arg=0xFFFF0001");
    Velk::CMD::GetBriskoInfo refused(channel.get());
    EXPECT_FALSE(refused.Execute());
    EXPECT_EQ(refused.m_LastError, VOSKERR_CommandFailed);
    EXPECT_EQ(GetRetCode(refused), 0xFFFFu);
    EXPECT_EQ(sim->logMatching("cmd=0x0124").size(), 6u);
    // Invalid calls touch nothing.
    Velk::CMD::GetBriskoInfo bad(channel.get());
    EXPECT_FALSE(bad.Execute(-1));
    EXPECT_EQ(bad.m_LastError, 22);
    Vosk::Channel empty((HCHANNEL) nullptr);
    EXPECT_FALSE(bad.Execute(&empty, 0));
    EXPECT_EQ(bad.m_LastError, 84);
}

TEST_F(Commands, TransportFailureIsRetriedAfterAReset) {
    sim->command("fault kind=runt cmd=0x0124");
    Velk::CMD::GetBriskoInfo cmd(channel.get());
    EXPECT_TRUE(cmd.Execute());
    EXPECT_EQ(sim->logMatching("cmd=0x0124").size(), 2u);
    EXPECT_EQ(sim->logMatching("cmd=0x0FFF").size(), 1u); // the verifying ping
}

TEST_F(Commands, FirmwareQueries) {
    sim->command("model gen=5 fwmajor=2 fwminor=5 verword=0 dateword=0 sec=6");
    int major = 0, minor = 0, gen = 0;
    uint32_t word = 1;
    EXPECT_TRUE(Zuv::GetFirmwareVersion(channel.get(), &major, &minor, &gen, &word));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(gen, 5);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(Zuv::GetFirmwareVersionString(channel.get()).str(), "Zuv 5 version 2.05");
    EXPECT_EQ(Zuv::GetPackedFirmwareVersion(channel.get()), 0x05020500u);
    EXPECT_EQ(Zuv::GetSecurityState(channel.get()), 6);
    EXPECT_EQ(Zuv::GetGeneration(channel.get()), 5);
    // Date 2024-03-17: day 17, month 3, year 34 after 1990.
    const int date = (17 << 1) | (3 << 6) | (34 << 10);
    sim->command("model fwminor=40 fwmajor=1 verword=1 dateword=" + std::to_string(date));
    EXPECT_EQ(Zuv::GetFirmwareVersionString(channel.get()).str(), "Zuv 5 version 1.40 (03/17/2024)");
    Zuv::FIRMWARE_VERSION v{};
    EXPECT_TRUE(Zuv::GetFirmwareVersion(channel.get(), v));
    EXPECT_EQ(v.year, 2024);
    EXPECT_EQ(v.month, 3);
    EXPECT_EQ(v.day, 17);
    EXPECT_EQ(Zuv::GetPackedFirmwareVersion(channel.get()), 0x05012800u);
    // Every bit of the day and month fields: 2021-12-31.
    sim->command("model dateword=" + std::to_string((31 << 1) | (12 << 6) | (31 << 10)));
    EXPECT_EQ(Zuv::GetFirmwareVersionString(channel.get()).str(), "Zuv 5 version 1.40 (12/31/2021)");
    EXPECT_TRUE(Zuv::GetFirmwareVersion(channel.get(), v));
    EXPECT_EQ(v.year, 2021);
    EXPECT_EQ(v.month, 12);
    EXPECT_EQ(v.day, 31);
    // Generation 4 and lower: production, whatever byte 72 holds.
    sim->command("model gen=4 sec=6");
    EXPECT_EQ(Zuv::GetSecurityState(channel.get()), 3);
    sim->command("model pass=flash-pass-text");
    EXPECT_EQ(Zuv::GetPassString(channel.get()).str(), "flash-pass-text");
    sim->command("fault kind=error cmd=0x0002 count=5");
    EXPECT_EQ(Zuv::GetSecurityState(channel.get()), 0);
    EXPECT_EQ(Zuv::GetFirmwareVersionString(channel.get()).str(), "");
}

TEST_F(Commands, QueriesWithoutAChannelOpenTheirOwn) {
    sim->command("model gen=6 sec=4");
    // The module stays initialised by this test; a query with no channel
    // leaves its user count as it was.
    EXPECT_EQ(Zuv::GetSecurityState(nullptr), 4);
    HCHANNEL h = nullptr;
    EXPECT_EQ(VoskCreate(&h), 0);
    VoskClose(h);
    channel->Close();
    term();
    // On its own the query's channel is a secure one.
    installCa();
    EXPECT_EQ(Zuv::GetSecurityState(nullptr), 4);
    EXPECT_FALSE(sim->logMatching("keyagreement").empty());
    EXPECT_EQ(VoskCreate(&h), VOSKERR_NotReady);
    init();
}

TEST_F(Commands, RepositoryFiles) {
    struct Case {
        size_t size;
        size_t requests;
    };
    for (const Case &c : {Case{4095, 2}, Case{2048, 2}, Case{1, 1}, Case{5000, 3}}) {
        const std::string content = bytes(c.size, (unsigned)c.size);
        const std::string name = "file" + std::to_string(c.size) + ".bin";
        root.writeFile("/zuvsim/repo/" + name, content);
        sim->clearLog();
        const std::string local = root.at("/out-" + name);
        EXPECT_EQ(Zuv::GetFileFromRepo(channel.get(), name.c_str(), local.c_str()), 0);
        EXPECT_EQ(testsupport::slurp(local), content) << c.size;
        EXPECT_EQ(sim->logMatching("repo op=7").size(), c.requests) << c.size;
    }
}

TEST_F(Commands, RepositoryFailures) {
    // A missing file: the transfer is reset and nothing is written.
    const std::string local = root.at("/out.bin");
    EXPECT_NE(Zuv::GetFileFromRepo(channel.get(), "missing.bin", local.c_str()), 0);
    EXPECT_EQ(sim->logMatching(" reset").size(), 1u);
    EXPECT_FALSE(root.exists("/out.bin"));
    // A chunk length beyond 2048 bytes or beyond the reply fails.
    root.writeFile("/zuvsim/repo/a.bin", bytes(100));
    sim->command("fault kind=chunk cmd=0x0129 arg=2049");
    EXPECT_NE(Zuv::GetFileFromRepo(channel.get(), "a.bin", local.c_str()), 0);
    sim->command("fault kind=chunk cmd=0x0129 arg=200");
    EXPECT_NE(Zuv::GetFileFromRepo(channel.get(), "a.bin", local.c_str()), 0);
    // An empty first chunk ends the transfer instead of asking forever.
    root.writeFile("/zuvsim/repo/empty.bin", "");
    sim->clearLog();
    EXPECT_NE(Zuv::GetFileFromRepo(channel.get(), "empty.bin", local.c_str()), 0);
    EXPECT_EQ(sim->logMatching("repo op=7").size(), 1u);
    // A link at the local path is not written through.
    root.writeFile("/kept.bin", "kept");
    const std::string linked = root.at("/linked.bin");
    ASSERT_EQ(::symlink(root.at("/kept.bin").c_str(), linked.c_str()), 0);
    sim->command("faults.clear");
    EXPECT_NE(Zuv::GetFileFromRepo(channel.get(), "a.bin", linked.c_str()), 0);
    EXPECT_EQ(testsupport::slurp(root.at("/kept.bin")), "kept");
}

TEST_F(Commands, ReplyTooShortForItsFieldsIsRefused) {
    ASSERT_EQ(Zuv::BLOB::Create(channel.get(), "store", "one", nullptr, nullptr), 0u);
    ASSERT_EQ(Zuv::BLOB::Write(channel.get(), "store", "one", "abc", 3, nullptr, nullptr), 0u);
    // Each reply says it ends just before the end of the last field read from it.
    struct Case {
        const char *what;
        const char *fault;
        std::function<bool()> refused;
    } cases[] = {
        {"status word", "cmd=0x0124 arg=11",
         [&] {
             Velk::CMD::GetBriskoInfo cmd(channel.get());
             return !cmd.Execute() && cmd.m_LastError == VOSKERR_Protocol && GetRetCode(cmd) == 0xFFFFu;
         }},
        {"firmware version", "cmd=0x0002 arg=72",
         [&] {
             int major = 0;
             return !Zuv::GetFirmwareVersion(channel.get(), &major, nullptr, nullptr, nullptr);
         }},
        {"security state", "cmd=0x0002 arg=72", [&] { return Zuv::GetSecurityState(channel.get()) == 0; }},
        {"version text", "cmd=0x0002 arg=72",
         [&] { return Zuv::GetFirmwareVersionString(channel.get()).str().empty(); }},
        {"blob size", "cmd=0x011C op=3 arg=15",
         [&] {
             uint32_t size = 0;
             return Zuv::BLOB::GetInfo(channel.get(), "store", "one", nullptr, &size) == 0xFFFFu;
         }},
        {"blob attributes", "cmd=0x011C op=3 arg=383",
         [&] {
             Velk::BLOB_ATTRIBUTES attrs{};
             return Zuv::BLOB::GetInfo(channel.get(), "store", "one", &attrs, nullptr) == 0xFFFFu;
         }},
        {"blob bytes", "cmd=0x011C op=4 arg=18",
         [&] {
             qarnsrv::DynArray data;
             return Zuv::BLOB::Read(channel.get(), "store", "one", data, nullptr, nullptr) == 0xFFFFu;
         }},
    };
    for (const Case &c : cases) {
        sim->command(std::string("fault kind=shorten ") + c.fault);
        EXPECT_TRUE(c.refused()) << c.what;
        sim->command("faults.clear");
    }
    qarnsrv::DynArray data;
    EXPECT_EQ(Zuv::BLOB::Read(channel.get(), "store", "one", data, nullptr, nullptr), 0u);
    EXPECT_EQ(std::string((const char *)data.Data(), data.Size()), "abc");
}

TEST_F(Commands, BlobWriteChunksAt3820Bytes) {
    ASSERT_EQ(Zuv::BLOB::Create(channel.get(), "store", "one", nullptr, nullptr), 0u);
    const std::string a = bytes(3820), b = bytes(3821, 2);
    ASSERT_EQ(Zuv::BLOB::Write(channel.get(), "store", "one", a.data(), a.size(), nullptr, nullptr), 0u);
    auto writes = blobOps("2");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(logField(writes[0], "datalen"), "3820");
    EXPECT_EQ(logField(writes[0], "newetag"), "(none)");
    sim->clearLog();
    ASSERT_EQ(Zuv::BLOB::Write(channel.get(), "store", "one", b.data(), b.size(), nullptr, "tag-2"), 0u);
    writes = blobOps("2");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(logField(writes[0], "off"), "0");
    EXPECT_EQ(logField(writes[0], "datalen"), "3820");
    EXPECT_EQ(logField(writes[1], "off"), "3820");
    EXPECT_EQ(logField(writes[1], "datalen"), "1");
    EXPECT_EQ(sim->command("blob.get store one").at(0), toHex(b));

    qarnsrv::DynArray data;
    Velk::BLOB_ATTRIBUTES attrs{};
    ASSERT_EQ(Zuv::BLOB::Read(channel.get(), "store", "one", data, &attrs, nullptr), 0u);
    EXPECT_EQ(std::string((const char *)data.Data(), data.Size()), b);
    EXPECT_STREQ(attrs.ETag, "tag-2");
    EXPECT_STREQ(attrs.ContentType, "application/json");
    EXPECT_STREQ(attrs.Library, "libqarnsrv");
    uint32_t size = 0;
    EXPECT_EQ(Zuv::BLOB::GetInfo(channel.get(), "store", "one", nullptr, &size), 0u);
    EXPECT_EQ(size, 3821u);
    // Conditional operations follow the ETag.
    EXPECT_EQ(Zuv::BLOB::Write(channel.get(), "store", "one", "x", 1, "wrong", nullptr), 12u);
    EXPECT_EQ(Zuv::BLOB::Finalize(channel.get(), "store", "one", "tag-2"), 0u);
    EXPECT_EQ(Zuv::BLOB::Create(channel.get(), "store", "one", nullptr, "*"), 9u);
    EXPECT_EQ(Zuv::BLOB::Delete(channel.get(), "store", "one", nullptr), 0u);
    EXPECT_EQ(Zuv::BLOB::GetInfo(channel.get(), "store", "one", nullptr, &size), 3u);
}

TEST_F(Commands, BlobArgumentsAndBounds) {
    EXPECT_EQ(Zuv::BLOB::Create(nullptr, "ns", "k", nullptr, nullptr), 2u);
    EXPECT_EQ(Zuv::BLOB::Create(channel.get(), "", "k", nullptr, nullptr), 2u);
    EXPECT_EQ(Zuv::BLOB::Write(channel.get(), "ns", "k", nullptr, 4, nullptr, nullptr), 2u);
    uint32_t size;
    EXPECT_EQ(Zuv::BLOB::GetInfo(channel.get(), "ns", "k", nullptr, nullptr), 2u);
    EXPECT_TRUE(sim->logMatching("cmd=0x011C").empty());
    // A 16-character namespace travels as its first 15 characters.
    EXPECT_EQ(Zuv::BLOB::Create(channel.get(), "abcdefghijklmnop", "k", nullptr, nullptr), 0u);
    EXPECT_EQ(logField(blobOps("1").at(0), "ns"), "abcdefghijklmno");
    // An empty BLOB reads as an empty array after one information request.
    sim->command("blob.put store empty");
    sim->clearLog();
    qarnsrv::DynArray data(10);
    EXPECT_EQ(Zuv::BLOB::Read(channel.get(), "store", "empty", data, nullptr, nullptr), 0u);
    EXPECT_EQ(data.Size(), 0u);
    EXPECT_EQ(sim->logMatching("cmd=0x011C").size(), 1u);
    // Sizes above 32 MiB are refused before any data is read.
    sim->command("blob.put store big 0102");
    sim->command("fault kind=count cmd=0x011C op=3 arg=0x2000001");
    sim->clearLog();
    EXPECT_EQ(Zuv::BLOB::Read(channel.get(), "store", "big", data, nullptr, nullptr), 0xFFFFu);
    EXPECT_TRUE(blobOps("4").empty());
    // A read reply claiming more bytes than asked for fails.
    sim->command("fault kind=count cmd=0x011C op=4 arg=3000");
    EXPECT_EQ(Zuv::BLOB::Read(channel.get(), "store", "big", data, nullptr, nullptr), 0xFFFFu);
    EXPECT_EQ(Zuv::BLOB::GetInfo(channel.get(), "store", "big", nullptr, &size), 0u);
    EXPECT_EQ(size, 2u);
}

TEST_F(Commands, LegacyList) {
    qarnsrv::StringList names;
    EXPECT_EQ(Zuv::BLOB::List(channel.get(), "files", names), 0u);
    EXPECT_EQ(names.Count(), 0u);
    for (const char *k : {"alpha", "beta", "gamma", "delta", "eps"})
        sim->command(std::string("blob.put files ") + k);
    EXPECT_EQ(Zuv::BLOB::List(channel.get(), "files", names), 0u);
    ASSERT_EQ(names.Count(), 5u);
    EXPECT_EQ(names.At(0).str(), "alpha");
    EXPECT_EQ(names.At(4).str(), "gamma");
    // Replies of two names each: three requests with moving start indexes.
    sim->command("model listpage=2");
    sim->clearLog();
    EXPECT_EQ(Zuv::BLOB::List(channel.get(), "files", names), 0u);
    EXPECT_EQ(names.Count(), 5u);
    const auto lists = sim->logMatching("list ns=files");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(logField(lists[2], "start"), "4");
    // A busy controller is asked once more after a pause; twice busy fails.
    sim->command("fault kind=status cmd=0x0108 arg=101");
    EXPECT_EQ(Zuv::BLOB::List(channel.get(), "files", names), 0u);
    EXPECT_EQ(names.Count(), 5u);
    sim->command("fault kind=status cmd=0x0108 arg=101 count=2");
    EXPECT_EQ(Zuv::BLOB::List(channel.get(), "files", names), 6u);
}

TEST_F(Commands, RedfishInlineGet) {
    const std::string req = "GET /redfish/v1 HTTP/1.1\r\nHost: localzuv\r\n\r\n";
    qarnsrv::DynArray resp;
    ASSERT_EQ(Zuv::BLOB::Redfish(channel.get(), req.data(), req.size(), resp), 0u);
    const std::string text((const char *)resp.Data(), resp.Size());
    EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\"RedfishVersion\""), std::string::npos);
    EXPECT_EQ(sim->command("redfish.log").at(0), "blob GET /redfish/v1");
    const auto ops = sim->logMatching("blob op=7");
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(logField(ops[0], "inblob"), "0");
    EXPECT_TRUE(volatileBlobs().empty());
    EXPECT_EQ(Zuv::BLOB::Redfish(channel.get(), nullptr, 4, resp), 2u);
    EXPECT_EQ(Zuv::BLOB::Redfish(nullptr, req.data(), req.size(), resp), 2u);
}

TEST_F(Commands, RedfishThroughRequestAndResponseBlobs) {
    auto request = [](size_t total) {
        const std::string head = "GET /redfish/v1/";
        const std::string tail = " HTTP/1.1\r\nHost: localzuv\r\n\r\n";
        return head + std::string(total - head.size() - tail.size(), 'a') + tail;
    };
    struct Case {
        size_t length;
        std::string inBlob;
    };
    for (const Case &c : {Case{3820, "0"}, Case{3821, "1"}}) {
        sim->clearLog();
        const std::string req = request(c.length);
        qarnsrv::DynArray resp;
        ASSERT_EQ(Zuv::BLOB::Redfish(channel.get(), req.data(), req.size(), resp), 0u) << c.length;
        const std::string text((const char *)resp.Data(), resp.Size());
        EXPECT_EQ(text.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
        // The 404 body names the long target, so the answer comes in a BLOB.
        EXPECT_GT(text.size(), 3820u);
        EXPECT_EQ(logField(sim->logMatching("blob op=7").at(0), "inblob"), c.inBlob);
        EXPECT_NE(sim->logMatching("blob op=7").at(0).find("resp=blob"), std::string::npos);
        EXPECT_TRUE(volatileBlobs().empty()) << c.length;
    }
    // Refused by the controller: the request BLOB is still deleted.
    sim->command("fault kind=status cmd=0x011C op=7 arg=205");
    const std::string req = request(5000);
    qarnsrv::DynArray resp;
    EXPECT_EQ(Zuv::BLOB::Redfish(channel.get(), req.data(), req.size(), resp), 5u);
    EXPECT_EQ(resp.Size(), 0u);
    EXPECT_TRUE(volatileBlobs().empty());
}
