// Virtual-drive operations carry the drive's reference and their own
// mailbox bytes; the simulated firmware checks the reference.
#include <functional>
#include <string>
#include <vector>

#include "FailedReads.h"
#include "LibRequestCache.h"
#include "RaidConfig.h"
#include "SimRig.h"
#include "SimScenarios.h"

namespace {

class VdOps : public SimRig {
protected:
    std::string lastMbox(const std::string &opcode, std::string *status = nullptr) {
        std::string found;
        for (const std::string &l : journal())
            if (l.find("opcode=" + opcode + "\t") != std::string::npos)
                found = l;
        size_t p = found.find("\tmbox=");
        if (status) {
            size_t q = found.find("\tstatus=");
            *status = q == std::string::npos ? "" : found.substr(q + 8);
        }
        return p == std::string::npos ? "" : found.substr(p + 6, 24);
    }
};

struct OpCase {
    const char *name;
    std::function<int(VirtualDisk *)> call;
    const char *opcode;
    const char *mbox;
};

TEST_F(VdOps, OperationsCarryTheDrivesReference) {
    open(zfitest::twoControllers());
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    VirtualDisk *vd = vds->get(0); // target 0, sequence number 5
    const std::vector<OpCase> cases = {
        // The firmware runs one operation at a time: each is ended before the next.
        {"fast init", [](VirtualDisk *v) { return v->startFastInit(); }, "0x03060100", "000005000000000000000000"},
        {"init abort", [](VirtualDisk *v) { return v->abortInit(); }, "0x03060200", "000005000000000000000000"},
        {"full init", [](VirtualDisk *v) { return v->startFullInit(); }, "0x03060100", "000005000100000000000000"},
        {"full init abort", [](VirtualDisk *v) { return v->abortInit(); }, "0x03060200", "000005000000000000000000"},
        {"consistency check", [](VirtualDisk *v) { return v->startCc(); }, "0x03050100", "000005000000000000000000"},
        {"check pause", [](VirtualDisk *v) { return v->suspendCCBGI(); }, "0x03120200", "000005000000000000000000"},
        {"check resume", [](VirtualDisk *v) { return v->resumeCCBGI(); }, "0x03120200", "000005000100000000000000"},
        {"hide group", [](VirtualDisk *v) { return v->HideDG(); }, "0x03040020", "000005000100000000000000"},
        {"erase with default patterns", [](VirtualDisk *v) { return v->startSecureErase(1, 0, 0, 0); }, "0x03130100",
         "0000050001aa550000000000"},
        {"unblock all", [](VirtualDisk *v) { return v->setRemoveBlockedAccess(1); }, "0x03040010",
         "ff0005000100000000000000"},
        {"unblock this one", [](VirtualDisk *v) { return v->setRemoveBlockedAccess(0); }, "0x03040010",
         "000005000100000000000000"},
    };
    for (const OpCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, c.call(vd));
        EXPECT_EQ(c.mbox, lastMbox(c.opcode));
    }
    // A reference with an old sequence number is refused.
    const U8 stale[12] = {0, 0, 4, 0};
    EXPECT_EQ(0x04, ctrlAccess()->executeDcmd(controller(0), 0x03050100, stale, nullptr, 0));
    VD_PROGRESS p;
    EXPECT_EQ(0, vd->getProgress(&p));
    EXPECT_EQ("000000000000000000000000", lastMbox("0x03080000"));
}

// A validity query the firmware does not answer: the status forms return the
// status and leave their output alone, the flag forms count it as allowed and
// answer for the failure (the firmware still decides when the operation is
// sent, and the answer rests on what it says).
TEST_F(VdOps, UnansweredValidityQueries) {
    std::string sc = zfitest::twoControllers("", R"(, "faults": [{"opcode": 51052544, "status": 3}])");
    // The firmware validates allowed operations (adapterOperations bit 22).
    const std::string info = R"("info": {"productName": "SimRAID 4100")";
    sc.replace(sc.find(info), info.size(), info + R"(, "patch": [[1504, 4, 4194304]])");
    open(sc);
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    VdList *vds = nullptr;
    ASSERT_EQ(0, rm->getVdList(&vds));
    VirtualDisk *vd = vds->get(0);
    const std::vector<std::pair<const char *, std::function<bool(VirtualDisk *)>>> flags = {
        {"start erase", [](VirtualDisk *v) { return v->isStartSecureEraseAllowed(); }},
        {"stop erase", [](VirtualDisk *v) { return v->isStopSecureEraseAllowed(); }},
        {"join mirror", [](VirtualDisk *v) { return v->isJoinMirrorSet(); }},
        {"break mirror", [](VirtualDisk *v) { return v->isBreakMirrorSet(); }},
        {"disable protection", [](VirtualDisk *v) { return v->isDisablePIAllowed(); }},
        {"hide", [](VirtualDisk *v) { return v->isHideVDSupported(); }},
        {"unhide", [](VirtualDisk *v) { return v->isUnHideVDSupported(); }},
        {"transport ready", [](VirtualDisk *v) { return v->isTRVDSupported(); }},
        {"clear transport ready", [](VirtualDisk *v) { return v->isClearTRVDSupported(); }},
    };
    // One command's reads, noted as the front end notes them.
    LibRequestCache run;
    FailedReads::Open answer;
    // The query is asked once in the command, a failed one too.
    const size_t before = journal().size();
    for (const auto &f : flags) {
        SCOPED_TRACE(f.first);
        failedReads().clear();
        EXPECT_TRUE(f.second(vd));
        EXPECT_EQ(journal().size(), before + 1);
        EXPECT_EQ(nullptr, failedReads().pending()) << failedReads().pending()->what;
    }
    EXPECT_NE("", lastMbox("0x030B0000"));
    // Their status forms return the status, leave the output alone and
    // leave the failure to the caller.
    const std::vector<std::pair<const char *, std::function<int(VirtualDisk *, bool *)>>> statusForms = {
        {"start erase", [](VirtualDisk *v, bool *b) { return v->isVdValidToStartErase(b); }},
        {"stop erase", [](VirtualDisk *v, bool *b) { return v->isVdValidToStopErase(b); }},
        {"join mirror", [](VirtualDisk *v, bool *b) { return v->isVdValidToJoinMirror(b); }},
    };
    for (const auto &f : statusForms) {
        SCOPED_TRACE(f.first);
        failedReads().clear();
        bool answer = true;
        EXPECT_EQ(3, f.second(vd, &answer));
        EXPECT_TRUE(answer);
        EXPECT_NE(nullptr, failedReads().pending());
    }
    failedReads().clear();
    bool valid = false;
    EXPECT_EQ(3, vd->isVdValidToStartInit(&valid));
    EXPECT_FALSE(valid);
    // The status form leaves its failure to the caller.
    EXPECT_NE(nullptr, failedReads().pending());
    failedReads().clear();
    valid = true;
    EXPECT_EQ(3, vd->isVdValidToDelete(&valid));
    EXPECT_TRUE(valid);
}

} // namespace
