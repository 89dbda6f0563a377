// IR writes of the built program ask each question once between two changes
// to the controller, and after a change ask again only what the change can
// have changed: the RAID configuration, volume and disk pages and the RAID
// actions that only report; a disk's or a volume's page 1 only after one was
// deleted. No device, enclosure or expander page, no INQUIRY or SMP exchange
// is asked twice, nor the host's copy of the PCI configuration space. The
// next command shows what the write changed. What the library's own threads
// ask meanwhile (its monitor's pass, an event delivery), which come at their
// own times however slowly the command runs, are not the command's questions.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "JournalQuestion.h"
#include "AnswerRoot.h"
#include "EsxiSimScenario.h"

namespace answers {
namespace {

using testsupport::RunResult;

bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

using testsupport::journalQuestion;

// What a journal line changes on the controller: 2 a RAID action that may
// free a disk number or a volume handle (a deletion, an activation), 1 any
// other change (a RAID action, a slot status or a page written), 0 none.
int changeOf(const std::string &line) {
    if (has(line, "\trefused=1"))
        return 0;
    for (const char *freeing : {"\traid=0x03\t", "\traid=0x11\t", "\traid=0x1e\t"})
        if (has(line, freeing))
            return 2;
    for (const char *change : {"\traid=0x02\t", "\traid=0x0a\t", "\traid=0x0b\t", "\traid=0x1d\t", "\tsep=write\t",
                               "\taction=2\tpage=", "\taction=4\tpage="})
        if (has(line, change))
            return 1;
    return 0;
}

// The page a line writes ("page=0x02.2"), or "".
std::string pageWritten(const std::string &line) {
    for (const char *write : {"\taction=2\tpage=", "\taction=4\tpage="}) {
        const size_t at = line.find(write);
        if (at != std::string::npos) {
            const size_t from = at + std::string(write).size() - 5;
            return line.substr(from, line.find('\t', from) - from);
        }
    }
    return "";
}

// Whether a RAID action can have changed the answer to this question; with
// `freed`, one that deleted a disk or a volume came between.
bool raidActionChanges(const std::string &line, bool freed) {
    for (const char *kind : {"\tpage=0x16.0\t", "\tpage=0x08.0\t", "\tpage=0x0a.0\t", "\traid=0x23\t", "\traid=0x01\t",
                             "\tpage=0x14.0\t", "\tses=receive\t"})
        if (has(line, kind))
            return true;
    return freed && (has(line, "\tpage=0x08.1\t") || has(line, "\tpage=0x0a.1\t"));
}

// The questions of a run asked again that nothing between can have changed.
std::vector<std::string> needlessRepeats(const std::vector<std::string> &journal) {
    struct Asked {
        size_t changes;  // changes before it was last asked
        size_t freeings; // of them, deletions
    };
    std::map<std::string, Asked> asked;
    std::map<std::string, size_t> written; // page -> changes when it was last written
    std::vector<std::string> needless;
    size_t changes = 0, freeings = 0;
    for (const std::string &line : journal) {
        const int change = changeOf(line);
        changes += change != 0;
        freeings += change == 2;
        const std::string q = journalQuestion(line);
        const auto before = asked.find(q);
        if (before != asked.end()) {
            const bool changedBetween = before->second.changes != changes;
            const bool freed = before->second.freeings != freeings;
            // A page written since is read (and written) again.
            const size_t page = line.find("\tpage=");
            const std::string name =
                page == std::string::npos ? "" : line.substr(page + 1, line.find('\t', page + 1) - page - 1);
            const auto w = written.find(name);
            const bool rewritten = w != written.end() && w->second > before->second.changes;
            if (!changedBetween || !(raidActionChanges(line, freed) || rewritten))
                needless.push_back(line);
        }
        asked[q] = Asked{changes, freeings};
        const std::string page = pageWritten(line);
        if (!page.empty())
            written[page] = changes;
    }
    return needless;
}

// The IR roots with manufacturing page 10 (a volume's creation asks for
// it), BIOS page 2 and IOC page 8 (the boot drive's).
void makeVolumesAndBootDrives(FamilyRoot &root) {
    const char *const page5 =
        R"({"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]})";
    ASSERT_TRUE(root.spoil(page5, std::string(page5) + R"(,
       {"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]},
       {"type": 2, "number": 2, "length": 112}, {"type": 1, "number": 8, "length": 24})"));
    // Room for a volume more than the expander's root has.
    if (root.family() == kIrExpander) {
        ASSERT_TRUE(root.spoil(R"("hotSpares": [13])", R"("hotSpares": [13], "maxVolumes": 4)"));
    }
}

struct WriteCase {
    const char *write;
    const char *then;  // the next command, naming one drive
    const char *state; // and the drive's state it shows
};

// On the IR roots: a RAID 1 on slots 0 and 1, free drives in 2 and 3, a
// spare in 4 (and behind the expander a second RAID 1 on 5 and 6). A
// rebuilding drive shows "-".
const WriteCase kWrites[] = {
    {"/c0 add vd r1 drives=5:2-3", "/c0/e5/s2 show", "Online"},
    {"/c0/e5/s1 set offline", "/c0/e5/s1 show", "Offline"},
    {"/c0/e5/s1 set online", "/c0/e5/s1 show", "-"},
    {"/c0/e5/s2 add hotsparedrive", "/c0/e5/s2 show", "Hotspare"},
    {"/c0/e5/s4 delete hotsparedrive", "/c0/e5/s4 show", "UGood"},
    {"/c0/e5/s3 start locate", nullptr, nullptr},
    {"/c0/e5/s3 set bootdrive=on", nullptr, nullptr},
};

// The state word of the first drive row of a listing ("5:2  2 Online ...").
std::string stateOfDrive(const std::string &out) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string slot, id, state;
        if (row >> slot >> id >> state && slot.find(':') != std::string::npos &&
            id.find_first_not_of("0123456789") == std::string::npos)
            return state;
    }
    return "";
}

// The changes of the last run; each question its command asked again though
// nothing between can have changed its answer is a failure.
size_t changesAskingNothingTwice(const FamilyRoot &root) {
    std::vector<std::string> journal;
    for (const std::string &line : testsupport::simJournal(root.root()))
        if (testsupport::commandsCall(line))
            journal.push_back(line);
    size_t changes = 0;
    for (const std::string &line : journal)
        changes += changeOf(line) != 0;
    for (const std::string &line : needlessRepeats(journal))
        ADD_FAILURE() << "asked again, though nothing between can have changed its answer:\n" << line;
    return changes;
}

TEST(WriteQuestions, AfterAChangeOnlyWhatItCanHaveChangedIsAskedAgain) {
    for (Family family : {kIr, kIrExpander}) {
        SCOPED_TRACE(family == kIr ? "IR" : "IR behind an expander");
        FamilyRoot root(family);
        makeVolumesAndBootDrives(root);
        for (const WriteCase &c : kWrites) {
            SCOPED_TRACE(c.write);
            const RunResult r = root.run(words(c.write));
            ASSERT_EQ(r.exitCode, 0) << r.out;
            EXPECT_GE(changesAskingNothingTwice(root), 1u);
            if (c.then == nullptr)
                continue;
            // The next command, over what the write left.
            const RunResult next = root.run(words(c.then), "[]", false);
            ASSERT_EQ(next.exitCode, 0) << next.out;
            EXPECT_EQ(stateOfDrive(next.out), c.state) << next.out;
        }
    }
}

// The volume made is listed by the next command, beside the one there was.
TEST(WriteQuestions, MadeVolumeIsListedByTheNextCommand) {
    FamilyRoot root(kIr);
    makeVolumesAndBootDrives(root);
    ASSERT_EQ(root.run(words("/c0 add vd r1 drives=5:2-3")).exitCode, 0);
    const RunResult shown = root.run(words("/c0/vall show"), "[]", false);
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_TRUE(has(shown.out, "\n1  RAID1 Optl ")) << shown.out;
    EXPECT_TRUE(has(shown.out, "\n2  RAID1 Optl ")) << shown.out;
}

// The foreign import and clear over a foreign RAID 1 on slots 2 and 3: the
// activation's cache refresh asks no device page or INQUIRY again, and the
// next command shows the volume imported or the configuration gone.
TEST(WriteQuestions, TheForeignImportAndClearAskOnlyWhatTheirActionChanged) {
    const struct {
        const char *write;
        const char *then; // the next command
        const char *says; // a text of its answer
    } cases[] = {
        {"/c0/fall import", "/c0/vall show", "\n2  RAID1 Optl "},
        {"/c0/fall del", "/c0/fall show", "find any foreign Configuration"},
    };
    FamilyRoot root(kIr);
    ASSERT_TRUE(
        root.spoil(R"("volumes": [{"type": 2, "disks": [9, 10]}])",
                   R"("volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [11, 12], "inactive": true}])"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.write);
        const RunResult r = root.run(words(c.write));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(changesAskingNothingTwice(root), 1u);
        const RunResult next = root.run(words(c.then), "[]", false);
        ASSERT_EQ(next.exitCode, 0) << next.out;
        EXPECT_TRUE(has(next.out, c.says)) << next.out;
    }
}

// The PCI Express capability past the bytes the driver moves is read in the
// host's copy of the configuration space: the host's utility runs once a
// command, however many requests walk the capabilities.
TEST(WriteQuestions, TheHostsConfigurationSpaceIsReadOnceACommand) {
    FamilyRoot root(kIr);
    const std::string ioc = R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0})";
    ASSERT_TRUE(root.spoil(ioc, ioc + R"(, "pciConfig": {"set": [[52, 1, 192], [192, 1, 16]]})"));
    std::string space(256, '\0');
    space[52] = static_cast<char>(192);
    space[192] = 16;
    root.root().fakeDefault("pci-info", space);
    for (const char *command : {"/c0 show all", "/c0 show all J"}) {
        SCOPED_TRACE(command);
        const size_t before = root.root().fakeCalls("pci-info").size();
        const RunResult r = root.run(words(command));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(root.root().fakeCalls("pci-info").size() - before, 1u) << r.out;
    }
}

} // namespace
} // namespace answers
