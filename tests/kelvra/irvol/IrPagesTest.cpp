// The fields of the RAID physical disk pages, manufacturing page 4, the
// volume creation structure and SAS PHY page 0 at their places, as the
// commands show them and as the creation data goes out, through kelvra and
// the IR library against the simulated firmware.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "IrRoot.h"
#include "KelvraWithSims.h"
#include "RunProgram.h"
#include "ScopedEnv.h"

namespace irlib {
namespace {

// The value of "key = value" in the text output, or "<none>".
std::string field(const std::string &out, const std::string &key) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.compare(0, key.size() + 3, key + " = ") == 0)
            return l.substr(key.size() + 3);
    return "<none>";
}

// The row of the drive table whose "EID:Slt" is given, blanks squeezed.
std::string driveRow(const std::string &out, const std::string &eidSlot) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        l.erase(0, l.find_first_not_of(' '));
        if (l.compare(0, eidSlot.size() + 1, eidSlot + " ") == 0) {
            std::string squeezed;
            for (char c : l)
                if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
                    squeezed += c;
            while (!squeezed.empty() && squeezed.back() == ' ')
                squeezed.pop_back();
            return squeezed;
        }
    }
    return "<none>";
}

// The lines of the "Port Information" table's rows, blanks squeezed.
std::string ports(const std::string &out) {
    std::istringstream in(out);
    std::string rows;
    bool table = false;
    int rules = 0;
    for (std::string l; std::getline(in, l);) {
        if (l.find("Port Information") != std::string::npos)
            table = true;
        if (!table)
            continue;
        if (l.compare(0, 5, "-----") == 0) {
            if (++rules == 3)
                break;
            continue;
        }
        if (rules != 2)
            continue;
        std::string squeezed;
        for (char c : l)
            if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
                squeezed += c;
        while (!squeezed.empty() && squeezed.back() == ' ')
            squeezed.pop_back();
        rows += (rows.empty() ? "" : "|") + squeezed;
    }
    return rows;
}

class IrPages : public IrRoot {
protected:
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    // `page`: one more configuration page.
    void start(const std::string &extra, const std::string &page = "") {
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::string pages = standardPages();
        if (!page.empty())
            pages.insert(pages.rfind(']'), ", " + page);
        scenario(instances({irIoc(0, pages + ", " + extra)}));
    }
    testsupport::RunResult kelvra(const std::vector<std::string> &args) {
        testsupport::RunResult r = testsupport::runKelvraInRoot(root, args);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
    // The bytes of the creation structure the firmware got.
    std::vector<U8> createdData() {
        std::vector<U8> data;
        for (const std::string &l : journal()) {
            const size_t at = l.find("\tdata=");
            if (l.find("raid=0x02") == std::string::npos || at == std::string::npos)
                continue;
            for (size_t i = at + 6; i + 1 < l.size() && l[i] != '\t'; i += 2)
                data.push_back(static_cast<U8>(std::strtoul(l.substr(i, 2).c_str(), nullptr, 16)));
        }
        return data;
    }
};

// Drives in slots 0 to 3 of the controller's own enclosure, each of its own
// size: a RAID 1E volume over the first three (online, offline, rebuilding)
// and a hot spare.
const char *const kMembers = R"("devices": [
  {"handle": 9, "sas": "0x5000000000001009", "slot": 0, "blocks": 8388608},
  {"handle": 10, "sas": "0x5000000000001010", "slot": 1, "blocks": 9437184},
  {"handle": 11, "sas": "0x5000000000001011", "slot": 2, "blocks": 10485760},
  {"handle": 12, "sas": "0x5000000000001012", "slot": 3, "blocks": 11534336}],
  "volumes": [{"type": 1, "disks": [9, 10, 11], "state": 4, "diskStates": [3, 2, 6], "offlineReasons": [0, 5, 0]}],
  "hotSpares": [12])";

// Each drive's state and sizes come from PhysDiskState, OfflineReason and
// the three maximum LBAs of its RAID physical disk page 0 (a member keeps
// 2048 blocks of metadata; the coerced size is on a 1 MiB boundary).
TEST_F(IrPages, PhysicalDiskPage0StatesAndSizes) {
    start(kMembers);
    testsupport::RunResult r = kelvra({"/c0/sall", "show"});
    ASSERT_EQ(field(r.out, "Status"), "Success") << r.out;
    // The table's Size is the coerced size; a rebuilding drive's state has no text there.
    const struct Row {
        const char *slot;
        const char *row; // the drive table's row
        const char *raw, *coerced, *nonCoerced;
    } rows[] = {
        {":0", ":0 0 Online - 3.998 GB SAS HDD - N 512B SAS HDD -", "3.999 GB [0x7fffff Sectors]",
         "3.998 GB [0x7ff000 Sectors]", "3.999 GB [0x7ff7ff Sectors]"},
        {":1", ":1 1 Offline - 4.498 GB SAS HDD - N 512B SAS HDD -", "4.499 GB [0x8fffff Sectors]",
         "4.498 GB [0x8ff000 Sectors]", "4.499 GB [0x8ff7ff Sectors]"},
        {":2", ":2 2 - - 4.998 GB SAS HDD - N 512B SAS HDD -", "4.999 GB [0x9fffff Sectors]",
         "4.998 GB [0x9ff000 Sectors]", "4.999 GB [0x9ff7ff Sectors]"},
        {":3", ":3 3 Hotspare - 5.498 GB SAS HDD - N 512B SAS HDD -", "5.499 GB [0xafffff Sectors]",
         "5.498 GB [0xaff000 Sectors]", "5.499 GB [0xaff7ff Sectors]"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(driveRow(r.out, row.slot), row.row) << r.out;
        std::string path = std::string("/c0/s") + (row.slot + 1);
        testsupport::RunResult all = kelvra({path, "show", "all"});
        EXPECT_EQ(field(all.out, "Raw size"), row.raw) << all.out;
        EXPECT_EQ(field(all.out, "Coerced size"), row.coerced);
        EXPECT_EQ(field(all.out, "Non Coerced size"), row.nonCoerced);
    }
}

// The state is byte 80: what stands at 116 (reserved) changes nothing.
TEST_F(IrPages, PhysicalDiskStateIsByte80) {
    const struct Case {
        const char *set;
        const char *row;
    } cases[] = {
        {"[[116, 1, 2]]", ":0 0 Online - 3.998 GB SAS HDD - N 512B SAS HDD -"},
        {"[[80, 1, 2], [81, 1, 5]]", ":0 0 Offline - 3.998 GB SAS HDD - N 512B SAS HDD -"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        start(std::string(kMembers) + R"(, "faults": [{"function": 4, "pageType": 10, "pageNumber": 0,
              "address": "0x10000000", "set": )" +
              c.set + "}]");
        testsupport::RunResult r = kelvra({"/c0/sall", "show"});
        ASSERT_EQ(field(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(driveRow(r.out, ":0"), c.row) << r.out;
    }
}

// The creation structure as sent: the volume settings, resync rate and data
// scrub duration of manufacturing page 4 for the level, and per disk
// RAIDSetNum 0, PhysDiskMap and the device handle.
TEST_F(IrPages, CreationDataFromManufacturingPage4) {
    const std::string devices = R"("devices": [
      {"handle": 9, "sas": "0x5000000000001009", "slot": 0}, {"handle": 10, "sas": "0x5000000000001010", "slot": 1},
      {"handle": 11, "sas": "0x5000000000001011", "slot": 2}])";
    const struct Case {
        std::vector<std::string> args;
        U8 type;
        U32 settings;
        std::vector<U8> entries; // RAIDSetNum, PhysDiskMap, handle low, high
    } cases[] = {
        {{"/c0", "add", "vd", "r0", "drives=0-1"}, 0, 0x10, {0, 0, 9, 0, 0, 1, 10, 0}},
        {{"/c0", "add", "vd", "r1", "drives=0-1"}, 2, 0x40, {0, 1, 9, 0, 0, 2, 10, 0}},
        {{"/c0", "add", "vd", "r10", "drives=0-2"}, 1, 0x20, {0, 0, 9, 0, 0, 1, 10, 0, 0, 2, 11, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[3]);
        // Manufacturing page 10 with an OEM id and protection information allowed.
        start(devices, R"({"type": 9, "number": 10, "length": 104, "set": [[4, 1, 1], [12, 4, "0x100"]]})");
        testsupport::RunResult r = kelvra(c.args);
        ASSERT_EQ(field(r.out, "Status"), "Success") << r.out;
        const std::vector<U8> d = createdData();
        ASSERT_EQ(d.size(), 44 + c.entries.size());
        EXPECT_EQ(d[0], c.entries.size() / 4);
        EXPECT_EQ(d[1], c.type);
        EXPECT_EQ(d[8] | d[9] << 8 | d[10] << 16 | U32(d[11]) << 24, c.settings);
        EXPECT_EQ(d[13], 0x1E);                // ResyncRate
        EXPECT_EQ(d[14] | d[15] << 8, 0x00A8); // DataScrubDuration
        EXPECT_EQ(std::vector<U8>(d.begin() + 44, d.end()), c.entries);
    }
}

// The link rate of a drive on a controller PHY is byte 28 of SAS PHY page 0.
TEST_F(IrPages, DirectDriveLinkRateIsByte28) {
    start(R"("devices": [{"handle": 9, "sas": "0x5000000000001009", "slot": 0, "phy": 0, "linkRate": 11}],
             "faults": [{"function": 4, "pageType": 15, "pageNumber": 0, "address": "0x0", "set": [[27, 1, 9]]}])");
    testsupport::RunResult r = kelvra({"/c0/s0", "show", "all"});
    ASSERT_EQ(field(r.out, "Status"), "Success") << r.out;
    EXPECT_EQ(field(r.out, "Link Speed"), "12.0Gb/s") << r.out;
}

// Path 0 of a member's RAID physical disk page 1: its Flags are bytes 34-35,
// its OwnerIdentifier byte 32. A broken path is the drive's passive port.
TEST_F(IrPages, PathFlagsAndOwnerOfPhysicalDiskPage1) {
    const struct Case {
        const char *set;
        const char *ports;
        const char *multipath;
    } cases[] = {
        {"[[34, 2, 2]]", "0 Passive Unknown 0x5000000000001009|1 Active Unknown 0x5000000000001009", "Yes"},
        {"[[32, 1, 2]]", "0 Active Unknown 0x5000000000001009", "No"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        start(R"("devices": [{"handle": 9, "sas": "0x5000000000001009", "slot": 0},
                 {"handle": 10, "sas": "0x5000000000001010", "slot": 1}],
                 "volumes": [{"type": 2, "disks": [9, 10]}],
                 "faults": [{"function": 4, "pageType": 10, "pageNumber": 1, "address": "0x10000000", "set": )" +
              std::string(c.set) + "}]");
        testsupport::RunResult r = kelvra({"/c0/s0", "show", "all"});
        ASSERT_EQ(field(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(ports(r.out), c.ports) << r.out;
        EXPECT_EQ(field(r.out, "Multipath"), c.multipath);
    }
}

} // namespace
} // namespace irlib
