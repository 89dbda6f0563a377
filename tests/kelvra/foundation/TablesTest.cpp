/*
 * Checks the message, CLI, error and firmware status tables through the accessors and macros that
 * read them, along with the status JSON built from such texts. OEM wording, display mode and error
 * numbers live in state that outlasts a call, so the cases set what they need just before reading
 * it. Output is compared as text, both in a file, where it stays raw, and on standard output,
 * where markup is encoded. The closing case runs the generator into a temporary folder and
 * compares its result with the checked-in sources.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "CmdToolDebugStrings.h"
#include "CtAppLogDebugStrings.h"
#include "CtError.h"
#include "CtMesg.h"
#include "CtPrint.h"
#include "FileIO/LibStdC/FileIOLibStdC.h"
#include "Resource.h"
#include "TempRoot.h"
#include "TolvError.h"
#include "ZfiErrorMsg.h"

namespace {
// The static_cast does no type check, so the member asked for must really be a String; a Number
// read this way would be undefined behaviour.
std::string str(const json::Object &o, const char *name) { return static_cast<const json::String &>(o[name]).Value(); }
} // namespace

TEST(MessageTables, LookupAndTerminology) {
    CtMessage exit(MSGID_CTM_EXIT_CODE);
    EXPECT_EQ(exit.getMessageString(), "\nExit Code: 0x%02x\n");
    // An id without a text gives an empty string, which lets the print macros below be called with
    // it.
    CtMessage none(MSGID_PARSER_INVALIDOPTION);
    EXPECT_EQ(none.getMessageString(), "");
    CtMessage last(MSGID_LAST);
    EXPECT_EQ(last.getMessageString(), "Last Message String.");
    // GMESSAGES_COUNT includes the closing row, so the highest valid index is the count minus one.
    EXPECT_EQ(gMessages[GMESSAGES_COUNT - 1].messageID, 0xFFFFFFFFu);

    Resource *r = Resource::getInstance();
    char buf[256];
    // Each case pairs an OEM setting with a row. Row 14 changes its wording between settings 3 and
    // 0, while row 85 reads the same under 3 and 2.
    struct Case {
        int oem, row;
        const char *text;
    } cases[] = {
        {3, 14, "Array %d not found."},
        {0, 14, "Drive Group %d not found."},
        {3, 85, "Failed to get EPD count"},
        {2, 85, "Failed to get EPD count"},
        {3, 1, "Adapter %d not found."},
        {1, 120, "Controller does not support JBOD"},
        {3, 26, "Cannot set a Drive in Shielded state as Spare."},
        {0, 26, "Cannot set a PD in Shielded state as Hot Spare."},
        {0, 0, "OK"},
    };
    for (const Case &c : cases) {
        // The setting is kept in the shared Resource instance and decides what the next lookup
        // returns, so it has to come first.
        r->setOemString(c.oem);
        EXPECT_STREQ(r->getCliMessage(c.row), c.text) << c.oem << " " << c.row;
    }
    r->setOemString(3);
    // The table text is itself the format, so both wordings of a row must take the same arguments.
    // Row 14 has one %d in each, filled here with 2.
    std::snprintf(buf, sizeof buf, r->getCliMessage(14), 2);
    EXPECT_STREQ(buf, "Array 2 not found.");
    r->setOemString(0);
    std::snprintf(buf, sizeof buf, r->getCliMessage(14), 2);
    EXPECT_STREQ(buf, "Drive Group 2 not found.");
}

TEST(MessageTables, FprintWritesUnencoded) {
    testsupport::TempRoot root;
    std::string path = root.at("/msg.txt");
    FileIO *io = FileIO::getInstance();
    FileHandle *f = io->fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The markup characters reach the file as they are. The percent sign is harmless because it
    // arrives as an argument and not as part of the format.
    EXPECT_EQ(FPRINT_MESSAGE(f, MSGID_COMMON_ANYSTR, "<a&b> 100%"), 0);
    // A message without text still returns 0 and adds nothing, which is why the file ends after
    // the percent sign.
    EXPECT_EQ(FPRINT_MESSAGE(f, MSGID_PARSER_INVALIDOPTION, "x"), 0);
    // Closing comes before reading, since written text may still sit in a buffer until then.
    io->fclose(f);
    EXPECT_EQ(testsupport::slurp(path), "<a&b> 100%");
}

TEST(StatusJson, Cases) {
    json::Object empty, out;
    // With no description and no object information, status 0 is described as "None" and the
    // information member is left out altogether, leaving three members.
    CtError::getInstance()->buildStatusJson(0, "", empty, out);
    EXPECT_EQ(static_cast<const json::Number &>(static_cast<const json::Object &>(out)["Status Code"]).Value(), 0);
    EXPECT_EQ(str(out, "Status"), "Success");
    EXPECT_EQ(str(out, "Description"), "None");
    EXPECT_TRUE(out.Find("Object Information") == out.End());
    EXPECT_EQ(out.Size(), 3u);

    json::Object info, out2;
    // One member is enough to make the information object appear in the result.
    info["VD"] = json::Number(1);
    CtError::getInstance()->buildStatusJson(2, "", info, out2);
    EXPECT_EQ(str(out2, "Status"), "Failure");
    EXPECT_EQ(str(out2, "Description"), "Unable to obtain the list of Virtual Drives.");
    EXPECT_FALSE(out2.Find("Object Information") == out2.End());

    json::Object out3;
    // A description given by the caller wins; the empty one below falls back to the text for
    // status 1.
    CtError::getInstance()->buildStatusJson(1, "custom", empty, out3);
    EXPECT_EQ(str(out3, "Description"), "custom");
    json::Object out4;
    CtError::getInstance()->buildStatusJson(1, "", empty, out4);
    EXPECT_EQ(str(out4, "Description"), "Unable to obtain the list of Drives.");
    // The string is allocated for the caller, who must delete it.
    std::string *none = CmdToolErrorStrings::getStatusMsgString(7);
    EXPECT_EQ(*none, "None");
    delete none;
}

TEST(StringTables, ModuleCodes) {
    EXPECT_EQ(CmdToolErrorStrings::getErrorString(0x0101), "Error - Invalid option %s specified");
    EXPECT_EQ(CmdToolErrorStrings::getErrorString(0x0001), "Fatal error - Command Tool invoked with wrong parameters");
    EXPECT_EQ(CmdToolErrorStrings::getErrorString(0x0201), "");
    EXPECT_EQ(CmdToolErrorStrings::getErrorString(0x0920), "");
    // As a signed 16-bit value 0xFF01 is -255, so the lookup has to cope with negative codes as
    // well as unused ones.
    EXPECT_EQ(CmdToolErrorStrings::getErrorString(static_cast<S16>(0xFF01)), "");
    EXPECT_EQ(CmdToolDebugStrings::getDebugString(0x0301), "Zfi opcode 0x%.8x returned with error code 0x%.8x");
    EXPECT_EQ(CmdToolDebugStrings::getDebugString(0x0100), "tokenize() method called on Tokenizer ");
    EXPECT_EQ(CmdToolDebugStrings::getDebugString(0x0320), "");
    EXPECT_EQ(CtAppLogDebugStrings::getDebugString(0x0307), "LdAdd option execution completed successfully");
    EXPECT_EQ(CtAppLogDebugStrings::getDebugString(0x0007), "");

    // The code is read back negated: 5 is set and -5 returned.
    SET_ERROR(5);
    EXPECT_EQ(GET_ERROR(), -5);
    TolvError::setErrorNumber(5);
    // Reading also resets the number, so the second call returns 0. A caller that needs the value
    // twice must keep it.
    EXPECT_EQ(TolvError::getErrorNumber(), 5u);
    EXPECT_EQ(TolvError::getErrorNumber(), 0u);
    SET_TOLVERROR(9);
    EXPECT_EQ(GET_TOLVERROR(), 9u);
}

TEST(FirmwareStatus, Editions) {
    // The size functions return bytes; dividing by the size of a row gives 171 rows for each
    // edition.
    EXPECT_EQ(getErrorStringsSize() / sizeof(ZfiErrorMsg), 171u);
    EXPECT_EQ(getErrorStringsSizeDUNMAR() / sizeof(ZfiErrorMsg), 171u);
    // The flag selects the edition's wording for the same status number.
    EXPECT_STREQ(getZfiStatusText(29, false), "reconstruction in progress");
    EXPECT_STREQ(getZfiStatusText(29, true), "Transformation in progress");
    // An empty text and no text are different results: 41 gives "", whereas 91 and 0 give a null
    // pointer that must be tested for before printing.
    EXPECT_STREQ(getZfiStatusText(41, false), "");
    EXPECT_STREQ(getZfiStatusText(255, false), "Invalid error status");
    EXPECT_STREQ(getZfiStatusText(174, true), "Requested operation is not possible as FW activation is pending");
    EXPECT_EQ(getZfiStatusText(91, false), nullptr);
    EXPECT_EQ(getZfiStatusText(0, false), nullptr);
    // Both editions list the same statuses in the same order, so a row index found in one is valid
    // in the other.
    for (int i = 0; i < ZFI_ERROR_MSG_COUNT; ++i)
        EXPECT_EQ(ZfiMWCliErrorMsg[i].zfiStat, ZfiMWCliErrorMsgDUNMAR[i].zfiStat);
}

TEST(StringTables, PrintedErrorIsEncodedOnScreen) {
    CtPrint *p = CtPrint::getInstance();
    // CtPrint is shared, so its display value is saved here and put back after the capture.
    U8 old = p->getDisplayValue();
    p->setDisplayValue(DISPLAY_VALUE_SCREEN);
    // Capturing redirects the underlying descriptor. Text still buffered from earlier would
    // otherwise be flushed into the captured output.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    SET_PRINT_ERROR(0x0101, "<x>");
    // This code has no error text, so nothing is printed, yet it replaces 0x0101 as the recorded
    // error.
    SET_PRINT_ERROR(0x0201, "ignored");
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    p->setDisplayValue(old);
    EXPECT_EQ(out, "Error - Invalid option &lt;x&gt; specified");
    EXPECT_EQ(GET_ERROR(), -0x0201);
}

#include "RunProgram.h"

// The checked-in tables must be what the generator makes from its data files.
TEST(GeneratedTables, SourcesAreCurrent) {
    testsupport::TempRoot root;
    std::string out = root.path() + "/gen";
    testsupport::RunResult r = testsupport::runProgram(
        "/usr/bin/python3", {testsupport::sourceDir() + "/kelvra/tools/kelvra-tables/gen_tables.py", out});
    // Stops here when the generator fails, because there would be nothing to compare; its error
    // output is shown instead.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const char *files[] = {"libmods/CtMesg/generated/MessageIds.h", "libmods/CtMesg/generated/MessageTable.cpp",
                           "libmods/CtMesg/generated/CliStringTable.cpp",
                           "libmods/TolvError/generated/ZfiErrorTables.cpp"};
    for (const char *f : files) {
        std::string fresh = testsupport::slurp(out + "/" + f);
        std::string kept = testsupport::slurp(testsupport::sourceDir() + "/kelvra/" + f);
        // Guards the comparison below: two files that both read as empty would count as equal.
        EXPECT_FALSE(fresh.empty()) << f;
        EXPECT_EQ(fresh, kept) << f << " is out of date: run tools/kelvra-tables/gen_tables.py";
    }
}
