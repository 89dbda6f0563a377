/*
 * Checks the text a CLogger writes to its files, the records it passes to syslog and the batches
 * it hands to an audit log. The tests compare what was added after a remembered file size or
 * record count, since the header is already there when a test begins. Audit tests register a
 * factory for FakeAudit, whose records live in the fixture and so can be read after the logger is
 * gone. Order matters there: audit text that was refused is carried into the next logger, so
 * set-up drains it first.
 */
#include "CommonTestUtil.h"
#include "KavriBuildVersion.h"

#include "../TextLines.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cstring>
#include <ctime>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "../CommonLayerScope.h"

using kctest::CommonFixture;
using kctest::readAll;

namespace {

// Checks the shape only, as the moment of writing is unknown. The am/pm choice sits in a group so
// that it does not split the larger patterns this is pasted into.
const std::string kStamp = "[A-Z][a-z]{2}-[0-9]{2}-[0-9]{4} [01][0-9]:[0-5][0-9]:[0-5][0-9]:[0-9]{3} (?:am|pm)";

// Anchors the pattern at both ends, so extra text before or after an entry makes the match fail.
// Literal parts must go through escaped first, because entries are full of brackets and dots.
bool matches(const std::string &text, const std::string &pattern) {
    QRegularExpression re(QString::fromStdString("^" + pattern + "$"), QRegularExpression::DotMatchesEverythingOption);
    return re.match(QString::fromStdString(text)).hasMatch();
}

std::string escaped(const std::string &s) {
    return QRegularExpression::escape(QString::fromStdString(s)).toStdString();
}

// Records a fake controller event log: what it was sent and whether it accepts.
struct FakeAudit : IAuditLog {
    // Owned by the fixture and only referenced by FakeAudit, so it outlasts each audit log the
    // factory makes, and one record spans several loggers.
    struct Shared {
        bool enabled = true;
        // The answer to each send; false makes the logger keep its text for a later flush.
        bool accept = true;
        // Pairs of kind and text, in the order of sending. Refused batches are recorded as well.
        std::vector<std::pair<int, std::string>> sent;
        std::vector<std::string> blackbox;
        int created = 0;
    };
    explicit FakeAudit(Shared &s) : s(s) {}
    bool isEnabled() const override { return s.enabled; }
    bool logComponentResult(const QString &text, int kind) override {
        // Recorded before the answer is given, so a test can count attempts even while accept is
        // false.
        s.sent.emplace_back(kind, text.toStdString());
        // The real audit log reports through the same logger while it sends.
        KAVRI_LOG(CLogger::Info, QStringLiteral("The return code from Blackbox is: %1").arg(s.accept ? 0 : 1));
        return s.accept;
    }
    bool logToBlackbox(const QString &message, int, const QString &, bool, int, const QString &) override {
        s.blackbox.push_back(message.toStdString());
        return true;
    }
    Shared &s;
};

struct AuditFixture : CommonFixture {
    FakeAudit::Shared shared;
    void SetUp() override {
        // Registered before the base set-up, so that a logger started there already finds the
        // factory.
        CLogger::setAuditLogFactory([this] {
            ++shared.created;
            return std::unique_ptr<IAuditLog>(new FakeAudit(shared));
        });
        CommonFixture::SetUp();
        // Audit text an earlier test's logger could not hand over is carried
        // to this one: handed over here, so that the test sees only its own.
        CGlobal::deleteGlobalLogger();
        // Assigned in place, because FakeAudit objects hold a reference to this very object. It
        // comes after the deletion, whose sends would otherwise be counted, and before the new
        // logger, so each test starts with created at 0.
        shared = FakeAudit::Shared();
        CGlobal::initGlobalLogger(QStringLiteral("kavri"));
    }
    void TearDown() override {
        CommonFixture::TearDown();
        // The factory captures this fixture and must not stay registered once the fixture is
        // destroyed. It is removed last, after the base class has finished its own tear-down.
        CLogger::setAuditLogFactory(nullptr);
    }
};

} // namespace

TEST(LoggerFormat, TimestampUsesEnglishTwelveHourForm) {
    // The rows sit on the edges of the twelve-hour clock: hour 0 is written as 12 am, hour 12 as
    // 12 pm and hour 13 as 01 pm. Year 999 shows the padding to four digits.
    const struct {
        QDate date;
        QTime time;
        const char *text;
    } cases[] = {
        {QDate(2024, 3, 5), QTime(13, 7, 9, 42), "Mar-05-2024 01:07:09:042 pm"},
        {QDate(2024, 12, 31), QTime(0, 0, 0, 5), "Dec-31-2024 12:00:00:005 am"},
        {QDate(2025, 1, 1), QTime(0, 0, 0, 0), "Jan-01-2025 12:00:00:000 am"},
        {QDate(2025, 6, 30), QTime(12, 0, 0, 0), "Jun-30-2025 12:00:00:000 pm"},
        {QDate(2025, 9, 9), QTime(11, 59, 59, 999), "Sep-09-2025 11:59:59:999 am"},
        {QDate(2023, 12, 31), QTime(23, 59, 59, 999), "Dec-31-2023 11:59:59:999 pm"},
        {QDate(2028, 2, 29), QTime(1, 2, 3, 4), "Feb-29-2028 01:02:03:004 am"},
        {QDate(999, 10, 3), QTime(22, 10, 0, 100), "Oct-03-0999 10:10:00:100 pm"},
    };
    for (const auto &c : cases) {
        const QDateTime when(c.date, c.time);
        EXPECT_EQ(CLogger::formatTimestamp(when).toStdString(), c.text);
        // The same moment formatted by Qt in the C locale must agree, which ties the formatter to
        // Qt's result and not just to the table.
        EXPECT_EQ(CLogger::formatTimestamp(when),
                  QLocale::c().toString(when, QStringLiteral("MMM-dd-yyyy hh:mm:ss:zzz ap")));
    }
}

// The stamp of a log line is the local time Qt gives for the moment it is
// written, in each zone and right after the zone changes.
TEST(LoggerFormat, TimestampIsTheLocalTimeOfNowInEachZone) {
    const QByteArray saved = qgetenv("TZ");
    // An unset variable and an empty one both read as an empty array, so this flag decides whether
    // to restore or remove TZ at the end.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // In this notation the sign counts westwards: NPT-5:45 lies 5 hours 45 minutes ahead of UTC.
    // UTC0 comes twice to show that going back to an earlier zone is noticed too.
    for (const char *zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "NPT-5:45", "UTC0"}) {
        qputenv("TZ", zone);
        const QDateTime before = QDateTime::currentDateTime();
        const QString stamp = CLogger::timestamp();
        const QDateTime after = QDateTime::currentDateTime();
        QStringList texts;
        // The stamp was taken at some millisecond between the two readings, so each one in that
        // span is an acceptable text.
        for (QDateTime t = before; t <= after; t = t.addMSecs(1))
            texts << CLogger::formatTimestamp(t);
        EXPECT_TRUE(texts.contains(stamp))
            << zone << ": " << stamp.toStdString() << " not in " << texts.join(QStringLiteral(", ")).toStdString();
    }
    // Later tests in this process read the same environment; tzset makes the C library take the
    // restored value in.
    if (hadZone)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    ::tzset();
}

TEST_F(CommonFixture, EntryHasItsFixedFormWithBlankLineAfter) {
    const std::string header = logText();
    // Keep this statement and the next line adjacent: __LINE__ - 1 must give the line of the log
    // call, which the entry prints.
    KAVRI_LOG(CLogger::Info, QStringLiteral("Dir created"));
    const int line = __LINE__ - 1;
    const std::string entry = logText().substr(header.size());
    EXPECT_TRUE(matches(entry, escaped("[INFO] :: ") + kStamp +
                                   escaped(" :: [LoggerTest.cpp:" + std::to_string(line) + "] :: Dir created\n\n")))
        << entry;
    ASSERT_FALSE(syslog.records.empty());
    // The syslog form carries no timestamp and ends in a single newline, where the file entry ends
    // in two. INFO goes out with priority 6.
    EXPECT_EQ(syslog.records.back(),
              std::make_pair(6, "[INFO] :: [LoggerTest.cpp:" + std::to_string(line) + "] :: Dir created\n"));
}

TEST_F(CommonFixture, MessagesAreCutHardAtHundredColumnsAndTrimmed) {
    struct Case {
        // The third message is 250 characters long and is cut at 100 and 200. The last piece
        // starts with the two spaces, which are trimmed, leaving 48 letters. Spaces at the ends
        // go, but a final newline is kept, hence three newlines in the second case.
        QString message;
        std::string body; // what follows "] :: "
    } cases[] = {
        {QString(), "\n\n"},
        {QStringLiteral("ends with newline\n"), "ends with newline\n\n\n"},
        {QString(100, 'a') + QString(100, 'b') + QStringLiteral("  ") + QString(48, 'c'),
         std::string(100, 'a') + "\n" + std::string(100, 'b') + "\n" + std::string(48, 'c') + "\n\n"},
        {QStringLiteral("   leading\nsecond line  "), "leading\nsecond line\n\n"},
        {QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                           "e \xe2\x9c\x93"),
         "Gr\xc3\xb6\xc3\x9f"
         "e \xe2\x9c\x93\n\n"},
    };
    for (const auto &c : cases) {
        const size_t before = logText().size();
        // The directory part of the source path is dropped, so /x/y/src.cpp appears as src.cpp.
        CGlobal::globalLogger->log(CGlobal::globalLogFileName, CLogger::Warn, "/x/y/src.cpp", 7, c.message, 0);
        const std::string entry = logText().substr(before);
        EXPECT_TRUE(matches(entry, escaped("[WARN] :: ") + kStamp + escaped(" :: [src.cpp:7] :: " + c.body))) << entry;
    }
}

TEST_F(CommonFixture, DebugEntriesAndUnknownSinksLeaveNoTrace) {
    const std::string before = logText();
    const size_t records = syslog.records.size();
    KAVRI_LOG(CLogger::Debug, QStringLiteral("hidden"));
    // A file name that was not registered with addSink is ignored: no file is created and syslog
    // gets nothing either.
    CGlobal::globalLogger->log(at("/opt/kavri/tmp/other.log"), CLogger::Info, __FILE__, __LINE__, "dropped", 0);
    EXPECT_EQ(logText(), before);
    EXPECT_EQ(syslog.records.size(), records);
    EXPECT_FALSE(QFileInfo::exists(at("/opt/kavri/tmp/other.log")));
    // Registering that name afterwards still works.
    EXPECT_TRUE(CGlobal::globalLogger->addSink(at("/opt/kavri/tmp/other.log"), "Other"));
    // A name can be registered once; a second attempt and an empty name are both refused.
    EXPECT_FALSE(CGlobal::globalLogger->addSink(at("/opt/kavri/tmp/other.log"), "Again"));
    EXPECT_FALSE(CGlobal::globalLogger->addSink(QString(), "Empty"));

    // Without init, a logger ignores entries, even for a file that another logger has open, and
    // refuses new sinks.
    CLogger noInit;
    noInit.log(CGlobal::globalLogFileName, CLogger::Error, __FILE__, __LINE__, "ignored", 0);
    EXPECT_FALSE(noInit.addSink(at("/opt/kavri/tmp/x.log"), "x"));
    EXPECT_EQ(logText(), before);
}

TEST_F(CommonFixture, FileHeaderIsFramedAndGoesToSyslog) {
    const std::string text = logText();
    const std::string stars(123, '*');
    const std::vector<std::string> lines = kavritest::splitLines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], stars);
    EXPECT_EQ(lines[4], stars);
    // The star, ten spaces and the nine letters of the title take 20 columns. Padding runs up to
    // column 122 and the closing star makes 123.
    EXPECT_EQ(lines[1], "*          Kavri Log" + std::string(122 - 20, ' ') + "*");
    // Eleven columns before the stamp, 27 for the stamp and 84 spaces give 122, again followed by
    // the star.
    EXPECT_TRUE(matches(lines[2], escaped("*          ") + kStamp + " {84}\\*")) << lines[2];
    const std::string version = std::string("*          Kavri Version: ") + KAVRI_BUILD_VERSION_TEXT;
    EXPECT_EQ(lines[3], version + std::string(122 - version.size(), ' ') + "*");
    ASSERT_GE(syslog.records.size(), 5u);
    EXPECT_EQ(syslog.records[0].second, stars + "\n");
    EXPECT_EQ(syslog.records[1].second, lines[1] + "\n");

    // A title longer than the frame is not cut; the closing star follows it.
    const QString longTitle(130, 'T');
    ASSERT_TRUE(CGlobal::globalLogger->addSink(at("/opt/kavri/tmp/long.log"), longTitle));
    const std::string other = readAll(at("/opt/kavri/tmp/long.log"));
    EXPECT_NE(other.find("*          " + std::string(130, 'T') + "*\n"), std::string::npos);
}

TEST_F(CommonFixture, TwoThreadsWriteWholeEntries) {
    // Discards the records, since 20000 entries would otherwise pile up there and only the file is
    // of interest.
    setSyslogRecordWriter([](int, const QByteArray &) {});
    auto writer = [](char tag) {
        // The message stays near 60 characters, below the cut at 100, so each entry remains on one
        // line as the pattern expects. The running number lets the reader check the order within
        // each thread.
        for (int i = 0; i < 10000; ++i)
            KAVRI_LOG(CLogger::Info, QStringLiteral("thread %1 entry %2 %3").arg(tag).arg(i).arg(QString(40, tag)));
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const QString text = QString::fromStdString(logText());
    QRegularExpression entry(QString::fromStdString(escaped("[INFO] :: ") + kStamp +
                                                    " :: \\[LoggerTest\\.cpp:[0-9]+\\] :: thread ([ab]) entry "
                                                    "([0-9]+) (a{40}|b{40})\n\n"));
    // Entries follow the five header lines of 123 characters each.
    int count = 0, mixed = 0;
    int next[2] = {0, 0};
    // Each header line has 123 characters and a newline, so the first entry starts at 620.
    int consumed = 5 * 124;
    ASSERT_EQ(text.indexOf("[INFO]"), consumed);
    auto it = entry.globalMatch(text, consumed);
    while (it.hasNext()) {
        auto m = it.next();
        // Each match must begin exactly where the last one ended. Without this the search would
        // skip over damaged text and still find later entries.
        ASSERT_EQ(m.capturedStart(), consumed) << "torn entry";
        consumed = m.capturedEnd();
        const int t = m.captured(1) == "a" ? 0 : 1;
        // The tag and the 40 filler letters come from the same thread, so a difference means that
        // two messages were blended.
        if (m.captured(3).left(1) != m.captured(1))
            ++mixed;
        // The two threads may interleave freely, but the numbers of each must rise one by one
        // without gaps.
        ASSERT_EQ(m.captured(2).toInt(), next[t]);
        next[t]++;
        ++count;
    }
    // Catches trailing text that matched no entry, which the check inside the loop cannot see.
    EXPECT_EQ(consumed, text.size());
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(mixed, 0);
}

TEST_F(CommonFixture, OversizedSyslogTextIsReplacedByErrorRecord) {
    const size_t before = syslog.records.size();
    // The size limit applies to syslog alone: one error record of priority 3 takes the place of
    // the text, while the file still gets it, cut into lines of 100.
    KAVRI_LOG(CLogger::Info, QString(1600, 'x'));
    ASSERT_EQ(syslog.records.size(), before + 1);
    EXPECT_EQ(
        syslog.records.back(),
        std::make_pair(3, std::string("MultipleLineSyslog received a message too large, max is 1500 characters\n")));
    EXPECT_NE(logText().find(std::string(100, 'x') + "\n" + std::string(100, 'x')), std::string::npos);

    syslog.records.clear();
    MultipleLineSyslog(6, QString());
    MultipleLineSyslog(6, QStringLiteral("a\nb\n%s rest"));
    // All three records are lines of the second text, so an empty text produces none. The last one
    // checks that a percent sign is passed on as plain data and not used as a format.
    ASSERT_EQ(syslog.records.size(), 3u);
    EXPECT_EQ(syslog.records[2].second, "%s rest");
}

// Under a test root the records go to the system logger's socket in the
// root, the one whose presence lets them through, never to the machine's.
TEST(LoggerSyslog, RecordsReachTheSocketOfTheRoot) {
    testsupport::TempRoot root;
    root.mkdirs("/dev");
    const std::string path = root.at("/dev/log");
    sockaddr_un address{};
    // The socket address has a fixed, short path field, so a long temporary directory must stop
    // the test before the copy, which includes the closing zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // The socket is looked for once per second: records are sent until one
    // arrives.
    std::string got;
    // Fifty tries with a wait of up to 100 ms each give about five seconds, enough for several of
    // the lookups made once per second.
    for (int tries = 0; tries < 50 && got.empty(); ++tries) {
        MultipleLineSyslog(LOG_WARNING, QStringLiteral("rooted record\n"));
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 1) {
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                got.assign(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // The number in angle brackets is facility times 8 plus severity: daemon is 3 and warning is
    // 4, so 3 * 8 + 4 = 28. Days below 10 are padded with a space.
    EXPECT_TRUE(matches(got, escaped("<28>") + "[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] " +
                                 escaped("kavri[" + std::to_string(::getpid()) + "]: rooted record\n")))
        << got;
}

TEST(LoggerStyles, BlockAndTableLayouts) {
    testsupport::TempRoot root;
    kctest::SyslogCapture capture;
    const QString file = QString::fromStdString(root.at("/s.log"));
    {
        // The last argument picks the layout: 2 gives the block form and 1, used below, the table.
        // Each logger has its own scope, so it is destroyed before the file is removed and used
        // again.
        CLogger block(QStringLiteral("b"), true, 2);
        block.init();
        ASSERT_TRUE(block.addSink(file, QStringLiteral("T")));
        const size_t records = capture.records.size();
        const size_t before = readAll(file).size();
        block.log(file, CLogger::Error, "dir/f.cpp", 3, QStringLiteral("m1\nm2"), 0);
        const std::string entry = readAll(file).substr(before);
        EXPECT_TRUE(matches(entry, escaped("[ERROR] ") + kStamp + escaped(" f.cpp:3  \n-- Message --\nm1\nm2\n\n")))
            << entry;
        // This logger writes to its file only; the entry adds no syslog record.
        EXPECT_EQ(capture.records.size(), records);
    }
    QFile::remove(file);
    {
        CLogger table(QStringLiteral("t"), false, 1);
        table.init();
        ASSERT_TRUE(table.addSink(file, QStringLiteral("T")));
        const size_t before = readAll(file).size();
        // Level 7 has no name of its own, so the row is labelled UNKNOWN.
        table.log(file, 7, "f.cpp", 3, QStringLiteral("hello"), 0);
        const std::string entry = readAll(file).substr(before);
        // The cells are 29 and 86 wide. With four columns of border each they make 33 + 90 = 123,
        // the width of the closing line.
        const std::string blankL = "| " + std::string(29, ' ') + " |";
        const std::string blankR = "| " + std::string(86, ' ') + " |";
        const std::vector<std::string> rows = kavritest::splitLines(entry);
        ASSERT_EQ(rows.size(), 5u) << entry;
        EXPECT_EQ(rows[0], "| UNKNOWN" + std::string(22, ' ') + " |" + "| hello" + std::string(81, ' ') + " |");
        EXPECT_EQ(rows[2], blankL + blankR); // no location
        EXPECT_EQ(rows[3], blankL + blankR);
        EXPECT_EQ(rows[4], std::string(123, '='));
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(rows[i].size(), 123u);
    }
}

TEST_F(AuditFixture, LevelsAndKindsChooseBuffersAndBatches) {
    // Nothing is sent before the audit log exists (it is made on first flush).
    KAVRI_LOG(CLogger::Warn, QString(1100, 'w'));
    // Even 1100 characters start no send here, because only a flush creates the audit log. Until
    // then the text waits in the buffer.
    EXPECT_EQ(shared.created, 0);
    EXPECT_TRUE(shared.sent.empty());

    CGlobal::globalLogger->flushAuditLog();
    ASSERT_EQ(shared.created, 1);
    ASSERT_EQ(shared.sent.size(), 1u);
    // A warning logged without a kind is audited as kind 7.
    EXPECT_EQ(shared.sent[0].first, 7);
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // batch begins with the version.
    EXPECT_EQ(shared.sent[0].second.rfind(std::string("Kavri Version: ") + KAVRI_BUILD_VERSION_TEXT, 0), 0u);
    shared.sent.clear();

    // INFO with kind 0 is not audited; kinds 6 and 7 share one buffer sent as 7;
    // kind 6 alone never triggers a send.
    KAVRI_LOG(CLogger::Info, QStringLiteral("plain"));
    KAVRI_LOG_AUDIT(CLogger::Info, QString(1100, '6'), 6);
    EXPECT_TRUE(shared.sent.empty());
    // The short kind 7 text sets off the send and takes the waiting kind 6 text with it.
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("seven"), 7);
    ASSERT_EQ(shared.sent.size(), 1u);
    EXPECT_EQ(shared.sent[0].first, 7);
    EXPECT_NE(shared.sent[0].second.find(std::string(100, '6')), std::string::npos);
    EXPECT_NE(shared.sent[0].second.find("seven"), std::string::npos);
    EXPECT_EQ(shared.sent[0].second.find("plain"), std::string::npos);
    shared.sent.clear();

    // A refused send keeps the text for the next flush, which sends in the
    // order 1, 7, 8.
    shared.accept = false;
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("installer"), 8);
    KAVRI_LOG_AUDIT(CLogger::Error, QStringLiteral("err"), 1);
    CGlobal::globalLogger->flushAuditLog();
    // Both refused batches were attempted: a refusal of the first kind does not stop the next one.
    ASSERT_EQ(shared.sent.size(), 2u);
    shared.accept = true;
    shared.sent.clear();
    CGlobal::globalLogger->flushAuditLog();
    ASSERT_EQ(shared.sent.size(), 2u);
    // Kind 8 was logged first, yet kind 1 leaves first, so the order follows the kinds and not the
    // time of logging.
    EXPECT_EQ(shared.sent[0].first, 1);
    EXPECT_NE(shared.sent[0].second.find("err"), std::string::npos);
    EXPECT_EQ(shared.sent[1].first, 8);
    shared.sent.clear();
    // Accepted text is gone from the buffers. The INFO line that FakeAudit logs during each send
    // has kind 0 and is not audited, or every flush would leave something for the next.
    CGlobal::globalLogger->flushAuditLog();
    EXPECT_TRUE(shared.sent.empty());

    // DEBUG leaves nothing in the buffers either.
    KAVRI_LOG_AUDIT(CLogger::Debug, QStringLiteral("dbg"), 7);
    CGlobal::globalLogger->flushAuditLog();
    EXPECT_TRUE(shared.sent.empty());

    // This goes straight to the audit log's blackbox call without passing through the buffers, so
    // no flush is needed.
    CGlobal::globalLogger->logAudit(QStringLiteral("op"), 0, QStringLiteral("c"), false, 3, QString());
    EXPECT_EQ(shared.blackbox, std::vector<std::string>{"op"});
}

TEST_F(AuditFixture, RenewalHandsBufferedAuditTextOn) {
    CGlobal::globalLogger->flushAuditLog(); // creates the audit log
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("before renewal"), 1);
    // Deleting the logger sends what is buffered, which works here because the flush above has
    // already created the audit log.
    CGlobal::deleteGlobalLogger();
    ASSERT_EQ(shared.sent.size(), 1u);
    EXPECT_NE(shared.sent[0].second.find("before renewal"), std::string::npos);

    // Text the controller refuses at renewal reaches the next logger.
    CGlobal::initGlobalLogger(QStringLiteral("kavri"));
    CGlobal::globalLogger->flushAuditLog();
    shared.accept = false;
    KAVRI_LOG_AUDIT(CLogger::Info, QStringLiteral("kept across"), 8);
    CGlobal::deleteGlobalLogger();
    shared.accept = true;
    // Clears the refused attempt made during the deletion, so the single batch counted below can
    // only come from the new logger.
    shared.sent.clear();
    CGlobal::initGlobalLogger(QStringLiteral("kavri"));
    CGlobal::globalLogger->flushAuditLog();
    ASSERT_EQ(shared.sent.size(), 1u);
    EXPECT_EQ(shared.sent[0].first, 8);
    EXPECT_NE(shared.sent[0].second.find("kept across"), std::string::npos);
}

// With no factory registered, flushing, logging an audit message and deleting must all return
// quietly. Reaching the end is the whole check. AuditFixture removes its factory in TearDown, so
// this also holds when audit tests ran earlier.
TEST(LoggerNoAudit, NothingRegisteredMeansNothingSent) {
    testsupport::TempRoot root;
    kctest::SyslogCapture capture;
    const kavritest::CommonLayerScope common;
    KAVRI_LOG(CLogger::Error, QStringLiteral("e"));
    CGlobal::globalLogger->flushAuditLog();
    CGlobal::globalLogger->logAudit(QStringLiteral("m"), 1, QString(), false, 3, QString());
    CGlobal::deleteGlobalLogger();
    SUCCEED();
}
