// The IT library's debug log: ini file, levels, file placement and rotation,
// and the library parameters taken from it.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ItRoot.h"

namespace itlib {
namespace {

// Starts the library against a simulated controller and checks its debug log and the parameters
// that come from the same ini settings. A case usually writes an ini file, sets up the bare
// controller, calls start(), then looks at the log text, the parameter block or both. The order
// matters, since the settings and the scenario have to be in place when the library starts. Loops
// call exitLib() at the end of a pass so that the next start() begins with that pass's settings.
// The bare controller has no pages, which gives discovery errors to log.
class ItDebugLog : public ItRoot {
protected:
    // A controller whose discovery logs errors (no pages at all).
    void bareController() { scenario(instances({ioc(0)})); }
    U32 start() {
        ZV_CTRL_LIST_T list;
        return init(list);
    }
    // Filled with 0xEE first, so a byte the library leaves unwritten cannot pass for a zero. 2569
    // bytes is the exact block length; SetParameters shows that one byte less is refused when the
    // block is sent back.
    std::vector<U8> params() {
        std::vector<U8> p(2569, 0xEE);
        EXPECT_EQ(send(0, 6, 0, p.data(), static_cast<U32>(p.size())), 0u);
        return p;
    }
};

TEST_F(ItDebugLog, WithoutIniErrorsGoToVarLogAndRotateAt500Bytes) {
    bareController();
    ASSERT_EQ(start(), 0u);
    // The rotated file holds the older lines, so it goes first. Joining both finds the message on
    // whichever side of the rotation it fell.
    std::string log = testsupport::slurp(root.at("/var/log/parveldebugit.txt.1")) + debugLog();
    EXPECT_NE(log.find("GetSasIOUnitPage0: Error getting SAS IO UNIT Page 0: 0x4022"), std::string::npos);
    EXPECT_EQ(log.find("I am an IT CONTROLLER"), std::string::npos); // level 2 is not written at level 0
    EXPECT_TRUE(root.exists("/var/log/parveldebugit.txt.1"));
    EXPECT_FALSE(root.exists("/var/log/parveldebugit.txt.2"));
    struct stat st;
    ASSERT_EQ(stat(root.at("/var/log/parveldebugit.txt").c_str(), &st), 0);
    // The bound is above 500 because the file may run past the rotation size before it is rotated.
    EXPECT_LE(st.st_size, 1200);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The ini file in the working directory comes first; a link to one is
// followed; one that is not a regular file is passed over for the log folder's.
TEST_F(ItDebugLog, IniFileLocations) {
    enum Place { Missing, Level2, Fifo, Link };
    struct Case {
        const char *name;
        Place work;
        U8 level;
    } cases[] = {
        {"working directory first", Level2, 2},
        {"log folder when the working directory has none", Missing, 1},
        {"a link is followed", Link, 2},
        {"a FIFO is passed over", Fifo, 1},
    };
    // The link's target says level 2 and the log folder's file level 1, so the level read back
    // tells which file was used.
    root.writeFile("/elsewhere/conf", "DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = root.at("/work/parvelconfit.ini");
        // mkfifo and symlink fail on a path that exists, so the last case's entry goes first.
        // Removing a link leaves its target in place.
        std::remove(at.c_str());
        if (c.work == Level2) {
            root.writeFile("/work/parvelconfit.ini", "DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n");
        } else if (c.work == Fifo) {
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        } else if (c.work == Link) {
            ASSERT_EQ(symlink(root.at("/elsewhere/conf").c_str(), at.c_str()), 0);
        }
        ini("DEBUGLEVEL=1\nENCLOSUREPOLLING=0\n");
        bareController();
        ASSERT_EQ(start(), 0u);
        EXPECT_EQ(params()[0], c.level);
        exitLib();
    }
}

// The log is never written through a link, nor into a FIFO.
TEST_F(ItDebugLog, LogRefusesLinksAndFifos) {
    root.mkdirs("/logs");
    root.writeFile("/elsewhere/victim", "");
    ASSERT_EQ(symlink(root.at("/elsewhere/victim").c_str(), root.at("/var/log/parveldebugit.txt").c_str()), 0);
    // An ordinary open of a FIFO for writing waits for a reader. There is none here, so a library
    // that opened it that way would hang this test.
    ASSERT_EQ(mkfifo(root.at("/logs/parveldebugit.txt").c_str(), 0600), 0);
    for (const char *text :
         {"DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n", "DEBUGLEVEL=2\nENCLOSUREPOLLING=0\nDEBUGDIR=/logs\n"}) {
        SCOPED_TRACE(text);
        ini(text);
        bareController();
        ASSERT_EQ(start(), 0u);
        // Level 2 read back proves the ini file was taken, so the empty victim below is not merely
        // the result of a log left at level 0.
        EXPECT_EQ(params()[0], 2);
        exitLib();
    }
    EXPECT_EQ(root.readFile("/elsewhere/victim"), "");
}

// Levels do not simply add up: level 1 writes entry traces but no errors, while level 0 writes
// errors. Level 3, a blank before the equals sign and a commented line all end in the output of
// level 0. A mask of 1 at level 2 drops the entry traces and keeps the rest.
TEST_F(ItDebugLog, LevelsAndMask) {
    struct Case {
        const char *ini;
        bool entryTraces, errors, details;
    } cases[] = {
        {"DEBUGLEVEL=1\n", true, false, false},  {"DEBUGLEVEL=0x2\n", true, true, true},
        {"DEBUGLEVEL=3\n", false, true, false},  {"DEBUGLEVEL=2\nDEBUGLEVEL2MASK=1\n", false, true, true},
        {"DEBUGLEVEL =2\n", false, true, false}, {"# DEBUGLEVEL=2\n", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        // Lines left by an earlier case would satisfy the searches below, so the folder is emptied
        // before the ini file is written.
        testsupport::removeTree(root.at("/var/log"));
        root.mkdirs("/var/log");
        ini(std::string(c.ini) + "ROTATELOGSIZE=1024\n");
        bareController();
        ASSERT_EQ(start(), 0u);
        std::string log = debugLog();
        EXPECT_EQ(log.find("vmwareNativeDriverDiscovery: Entry") != std::string::npos, c.entryTraces);
        EXPECT_EQ(log.find("Error getting SAS IO UNIT Page 0") != std::string::npos, c.errors);
        EXPECT_EQ(log.find("vmwareNativeDriverDiscovery: GetPortNo") != std::string::npos, c.details);
        exitLib();
    }
}

// Any folder that exists, absolute or of the working directory (/work);
// one that does not, or that is no folder, turns the log off.
TEST_F(ItDebugLog, DirectoryChoices) {
    struct Case {
        const char *dir;
        const char *file; // where the log goes; empty: nowhere
    } cases[] = {
        {"DEBUGDIR=/var/log/\n", "/var/log/parveldebugit.txt"},
        {"DEBUGDIR=/logs\n", "/logs/parveldebugit.txt"},
        {"DEBUGDIR=/missing\n", ""},
        {"DEBUGDIR=logs\n", "/work/logs/parveldebugit.txt"},
        {"DEBUGDIR=./logs/\n", "/work/logs/parveldebugit.txt"},
        {"DEBUGDIR=missing\n", ""},
        {"DEBUGDIR=plain\n", ""},
    };
    root.mkdirs("/logs");
    root.mkdirs("/work/logs");
    // A regular file under the name that DEBUGDIR=plain gives, for the case of a path that exists
    // but is no folder.
    root.writeFile("/work/plain", "");
    const char *const places[] = {"/var/log/parveldebugit.txt", "/logs/parveldebugit.txt",
                                  "/work/logs/parveldebugit.txt"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        for (const char *place : places)
            testsupport::removeTree(root.at(place));
        ini(std::string("DEBUGLEVEL=2\n") + c.dir);
        bareController();
        ASSERT_EQ(start(), 0u);
        // Checks all three places in each case, so a log written to a second place fails too. An
        // empty file name equals no place, which demands that the line is nowhere.
        for (const char *place : places)
            EXPECT_EQ(testsupport::slurp(root.at(place)).find("I am an IT CONTROLLER") != std::string::npos,
                      std::string(place) == c.file)
                << place;
        exitLib();
    }
}

TEST_F(ItDebugLog, OverwriteStartsAfresh) {
    root.writeFile("/var/log/parveldebugit.txt", "old line\n");
    ini("DEBUGLEVEL=2\nOVERWRITE=1\n");
    bareController();
    ASSERT_EQ(start(), 0u);
    std::string log = debugLog();
    EXPECT_EQ(log.find("old line"), std::string::npos);
    EXPECT_NE(log.find("I am an IT CONTROLLER"), std::string::npos);
    // Bit 0 of byte 1 reports OVERWRITE; ParametersFromIniAndDebugLog expects it clear when the
    // ini file does not set it.
    EXPECT_EQ(params()[1] & 1, 1);
}

TEST_F(ItDebugLog, LongMessagesAreCut) {
    ini("DEBUGLEVEL=2\n");
    bareController();
    ASSERT_EQ(start(), 0u);
    std::string longText(1200, 'x');
    parvelit::DebugLog(2, "%s", longText.c_str());
    std::string log = debugLog();
    // The first match is the start of the run of x. A cut below 1000 characters would stop the
    // test here.
    size_t at = log.find(std::string(1000, 'x'));
    ASSERT_NE(at, std::string::npos);
    size_t end = log.find('\n', at);
    // Of 1200 characters 1023 are kept and 177 dropped, and the line break still follows. Without
    // a line break, end would be npos and the comparison would fail.
    EXPECT_EQ(end - at, 1023u);
}

// A polling time of 5 is raised to 10, 0 stays 0, an empty value gives 300, and 600 is taken as it
// is. The two-byte values have their low byte first: 300 is 0x2C at 2085 and 1 at 2086.
TEST_F(ItDebugLog, ParametersFromIniAndDebugLog) {
    struct Case {
        const char *ini;
        U16 poll;
    } cases[] = {{"ENCLOSUREPOLLING=5\n", 10},
                 {"ENCLOSUREPOLLING=0\n", 0},
                 {"ENCLOSUREPOLLING=\n", 300},
                 {"ENCLOSUREPOLLING=600\n", 600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        ini(std::string("DEBUGLEVEL=1\nVENDORID=0x1000\n") + c.ini);
        bareController();
        ASSERT_EQ(start(), 0u);
        std::vector<U8> p = params();
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[1] & 1, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.data() + 9)), "/var/log");
        EXPECT_EQ(p[2085] | (p[2086] << 8), c.poll);
        EXPECT_EQ(p[2059] | (p[2060] << 8), 0x1000);
        EXPECT_EQ(p[2089], 0);
        exitLib();
    }
}

TEST_F(ItDebugLog, SetParameters) {
    bareController();
    ASSERT_EQ(start(), 0u);
    std::vector<U8> p = params();
    EXPECT_EQ(send(0, 7, 0, p.data(), 2568), 0x800Cu);
    EXPECT_EQ(send(0, 7, 0, nullptr, 2569), 0x800Bu);
    std::vector<U8> bad = p;
    bad[0] = 3;
    EXPECT_EQ(send(0, 7, 0, bad.data(), 2569), 0x8019u);
    // The refused block changed nothing: the level is still the 0 of a start without an ini file.
    EXPECT_EQ(params()[0], 0);
    std::vector<U8> q = p;
    q[0] = 2;
    q[2085] = 5;
    q[2086] = 0;
    ASSERT_EQ(send(0, 7, 0, q.data(), 2569), 0u);
    EXPECT_EQ(q[2085], 10); // the caller's block is raised too
    std::vector<U8> now = params();
    EXPECT_EQ(now[0], 2);
    EXPECT_EQ(now[2085], 10);
    // A level 2 message reaches the log at once, so the new level applies without a restart.
    parvelit::DebugLog(2, "%s: after the change", "SetParameters");
    EXPECT_NE(debugLog().find("SetParameters: after the change"), std::string::npos);
}

} // namespace
} // namespace itlib
