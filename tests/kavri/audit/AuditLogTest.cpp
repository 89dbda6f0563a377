// The audit log against the stand-in controller's blackbox: descriptors,
// records and chunk statuses as the controller receives them, and the
// system-log records through an injected writer.
#include "Blackbox.h"
#include "CAuditLog.h"
#include "CGlobal.h"
#include "VoskTestSupport.h"

#include "ScopedEnv.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

using namespace vosktest;

namespace {

// Read once during static initialization, before a fixture has started; the expected records below
// are built from it.
const std::string kGuid = CGlobal::getApplicationGuid().toStdString();

// Lower-case hex, two digits a byte. The loop variable is unsigned because a signed 0x84 would
// shift to a negative index into the digit table.
std::string hexOf(const std::string &bytes) {
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// Inverse of hexOf: "004b" gives a zero byte and then 'K'. A lone last digit is dropped, and
// std::stoi throws on a pair that does not start with a hex digit.
std::string bytesOf(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Builds the expected descriptor: the head bytes, then the name, padded with zeros to 96 bytes.
// With the eight head bytes used here, 88 are left for the name, and resize would cut a longer
// one.
std::string block(std::initializer_list<int> head, const std::string &name) {
    std::string b;
    for (int v : head)
        b += static_cast<char>(v);
    b += name;
    b.resize(96, '\0');
    return b;
}

// The host trusts the stand-in's test CA, so the channel is secured.
void trustSim(testsupport::TempRoot &root, testsupport::ZuvSim &sim) {
    root.writeFile("/etc/zuv-ca.pem", testsupport::slurp(sim.pkiDir() + "/ca.pem"));
}

class AuditLog : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        trustSim(root, *sim);
        audit = std::make_unique<CAuditLog>(
            [this](int priority, const QByteArray &text) { syslogged.emplace_back(priority, text.toStdString()); });
    }
    void TearDown() override {
        audit.reset();
        SimTest::TearDown();
    }
    std::vector<std::string> records(const std::string &op) {
        std::vector<std::string> out;
        for (const auto &l : sim->command("bbox.records"))
            if (l.find(" op=" + op + " ") != std::string::npos)
                out.push_back(l);
        return out;
    }
    // The data records received: the bytes each carried.
    std::vector<std::string> data() {
        std::vector<std::string> out;
        for (const auto &l : records("6"))
            out.push_back(bytesOf(logField(l, "data")));
        return out;
    }

    std::unique_ptr<CAuditLog> audit;
    std::vector<std::pair<int, std::string>> syslogged;
};

TEST_F(AuditLog, EventCarriesItsDescriptorsAndRecord) {
    ASSERT_TRUE(audit->isEnabled());
    EXPECT_NE(sim->logMatching("name=Kavri class=1 flags=0x02000000 size=976").size(), 0u);
    // The fifth argument is the sink mask: 1 is the system log, 2 the controller, 3 both.
    ASSERT_TRUE(audit->logToBlackbox("Kavri service registration successful", 0, "", false, 3, ""));
    ASSERT_EQ(syslogged.size(), 1u);
    EXPECT_EQ(syslogged[0].first, LOG_INFO);
    EXPECT_EQ(syslogged[0].second, "Kavri service registration successful");
    const auto descriptors = records("4");
    // One event sends three descriptors: the event's own kind first, then the two fields its
    // record is made of. The fourth head byte numbers the fields, 0 for the GUID and 1 for the
    // text.
    ASSERT_EQ(descriptors.size(), 3u);
    EXPECT_EQ(logField(descriptors[0], "kind"), "2");
    EXPECT_EQ(logField(descriptors[0], "data"), hexOf(block({0x84, 1, 2, 0, 0x03, 0, 1, 0}, "Kavri Information Logs")));
    EXPECT_EQ(logField(descriptors[1], "kind"), "3");
    EXPECT_EQ(logField(descriptors[1], "data"), hexOf(block({0x8c, 1, 2, 0, 0x13, 0, 1, 0}, "Installation GUID")));
    EXPECT_EQ(logField(descriptors[2], "data"), hexOf(block({0x8c, 1, 2, 1, 0x13, 0, 1, 0}, "Event Data")));
    EXPECT_NE(sim->logMatching("op=3 handle=").size(), 0u);
    const auto written = data();
    ASSERT_EQ(written.size(), 1u);
    // An event record is the GUID and the text, each ended by a NUL. It has no status bytes in
    // front, unlike the records of logComponentResult.
    EXPECT_EQ(written[0],
              kGuid + std::string(1, '\0') + "Kavri service registration successful" + std::string(1, '\0'));
}

TEST_F(AuditLog, EventCodesSelectTheirKinds) {
    // Each row ties an event code to the third and fifth head bytes of its descriptor. Code 1, for
    // example, must give 0x84, 1, 3, 0, 2, 0, 1, 0 and the warning name.
    const struct {
        int code;
        std::string kind;
        std::string name;
        int severity;
    } cases[] = {{2, "2", "Kavri Information Logs", 3},
                 {1, "3", "Kavri Warning Event", 2},
                 {-5, "4", "Kavri Critical Event", 1}};
    for (const auto &c : cases) {
        sim->command("log.clear");
        // Counted after the clear, so the check holds whether or not clearing the log also empties
        // the records.
        const size_t before = records("4").size();
        ASSERT_TRUE(audit->logToBlackbox("x", c.code, "", false, 3, "")) << c.code;
        const auto d = records("4");
        ASSERT_EQ(d.size(), before + 3) << c.code;
        EXPECT_EQ(logField(d[before], "data"),
                  hexOf(block({0x84, 1, std::stoi(c.kind), 0, c.severity, 0, 1, 0}, c.name)))
            << c.code;
    }
    // No kind for another event code: nothing reaches the controller.
    const size_t before = data().size();
    EXPECT_FALSE(audit->logToBlackbox("x", 5, "", false, 3, ""));
    EXPECT_EQ(data().size(), before);
}

TEST_F(AuditLog, ChunksCarryTheirStatusesByBytes) {
    // A text of 935 bytes is the longest here that fits one record. Two such pieces make 1870, so
    // 2000 bytes need a third. Status 1 marks the first piece, 2 a middle one and 3 the last,
    // which is also the status of a single piece. Empty text still writes one record.
    const struct {
        std::string text;
        std::vector<int> statuses;
    } cases[] = {
        {std::string(935, 'a'), {3}},
        {std::string(936, 'b'), {1, 3}},
        {std::string(2000, 'c'), {1, 2, 3}},
        {"", {3}},
    };
    for (const auto &c : cases) {
        const size_t before = data().size();
        ASSERT_TRUE(audit->logComponentResult(QString::fromStdString(c.text), 1)) << c.text.size();
        const auto written = data();
        ASSERT_EQ(written.size(), before + c.statuses.size()) << c.text.size();
        std::string joined;
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            const std::string &r = written[before + i];
            // The smallest record is two status bytes, the GUID and two NULs. This must be an
            // ASSERT: with a shorter record the size subtraction below would wrap around.
            ASSERT_GE(r.size(), 2 + kGuid.size() + 2);
            EXPECT_LE(r.size(), 976u);
            EXPECT_EQ(r[0], '\0');
            EXPECT_EQ(static_cast<int>(r[1]), c.statuses[i]) << c.text.size() << " chunk " << i;
            EXPECT_EQ(r.substr(2, kGuid.size() + 1), kGuid + std::string(1, '\0'));
            EXPECT_EQ(r.back(), '\0');
            // The text starts after the two status bytes, the GUID and its NUL, and stops before
            // the closing NUL, so the framing takes four bytes plus the GUID.
            joined += r.substr(3 + kGuid.size(), r.size() - 4 - kGuid.size());
        }
        EXPECT_EQ(joined, c.text);
    }
}

TEST_F(AuditLog, NonAsciiTextIsCutOnCharacterBoundariesAndAccepted) {
    // 700 two-byte characters: 1400 bytes, more than one record holds.
    QString text;
    // Two-byte characters against an odd limit: 467 of them fill 934 bytes, so a plain cut at 935
    // would split the next one.
    for (int i = 0; i < 700; ++i)
        text += QChar(0x00e9);
    text += QStringLiteral("\u20ac end");
    ASSERT_TRUE(audit->logComponentResult(text, 7));
    const auto written = data();
    ASSERT_EQ(written.size(), 2u);
    std::string joined;
    for (const auto &r : written) {
        EXPECT_LE(r.size(), 976u);
        const std::string piece = r.substr(3 + kGuid.size(), r.size() - 4 - kGuid.size());
        // Each piece is whole UTF-8 on its own.
        EXPECT_EQ(QString::fromUtf8(piece.data(), static_cast<int>(piece.size())).toUtf8().toStdString(), piece);
        joined += piece;
    }
    EXPECT_EQ(joined, text.toUtf8().toStdString());
    // On-demand process: kind 7 text goes to "Kavri OnDemand Logs".
    EXPECT_EQ(logField(records("4").at(0), "data").substr(0, 6), "840106");
}

TEST_F(AuditLog, ComponentResultWritesEventThenInstallationRecords) {
    // With the fourth argument true, the event text is made from the component name and the result
    // code, while the first argument goes into an installation record of its own.
    ASSERT_TRUE(audit->logToBlackbox("installer output", 2, "BIOS", true, 3, ""));
    ASSERT_EQ(syslogged.size(), 1u);
    EXPECT_EQ(syslogged[0].second, "BIOS Installation not needed, Upto Date");
    const auto written = data();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0],
              kGuid + std::string(1, '\0') + "BIOS Installation not needed, Upto Date" + std::string(1, '\0'));
    EXPECT_EQ(written[1],
              std::string("\0\3", 2) + kGuid + std::string(1, '\0') + "installer output" + std::string(1, '\0'));
    // Kind 1 described for the installation record.
    const auto d = records("4");
    // Descriptors 0 to 2 belong to the event, so index 3 is the first one sent for the
    // installation record.
    EXPECT_EQ(logField(d.at(3), "data").substr(0, 10), "8401010005");

    // A code outside the result codes: the bare name, no record.
    syslogged.clear();
    EXPECT_FALSE(audit->logToBlackbox("out", 7, "NIC", true, 3, ""));
    ASSERT_EQ(syslogged.size(), 1u);
    EXPECT_EQ(syslogged[0].second, "NIC");
    EXPECT_EQ(data().size(), 2u);
}

TEST_F(AuditLog, MaskSelectsTheSinks) {
    ASSERT_TRUE(audit->logToBlackbox("only syslog", 0, "", false, 1, ""));
    EXPECT_EQ(syslogged.size(), 1u);
    EXPECT_TRUE(data().empty());
    ASSERT_TRUE(audit->logToBlackbox("only controller", 0, "", false, 2, ""));
    // Still one: the call with mask 2 added nothing to the system log.
    EXPECT_EQ(syslogged.size(), 1u);
    EXPECT_EQ(data().size(), 1u);
}

// A record for which no channel node frees up is said to be lost, in the
// log and on the console; once a node is free the next one goes out.
TEST_F(AuditLog, ARecordNoNodeFreesUpForIsSaidNotSent) {
    const testsupport::ScopedEnv shortWait{"KAVRI_TEST_CHANNEL_LIMIT_MS", "50"};
    // The feeder's node goes, as when another program waited for one.
    ReleaseIdleBlackboxNode();
    std::vector<int> held;
    // Takes nodes from 0 upwards and stops at the first that cannot be opened, whether it is busy
    // or does not exist.
    for (int n = 0;; ++n) {
        const int fd = ::open(root.at("/vmfs/devices/char/vmkdriver/qarnzuv-d0ccb" + std::to_string(n)).c_str(),
                              O_RDWR | O_CLOEXEC);
        if (fd < 0)
            break;
        held.push_back(fd);
    }
    ASSERT_FALSE(held.empty());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audit->logToBlackbox("Kavri Service stopped successfully", 0, "", false, 3, ""));
    const std::string console = testing::internal::GetCapturedStderr();
    const std::string said = "Audit record not sent to Zuv, every channel node stayed in use: Kavri Service stopped "
                             "successfully\n";
    EXPECT_EQ(console, said);
    for (const int fd : held)
        ::close(fd);
    EXPECT_TRUE(audit->logToBlackbox("Kavri Service started successfully", 0, "", false, 3, ""));
    ASSERT_FALSE(data().empty());
    EXPECT_EQ(data().back(),
              kGuid + std::string(1, '\0') + "Kavri Service started successfully" + std::string(1, '\0'));
}

class UnreachableAuditLog : public SimTest {
protected:
    void SetUp() override {
        testsupport::ZuvSimOptions o;
        o.nodes = "";
        startSim(o);
    }
};

TEST_F(UnreachableAuditLog, RequestsFailAndTryAgain) {
    std::vector<std::string> lines;
    CAuditLog audit([&](int, const QByteArray &t) { lines.push_back(t.toStdString()); });
    EXPECT_FALSE(audit.isEnabled());
    EXPECT_FALSE(audit.logToBlackbox("event", 0, "", false, 3, ""));
    // The system log gets the event even though the call returns false for the controller.
    EXPECT_EQ(lines, std::vector<std::string>{"event"});
    EXPECT_FALSE(audit.logComponentResult("text", 1));
    // Once the controller answers, the next request registers the feeder.
    sim->command("nodes 0-3");
    trustSim(root, *sim);
    // This request still returns false, but it leaves the feeder registered. The caller has to ask
    // again to get its text written.
    EXPECT_FALSE(audit.logComponentResult("text", 1));
    EXPECT_TRUE(audit.isEnabled());
    EXPECT_TRUE(audit.logComponentResult("text", 1));
}

} // namespace
