// A device whose INQUIRY fails once at discovery keeps its place: every
// drive and enclosure keeps the id it has over a clean controller, so a
// command that names a drive by enclosure and slot reaches the drive it
// reaches without the fault, and the listing, which asks again, succeeds
// and lists every drive.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnswerRoot.h"
#include "EsxiSimScenario.h"

namespace answers {
namespace {

using testsupport::RunResult;

// The drive rows of a plain-text drive listing: "EID:Slt DID".
std::vector<std::string> driveRows(const std::string &out) {
    static const std::regex row("^([0-9]+:[0-9]+) +([0-9]+) ");
    std::vector<std::string> rows;
    std::istringstream in(out);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (std::regex_search(l, m, row))
            rows.push_back(m[1].str() + " " + m[2].str());
    return rows;
}

// The journal lines of the stand-in that hold `what`, in order.
std::vector<std::string> journalLines(const FamilyRoot &root, const std::string &what) {
    std::vector<std::string> out;
    for (const std::string &l : testsupport::simJournal(root.root()))
        if (l.find(what) != std::string::npos)
            out.push_back(l);
    return out;
}

struct Fault {
    const char *how;  // the answer the INQUIRY gets once
    unsigned after;   // INQUIRYs of the walk let through first: the device's place in it
    const char *rule; // the rest of the stand-in's fault rule
    const char *mark; // how the journal shows it
};

struct FamilyCase {
    Family family;
    // Commands that name a drive by enclosure and slot, and what the journal
    // calls their writes.
    std::vector<std::pair<const char *, const char *>> writes;
    unsigned devices; // devices of the walk, the enclosure's processor last
};

TEST(DriveIds, AFailedInquiryMovesNoId) {
    const Fault faults[] = {
        {"internal error", 0, R"("iocStatus": 4)", "ioc=0x0004"},
        {"BUSY", 0, R"("scsiStatus": 8)", "scsi=fault"},
        {"UNIT ATTENTION, power on", 0, R"("sense": [6, 41, 0])", "scsi=fault"},
        {"internal error, second device", 1, R"("iocStatus": 4)", "ioc=0x0004"},
        {"internal error, third device", 2, R"("iocStatus": 4)", "ioc=0x0004"},
        {"internal error, last drive", 4, R"("iocStatus": 4)", "ioc=0x0004"},
        {"internal error, the enclosure's processor", 99, R"("iocStatus": 4)", "ioc=0x0004"},
    };
    const FamilyCase families[] = {
        {kIt, {{"/c0/e2/s1 start locate", "sep=write"}}, 3},
        {kIr, {{"/c0/e5/s2 add hotsparedrive", "raid="}, {"/c0/e5/s3 start locate", "sep=write"}}, 6},
    };
    for (const FamilyCase &fc : families) {
        FamilyRoot root(fc.family);
        SCOPED_TRACE(fc.family == kIt ? "IT" : "IR");
        const std::vector<std::string> show = {"/c0/eall/sall", "show"};
        const RunResult clean = root.run(show);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const std::vector<std::string> cleanRows = driveRows(clean.out);
        ASSERT_EQ(cleanRows.size(), fc.devices - 1) << clean.out;
        std::vector<std::vector<std::string>> cleanWritten;
        for (const auto &write : fc.writes) {
            const RunResult r = root.run(words(write.first));
            ASSERT_EQ(r.exitCode, 0) << write.first << "\n" << r.out;
            cleanWritten.push_back(journalLines(root, write.second));
            ASSERT_FALSE(cleanWritten.back().empty()) << write.first;
        }
        for (const Fault &f : faults) {
            const unsigned after = f.after == 99 ? fc.devices - 1 : f.after;
            if (after >= fc.devices)
                continue;
            SCOPED_TRACE(f.how);
            const std::string rule =
                R"([{"function": 0, "after": )" + std::to_string(after) + R"(, "times": 1, )" + f.rule + "}]";
            const RunResult spoilt = root.run(show, rule);
            // The request spoilt was the walk's INQUIRY of that device.
            const std::vector<std::string> scsi = journalLines(root, "fn=0x00");
            ASSERT_GT(scsi.size(), after);
            EXPECT_NE(scsi[after].find("cdb=12000000"), std::string::npos) << scsi[after];
            EXPECT_NE(scsi[after].find(f.mark), std::string::npos) << scsi[after];
            // The fault fires once and the listing asks again: it lists every
            // drive, under the ids it has over a clean controller.
            EXPECT_EQ(spoilt.exitCode, 0) << spoilt.out;
            EXPECT_EQ(driveRows(spoilt.out), cleanRows) << spoilt.out;
            // Each write reaches the drives it reaches over a clean controller.
            for (size_t w = 0; w < fc.writes.size(); ++w) {
                const char *command = fc.writes[w].first;
                const RunResult r = root.run(words(command), rule);
                EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out;
                EXPECT_EQ(journalLines(root, fc.writes[w].second), cleanWritten[w]) << command << "\n" << r.out;
            }
        }
    }
}

// A path naming a missing enclosure beside one that exists: the drives of
// the one present are shown and the missing one gets its row, whichever of
// the two the path names first.
TEST(DriveIds, AMissingEnclosureBesideOneThatExists) {
    const struct {
        Family family;
        const char *present, *slot; // an enclosure and one of its drives' slots
    } families[] = {{kIt, "2", "1"}, {kIr, "5", "2"}};
    for (const auto &fc : families) {
        FamilyRoot root(fc.family);
        const std::string e = fc.present;
        for (const char *slots : {"s", "sall"}) {
            const std::string s = std::string(slots) == "s" ? "s" + std::string(fc.slot) : "sall";
            SCOPED_TRACE(std::string(fc.family == kIt ? "IT " : "IR ") + s);
            const RunResult alone = root.run({"/c0/e" + e + "/" + s, "show"});
            ASSERT_EQ(alone.exitCode, 0) << alone.out;
            const RunResult first = root.run({"/c0/e" + e + ",9/" + s, "show"});
            EXPECT_NE(first.exitCode, 0) << first.out;
            EXPECT_NE(first.out.find("Description = Show Drive Information Failed."), std::string::npos) << first.out;
            EXPECT_NE(first.out.find("/c0/e9/" + s + " Failure   255 Enclosure 9 not found"), std::string::npos)
                << first.out;
            EXPECT_EQ(driveRows(first.out), driveRows(alone.out)) << first.out;
            EXPECT_EQ(root.run({"/c0/e9," + e + "/" + s, "show"}).out, first.out);
            const RunResult json = root.run({"/c0/e" + e + ",9/" + s, "show", "J"});
            EXPECT_EQ(json.out, root.run({"/c0/e9," + e + "/" + s, "show", "J"}).out);
            EXPECT_NE(json.out.find("Enclosure 9 not found"), std::string::npos) << json.out;
        }
    }
}

} // namespace
} // namespace answers
