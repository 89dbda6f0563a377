// Root processor response document, status rows and the front-end report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CmdToolManager.h"
#include "CpController.h"
#include "CtPrint.h"
#include "CtrlAccess.h"
#include "E2EHelpers.h"
#include "GlobalOutput.h"
#include "MWCliRootCp.h"
#include "RunOptions.h"
#include "TzStructs.h"
#include "json/writer.h"

namespace {

// Compares, character by character in most cases, what the root processor and the front end write
// for a command's result. A test builds status rows or fills the shared response containers, then
// the fixture's write selects a writer, runs handleOuput, closes the answer and returns the
// captured text. The flags of MWCliRootCp, the g__ containers, the writer type and the run options
// are shared by the whole process, so tests reset them before or after use. The remaining tests
// call single helpers: firmware status texts, the controller information request and small text
// functions.
class RowsCp : public MWCliRootCp {
public:
    using MWCliRootCp::arrStat;
    using MWCliRootCp::OprStr;
    // The tests call the row and output methods directly, so there is no command to carry out.
    int process(CpController *, ParsedObject *) override { return 0; }
};

struct Doc {
    std::string out;
    // What handleOuput returned, kept apart from the text because it is passed on even when
    // nothing is printed.
    int rc;
};

class RootDocument : public testing::Test {
protected:
    // Everything reset here outlives a test. Rows or response data left from an earlier test would
    // appear in the next document, and a set errorHandled would suppress it altogether.
    void SetUp() override {
        DISABLE_FILE_OUTPUT();
        errorCase = false;
        DriveFull = false;
        json::Writer::beginAnswer();
        MWCliRootCp::errorHandled = false;
        MWCliRootCp::NoCtrlCase = false;
        MWCliRootCp::ctrlId = 0;
        MWCliRootCp::SplFlag = false;
        g__arrStat->Clear();
        g__objObj->Clear();
        g__arrObjObj->Clear();
        g__OprStr->clear();
        g__errorDesc->clear();
    }
    // The writer type is process-wide; the legacy one is put back so that a later test does not
    // inherit JSON.
    void TearDown() override { json::WriterFactory::setWriterType(json::LegacyWriter); }

    // The writer type has to be chosen before handleOuput writes. endAnswer then adds the closing
    // brackets, and only after that are the buffers emptied, while the capture is still running;
    // in another order the end of the document would be lost.
    Doc write(RowsCp &cp, int rc, const std::string &desc, json::WriterType type) {
        json::WriterFactory::setWriterType(type);
        testing::internal::CaptureStdout();
        int r = cp.handleOuput(rc, desc);
        json::Writer::endAnswer();
        CtPrint::getInstance()->print("", true);
        json::Writer::flush_string_buff();
        fflush(stdout);
        return Doc{testing::internal::GetCapturedStdout(), r};
    }

    std::string head(const std::string &controller) { return fe::jsonStatusHead(controller); }
};

TEST_F(RootDocument, FailureRowJson) {
    RowsCp cp;
    MWCliRootCp::ctrlId = 3;
    // The row keeps -1 as its low byte, so ErrCd reads 255.
    cp.buildDrvCmdStatus("/c3/e252/s4", "Drive not found", -1);
    // With neither a description nor an OprStr the document says "None". A failed row is listed
    // although SplFlag is off.
    Doc d = write(cp, -1, "", json::JSONWriter);
    EXPECT_EQ(d.rc, -1);
    EXPECT_EQ(d.out, head("3") + "\t\t&quot;Status&quot; : &quot;Failure&quot;,\n"
                                 "\t\t&quot;Description&quot; : &quot;None&quot;,\n"
                                 "\t\t&quot;Detailed Status&quot; : [\n"
                                 "\t\t\t{\n"
                                 "\t\t\t\t&quot;Drive&quot; : &quot;/c3/e252/s4&quot;,\n"
                                 "\t\t\t\t&quot;Status&quot; : &quot;Failure&quot;,\n"
                                 "\t\t\t\t&quot;ErrCd&quot; : 255,\n"
                                 "\t\t\t\t&quot;ErrMsg&quot; : &quot;Drive not found&quot;\n"
                                 "\t\t\t}\n"
                                 "\t\t]\n"
                                 "\t}\n}\n]\n}\n");
    // The second write of the same command prints nothing.
    Doc again = write(cp, 7, "x", json::JSONWriter);
    // The first write marks the command as handled, so the second prints nothing, yet it still
    // returns its own code, 7, and not the earlier -1.
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.rc, 7);
}

TEST_F(RootDocument, SuccessRowJsonShownOnlyWithSplFlag) {
    RowsCp cp;
    cp.OprStr = "Firmware Download Status";
    cp.buildVdCmdStatus("/c0/v1", "-", 0);
    // An empty description is built from OprStr and the outcome: "Firmware Download Status" with
    // code 0 becomes "Firmware Download Status Succeeded."
    Doc hidden = write(cp, 0, "", json::JSONWriter);
    EXPECT_EQ(hidden.out, head("0") + "\t\t&quot;Status&quot; : &quot;Success&quot;,\n"
                                      "\t\t&quot;Description&quot; : &quot;Firmware Download Status Succeeded.&quot;\n"
                                      "\t}\n}\n]\n}\n");
    // Clearing the mark allows a second document from the same processor. The row built above is
    // still held, so SplFlag alone makes the difference between the two texts.
    MWCliRootCp::errorHandled = false;
    MWCliRootCp::SplFlag = true;
    Doc shown = write(cp, 0, "", json::JSONWriter);
    EXPECT_EQ(shown.out, head("0") + "\t\t&quot;Status&quot; : &quot;Success&quot;,\n"
                                     "\t\t&quot;Description&quot; : &quot;Firmware Download Status Succeeded.&quot;,\n"
                                     "\t\t&quot;Detailed Status&quot; : [\n"
                                     "\t\t\t{\n"
                                     "\t\t\t\t&quot;VD&quot; : &quot;/c0/v1&quot;,\n"
                                     "\t\t\t\t&quot;Status&quot; : &quot;Success&quot;,\n"
                                     "\t\t\t\t&quot;ErrCd&quot; : 0,\n"
                                     "\t\t\t\t&quot;ErrMsg&quot; : &quot;-&quot;\n"
                                     "\t\t\t}\n"
                                     "\t\t]\n"
                                     "\t}\n}\n]\n}\n");
}

TEST_F(RootDocument, SuccessAndFailureRowsText) {
    RowsCp cp;
    // Leaves the controller line out of the document.
    MWCliRootCp::NoCtrlCase = true;
    cp.OprStr = "Start Locate";
    cp.buildDrvCmdStatus("/c0/s1", "-", 0);
    cp.buildDrvCmdStatus("/c0/s2", "Drive not found", -1);
    // In a failed command the successful row is listed too, without SplFlag. The error message
    // column widens to its longest cell, "Drive not found", and the rules grow with it.
    Doc d = write(cp, 1, "", json::LegacyWriter);
    EXPECT_EQ(d.out, "CLI Version = 007.3210.0000.0000 Mar 19, 2025\n"
                     "Operating system = " +
                         fe::osText() +
                         "\n"
                         "Status = Failure\n"
                         "Description = Start Locate Failed.\n"
                         "\n"
                         "Detailed Status :\n"
                         "===============\n"
                         "\n"
                         "-------------------------------------\n"
                         "Drive  Status  ErrCd ErrMsg          \n"
                         "-------------------------------------\n"
                         "/c0/s1 Success     0 -               \n"
                         "/c0/s2 Failure   255 Drive not found \n"
                         "-------------------------------------\n"
                         "\n"
                         "\n");
}

TEST_F(RootDocument, ResponseDataPrefersTheObject) {
    RowsCp cp;
    (*g__objObj)["Name"] = json::String("a");
    // Object and array are both filled here, so the first document shows which one wins.
    json::Object item;
    item["X"] = json::Number(1);
    g__arrObjObj->Insert(item);
    Doc d = write(cp, 0, "Done", json::JSONWriter);
    EXPECT_NE(d.out.find("&quot;Response Data&quot; : {\n\t\t&quot;Name&quot; : &quot;a&quot;\n\t}"), std::string::npos)
        << d.out;
    // With the object empty the array is used instead, and Response Data opens with a bracket
    // rather than a brace.
    g__objObj->Clear();
    MWCliRootCp::errorHandled = false;
    Doc arr = write(cp, 0, "Done", json::JSONWriter);
    EXPECT_NE(arr.out.find("&quot;Response Data&quot; : [\n"), std::string::npos) << arr.out;
    g__arrObjObj->Clear();
    MWCliRootCp::errorHandled = false;
    Doc none = write(cp, 0, "", json::JSONWriter);
    // With both containers empty the member is left out, not written as an empty value.
    EXPECT_EQ(none.out.find("Response Data"), std::string::npos);
}

TEST_F(RootDocument, VolumeOperationRows) {
    RowsCp cp;
    // The flags are tested in order: isVD wins even when isEPD is set too, and with neither the
    // row is named JBOD. Code 0 replaces the error text "x" with "-", and an empty operation also
    // becomes "-". Codes print as a low byte, so -1 gives 255 while 5 stays 5.
    struct Case {
        bool isVD, isEPD;
        int rc;
        const char *op, *err, *json;
    } cases[] = {
        {true, true, 0, "", "x",
         "{\n\t&quot;VD&quot; : 2,\n\t&quot;Operation&quot; : &quot;-&quot;,\n"
         "\t&quot;Status&quot; : &quot;Success&quot;,\n\t&quot;ErrCd&quot; : 0,\n"
         "\t&quot;ErrMsg&quot; : &quot;-&quot;\n}"},
        {false, true, -1, "Delete", "Invalid EPD number",
         "{\n\t&quot;EPD&quot; : 2,\n\t&quot;Operation&quot; : &quot;Delete&quot;,\n"
         "\t&quot;Status&quot; : &quot;Failed&quot;,\n\t&quot;ErrCd&quot; : 255,\n"
         "\t&quot;ErrMsg&quot; : &quot;Invalid EPD number&quot;\n}"},
        {false, false, 5, "Init", "Busy",
         "{\n\t&quot;JBOD&quot; : 2,\n\t&quot;Operation&quot; : &quot;Init&quot;,\n"
         "\t&quot;Status&quot; : &quot;Failed&quot;,\n\t&quot;ErrCd&quot; : 5,\n"
         "\t&quot;ErrMsg&quot; : &quot;Busy&quot;\n}"},
    };
    json::WriterFactory::setWriterType(json::JSONWriter);
    for (const Case &c : cases) {
        json::Object row;
        cp.crtDtldStatusForLdOp(2, c.op, c.rc, c.err, row, c.isVD, c.isEPD);
        testing::internal::CaptureStdout();
        json::Writer::Write(row);
        // Closing the answer in each round makes the next row start a new document with its own
        // Controllers heading.
        json::Writer::endAnswer();
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("{\n\"Controllers\":[\n") + c.json + "\n]\n}\n");
    }
}

TEST_F(RootDocument, FirmwareStatusTexts) {
    RowsCp cp;
    char buf[256] = "";
    cp.getFWErrorMsg(0, buf, sizeof buf);
    EXPECT_STREQ(buf, "-");
    cp.getFWErrorMsg(255, buf, sizeof buf);
    EXPECT_STREQ(buf, "-");
    // The two forms differ where there is no text to give: for 0 and 255 the buffer gets "-",
    // while the returned string is empty.
    EXPECT_EQ(cp.getfwerrordescription(255), "");
    EXPECT_EQ(cp.getfwerrordescription(0), "");
    std::string one = cp.getfwerrordescription(1);
    EXPECT_FALSE(one.empty());
    // Emptied so that the comparison below can't pass on text left from the calls above.
    buf[0] = '\0';
    cp.getFWErrorMsg(1, buf, sizeof buf);
    EXPECT_EQ(one, buf);
    // After a controller of OEM id 3 the texts come from the edition's own table.
    EXPECT_EQ(cp.getfwerrordescription(9), "array index not valid");
    // The option switches tables at run time: status 9 changes from "array" to "span", and status
    // 10 from "disk" to "drive". It is shared state, so it is switched off again before the test
    // ends.
    runOptions().isOEMqarn = true;
    EXPECT_EQ(cp.getfwerrordescription(9), "span index not valid");
    cp.getFWErrorMsg(10, buf, sizeof buf);
    EXPECT_STREQ(buf, "error adding physical drive");
    runOptions().isOEMqarn = false;
    cp.getFWErrorMsg(10, buf, sizeof buf);
    EXPECT_STREQ(buf, "error adding physical disk");
}

// The controller information request: the record is zeroed before the
// read, and a failed read leaves it zeroed with the status returned.
class InfoAccess : public CtrlAccess {
public:
    // The request last received is recorded here, while status is set by the test to choose the
    // outcome.
    U32 opcode = 0;
    U32 length = 0;
    int status = 0;
    int executeDcmd(Controller *, U32 op, const U8 *, U8 *data, U32 len) override {
        opcode = op;
        length = len;
        // On success just one byte is written, so every other byte of the record shows what the
        // caller put there beforehand.
        if (status == 0)
            data[0] = 0x5A;
        return status;
    }
};

TEST(RootHelpers, ControllerInformationRequest) {
    InfoAccess access;
    setCtrlAccess(&access);
    CpController wrapper(reinterpret_cast<Controller *>(1), nullptr);
    RowsCp cp;
    TZ_CTRL_INFO info;
    // Filled with a non-zero pattern, so any byte the method fails to clear would show.
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(cp.getCtrlInfo(&wrapper, &info), 0);
    EXPECT_EQ(access.opcode, 0x01010000u);
    EXPECT_EQ(access.length, 2488u);
    const U8 *bytes = reinterpret_cast<const U8 *>(&info);
    EXPECT_EQ(bytes[0], 0x5A);
    // The last byte is zero although the access wrote only the first, which shows that the
    // clearing reaches the end of the record.
    EXPECT_EQ(bytes[sizeof info - 1], 0);
    access.status = 250;
    std::memset(&info, 0xEE, sizeof info);
    // The status comes back unchanged, and the first byte is zero because the failed read wrote
    // nothing after the clearing.
    EXPECT_EQ(cp.getCtrlInfo(&wrapper, &info), 250);
    EXPECT_EQ(bytes[0], 0);
    CpController none(nullptr, nullptr);
    // Without a controller the method returns -1.
    EXPECT_EQ(cp.getCtrlInfo(&none, &info), -1);
    // The access object is local to this test, so the global pointer to it must be cleared before
    // it goes out of scope.
    setCtrlAccess(nullptr);
}

TEST(TextHelpers, AtohStripCommentEnclosureId) {
    // Leading blanks and a prefix in either case are skipped: 1F is 1 * 16 + 15 = 31. Reading
    // stops at the first character that is no hex digit, so "0xg1" gives 0, as does empty text.
    EXPECT_EQ(atoh(" 0x1F"), 31u);
    EXPECT_EQ(atoh("0Xff"), 255u);
    EXPECT_EQ(atoh("0xg1"), 0u);
    EXPECT_EQ(atoh("1a2B"), 0x1a2bu);
    EXPECT_EQ(atoh(""), 0u);
    // An array and not a literal, because stripComment cuts the text in place. The blank before
    // the '#' stays.
    char line[] = "key = 1 # comment";
    stripComment(line);
    EXPECT_STREQ(line, "key = 1 ");
    char two[] = "a\n#b";
    stripComment(two);
    // A newline ends the search, so a '#' after it is kept.
    EXPECT_STREQ(two, "a\n#b");
    // 65535 stands for no enclosure and has a text of its own; other ids print as decimal numbers.
    EXPECT_STREQ(getEnclIdStr(65535), "N/A");
    EXPECT_STREQ(getEnclIdStr(252), "252");
    EXPECT_EQ(MWCliRootCp().DunmarGetLegends(),
              "DG=Arrays | Slot=Drive Bay No|VD=Virtual Drive/Logical Drive|EID=Enclosure Device ID");
}

TEST(FrontEndReport, ControllerMemberAndDescription) {
    // This test has no fixture, so it chooses the writer itself.
    json::WriterFactory::setWriterType(json::LegacyWriter);
    CmdToolManager *m = CmdToolManager::getInstance();
    auto run = [&](int status, const std::string &desc, U8 ctrl) {
        testing::internal::CaptureStdout();
        m->handleOuput(status, desc, ctrl);
        json::Writer::endAnswer();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    };
    std::string os = "CLI Version = 007.3210.0000.0000 Mar 19, 2025\nOperating system = " + fe::osText() + "\n";
    runOptions().token_C_All = false;
    // Controller 255 means that none is named: the controller line is missing, and an empty
    // description reads "None".
    EXPECT_EQ(run(0, "", 255), os + "Status = Success\nDescription = None\n\n");
    EXPECT_EQ(run(-1, "Controller 7 not found", 7),
              os + "Controller = 7\nStatus = Failure\nDescription = Controller 7 not found\n\n");
    // With this option on, the controller line is dropped even though a real number, 7, is passed.
    runOptions().token_C_All = true;
    EXPECT_EQ(run(3, "x", 7), os + "Status = Failure\nDescription = x\n\n");
    runOptions().token_C_All = false;
}

} // namespace
