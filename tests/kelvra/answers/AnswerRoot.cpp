#include "AnswerRoot.h"

#include <dirent.h>
#include <unistd.h>

#include <iterator>
#include <sstream>
#include <stdexcept>

#include "../fwdl/FwImageGen.h"
#include "EsxiSimScenario.h"
#include "ItCmdRoot.h"
#include "IrRoot.h"
#include "KelvraRuns.h"
#include "JournalQuestion.h"

namespace answers {
namespace {

using testsupport::TempRoot;

// Stands where the JSON array of fault rules goes. Each scenario text holds it exactly once, since
// setFaults replaces the first occurrence only. In the RAID scenario just the closing brace may
// follow it, because prepareRaid cuts the text here and appends "[]}".
const char *const kFaults = "%FAULTS%";

// One RAID controller (library id 1): enclosure 252 with a RAID 1 on slots 0
// and 1 (target 0), a RAID 0 on 2 and 3 (target 4), a global spare in slot
// 4, unconfigured drives in 5-9 and two that carry a foreign RAID 0 (10 and
// 11, put there by simctl) that the controller reads and imports through its
// foreign-configuration interface (adapter operations bit 20); a battery,
// events, a terminal log, lock keys, snapshot dumps and firmware that takes
// the image of fw.rom.
std::string raidScenario() {
    // Composed through a stream so that the firmware family comes from the generator that also
    // makes fw.rom.
    std::ostringstream s;
    s << R"({"controllers": [{"id": 1, "oem": 1,
  "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1, "bus": 59, "device": 1},
  "info": {"productName": "SimRAID 4100", "packageVersion": "52.26.0-5179", "maxLDs": 64,
           "adapterOperations": 1048576,
           "patch": [[176, 4, )"
      << fwgen::kFamily << R"(], [1888, 2, 513], [1890, 2, 514], [1892, 2, 515], [1894, 2, 515], [1896, 2, 516],
                     [1898, 2, 516], [1900, 2, 518], [1902, 2, 520], [1956, 4, 65664], [1508, 4, 2],
                     [2024, 4, 32768], [1456, 4, 1]]},
  "flash": {"running": [{"name": "APP", "version": "5.260.02-3745"}]},
  "mfcDefaults": {"stripeSize": 7, "writeBack": 1, "readAhead": 1},
  "security": true,
  "enclosures": [{"deviceId": 252, "slotCount": 12}],
  "drives": [)";
    // Indexed by slot, so the table, the loop bound and the enclosure's slotCount must all stay at
    // 12.
    const char *states[] = {"Online", "Online", "Online", "Online", "HotSpare", "UGood",
                            "UGood",  "UGood",  "UGood",  "UGood",  "UGood",    "UGood"};
    // A drive's device id is 10 + slot, and the rest of the scenario names drives by that id:
    // arrays 10-11 and 12-13 are slots 0-1 and 2-3, the spare 14 is slot 4, and the ids 20 and 21
    // given to simctl are slots 10 and 11. Changing the base means changing all of these.
    for (int slot = 0; slot < 12; ++slot)
        s << (slot ? ",\n    " : "\n    ") << R"({"deviceId": )" << 10 + slot << R"(, "enclDeviceId": 252, "slot": )"
          << slot << R"(, "state": ")" << states[slot] << R"(", "size": 2000000)"
          << (slot == 4 ? R"(, "globalSpare": true)" : "") << (slot == 7 ? R"(, "sata": true)" : "") << "}";
    s << R"(],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}, {"ref": 1, "size": 2000000, "drives": [12, 13]}],
  "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
           "spans": [{"start": 0, "blocks": 2000000, "array": 0}]},
          {"targetId": 4, "name": "stripe", "raid": 0, "drivesPerSpan": 2, "seqNum": 2,
           "spans": [{"start": 0, "blocks": 2000000, "array": 1}]}],
  "spares": [{"deviceId": 14, "type": 4}],
  "battery": {"type": 2, "voltage": 4012, "current": -200, "temperature": 35, "fwStatus": 24, "retentionTime": 49,
              "design": {"designCapacity": 1700, "designVoltage": 4100, "mfgName": "SIMCELLS"},
              "capacity": {"relativeStateOfCharge": 85, "remainingCapacity": 1200, "fullChargeCapacity": 1500},
              "properties": {"learnDelayInterval": 4, "bbuMode": 1},
              "modes": [{"id": 1, "retention": 48, "serviceLife": 3, "transparent": true}]},
  "events": {"oldest": 10, "shutdown": 11, "boot": 12, "clear": 10, "records": [
    {"seq": 10, "time": 0, "code": 1, "class": 0, "locale": 32, "argType": 0, "description": "Firmware initialization started"},
    {"seq": 11, "time": 5097600, "code": 96, "class": 3, "locale": 2, "argType": 1, "description": "Unexpected sense"}]},
  "tty": {"text": "boot ok\n"},
  "snapdump": {"dumps": [{"id": 1, "time": [2026, 1, 2, 3, 4, 5], "trigger": 1, "format": 1, "size": 4096}]}
}], "faults": %FAULTS%})";
    return s.str();
}

// One IT controller: the pages of a programmed controller with an empty VPD
// page, an enclosure (2) with a SAS and a SATA drive in slots 0 and 1.
std::string itScenario() {
    // The fault marker travels inside the controller's own text here, behind a leading comma,
    // whereas the RAID scenario has it at the top level beside the controllers.
    return testsupport::simInstances(
        {testsupport::simIoc(0, itcmds::itPages(R"({"type": 9, "number": 1, "length": 260})") + itcmds::itDrives() +
                                    R"(, "faults": %FAULTS%)")});
}

// One IR controller: a RAID 1 volume on the drives of slots 0 and 1, a spare
// in slot 4, free drives in slots 2 and 3, all in one enclosure.
std::string irScenario() {
    std::string devices = R"("enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 8,
                     "sep": 20, "level": 3}], "devices": [)";
    // Handle h sits in slot h - 9, so the volume's disks 9 and 10 are slots 0 and 1, and the hot
    // spare 13 is slot 4. The address ends in h + 10, which runs from 19 to 23 and so has two
    // digits each time, giving all addresses the same length. Each entry ends with a comma because
    // the SEP's entry follows the loop.
    for (unsigned h = 9; h <= 13; ++h)
        devices += "{\"handle\": " + std::to_string(h) + ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) +
                   "\", \"enclosure\": 2, \"slot\": " + std::to_string(h - 9) + "}, ";
    devices += R"({"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001",
                  "type": 13, "ses": {"elements": [[23, 8], [2, 1], [3, 1], [4, 1]]}}])";
    return testsupport::simInstances({irlib::irIoc(
        0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + irlib::standardPages() + ", " +
               devices + R"(, "volumes": [{"type": 2, "disks": [9, 10]}], "hotSpares": [13], "faults": %FAULTS%)")});
}

// The IT controller with its enclosure behind a fan-out expander (30) on the
// wide port of its PHYs 0-3: the drives of the IT root and the enclosure's
// SEP on the expander's PHYs 4-6.
std::string itExpanderScenario() {
    // The entries are 20 bytes apart and start at 16, so the length of 176 is 16 + 8 * 20, room
    // for eight PHYs. Only PHYs 0-3 are filled in; PHY 3 gives the offsets 76 and 80.
    std::string unit = R"({"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8])";
    for (unsigned phy = 0; phy < 4; ++phy)
        unit += ", [" + std::to_string(16 + 20 * phy) + ", 1, 1], [" + std::to_string(20 + 20 * phy) + ", 4, 16]";
    unit += "]}";
    // PHYs 4-7 reach nothing.
    for (unsigned phy = 4; phy < 8; ++phy)
        unit += R"(, {"ext": 19, "number": 0, "address": )" + std::to_string(phy) + R"(, "length": 32})";
    // The expander's own entry describes the link on PHY 0 and its "links" list adds PHYs 1 to 3,
    // which together make the wide port. These four are taken on the expander as well, so its
    // children start at PHY 4. The text begins with a comma because it is appended to the pages.
    const std::string devices = R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": "0x113", "port": 1, "numPhys": 12, "phy": 0,
         "attachedPhy": 0, "links": [{"parent": 0, "phy": 1, "attachedPhy": 1}, {"parent": 0, "phy": 2, "attachedPhy": 2},
                                     {"parent": 0, "phy": 3, "attachedPhy": 3}]},
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "parent": 30, "phy": 4},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "deviceInfo": "0x81", "ssd": true,
         "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD", "parent": 30, "phy": 5},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]},
         "parent": 30, "phy": 6}])";
    return testsupport::simInstances(
        {testsupport::simIoc(0, itcmds::itPages(R"({"type": 9, "number": 1, "length": 260}, )" + unit) + devices +
                                    R"(, "faults": %FAULTS%)")});
}

// The IR controller with its enclosure behind an edge expander (30) on the
// wide port of its PHYs 0-3: the drives of the IR root (a RAID 1 on slots 0
// and 1, free drives in 2 and 3, a spare in 4) and a second RAID 1 on slots
// 5 and 6, so that the first volume is /c0/v1 and the second /c0/v2.
std::string irExpanderScenario() {
    // Taken as text because the expander needs further pages, and these have to be put inside the
    // list that standardPages() has already closed.
    std::string pages = irlib::standardPages();
    std::string unit = R"({"ext": 16, "number": 0, "length": 176, "set": [[12, 1, 8])";
    for (unsigned phy = 0; phy < 4; ++phy)
        unit += ", [" + std::to_string(20 + 20 * phy) + ", 4, 16]";
    unit += "]}";
    // PHYs 4-7 reach nothing.
    for (unsigned phy = 0; phy < 8; ++phy)
        unit += R"(, {"ext": 19, "number": 0, "address": )" + std::to_string(phy) + R"(, "length": 32)" +
                (phy < 4 ? R"(, "set": [[12, 2, 30], [14, 1, )" + std::to_string(phy) + "]]}" : std::string("}"));
    // Replaces the last bracket of the text, the one closing the page list, by the new pages and a
    // new bracket. The comma in front relies on the list not being empty.
    pages.replace(pages.rfind(']'), 1, ", " + unit + "]");
    // Handles in the order of the drive ids: the SEP takes the id after the
    // five drives of the IR root, as there.
    std::string devices = R"("enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 8,
                     "sep": 14, "level": 3}], "devices": [)";
    // Slot of handle 9 + index. Handle 14 is the SEP, so the second volume's drives get the
    // handles 15 and 16 with slots 5 and 6. The 7 at the SEP's index is there to keep the later
    // entries aligned; the SEP's own text states its slot.
    const unsigned slots[] = {0, 1, 2, 3, 4, 7, 5, 6};
    for (unsigned h = 9; h <= 16; ++h) {
        const unsigned slot = slots[h - 9];
        // The SEP is written in its place among the drives, not after them, so that the device
        // list stays in handle order. Like the drives it ends with a comma, since the expander's
        // entry closes the list.
        if (h == 14) {
            devices += R"({"handle": 14, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001",
                  "type": 13, "ses": {"elements": [[23, 8], [2, 1], [3, 1], [4, 1]]}, "parent": 30, "phy": 14}, )";
            continue;
        }
        devices += "{\"handle\": " + std::to_string(h) + ", \"sas\": \"0x50000000000010" + std::to_string(h + 10) +
                   "\", \"enclosure\": 2, \"slot\": " + std::to_string(slot) +
                   ", \"parent\": 30, \"phy\": " + std::to_string(8 + slot) + "}, ";
    }
    devices += R"({"handle": 30, "sas": "0x500000000000E030", "deviceInfo": "0x102", "numPhys": 24,
                  "links": [{"parent": 0, "phy": 0, "attachedPhy": 0}, {"parent": 0, "phy": 1, "attachedPhy": 1},
                            {"parent": 0, "phy": 2, "attachedPhy": 2}, {"parent": 0, "phy": 3, "attachedPhy": 3}]}])";
    // The volumes refer to drives by handle: 9 and 10 are slots 0 and 1, 15 and 16 are slots 5 and
    // 6. The first pair must stay first for the volume numbers given above.
    return testsupport::simInstances({irlib::irIoc(
        0, R"("ioc": {"adapterType": 6, "bus": 5, "device": 0, "function": 0}, )" + pages + ", " + devices +
               R"(, "volumes": [{"type": 2, "disks": [9, 10]}, {"type": 2, "disks": [15, 16]}], "hotSpares": [13],
               "faults": %FAULTS%)")});
}

// The lengths must agree with the fields. A keyword takes 2 bytes and its length 1, so PN with 5
// bytes of data makes 8 and RV with 1 byte makes 4, together the 0x000C of LR_VPD_LENGTH. The
// identifier "ABCD" likewise has the 4 bytes its length states.
const char *const kVpdFile = "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH=0x0004\nLR_ID_STRING = \"ABCD\"\n"
                             "LR_VPD_TAG = 0x90\nLR_VPD_LENGTH = 0x000C\nVPD_KEYWORD = PN\nVPD_LENGTH = 0x05\n"
                             "VPD_DATA = 12345\nVPD_KEYWORD = RV\nVPD_LENGTH = 0x01\nVPD_DATA = CHECKSUM\n"
                             "SR_END_TAG\n";

// Repeatable binary content of n bytes. As 31 is odd, the bytes run through all 256 values before
// they repeat, zero included, so the data must be handled by size and not as a C string. Seed 7
// starts with 7, 38, 69; another seed gives a file that differs from the first byte on.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

// The files of a folder of the root, for the starting state.
void keepFolder(const TempRoot &root, const std::string &dir, std::map<std::string, std::string> &keep) {
    // Reads one level only and treats each entry as a file. The journal is left out because it
    // would show simctl's requests as if kelvra had made them, and the scenario because setFaults
    // writes it anew before a run. A folder that cannot be opened adds nothing.
    DIR *d = ::opendir(root.at(dir).c_str());
    if (d == nullptr)
        return;
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "journal.log" && name != "scenario.json")
            keep[dir + "/" + name] = root.readFile(dir + "/" + name);
    }
    ::closedir(d);
}

// Everything in a folder goes but the files of the starting state.
void clearFolder(const TempRoot &root, const std::string &dir) {
    // Spares no file itself: the starting state survives because restore() writes the kept files
    // back afterwards. The folder stays, only its entries go.
    DIR *d = ::opendir(root.at(dir).c_str());
    if (d == nullptr)
        return;
    // Names are collected first and removed after the folder is closed, because what readdir
    // returns for entries that change during the walk is unspecified.
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    for (const std::string &n : names)
        testsupport::removeTree(root.at(dir + "/" + n));
}

// Value of a tab-separated "name=value" field, or empty where the field is missing or has no
// value. The tabs added at both ends let the first and last field match like any other, and keep
// "cmd" from matching the end of a longer name. For "type=6", a tab and "cmd=3", the name "cmd" is
// found at 7, the value starts at 7 + 3 + 2 = 12 and the next tab is at 13, which gives "3".
std::string field(const std::string &line, const std::string &name) {
    std::string t = "\t" + line + "\t";
    size_t p = t.find("\t" + name + "=");
    if (p == std::string::npos)
        return "";
    p += name.size() + 2;
    return t.substr(p, t.find('\t', p) - p);
}

} // namespace

FamilyRoot::FamilyRoot(Family family) : family_(family) {
    root_.mkdirs("/opt/kelvra/lib64");
    if (::symlink((testsupport::libDir() + "/libparvel.so").c_str(),
                  root_.at("/opt/kelvra/lib64/libparvel.so").c_str()) != 0)
        throw std::runtime_error("cannot link the RAID library's stand-in");
    root_.mkdirs("/etc/vmware");
    root_.writeFile("/var/log/parvelconfit.ini", "ENCLOSUREPOLLING=0\n");
    root_.mkdirs("/esxisim");
    root_.mkdirs("/parvelsim");
    if (family == kRaid) {
        scenario_ = raidScenario();
        prepareRaid();
    } else {
        root_.writeFile("/parvelsim/scenario.json", R"({"controllers": []})");
        keep_["/parvelsim/scenario.json"] = R"({"controllers": []})";
        scenario_ = family == kIt           ? itScenario()
                    : family == kIr         ? irScenario()
                    : family == kItExpander ? itExpanderScenario()
                                            : irExpanderScenario();
        keep_["/esxisim/hostdisks.json"] =
            R"({"adapters": [{"bus": 5, "device": 0, "function": 0, "name": "vmhba3", "disks": []}]})";
    }
    // The explicit length of 21 is the 20 characters of the package text and its closing zero
    // byte, which the plain constructor would drop. The image's versions are higher than those the
    // RAID scenario reports as running.
    keep_["/work/fw.rom"] = fwgen::image({{"APP ", "5.260.03-3800", std::string("PACKAGE=52.27.0-5200\0", 21)}});
    keep_["/work/pd.bin"] = pattern(96 * 1024, 7);
    keep_["/work/blob.bin"] = pattern(4096, 11);
    keep_["/work/cfg.bin"] = pattern(2048, 13);
    keep_["/work/vpd.txt"] = kVpdFile;
}

void FamilyRoot::restore(const std::string &faults) {
    for (const char *dir : {"/parvelsim", "/esxisim", "/work"})
        clearFolder(root_, dir);
    for (const auto &f : keep_)
        root_.writeFile(f.first, f.second);
    setFaults(faults);
}

// Expects a complete JSON array, "[]" for no faults; a rule from fault() or faultAlways() has to
// be put in brackets by the caller. The replacement is made in a copy, so scenario_ keeps its
// marker for the next run.
void FamilyRoot::setFaults(const std::string &faults) {
    std::string s = scenario_;
    s.replace(s.find(kFaults), std::string(kFaults).size(), faults);
    root_.writeFile(family_ == kRaid ? "/parvelsim/scenario.json" : "/esxisim/scenario.json", s);
}

// The RAID library's starting state: the foreign configuration simctl puts
// on two drives of the scenario.
void FamilyRoot::prepareRaid() {
    // Drops what an earlier call kept, since spoil() comes here again and files left by the former
    // scenario must not return with the next restore(). The 11 is the length of "/parvelsim/";
    // files of other folders stay. erase() hands back the next iterator because the erased one is
    // no longer valid.
    for (auto it = keep_.begin(); it != keep_.end();)
        it = it->first.compare(0, 11, "/parvelsim/") == 0 ? keep_.erase(it) : std::next(it);
    clearFolder(root_, "/parvelsim");
    // simctl needs a readable scenario, so the text is cut at the marker and closed with an empty
    // fault list. A fault in force here could hit simctl's own requests.
    root_.writeFile("/parvelsim/scenario.json", scenario_.substr(0, scenario_.find(kFaults)) + "[]}");
    testsupport::RunOptions opts;
    opts.env = root_.env();
    // Controller id 1 and device ids 20 and 21, the drives of slots 10 and 11. It runs with the
    // root's environment, so that the state it leaves lands in this root.
    testsupport::RunResult r =
        testsupport::runProgram(testsupport::binDir() + "/simctl", {"foreign", "1", "20", "21"}, opts);
    if (r.exitCode != 0)
        throw std::runtime_error("simctl: " + r.err);
    keepFolder(root_, "/parvelsim", keep_);
}

// Replaces the first occurrence of a piece of the scenario for all later runs, and returns false
// with nothing changed when the text is not there. The new text must leave the fault marker in
// place. There is no undo: the change lasts as long as the object.
bool FamilyRoot::spoil(const std::string &from, const std::string &to) {
    const size_t at = scenario_.find(from);
    if (at == std::string::npos)
        return false;
    scenario_.replace(at, from.size(), to);
    // The starting state holds the drives as the scenario had them.
    if (family_ == kRaid)
        prepareRaid();
    return true;
}

// A fresh run starts from the kept state. Otherwise the devices and files stay as the last run
// left them, and only the journals and the faults are renewed, so that requests() afterwards tells
// of this run alone. A journal that does not exist yet is no error, which is why the results of
// unlink are not looked at.
testsupport::RunResult FamilyRoot::run(const std::vector<std::string> &args, const std::string &faults, bool fresh) {
    if (fresh) {
        restore(faults);
    } else {
        ::unlink(root_.at("/parvelsim/journal.log").c_str());
        ::unlink(root_.at("/esxisim/journal.log").c_str());
        setFaults(faults);
    }
    return runKelvraForked(root_, args);
}

// Reads the journal of the last run, in the order of the requests. Each entry has an exact
// description, a second one under which related requests share a text, and whether the request
// only reads. For RAID both texts are the same.
std::vector<Request> FamilyRoot::requests() const {
    std::vector<Request> out;
    if (family_ == kRaid) {
        std::istringstream in(testsupport::slurp(root_.at("/parvelsim/journal.log")));
        for (std::string l; std::getline(in, l);) {
            std::string type = field(l, "type"), cmd = field(l, "cmd");
            // Lists what is known to read; anything else counts as not reading, so a new kind of
            // request is treated as a possible change until it is added here.
            bool reads = (type == "0" && (cmd == "0" || cmd == "3")) || type == "1" ||
                         (type == "6" && cmd == "3" && field(l, "dir") == "2");
            // The order and the single blanks are relied on elsewhere: fault() compares the first
            // 14 characters with "type=6 cmd=3 o", and faultAlways() splits the text at blanks and
            // equal signs.
            std::string kind = "type=" + type + " cmd=" + cmd + " opcode=" + field(l, "opcode");
            out.push_back({kind, kind, reads});
        }
        return out;
    }
    for (const std::string &l : testsupport::simJournal(root_)) {
        std::string cb = field(l, "cb");
        if (field(l, "inst") != "0" || cb.empty() || !testsupport::commandsCall(l))
            continue;
        std::string fn = field(l, "fn"), action = field(l, "action");
        bool reads = cb == "0x10" || cb == "0x11" || cb == "0x1a" || cb == "0x15" || cb == "0x17" ||
                     (cb == "0x1b" && (fn == "0x00" || fn == "0x12" ||
                                       (fn == "0x04" && (action == "1" || action == "5" || action == "6"))));
        std::string page = field(l, "page");
        std::string kind = "cb=" + cb + " fn=" + fn + " action=" + action + " page=" + page;
        // Actions 0 and 1 on one page share their second text, while the first still tells them
        // apart. "cb=0x1b fn=0x04 action=1 page=9.1" becomes "cb=0x1b read page=9.1".
        bool pageRead = fn == "0x04" && (action == "0" || action == "1");
        out.push_back({kind, pageRead ? "cb=" + cb + " read page=" + page : kind, reads});
    }
    return out;
}

// Makes a rule for the one request at position `at`. "garbage" and "short" read the same for all
// families, so "short" at 3 gives {"at": 3, "short": 4}. Any other word but "busy" falls through
// to the general failure, and which status that is depends on the kind of request.
std::string FamilyRoot::fault(const std::string &how, size_t at, const Request &request) const {
    std::string rule = "{\"at\": " + std::to_string(at) + ", ";
    if (how == "garbage")
        return rule + "\"garbage\": true}";
    if (how == "short")
        return rule + "\"short\": 4}";
    if (family_ == kRaid) {
        if (how == "busy")
            return rule + "\"busy\": true}";
        // A firmware status for a DCMD, a library one for the rest.
        return rule + "\"status\": " + (request.kind.compare(0, 14, "type=6 cmd=3 o") == 0 ? "3" : "32769") + "}";
    }
    // A message gets the firmware's answer (busy, internal error), any other
    // call the driver's (a single EAGAIN is only retried: EIO).
    if (request.kind.compare(0, 7, "cb=0x1b") == 0)
        return rule + (how == "busy" ? "\"iocStatus\": 2}" : "\"iocStatus\": 4}");
    return rule + "\"errno\": \"EIO\"}";
}

// Unlike fault(), matches by what the request is, so the rule hits it wherever it occurs in a run.
// "cb=0x1b fn=0x04 action=1 page=9.1" gives callback 27, function 4, action 1, pageType 9,
// pageNumber 1 and iocStatus 4.
std::string FamilyRoot::faultAlways(const Request &request) const {
    // The kind's fields ("name=value", blank-separated) as the stand-in's
    // match fields.
    std::map<std::string, std::string> f;
    // A field with no value, or one ending in "-", is left out of the map. The optional fields
    // then add no condition, which makes the rule match more requests.
    std::istringstream in(request.kind);
    for (std::string w; in >> w;)
        if (w.find('=') != std::string::npos && w.find('=') + 1 < w.size() && w.back() != '-')
            f[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
    // Base 0 accepts both the journal's "0x1b" and plain decimal numbers, and the result is
    // decimal because JSON has no hexadecimal numbers. stoull throws on an empty text, so a kind
    // must carry type and cmd for RAID and cb for the other families.
    auto number = [](const std::string &text) { return std::to_string(std::stoull(text, nullptr, 0)); };
    std::string rule = "{";
    if (family_ == kRaid) {
        rule += "\"cmdType\": " + number(f["type"]) + ", \"cmd\": " + number(f["cmd"]) + ", ";
        if (f.count("opcode"))
            rule += "\"opcode\": " + number(f["opcode"]) + ", ";
        return rule + "\"status\": " + (request.kind.compare(0, 14, "type=6 cmd=3 o") == 0 ? "3" : "32769") + "}";
    }
    rule += "\"callback\": " + number(f["cb"]) + ", ";
    // Calls other than 0x1b are matched by their callback alone and fail with the driver's error,
    // as in fault().
    if (f["cb"] != "0x1b")
        return rule + "\"errno\": \"EIO\"}";
    if (f.count("fn"))
        rule += "\"function\": " + number(f["fn"]) + ", ";
    if (f.count("action"))
        rule += "\"action\": " + number(f["action"]) + ", ";
    // The page is split at the dot into type and number, and becomes a condition only for function
    // 0x04.
    if (f.count("page") && f["fn"] == "0x04") {
        const std::string &page = f["page"];
        rule += "\"pageType\": " + number(page.substr(0, page.find('.'))) +
                ", \"pageNumber\": " + number(page.substr(page.find('.') + 1)) + ", ";
    }
    return rule + "\"iocStatus\": 4}";
}

// Raw journal lines of instance 0 that name a callback and pass commandsCall, for tests that need
// the whole line where requests() gives a summary.
std::vector<std::string> countedSimLines(const testsupport::TempRoot &root) {
    std::vector<std::string> out;
    for (const std::string &l : testsupport::simJournal(root))
        if (l.find("inst=0\t") != std::string::npos && l.find("cb=") != std::string::npos &&
            testsupport::commandsCall(l))
            out.push_back(l);
    return out;
}

// Splits at any white space, with no quoting, so a single word cannot hold a blank.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Runs kelvra on the root as it stands: nothing is restored, no fault is set and the journals are
// left alone. The working directory is /work, so a command can name fw.rom and the other starting
// files without a path.
testsupport::RunResult runKelvraIn(const testsupport::TempRoot &root, const std::vector<std::string> &args) {
    testsupport::RunOptions opts;
    opts.env = root.env();
    opts.env["KELVRA_TEST_TIME_SCALE"] = "1000";
    opts.cwd = root.at("/work");
    opts.timeoutMs = 60000;
    return testsupport::runProgram(testsupport::binDir() + "/kelvra", args, opts);
}

std::vector<std::string> raidJournal(const FamilyRoot &root) {
    std::vector<std::string> out;
    std::istringstream in(root.root().readFile("/parvelsim/journal.log"));
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Only type 6 can be a write. With cmd=3 any direction but 2 counts, so a request that moves no
// data is taken as a write; with another cmd only direction 1 does. This is not the exact opposite
// of the test in requests(): type 6 with cmd other than 3 and dir=2 is neither a read there nor a
// write here.
bool raidWrite(const std::string &line) {
    // The tab in front lets a field at the start of the line match, and the tabs around each
    // pattern keep "cmd=3" from matching "cmd=30".
    const std::string t = "\t" + line;
    if (t.find("\ttype=6\t") == std::string::npos)
        return false;
    if (t.find("\tcmd=3\t") != std::string::npos)
        return t.find("\tdir=2\t") == std::string::npos;
    return t.find("\tdir=1\t") != std::string::npos;
}

} // namespace answers
