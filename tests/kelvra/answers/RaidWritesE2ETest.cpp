// A RAID write rests only on the reads about what it writes: one drive's
// information failing, in every form, refuses no write about other objects,
// and a write about that drive is refused with nothing sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "AnswerCheck.h"
#include "AnswerRoot.h"
#include "E2EHelpers.h"

namespace answers {
namespace {

using testsupport::RunResult;

// One drive's information (0x02020000) failing, on every ask or once, with
// a firmware status (0x2D; 0x0C, no such device), busy, short or all 0xFF:
// a RAID write about other objects (other drives, a virtual drive, the
// controller's properties, the battery) reads only what it names and leaves
// the unreadable drive out of what it walks, so it sends what it sends over
// a clean controller and answers Success. A write about that drive is
// refused with nothing sent where the read answers nothing it can use
// (0x2D, busy, all 0xFF on every ask), its row named by the drive's place.
// A write per drive (`each`: one volume per drive) refuses that drive's
// write alone: the other drives' go, each with its own Success row.
TEST(RaidWrites, RestOnlyOnTheirOwnDrives) {
    // Drive 10 (252:0), a member of VD 0, offline.
    const std::pair<const char *, const char *> kMemberOffline = {
        R"("deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online")",
        R"("deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Offline")"};
    const struct {
        const char *command;
        std::vector<unsigned> drives; // the drives it rests on
        bool memberOffline;
        bool each = false; // one write per drive, resting on that drive alone
    } writes[] = {
        {"/c0/e252/s5 start locate", {15}, false},
        {"/c0/e252/s5 stop locate", {15}, false},
        {"/c0/e252/s6 add hotsparedrive", {16}, false},
        {"/c0/e252/s6 add hotsparedrive dgs=0", {16}, false},
        {"/c0/e252/s4 delete hotsparedrive", {14}, false},
        {"/c0 add vd r1 drives=252:5-6", {15, 16}, false},
        {"/c0 add vd each r0 drives=252:5-6", {15, 16}, false, true},
        {"/c0/e252/s1 set offline", {11}, false},
        {"/c0/e252/s0 set online", {10}, true},
        {"/c0/e252/s5 start erase simple", {15}, false},
        {"/c0/v0 set wrcache=wt", {}, false},
        {"/c0/v4 del force", {}, false},
        {"/c0 set ocr=on", {}, false},
        {"/c0/bbu start learn", {}, false},
    };
    const struct {
        const char *what;
        const char *rule;
        bool always;
        bool refuses; // a write about the drive is refused, nothing sent
    } forms[] = {
        {"status 0x2D", R"("status": 45)", true, true},
        {"status 0x0C", R"("status": 12)", true, false},
        {"busy", R"("busy": true)", true, true},
        {"all 0xFF", R"("garbage": true)", true, true},
        {"4 bytes", R"("short": 4)", true, false},
        {"status 0x2D once", R"("status": 45, "times": 1)", false, false},
    };
    FamilyRoot root(kRaid), offline(kRaid);
    ASSERT_TRUE(offline.spoil(kMemberOffline.first, kMemberOffline.second));
    auto writesOf = [](const std::vector<std::string> &lines) {
        std::vector<std::string> out;
        for (const std::string &l : lines)
            if (raidWrite(l))
                out.push_back(l);
        return out;
    };
    for (const auto &w : writes) {
        FamilyRoot &r = w.memberOffline ? offline : root;
        std::vector<std::string> args = words(w.command);
        args.push_back("J");
        const RunResult clean = r.run(args);
        ASSERT_EQ(clean.exitCode, 0) << w.command << "\n" << clean.out;
        const std::vector<std::string> cleanLines = raidJournal(r);
        const std::vector<std::string> cleanWrites = writesOf(cleanLines);
        ASSERT_FALSE(cleanWrites.empty()) << w.command;
        // Each drive whose information the clean run read.
        std::vector<std::string> mboxes;
        for (const std::string &l : cleanLines) {
            const size_t at = l.find("opcode=0x02020000\tmbox=");
            if (at == std::string::npos)
                continue;
            const std::string mbox = l.substr(at + 24, 4);
            if (std::find(mboxes.begin(), mboxes.end(), mbox) == mboxes.end())
                mboxes.push_back(mbox);
        }
        ASSERT_GE(mboxes.size(), 12u) << w.command;
        for (const std::string &mbox : mboxes) {
            const unsigned drive =
                static_cast<unsigned>(std::stoul(mbox.substr(2, 2) + mbox.substr(0, 2), nullptr, 16));
            const bool own = std::find(w.drives.begin(), w.drives.end(), drive) != w.drives.end();
            for (const auto &f : forms) {
                const std::string what = std::string(w.command) + ", the information of drive " +
                                         std::to_string(drive) + " answering " + f.what;
                SCOPED_TRACE(what);
                const RunResult run =
                    r.run(args, std::string(R"([{"opcode": 33685504, "mbox": ")") + mbox + "\", " + f.rule + "}]");
                EXPECT_EQ(checkAnswers({{what, true, run}})[0], "") << run.out;
                const std::string text = fe::unescape(run.out);
                const std::vector<std::string> sent = writesOf(raidJournal(r));
                if (!own) {
                    EXPECT_EQ(run.exitCode, 0) << text;
                    EXPECT_EQ(statusMember(run.out, "Status"), "Success") << text;
                    EXPECT_EQ(sent, cleanWrites) << text;
                } else if (f.refuses && w.each) {
                    EXPECT_NE(run.exitCode, 0) << text;
                    EXPECT_EQ(statusMember(run.out, "Status"), "Failure") << text;
                    EXPECT_EQ(sent.size() + 1, cleanWrites.size()) << text;
                    for (unsigned other : w.drives)
                        if (other != drive) {
                            const std::string place = "\"Drive\" : \"252:" + std::to_string(other - 10) + "\"";
                            const size_t at = text.find(place);
                            ASSERT_NE(at, std::string::npos) << text;
                            EXPECT_NE(text.find("\"Success\"", at), std::string::npos) << text;
                            EXPECT_LT(text.find("\"Success\"", at), text.find('}', at)) << text;
                        }
                } else if (f.refuses) {
                    EXPECT_NE(run.exitCode, 0) << text;
                    EXPECT_EQ(statusMember(run.out, "Status"), "Failure") << text;
                    EXPECT_TRUE(sent.empty()) << text;
                    // The drive's row names the place the drive list gave it.
                    if (args[0].find("/s") != std::string::npos) {
                        EXPECT_NE(text.find("\"Drive\" : \"" + args[0] + "\""), std::string::npos) << text;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace answers
