// The IR library's entry: gates, validation, the IT-firmware refusal,
// unsupported commands and their log lines, lifecycle and parameters.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "IrRoot.h"

namespace irlib {
namespace {

// The tests drive the library through its single request entry and judge it by three things: the
// returned status, the text added to the debug log, and the simulator's journal. Nearly every
// check depends on what the ini file said when the library was initialised, so a test that needs
// other settings must write them before init, not after.
class IrEntry : public IrRoot {
protected:
    // The base set-up has to run first because the ini file is written into the test root. Level 1
    // turns logging on; tests of the ini file itself overwrite this text.
    void SetUp() override {
        IrRoot::SetUp();
        ini("DEBUGLEVEL=1\n");
    }
    // One IR controller (0x04000000) and one without volumes (0x04000001).
    void twoControllers() {
        // A volume limit of zero is what makes the second controller count as IT firmware: volume
        // and configuration requests to it are refused with 0x800D, and its drive requests take a
        // path of their own.
        scenario(instances({irIoc(0), irIoc(1, R"("maxVolumes": 0)")}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 2u);
    }
};

// Three refusals are told apart here: a null request gives 0x800B even before initialisation, the
// version request is answered, and a controller list or controller request gives 0x801A.
TEST_F(IrEntry, BeforeInitOnlyVersionAndInitPass) {
    EXPECT_EQ(ProcessLibCommandIR3(nullptr), 0x800Bu);
    char ver[15];
    // The filler has no zero bytes, so the string comparisons hold only if the library writes both
    // terminators itself.
    std::memset(ver, 0x55, sizeof ver);
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_VER, 0, ver, sizeof ver), 0u);
    EXPECT_STREQ(ver, "16-0");
    // The 15 bytes hold two strings: the first has bytes 0 to 6, the second starts at byte 7.
    EXPECT_STREQ(ver + 7, "16");
    ZV_CTRL_LIST_T list;
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, &list, sizeof list), 0x801Au);
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, 0x04000000, &list, sizeof list), 0x801Au);
    // The ini file already asks for level 1, yet requests before initialisation must not create
    // the log.
    EXPECT_FALSE(root.exists("/work/parveldebugir-3.txt"));
}

TEST_F(IrEntry, InitWithoutControllersAndAgain) {
    ZV_CTRL_LIST_T list;
    // With 0x77 in every byte, the zero count and zero first id below can only have been written
    // by the library.
    std::memset(&list, 0x77, sizeof list);
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.ctrlId[0], 0u);
    EXPECT_NE(debugLog().find("InitLib: Skipping Internal AEN reg, pCtrlList->count = 0"), std::string::npos);
    // Initialising again without an exit in between is accepted and gives the same empty list.
    EXPECT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 0u);
    // Logged as "date ... year\n :PARVEL IR: message".
    EXPECT_NE(debugLog().find(":PARVEL IR: ProcessLibCommandIR3 Entry: cmdType = 0x0, cmd = 0x0\n"), std::string::npos);
}

// The library's own event registration fails on an unreadable firmware log:
// initialisation still succeeds and says so in the log.
TEST_F(IrEntry, FailedInternalEventRegistrationIsOnlyLogged) {
    // The injected status 34 is 0x22, which comes back in the low byte of the 0x4022 expected in
    // the log line.
    scenario(instances({irIoc(0, R"("faults": [{"function": 4, "pageType": 20, "iocStatus": 34}])")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 1u);
    EXPECT_NE(debugLog().find("InitLib: Failed to internally register for AEN!! rval 0x4022. Internal cache may not "
                              "be updated!!"),
              std::string::npos);
}

TEST_F(IrEntry, ControllerListChecksSizeThenPointer) {
    twoControllers();
    ZV_CTRL_LIST_T list;
    // One byte short of the accepted 260, with a valid pointer, so that only the size can be
    // refused; the next call has the full size and a null pointer instead.
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, &list, 259), 0x800Cu);
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, nullptr, 260), 0x800Bu);
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_CTRL_LIST, 0, &list, 260), 0u);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.ctrlId[0], 0x04000000u);
    EXPECT_EQ(list.ctrlId[1], 0x04000001u);
    // Entries past the count are zero, not left as they were.
    EXPECT_EQ(list.ctrlId[2], 0u);
}

// Status and whether the exit line is written, per request.
TEST_F(IrEntry, UnsupportedRequestsAndTheirLines) {
    twoControllers();
    // Whether the exit line appears depends on the path taken, not on the status: the drive
    // default writes it on the IT path but not on the IR path, and both return 0x800E. Id
    // 0x04000007 is not in the list, hence 0x800A.
    struct Case {
        U8 type, cmd;
        U32 ctrl;
        U32 status;
        const char *line; // expected in the log, or null
        bool exitLine;
    } cases[] = {
        {ZV_CTRL_CMD_TYPE, 1, 0x04000007, 0x800A, nullptr, false},
        {ZV_BBU_CMD_TYPE, 0, 0x04000000, 0x800E, nullptr, true},
        {ZV_OOB_CMD_TYPE, 0, 0x04000000, 0x800E, nullptr, true},
        {ZV_CTRL_CMD_TYPE, ZV_SET_CTRL_PROPERTIES, 0x04000000, 0x800E,
         "ProcessLibCommandIR3->ZV_CTRL_CMD_TYPE: default hit!! cmd 0x2\n", false},
        {ZV_ENCL_CMD_TYPE, ZV_LOCATE_ENCL, 0x04000000, 0x800E, "Locate Encl: Command not supported\n", false},
        {ZV_ENCL_CMD_TYPE, 6, 0x04000000, 0x800E,
         "ProcessLibCommandIR3->ZV_ENCL_CMD_TYPE: default hit!! cmdType 0x8, cmd 0x6\n", false},
        {ZV_PD_CMD_TYPE, ZV_MAKE_ONLINE, 0x04000001, 0x800E,
         "ProcessLibCommandIR3->ZV_PD_CMD_TYPE: default hit (IT path)!! cmd 0x1\n", true},
        {ZV_PD_CMD_TYPE, 3, 0x04000000, 0x800E, "ProcessLibCommandIR3->ZV_PD_CMD_TYPE: default hit!! cmd 0x3\n", false},
        {ZV_LD_CMD_TYPE, ZV_START_CHECK_CONSISTENCY, 0x04000001, 0x800D, nullptr, false},
        {ZV_CONFIG_CMD_TYPE, ZV_READ_CONFIG, 0x04000001, 0x800D, nullptr, false},
        {ZV_LD_CMD_TYPE, ZV_START_INITIALIZATION, 0x04000000, 0x800E,
         "ProcessLibCommandIR3->ZV_LD_CMD_TYPE: default hit!! cmd 0x9\n", false},
        {ZV_CONFIG_CMD_TYPE, ZV_RESIZE_ARRAY, 0x04000000, 0x800E,
         "ProcessLibCommandIR3->ZV_CONFIG_CMD_TYPE: default hit!! cmd 0xA\n", false},
        {ZV_SYSTEM_CMD_TYPE, ZV_GET_VIRT_CTRL_LIST, 0, 0x800E,
         "ProcessLibCommandIR3->ZV_SYSTEM_CMD_TYPE: default hit!! cmd 0xA\n", false},
    };
    for (const Case &c : cases) {
        U8 buf[64] = {};
        // The log grows over the whole table, so only the text after this mark belongs to the
        // current request; without it an earlier row's line could satisfy a later row.
        const size_t before = debugLog().size();
        EXPECT_EQ(send(c.type, c.cmd, c.ctrl, buf, sizeof buf), c.status) << int(c.type) << "/" << int(c.cmd);
        const std::string added = debugLog().substr(before);
        if (c.line) {
            EXPECT_NE(added.find(c.line), std::string::npos) << added;
        }
        char exitText[96];
        // The values are upper-case hex without padding. For enclosure command 6 the text is
        // "cmdType = 0x8, cmd = 0x6, retVal = 0x800E", and that row requires it to be absent.
        std::snprintf(exitText, sizeof exitText, "ProcessLibCommandIR3 Exit: cmdType = 0x%X, cmd = 0x%X, retVal = 0x%X",
                      c.type, c.cmd, c.status);
        // Compared both ways, so an unexpected exit line fails the row just as a missing one does.
        EXPECT_EQ(added.find(exitText) != std::string::npos, c.exitLine) << added;
        // The IT-firmware refusal takes no mutex and logs nothing after the entry line.
        if (c.status == 0x800D) {
            EXPECT_EQ(added.find("Trying to get ctrl Mutex"), std::string::npos) << added;
        }
    }
}

TEST_F(IrEntry, ExitWritesNoExitLineAndLaterRequestsAreRefused) {
    twoControllers();
    const size_t before = debugLog().size();
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_EXIT_LIB, 0, nullptr, 0), 0u);
    // The exit was sent as a plain request instead of through exitLib, so the fixture's flag has
    // to be brought in line by hand.
    inited_ = false;
    EXPECT_EQ(debugLog().substr(before).find("Exit: cmdType = 0x0, cmd = 0x9"), std::string::npos);
    U8 buf[112];
    // After the exit the gate gives the same 0x801A as before the first initialisation.
    EXPECT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_DRIVER_VER, 0x04000000, buf, sizeof buf), 0x801Au);
    EXPECT_EQ(count({"inst=0", "destroy=ok"}), 1u);
    // A new initialisation starts afresh.
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    EXPECT_EQ(list.count, 2u);
}

// The block is all or nothing: one bad value must leave the level, the append mode and the folder
// as they were. Byte 0 is the level and the folder name starts at byte 9.
TEST_F(IrEntry, LibraryParametersChangeOnlyWhenAllAreValid) {
    twoControllers();
    root.mkdirs("/logs");
    std::vector<U8> block(2569, 0), got(2569, 0);
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_PARAMETERS, 0, got.data(), 2568), 0x800Cu);
    ASSERT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_PARAMETERS, 0, got.data(), 2569), 0u);
    EXPECT_EQ(got[0], 1u);
    const std::vector<U8> initial = got;
    // Level 3 is out of range while the folder exists, so the level alone causes this refusal.
    block[0] = 3;
    std::strcpy(reinterpret_cast<char *>(block.data() + 9), "/logs");
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_SET_LIB_PARAMETERS, 0, block.data(), 2569), 0x8019u);
    // Now the level is valid and the folder is missing. Byte 1 changes too, so a partial update
    // would show in the comparison with the initial block.
    block[0] = 2;
    block[1] = 1;
    std::strcpy(reinterpret_cast<char *>(block.data() + 9), "/no/such/folder");
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_SET_LIB_PARAMETERS, 0, block.data(), 2569), 0x8019u);
    ASSERT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_PARAMETERS, 0, got.data(), 2569), 0u);
    EXPECT_EQ(got, initial);
    EXPECT_EQ(parvelir::CZVDebug_GetLevel(), 1u);
    EXPECT_EQ(parvelir::CZVDebug_IsAppend(), 1);
    // A valid block moves the log.
    std::strcpy(reinterpret_cast<char *>(block.data() + 9), "/logs");
    EXPECT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_SET_LIB_PARAMETERS, 0, block.data(), 2569), 0u);
    ASSERT_EQ(send(ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_PARAMETERS, 0, got.data(), 2569), 0u);
    // All 2569 bytes must come back, not just the string. "/logs" was copied over
    // "/no/such/folder", so "ch/folder" still follows its terminator and has to be returned as
    // well.
    EXPECT_EQ(got, block);
    U8 ver[15];
    // Sent for its log lines only; its status is not checked.
    send(ZV_SYSTEM_CMD_TYPE, ZV_GET_LIB_VER, 0, ver, sizeof ver);
    EXPECT_NE(testsupport::slurp(root.at("/logs/parveldebugir-3.txt")).find("cmdType = 0x0, cmd = 0x4"),
              std::string::npos);
}

// The ini file: level, overwrite, a directory that does not exist, comments.
TEST_F(IrEntry, IniSettings) {
    // Level 3 switches logging off and is not lowered to a valid level. OVERWRITE is read as a
    // number, so "01" works like "1", while 2 leaves the old log in place. A leading space is
    // enough to make a key unrecognised.
    struct Case {
        const char *text;
        bool logged;
        bool keepsOld;
    } cases[] = {
        {"DEBUGLEVEL=1\n", true, true},
        {"DEBUGLEVEL=1\nOVERWRITE=1\n", true, false},
        {"DEBUGLEVEL=1\nOVERWRITE=01\n", true, false},
        {"DEBUGLEVEL=1\nOVERWRITE=2\n", true, true},
        {"DEBUGLEVEL=3\n", false, true},
        {"DEBUGLEVEL=2\nDEBUGDIR=/no/such/folder\n", false, true},
        {"#DEBUGLEVEL=1\n", false, true},
        {" DEBUGLEVEL=1\n", false, true},
    };
    for (const Case &c : cases) {
        // Planted anew in each round, since the round before may have overwritten or extended the
        // file.
        root.writeFile("/work/parveldebugir-3.txt", "OLD ENTRY\n");
        ini(c.text);
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u) << c.text;
        exitLib();
        const std::string log = debugLog();
        EXPECT_EQ(log.find("PARVEL IR: ") != std::string::npos, c.logged) << c.text << log;
        EXPECT_EQ(log.find("OLD ENTRY") != std::string::npos, c.keepsOld) << c.text;
    }
}

// A relative DEBUGDIR is a folder of the working directory; it must be a
// folder there, else nothing is logged.
TEST_F(IrEntry, RelativeDebugDirInTheWorkingDirectory) {
    root.mkdirs("/work/logs");
    root.writeFile("/work/plain", "");
    struct Case {
        const char *dir;
        bool logged;
    } cases[] = {{"logs", true}, {"logs/", true}, {"./logs", true}, {"plain", false}, {"missing", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        // Lines left by an earlier round would otherwise pass for this round's.
        std::remove(root.at("/work/logs/parveldebugir-3.txt").c_str());
        ini(std::string("DEBUGLEVEL=1\nDEBUGDIR=") + c.dir + "\n");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        exitLib();
        // A refused folder drops the level to 0, which can still be read after the exit.
        EXPECT_EQ(parvelir::CZVDebug_GetLevel(), c.logged ? 1u : 0u);
        const std::string log = testsupport::slurp(root.at("/work/logs/parveldebugir-3.txt"));
        EXPECT_EQ(log.find("PARVEL IR: ") != std::string::npos, c.logged) << log;
        // There is no falling back to the working directory itself when the folder is refused.
        EXPECT_EQ(debugLog(), "");
    }
}

// DEBUGDIR as the host names it: a relative folder is the working
// directory's wherever that is, also outside the test root; an absolute one
// is a host folder, found in the root whether given raw or inside it.
TEST_F(IrEntry, DebugDirAsTheHostNamesIt) {
    const std::string away = testsupport::tempFolder("kelvra-irwork-");
    // A failed ASSERT returns from the test at once; the destructor still removes the folder then.
    struct Removal {
        std::string path;
        ~Removal() { testsupport::removeTree(path); }
    } removal{away};
    ASSERT_EQ(mkdir((away + "/logs").c_str(), 0700), 0);
    root.mkdirs("/dbg");
    // The last row passes a path that already contains the root, which must not be prefixed with
    // it a second time.
    struct Case {
        std::string cwd, dir, log;
    } cases[] = {
        {away, "logs", away + "/logs/parveldebugir-3.txt"},
        {root.at("/work"), "/dbg", root.at("/dbg/parveldebugir-3.txt")},
        {away, "/dbg", root.at("/dbg/parveldebugir-3.txt")},
        {away, root.at("/dbg"), root.at("/dbg/parveldebugir-3.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cwd + " " + c.dir);
        std::remove(c.log.c_str());
        // The relative folder is resolved against the directory current at initialisation, so the
        // change has to come before init.
        ASSERT_EQ(chdir(c.cwd.c_str()), 0);
        ini("DEBUGLEVEL=1\nDEBUGDIR=" + c.dir + "\n");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        exitLib();
        EXPECT_EQ(parvelir::CZVDebug_GetLevel(), 1u);
        EXPECT_NE(testsupport::slurp(c.log).find("PARVEL IR: "), std::string::npos);
    }
    // The outside folder must not have been recreated inside the test root.
    EXPECT_FALSE(root.exists(away));
    // The working directory belongs to the whole process, and this also leaves the outside folder
    // before Removal deletes it.
    ASSERT_EQ(chdir(root.at("/work").c_str()), 0);
}

// Where the ini file is looked for: the working directory, the folder the
// environment names, the log folder only when neither of those is there.
TEST_F(IrEntry, IniFileLocations) {
    // Off is a file that is present but disables logging with level 3. Placed in a location that
    // should lose, it shows a wrong choice: if it were read, the expected log would be missing.
    enum Place { Missing, On, Off, Fifo, Link };
    struct Case {
        const char *name;
        Place work, env, varLog;
        bool envSet, logged;
    } cases[] = {
        {"working directory first", On, Off, Off, true, true},
        {"environment folder next", Missing, On, Off, true, true},
        {"log folder when neither is there", Missing, Missing, On, true, true},
        {"log folder without the variable", Missing, Missing, On, false, true},
        {"the variable's file is not read unset", Missing, On, Off, false, false},
        {"a link is followed", Link, Missing, Off, true, true},
        {"a FIFO is refused, the log folder not read", Fifo, Missing, On, true, false},
        {"a FIFO is passed over for the environment folder", Fifo, On, Off, true, true},
    };
    root.mkdirs("/conf");
    root.mkdirs("/elsewhere");
    root.writeFile("/elsewhere/conf.ini", "DEBUGLEVEL=1\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<Place, const char *> files[] = {
            {c.work, "/work/parvelconf.ini"}, {c.env, "/conf/parvelconf.ini"}, {c.varLog, "/var/log/parvelconf.ini"}};
        for (const auto &f : files) {
            const std::string at = root.at(f.second);
            // A link or FIFO from the last round must go first: mkfifo and symlink fail on an
            // existing name, and a write through the old link would change the shared target.
            std::remove(at.c_str());
            if (f.first == On || f.first == Off) {
                root.writeFile(f.second, f.first == On ? "DEBUGLEVEL=1\n" : "DEBUGLEVEL=3\n");
            } else if (f.first == Fifo) {
                ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
            } else if (f.first == Link) {
                ASSERT_EQ(symlink(root.at("/elsewhere/conf.ini").c_str(), at.c_str()), 0);
            }
        }
        std::remove(root.at("/work/parveldebugir-3.txt").c_str());
        testsupport::ScopedEnv env("PARVEL_INI_FILE_PATH",
                                   c.envSet ? std::optional<std::string>(root.at("/conf")) : std::nullopt);
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        exitLib();
        EXPECT_EQ(debugLog().find("PARVEL IR: ") != std::string::npos, c.logged);
        EXPECT_EQ(parvelir::CZVDebug_GetLevel(), c.logged ? 1u : 0u);
    }
}

// The log is never written through a link, nor into a FIFO.
TEST_F(IrEntry, LogRefusesLinksAndFifos) {
    // The default log name is a link and the one in /logs is a FIFO, so the two ini texts meet one
    // obstacle each. Opening a FIFO for writing normally waits for a reader, and there is none
    // here, so a library that tried it would hang this test.
    root.mkdirs("/logs");
    root.writeFile("/elsewhere/victim", "");
    ASSERT_EQ(symlink(root.at("/elsewhere/victim").c_str(), root.at("/work/parveldebugir-3.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(root.at("/logs/parveldebugir-3.txt").c_str(), 0600), 0);
    for (const char *text : {"DEBUGLEVEL=1\n", "DEBUGLEVEL=1\nDEBUGDIR=/logs\n"}) {
        SCOPED_TRACE(text);
        ini(text);
        ZV_CTRL_LIST_T list;
        // A log that cannot be opened does not make initialisation fail.
        ASSERT_EQ(init(list), 0u);
        exitLib();
    }
    EXPECT_EQ(root.readFile("/elsewhere/victim"), "");
}

TEST_F(IrEntry, ManufacturingPageCountFromIni) {
    // The count behaves as a single byte that is then capped at 64: 200 fits a byte and is cut to
    // 64, 300 wraps to 300 - 256 = 44 and stays below the cap, and 5 passes unchanged.
    for (auto c : {std::make_pair("200", 64), std::make_pair("300", 44), std::make_pair("5", 5)}) {
        ini(std::string("MAXMANPAGECOUNT=") + c.first + "\n");
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        EXPECT_EQ(parvelir::gMaxManPageCount, c.second) << c.first;
        exitLib();
    }
}

} // namespace
} // namespace irlib
