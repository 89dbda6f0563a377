// JSON text of records, parsing back, and metadata files.
#include "StoreFixture.h"

#include "RunProgram.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Joins the expected members in the order in which the record lists them, so the tests do not
// depend on that order. Members without an entry in the map, such as h_id, are skipped.
QString expectedJson(const CHIntent &r, const std::map<QString, QString> &texts) {
    QStringList parts;
    for (const QString &n : r.getMemberNames())
        if (texts.count(n))
            parts.append(texts.at(n));
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

TEST(JsonTest, WritesTheOneLineForm) {
    CTestChild r; // standard members are never written
    // The declared members of the class are taken out, which leaves the standard ones beside those
    // set below.
    r.removeMember(QStringLiteral("Level"));
    r.removeMember(QStringLiteral("Name"));
    r.setString(QStringLiteral("Label"), QStringLiteral("Disk \"A\"\tok"));
    r.setLongLong(QStringLiteral("Count"), 42);
    r.setDouble(QStringLiteral("Ratio"), 0.125);
    r.setBool(QStringLiteral("Enabled"), true);
    r.setStringList(QStringLiteral("Tags"), {QStringLiteral("x"), QStringLiteral("y")});
    // The text NULL is written as a bare null, without quotes. It does not survive the round trip:
    // further down it comes back as the string null in lower case.
    r.setString(QStringLiteral("Note"), QStringLiteral("NULL"));
    CHIntent child(QStringLiteral("Child"));
    child.setLongLong(QStringLiteral("Level"), -1);
    r.setHIntentObject(QStringLiteral("Child"), &child, false);
    r.setIntList(QStringLiteral("I"), {1, -2});
    // Doubles are written with six significant digits, so 1234567.0 becomes 1.23457e+06 and 2.0
    // becomes 2. Digits beyond that are lost in the text.
    r.setDoubleList(QStringLiteral("D"), {2.0, 1234567.0, 0.00001, 3.14159265});
    r.setBoolList(QStringLiteral("B"), {});
    const QString expected = expectedJson(r, {{"Label", "\"Label\":\"Disk \\\"A\\\"\\tok\""},
                                              {"Count", "\"Count\":42"},
                                              {"Ratio", "\"Ratio\":0.125"},
                                              {"Enabled", "\"Enabled\":true"},
                                              {"Tags", "\"Tags\":[\"x\",\"y\"]"},
                                              {"Note", "\"Note\":null"},
                                              {"Child", "\"Child\":{\"Level\":-1}"},
                                              {"I", "\"I\":[1,-2]"},
                                              {"D", "\"D\":[2,1.23457e+06,1e-05,3.14159]"},
                                              {"B", "\"B\":[]"}});
    EXPECT_EQ(r.toJson(), expected);

    // Parsing knows only the text, so types follow from the JSON values and not from the record
    // that was written.
    HSharedPtr back = CHIntent::parseJson(r.toJson());
    ASSERT_TRUE(back);
    bool ok = false;
    // The outermost object has no name in the text and is called anonymous; a nested one takes the
    // name of its member as its class, here Child.
    EXPECT_EQ(back->getClassName(), QStringLiteral("anonymous"));
    EXPECT_EQ(back->getString(QStringLiteral("Label"), ok), QStringLiteral("Disk \"A\"\tok"));
    EXPECT_EQ(back->getMemberType(QStringLiteral("Count")), int(QMetaType::LongLong));
    EXPECT_EQ(back->getMemberType(QStringLiteral("Ratio")), int(QMetaType::Double));
    EXPECT_EQ(back->getString(QStringLiteral("Note"), ok), QStringLiteral("null"));
    EXPECT_EQ(back->getStringList(QStringLiteral("Tags"), ok), (QStringList{"x", "y"}));
    // An array of plain values comes back as a list of strings, whatever the list held before: the
    // numbers 1 and -2 return as "1" and "-2".
    EXPECT_EQ(back->getStringList(QStringLiteral("I"), ok), (QStringList{"1", "-2"}));
    HSharedPtr c = back->getHIntent(QStringLiteral("Child"), ok);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getClassName(), QStringLiteral("Child"));
    EXPECT_EQ(c->getLongLong(QStringLiteral("Level"), ok), -1);
    EXPECT_FALSE(back->hasMember(QStringLiteral("h_id")));
}

TEST(JsonTest, EscapesNamesAndEveryControlCharacter) {
    CHIntent r;
    const QString all = QStringLiteral("\\\"\n\r\t\b\f/\u00e9") + QChar(0x01) + QChar(0x1f);
    r.setString(QStringLiteral("a\"b"), all);
    // The member name goes through the same escaping as the value; its quote would otherwise end
    // the name early.
    EXPECT_EQ(r.toJson(), QStringLiteral("{\"a\\\"b\":\"\\\\\\\"\\n\\r\\t\\b\\f/\u00e9\\u0001\\u001f\"}"));
    HSharedPtr back = CHIntent::parseJson(r.toJson());
    ASSERT_TRUE(back);
    bool ok = false;
    EXPECT_EQ(back->getString(QStringLiteral("a\"b"), ok), all);
}

TEST(JsonTest, ValueMappingCases) {
    struct Case {
        const char *text;
        const char *member;
        int type; // 0: record expected absent
    };
    const int hl = CHIntent::typeHIntentList();
    // Whether a number has a decimal point decides its type, so 2 and 2.0 differ. A whole number
    // stays LongLong at 4294967295 but is a Double at 5000000000. For arrays, two objects and a
    // string make a record list, while one object and a string make a string list, as does an
    // empty array. Comments in the text are accepted.
    const Case cases[] = {
        {"{\"v\":2}", "v", QMetaType::LongLong},
        {"{\"v\":2.0}", "v", QMetaType::Double},
        {"{\"v\":5000000000}", "v", QMetaType::Double},
        {"{\"v\":4294967295}", "v", QMetaType::LongLong},
        {"{\"v\":[{\"a\":1},{\"a\":2},\"s\"]}", "v", hl},
        {"{\"v\":[{\"a\":1},\"s\"]}", "v", QMetaType::QStringList},
        {"{\"v\":[]}", "v", QMetaType::QStringList},
        {"{\"v\":[null,null,\"s\"]}", "v", QMetaType::QStringList},
        {"// note\n{\"v\":true /* c */}", "v", QMetaType::Bool},
    };
    for (const Case &c : cases) {
        HSharedPtr r = CHIntent::parseJson(QString::fromUtf8(c.text));
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->getMemberType(QString::fromLatin1(c.member)), c.type) << c.text;
    }
    bool ok = false;
    HSharedPtr r = CHIntent::parseJson(QStringLiteral("{\"v\":[{\"a\":1},{\"a\":2},\"s\"],\"n\":[null,\"s\"]}"));
    // The string among the objects is dropped, which leaves two records, and each is given the
    // member name v as its class.
    EXPECT_EQ(r->getListSize(QStringLiteral("v")), 2);
    EXPECT_EQ(r->getHIntentListItem(QStringLiteral("v"), 0, ok)->getClassName(), QStringLiteral("v"));
    // A null in a list of strings is left out rather than kept as an empty entry.
    EXPECT_EQ(r->getStringList(QStringLiteral("n"), ok), QStringList{QStringLiteral("s")});

    // No record comes from an empty text, an empty object, anything other than an object at the
    // top, damaged text or an array inside an array.
    for (const char *none : {"", "{}", "[1]", "\"x\"", "{bad", "{\"a\":[[1]]}"})
        EXPECT_FALSE(CHIntent::parseJson(QString::fromUtf8(none))) << none;
}

TEST(JsonTest, RegisteredClassesTakeTheirDeclaredMembers) {
    // Without registration the nested object would be a plain record that merely has CTestChild as
    // its name.
    registerTestClasses();
    bool ok = false;
    HSharedPtr r = CHIntent::parseJson(QStringLiteral("{\"CTestChild\":{\"Name\":\"n\",\"Level\":\"text\"}}"));
    ASSERT_TRUE(r);
    HSharedPtr c = r->getHIntent(QStringLiteral("CTestChild"), ok);
    // The cast shows that an object of the registered C++ class was created, not just a record
    // with that class name.
    ASSERT_TRUE(dynamic_cast<CTestChild *>(c.data()));
    EXPECT_EQ(c->getString(QStringLiteral("Name"), ok), QStringLiteral("n"));
    // The declared type wins over the type in the text: Level stays LongLong, and the value
    // "text", which is no number, reads as 0.
    EXPECT_EQ(c->getMemberType(QStringLiteral("Level")), int(QMetaType::LongLong));
    EXPECT_EQ(c->getLongLong(QStringLiteral("Level"), ok), 0);
}

TEST(JsonTest, HostileNestingGivesNoRecord) {
    // Deep enough to exhaust the stack of a parser that recursed without a limit; the call has to
    // return an empty result instead.
    const int n = 100000;
    // Repeating the opening part gives one object inside another, with the number 1 innermost and
    // as many closing braces as opening ones, so only the depth can be the reason for refusal.
    const QString objects =
        QString(QStringLiteral("{\"a\":")).repeated(n) + QStringLiteral("1") + QString(QLatin1Char('}')).repeated(n);
    EXPECT_FALSE(CHIntent::parseJson(objects));
    const QString arrays = QStringLiteral("{\"a\":") + QString(QLatin1Char('[')).repeated(n) +
                           QString(QLatin1Char(']')).repeated(n) + QLatin1Char('}');
    EXPECT_FALSE(CHIntent::parseJson(arrays));
    // The limit lies somewhere between the two depths tried here: 500 levels are refused and 50
    // are accepted.
    const QString deep = QString(QStringLiteral("{\"a\":")).repeated(500) + QStringLiteral("1") +
                         QString(QLatin1Char('}')).repeated(500);
    EXPECT_FALSE(CHIntent::parseJson(deep));
    const QString fine =
        QString(QStringLiteral("{\"a\":")).repeated(50) + QStringLiteral("1") + QString(QLatin1Char('}')).repeated(50);
    EXPECT_TRUE(CHIntent::parseJson(fine));
}

class MetadataTest : public testing::Test {
protected:
    // Gives the real path below the temporary root, for system calls such as stat; the helpers of
    // root take the path without that prefix.
    std::string file(const char *cls) const { return root.at(std::string("/opt/kavri/vital/") + cls + ".json"); }
    // A new fixture object is made for each test, so no metadata file carries over from one test
    // to the next.
    testsupport::TempRoot root;
};

TEST_F(MetadataTest, WritesPrivateFilesAndReadsThemBack) {
    // The class name of the record plays no part in the file name, which comes from the argument
    // CMeta.
    HSharedPtr r(new CHIntent(QStringLiteral("Whatever")));
    r->setString(QStringLiteral("Mode"), QStringLiteral("Idle"));
    // Set to show that the standard member is left out of the file, as it is in toJson.
    r->setLongLong(QStringLiteral("h_id"), 3);
    bool ok = false;
    CHIntent::writeMetadataFile(r, QStringLiteral("CMeta"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(root.readFile("/opt/kavri/vital/CMeta.json"), "{\"Mode\":\"Idle\"}");
    struct stat st {};
    ASSERT_EQ(stat(file("CMeta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(root.at("/opt/kavri/vital").c_str(), &st), 0);
    // The folder is closed to others as well, not only the file.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HSharedPtr back = CHIntent::loadMetadataFile(QStringLiteral("CMeta"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back->getString(QStringLiteral("Mode"), ok), QStringLiteral("Idle"));

    // Unlike parseJson, which gives no record for an empty object, loading a file that holds one
    // succeeds with a record without members.
    root.writeFile("/opt/kavri/vital/CEmpty.json", "{}");
    back = CHIntent::loadMetadataFile(QStringLiteral("CEmpty"), ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->getMemberNames().isEmpty());

    EXPECT_TRUE(CHIntent::removeMetadataFile(QStringLiteral("CMeta")));
    EXPECT_FALSE(root.exists("/opt/kavri/vital/CMeta.json"));
    // Removing a file that is already gone counts as success, while loading it does not.
    EXPECT_TRUE(CHIntent::removeMetadataFile(QStringLiteral("CMeta")));
    CHIntent::loadMetadataFile(QStringLiteral("CMeta"), ok);
    EXPECT_FALSE(ok);
}

// A record file that stands but is no regular file of the tool that only
// root may change is refused, never read (nor waited on, for a FIFO) and
// never taken for an empty store; the refusal says what stands there. A
// file that is missing is no refusal. Removing the record's file removes a
// link itself and changes no mode.
TEST_F(MetadataTest, RecordFileThatIsNoFileOfTheToolIsRefusedNeverReadAsEmpty) {
    const std::string elsewhere = root.writeFile("/elsewhere/CKavriData.json", "{\"Mode\":\"theirs\"}", 0640);
    root.mkdirs("/opt/kavri/vital");
    struct Row {
        const char *what;
        const char *make; // shell words; {F} the file, {E} the file elsewhere
        const char *why;
    } rows[] = {
        {"a FIFO", "mkfifo {F}", "a FIFO"},
        {"a folder", "mkdir {F}", "a folder"},
        {"a link", "ln -s {E} {F}", "a symbolic link"},
        {"writable by others", "echo '{}' > {F} && chmod 0666 {F}", "changeable by others than root (mode 0666)"},
        {"of another user", "echo '{}' > {F} && chown 65534 {F}", "owned by user 65534"},
    };
    const std::string f = file("CKavriData");
    for (const Row &row : rows) {
        // Giving a file to another user needs root, so this row is skipped for other users.
        if (std::string(row.what) == "of another user" && ::geteuid() != 0)
            continue;
        // The previous row may have left a folder, a link or a FIFO under this name, and each row
        // needs the place empty.
        testsupport::removeTree(f);
        std::string script = row.make;
        // Puts the real paths in place of the marks. The search goes on behind each inserted
        // value, so the text just put in is not searched again.
        for (const auto &[mark, value] : {std::pair<std::string, std::string>{"{F}", f}, {"{E}", elsewhere}})
            for (size_t i = 0; (i = script.find(mark, i)) != std::string::npos; i += value.size())
                script.replace(i, mark.size(), value);
        ASSERT_EQ(std::system(script.c_str()), 0) << row.what;
        // Starts as true so that the false expected below must have been set by the call.
        bool ok = true;
        EXPECT_FALSE(CHIntent::loadMetadataFile(QStringLiteral("CKavriData"), ok)) << row.what;
        EXPECT_FALSE(ok) << row.what;
        int error = 0;
        // The message names the path as the tool knows it, without the temporary root, followed by
        // the reason from the row.
        const std::string refusal = "The tool's file /opt/kavri/vital/CKavriData.json is refused as " +
                                    std::string(row.why) +
                                    "; only a regular file of root that only root may change is used there";
        EXPECT_EQ(CHIntent::metadataFileRefusal(QStringLiteral("CKavriData"), error).toStdString(), refusal)
            << row.what;
        // The refusal of the store as a whole is the one for the CKavriData file, word for word.
        EXPECT_EQ(CHIntent::storeRefusal().toStdString(), refusal) << row.what;
    }
    testsupport::removeTree(f);
    int error = 0;
    EXPECT_TRUE(CHIntent::metadataFileRefusal(QStringLiteral("CKavriData"), error).isEmpty());
    // An empty refusal alone does not mean that the file can be read; the error code tells that it
    // is missing.
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(CHIntent::storeRefusal().isEmpty());
    // The link goes, what it leads to stays as it was.
    ASSERT_EQ(::symlink(elsewhere.c_str(), f.c_str()), 0);
    EXPECT_TRUE(CHIntent::removeMetadataFile(QStringLiteral("CKavriData")));
    EXPECT_FALSE(root.exists("/opt/kavri/vital/CKavriData.json"));
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    // The mode is compared too, since a chmod on the link's path would have changed the file
    // behind it.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(root.readFile("/elsewhere/CKavriData.json"), "{\"Mode\":\"theirs\"}");
}

TEST_F(MetadataTest, DamagedFilesGiveWhatPrecedesTheDamage) {
    // The text stops inside the third value. The members completed before that point, a and b, are
    // still delivered and the load counts as successful.
    root.writeFile("/opt/kavri/vital/CCut.json", "{\"a\":\"one\",\"b\":2,\"c\":\"thr");
    bool ok = false;
    HSharedPtr r = CHIntent::loadMetadataFile(QStringLiteral("CCut"), ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r->getString(QStringLiteral("a"), ok), QStringLiteral("one"));
    EXPECT_EQ(r->getLongLong(QStringLiteral("b"), ok), 2);
    // There is nothing to keep when the file holds an array or is empty, so both are failures and
    // not empty records.
    root.writeFile("/opt/kavri/vital/CArr.json", "[1,2]");
    EXPECT_FALSE(CHIntent::loadMetadataFile(QStringLiteral("CArr"), ok));
    EXPECT_FALSE(ok);
    root.writeFile("/opt/kavri/vital/CNil.json", "");
    EXPECT_FALSE(CHIntent::loadMetadataFile(QStringLiteral("CNil"), ok));
}

TEST_F(MetadataTest, ClassNamesThatAreNoIdentifiersFormNoPath) {
    // The file stands exactly where ../secret would lead from the folder of the store. The failed
    // load therefore comes from the name, not from a missing file.
    root.writeFile("/opt/kavri/secret.json", "{\"k\":\"v\"}");
    HSharedPtr r(new CHIntent());
    r->setString(QStringLiteral("k"), QStringLiteral("v"));
    bool ok = true;
    EXPECT_FALSE(CHIntent::loadMetadataFile(QStringLiteral("../secret"), ok));
    EXPECT_FALSE(ok);
    CHIntent::writeMetadataFile(r, QStringLiteral("../other"), ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(root.exists("/opt/kavri/other.json"));
    // Here false means that the name was refused; for a valid name whose file is missing the
    // result would be true.
    EXPECT_FALSE(CHIntent::removeMetadataFile(QStringLiteral("../secret")));
    EXPECT_TRUE(root.exists("/opt/kavri/secret.json"));
}

TEST_F(MetadataTest, FailedWriteIsReportedAndKeepsTheOldFile) {
    HSharedPtr r(new CHIntent());
    // Long enough to pass the 64-byte limit set below many times over.
    r->setString(QStringLiteral("k"), QString(QLatin1Char('n')).repeated(4096));
    root.writeFile("/opt/kavri/vital/CKeep.json", "{\"k\":\"old\"}");
    // Writes beyond 64 bytes fail (EFBIG) while the limit is in force.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. With it ignored, the
    // write returns an error that the code under test can report.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be restored without
    // privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = true;
    CHIntent::writeMetadataFile(r, QStringLiteral("CKeep"), ok);
    // The limit is lifted before the signal gets its old handling back, and both before any check,
    // because output of the test program that goes to a file falls under the same limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(root.readFile("/opt/kavri/vital/CKeep.json"), "{\"k\":\"old\"}");
    // The old file is the only one listed, so the failed attempt left no partial file beside it.
    EXPECT_EQ(QDir(QString::fromStdString(root.at("/opt/kavri/vital"))).entryList(QDir::Files),
              QStringList{QStringLiteral("CKeep.json")});

    // A folder stands at the target name, so the finished file cannot take its place; this failure
    // too must reach ok.
    root.mkdirs("/opt/kavri/vital/CDir.json");
    CHIntent::writeMetadataFile(r, QStringLiteral("CDir"), ok);
    EXPECT_FALSE(ok);
}

TEST_F(MetadataTest, KilledWriterNeverLeavesAnUnparsableFile) {
    const std::string writer = testsupport::binDir() + "/hintent_writer";
    // The fixed seed gives the same series of delays on each run, though where in its work the
    // writer is hit still varies.
    std::mt19937 rng(7);
    bool ok = false;
    for (int round = 0; round < 25; ++round) {
        // The writer replaces the same file over and over, so a kill may fall before, during or
        // after any of its steps. Each pause lasts from 5 to 44 ms.
        ChildProcess p({writer, "CCrash"}, "");
        // Killed at a random moment of its writes: the moment is what varies.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 40));
        p.kill9();
        // Waits until the process is gone, so the file can no longer change while it is read.
        p.wait();
        // The writer was killed before its first file was in place. Files stay from one round to
        // the next, so this can happen only until one has been written.
        if (!root.exists("/opt/kavri/vital/CCrash.json"))
            continue;
        const QString text = QString::fromStdString(root.readFile("/opt/kavri/vital/CCrash.json"));
        HSharedPtr r = CHIntent::parseJson(text);
        ASSERT_TRUE(r) << "round " << round << ": " << text.left(80).toStdString();
        // Parsing alone would not prove the file complete. The writer puts 2000 blocks into each
        // record, so the two numbers have to be changed together.
        EXPECT_EQ(r->getStringList(QStringLiteral("Blocks"), ok).size(), 2000);
    }
}

} // namespace
