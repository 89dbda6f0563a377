// "/cx show pdfailevents" of the real program: degraded-media events on the
// screen and in the CSV report file over its lifecycle (new file, nothing
// new, a new event, another controller's file, a start number).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "RowText.h"
#include "ScopedEnv.h"

namespace {

using rowtext::member;
using testsupport::TempRoot;

// One degraded-media record: drive 10 at enclosure 252, slot 3, vendor
// "SIMV", model "DISK", serial "SN01", 4 TB, 7 bad media, errors in
// regions 0 and 15.
std::string degraded(unsigned seq, unsigned time) {
    return "{\"seq\": " + std::to_string(seq) + ", \"time\": " + std::to_string(time) +
           ", \"code\": 543, \"class\": 0, \"locale\": 2, \"argType\": 51, \"description\": \"Degraded media\", "
           "\"patch\": [[32, 2, 10], [34, 1, 252], [35, 1, 3], [36, 4, 1447905619], [40, 4, 1263749444], "
           "[56, 4, 825249363], [66, 2, 9], [70, 2, 7], [72, 1, 3], [87, 1, 5]]}";
}

std::string scenario(const std::vector<std::string> &records, unsigned oldest = 0) {
    std::string list;
    for (const std::string &r : records)
        list += (list.empty() ? "" : ",") + r;
    return R"({"controllers": [{"id": 1, "pci": {"vendorId": 4096, "deviceId": 4322},
      "mfcDefaults": {"sasAddr": 6076574518398440448},
      "events": {"oldest": )" +
           std::to_string(oldest) + R"(, "records": [)" + list + "]}}]}";
}

const std::string kOther =
    "{\"seq\": 5, \"time\": 100, \"code\": 112, \"class\": 0, \"locale\": 2, \"argType\": 10, \"description\": \"x\"}";

const char *const kAddress = "5454545454545400"; // 6076574518398440448 in hex
const char *const kHeader =
    "SeqNum,EventTime,Vendor,Model,SerialNo,Capacity,GB/TB,NumBadMedia,Region0,Err0,Region1,Err1,Region2,Err2,"
    "Region3,Err3,Region4,Err4,Region5,Err5,Region6,Err6,Region7,Err7,Region8,Err8,Region9,Err9,Region10,Err10,"
    "Region11,Err11,Region12,Err12,Region13,Err13,Region14,Err14,Region15,Err15,Device ID,Enclosure ID,Slot Number";

std::string csvLine(unsigned seq, const std::string &when) {
    char head[64];
    std::snprintf(head, sizeof head, "0x%08x,", seq);
    std::string s = std::string(head) + when + ",SIMV,DISK,SN01,4,1,7,";
    for (int i = 0; i < 16; ++i) {
        char region[32];
        std::snprintf(region, sizeof region, "%.2f TB,%d,", i * 0.25, i == 0 ? 3 : i == 15 ? 5 : 0);
        s += region;
    }
    return s + "10,252,3\n";
}

class PdFail : public testing::Test {
protected:
    testsupport::ScopedEnv zone{"TZ", "UTC"};
    void stage(const std::string &sc) {
        root_.reset(new TempRoot());
        fe::stageRaidLibrary(*root_, sc);
        file_ = root_->path() + "/pdfail.csv";
    }
    fe::Run run(std::vector<std::string> args) {
        args.insert(args.begin(), {"/c0", "show", "pdfailevents"});
        return fe::kelvra(*root_, args);
    }
    std::unique_ptr<TempRoot> root_;
    std::string file_;
};

TEST_F(PdFail, ReportFileLifecycle) {
    stage(scenario({kOther, degraded(20, 86400), degraded(21, 0xFF00012C)}));
    fe::Run r = run({"file=" + file_, "J"});
    EXPECT_EQ(member(r.r.out, "Status"), "Success") << fe::unescape(r.r.out);
    const std::string first =
        std::string(kAddress) + "\n" + kHeader + "\n" + csvLine(20, "Sun Jan  2 00:00:00 2000") + csvLine(21, "300");
    EXPECT_EQ(testsupport::slurp(file_), first);

    // Nothing new: the no-errors text.
    r = run({"file=" + file_, "J"});
    EXPECT_EQ(r.r.exitCode, 0);
    const std::string second = first + "There are no Drive Media errors logged. \n\n";
    EXPECT_EQ(testsupport::slurp(file_), second);

    // A new event: only it is appended.
    root_->writeFile("/parvelsim/scenario.json",
                     scenario({kOther, degraded(20, 86400), degraded(21, 0xFF00012C), degraded(22, 90000)}));
    r = run({"file=" + file_, "J"});
    EXPECT_EQ(testsupport::slurp(file_), second + csvLine(22, "Sun Jan  2 01:00:00 2000"));
    EXPECT_EQ(r.r.exitCode, 0);
}

struct RefusalCase {
    std::string existing; // the file before the run ("" none)
    std::vector<std::string> options;
    const char *errMsg;
};

TEST_F(PdFail, RefusedFilesAndStarts) {
    const RefusalCase cases[] = {
        {std::string("1111222233334444\n") + kHeader + "\n", {}, "SasAddress present in the file is different"},
        {std::string(kHeader) + "\n", {}, "SasAddress present in the file is different"},
        {"There are no Drive Media errors logged. \n\n", {}, "SasAddress present in the file is different"},
        {std::string(kAddress) + "\n", {}, "GetEventLog failed"},
        {"", {"lastseqnum=22"}, "Error in the SeqNum input"},
        {"a\nb\nc\nd\ne\nf\ng\n", {}, "File read Error"},
    };
    for (const RefusalCase &c : cases) {
        stage(scenario({degraded(20, 86400), degraded(21, 90000)}));
        if (!c.existing.empty())
            root_->writeFile("/pdfail.csv", c.existing);
        std::vector<std::string> args = c.options;
        args.push_back("file=" + file_);
        args.push_back("J");
        fe::Run r = run(args);
        EXPECT_EQ(member(r.r.out, "ErrMsg"), c.errMsg) << c.existing << fe::unescape(r.r.out);
        EXPECT_NE(fe::unescape(r.r.out).find("\"ErrCd\" : "), std::string::npos);
        EXPECT_NE(r.r.exitCode, 0);
        if (!c.existing.empty()) {
            EXPECT_EQ(testsupport::slurp(file_), c.existing) << "changed: " << c.existing;
        }
    }
}

// A start number reports from it on; the file's own last number is not used.
TEST_F(PdFail, StartNumberAndEventZero) {
    stage(scenario({degraded(0, 86400), degraded(1, 90000)}));
    fe::Run r = run({"file=" + file_, "J"});
    // The event numbered 0 is written to a new file.
    EXPECT_EQ(testsupport::slurp(file_), std::string(kAddress) + "\n" + kHeader + "\n" +
                                             csvLine(0, "Sun Jan  2 00:00:00 2000") +
                                             csvLine(1, "Sun Jan  2 01:00:00 2000"));
    r = run({"lastseqnum=1", "file=" + file_, "J"});
    std::string text = testsupport::slurp(file_);
    EXPECT_EQ(text.substr(text.size() - csvLine(1, "x").size() - 23), csvLine(1, "Sun Jan  2 01:00:00 2000"));
    EXPECT_EQ(r.r.exitCode, 0);
}

// A first run without degraded-media events leaves a file the next run can
// continue: its address line and header come before the no-errors text.
TEST_F(PdFail, FirstRunWithoutEventsKeepsTheFileUsable) {
    stage(scenario({kOther}));
    fe::Run r = run({"file=" + file_, "J"});
    EXPECT_EQ(r.r.exitCode, 0) << fe::unescape(r.r.out);
    const std::string first =
        std::string(kAddress) + "\n" + kHeader + "\n" + "There are no Drive Media errors logged. \n\n";
    EXPECT_EQ(testsupport::slurp(file_), first);
    root_->writeFile("/parvelsim/scenario.json", scenario({kOther, degraded(20, 86400)}));
    r = run({"file=" + file_, "J"});
    EXPECT_EQ(r.r.exitCode, 0) << fe::unescape(r.r.out);
    EXPECT_EQ(testsupport::slurp(file_), first + csvLine(20, "Sun Jan  2 00:00:00 2000"));
}

TEST_F(PdFail, ScreenFormAndNoEvents) {
    stage(scenario({kOther, degraded(20, 86400)}));
    fe::Run r = run({});
    EXPECT_NE(r.r.out.find("Vendor: SIMV\nModel: DISK\nSerial No: SN01\nCapacity :4 TB\nBad Mediar error count: 7\n"
                           "Device ID: 10\nEnclosure ID: 252\nSlot Number: 3\nError Localitiy Information\n"
                           "     Region 0 (0.00 TB to 0.25 TB) is errors 3\n"),
              std::string::npos)
        << r.r.out;
    EXPECT_NE(r.r.out.find("     Region 15 (3.75 TB to 4.00 TB) is errors 5\n"), std::string::npos);
    EXPECT_EQ(r.r.out.find("seqNum: 0x00000005"), std::string::npos);
    EXPECT_EQ(r.r.exitCode, 0);

    stage(scenario({}));
    r = run({"file=" + file_});
    EXPECT_NE(r.r.out.find("Adapter 0: No PD related event logged.\n"), std::string::npos) << r.r.out;
    EXPECT_EQ(testsupport::slurp(file_), "");
}

} // namespace
