// Drive reports over the simulated firmware: the detailed report of SAS,
// SATA and NVMe drives, the summary and JBOD rows, the power-on hours with
// and without the drive's self test.
#include <algorithm>
#include <cstdio>

#include "HexText.h"
#include "PdCmdRig.h"

namespace {

using namespace pdtest;

// The tests put a simulated controller in place from a JSON text, run one drive command on it and
// compare the printed answer, whole or in part, with the expected text. The fixture adds nothing
// of its own: stage(), run(), body() and journalCount() come from the rig, and the scenario
// builders below are free functions returning JSON. The order is fixed: stage first, then run,
// then read the output and the request journal. Where a scenario has to fail a request, a test
// splices a further key or a fault rule into the JSON text before staging it.
class DriveReports : public PdCommandRig {};

// Controller 0 with enclosure 252: a SAS drive of a RAID 1 in slot 0 (two
// paths, the second broken; security and sanitize bits set), a plain SAS
// member in slot 1, a SATA drive with 4 KiB blocks in slot 2 (no unit
// serial number page, so its identity comes from ATA IDENTIFY; its record
// says 0 degrees, which is shown as a reading), an NVMe JBOD in slot 3
// (temperature from the log page) and a SAS JBOD in slot 4.
std::string reportScenario() {
    // The JSON sizes are counts of the drive's own blocks, and the expected texts follow from
    // them: 2000000 blocks of 512 bytes are 1024000000 bytes, shown as 976.562 MB and 0x1e8480
    // sectors, while 3000000 blocks of 4096 bytes give 11.444 GB. Speeds are codes: 4 prints as
    // 12.0Gb/s, 3 as 6.0Gb/s and 131 as 16.0GT/s. Changing a value here changes the texts in
    // reportCases(). The text must also end with the root object's brace, because a later test
    // inserts its fault rules just before the last one.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 5242880], [1516, 4, 534528], [1956, 4, 128], [2120, 4, 67108864]]}, "enclosures": [{"deviceId": 252, "slotCount": 12}], "drives": [
   {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3, "serial": "SASSER0001", "product": "SAS-T9000", "revision": "A101", "release": "REL00042", "deviceSpeed": 4, "linkSpeed": 4, "linkSpeedOther": 3, "temperature": 36, "poh": 1234, "wwn": "5000c5001234abcd", "mediaErrors": 2, "otherErrors": 5, "predFail": 1, "lastPredFailSeq": 77, "diagDone": [2021, 3, 5, 14, 7, 9], "security": 71, "properties": 2293776, "paths": [{"sasAddr": "5000c5001234abcd", "port": 0}, {"sasAddr": "5000c5001234abce", "port": 1, "broken": true}]},
   {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
   {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 3000000, "interface": "SATA", "media": "SSD", "ataSerial": "ATASER77", "noUnitSerial": true, "ataModel": "SimFlash SATA 480", "ataFirmware": "FW12", "poh": 1000, "pohFractionMs": 3600000, "deviceSpeed": 3, "linkSpeed": 3, "wwn": "5001b44aabbccdd0", "properties": 32, "blockSize": 4096, "temperature": 0, "logTemperature": 41, "paths": [{"sasAddr": "5001b44aabbccdd0"}]},
   {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "JBOD", "size": 4000000, "interface": "NVMe", "media": "SSD", "nvmeSerial": "NVMESER5", "nvmeModel": "SimNVMe 1.6T", "nvmeFirmware": "N1F2", "poh": 77, "deviceSpeed": 131, "linkSpeed": 131, "wwn": "0025384c41a0b0c0", "width": 51, "temperature": 255, "logTemperature": 40, "paths": [{"sasAddr": "25384c41a0b0c0"}]},
   {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "JBOD", "size": 2000000, "poh": 4}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [
   10, 11]}], "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}]}]})";
}

// One command with its complete expected answer. Both test loops that use it hold the cases in
// static tables, and the pointers refer to string literals, so nothing here owns or frees text.
struct ReportCase {
    const char *name;
    // The words of the command line in order: first the drive path, then the verb and its options.
    // A path may name a list such as s0,2,3 or all drives with sall.
    std::vector<std::string> args;
    // Compared for equality with the whole body, so blanks before a line end and the number of
    // empty lines count as much as the words.
    const char *answer;
};

// The table is a function-local static, built on the first call and handed out by reference, so
// callers must not expect to alter it between cases.
const std::vector<ReportCase> &reportCases() {
    // Some details here are easy to break. A heading's underline is as long as the title without
    // its " :". A diagnostics date is followed by an empty line, but N/A is not. The broken second
    // path of slot 0 shows as Passive with the speed from linkSpeedOther. The SATA dump is raw
    // IDENTIFY data, whose text has the two bytes of each word swapped: ATASER77 appears as 54 41
    // 53 41 52 45 37 37, which reads TASARE77. The model column widens to the longest model field,
    // so the table with the NVMe drive is wider.
    static const std::vector<ReportCase> cases = {
        {"SAS drive in a virtual drive",
         {"/c0/e252/s0", "show", "all"},
         "Status = Success\n"
         "Description = Show Drive Information Succeeded.\n"
         "\n"
         "\n"
         "Drive /c0/e252/s0 :\n"
         "=================\n"
         "\n"
         "------------------------------------------------------------------------------\n"
         "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model            Sp Type \n"
         "------------------------------------------------------------------------------\n"
         "252:0    10 Onln   0 976.562 MB SAS  HDD Y   Y  512B SAS-T9000        U  -    \n"
         "------------------------------------------------------------------------------\n"
         "\n"
         "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
         "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
         "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
         "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
         "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
         "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
         "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
         "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"
         "\n"
         "\n"
         "Drive /c0/e252/s0 - Detailed Information :\n"
         "========================================\n"
         "\n"
         "Drive /c0/e252/s0 State :\n"
         "=======================\n"
         "Shield Counter = 0\n"
         "Media Error Count = 2\n"
         "Other Error Count = 5\n"
         "Drive Temperature =  36C (96.80 F)\n"
         "Predictive Failure Count = 1\n"
         "S.M.A.R.T alert flagged by drive = Yes\n"
         "\n"
         "\n"
         "Drive /c0/e252/s0 Device attributes :\n"
         "===================================\n"
         "SN = SASSER0001\n"
         "Manufacturer Id = SIMDISK \n"
         "Model Number = SAS-T9000       \n"
         "NAND Vendor = NA\n"
         "WWN = 5000C5001234ABCD\n"
         "Firmware Revision = A101\n"
         "Firmware Release Number = REL00042\n"
         "Raw size = 976.562 MB [0x1e8480 Sectors]\n"
         "Coerced size = 976.562 MB [0x1e8480 Sectors]\n"
         "Non Coerced size = 976.562 MB [0x1e8480 Sectors]\n"
         "Device Speed = 12.0Gb/s\n"
         "Link Speed = 12.0Gb/s\n"
         "Write Cache = Disabled\n"
         "Logical Sector Size = 512B\n"
         "Physical Sector Size = 512B\n"
         "Connector Name = \n"
         "\n"
         "\n"
         "Drive /c0/e252/s0 Policies/Settings :\n"
         "===================================\n"
         "Drive position = DriveGroup:0, Span:0, Row:0\n"
         "Enclosure position = Unavailable\n"
         "Connected Port Number = 4 \n"
         "Sequence Number = 3\n"
         "Commissioned Spare = No\n"
         "Emergency Spare = No\n"
         "Last Predictive Failure Event Sequence Number = 77\n"
         "Successful diagnostics completion on = 3-5-2021  14:7:9\n"
         "\n"
         "FDE Type = TCG Enterprise\n"
         "SED Capable = Yes\n"
         "SED Enabled = Yes\n"
         "Secured = Yes\n"
         "Cryptographic Erase Capable = Yes\n"
         "Sanitize Support = CryptoErase\n"
         "Locked = No\n"
         "Needs EKM Attention = No\n"
         "PI Eligible = Yes\n"
         "Drive is formatted for PI = No\n"
         "PI type = No PI\n"
         "Number of bytes of user data in LBA = 512B\n"
         "Certified = Yes\n"
         "Wide Port Capable = No\n"
         "Multipath = Yes\n"
         "\n"
         "Port Information :\n"
         "================\n"
         "\n"
         "------------------------------------------\n"
         "Port Status  Linkspeed SAS address        \n"
         "------------------------------------------\n"
         "   0 Active  12.0Gb/s  0x5000c5001234abcd \n"
         "   1 Passive 6.0Gb/s   0x5000c5001234abce \n"
         "------------------------------------------\n"
         "\n"
         "\n"
         "Inquiry Data = 00 00 06 02 5b 00 00 00 53 49 4d 44 49 53 4b 20 53 41 53 2d 54 39 30 30 30 20 20 20 20 20 20 "
         "20 41 31 30 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "\n"
         "\n"},
        {"SATA drive",
         {"/c0/e252/s2", "show", "all"},
         "Status = Success\n"
         "Description = Show Drive Information Succeeded.\n"
         "\n"
         "\n"
         "Drive /c0/e252/s2 :\n"
         "=================\n"
         "\n"
         "------------------------------------------------------------------------------\n"
         "EID:Slt DID State DG      Size Intf Med SED PI SeSz Model             Sp Type \n"
         "------------------------------------------------------------------------------\n"
         "252:2    12 UGood -  11.444 GB SATA SSD N   N  4 KB SimFlash SATA 480 U  -    \n"
         "------------------------------------------------------------------------------\n"
         "\n"
         "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
         "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
         "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
         "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
         "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
         "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
         "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
         "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"
         "\n"
         "\n"
         "Drive /c0/e252/s2 - Detailed Information :\n"
         "========================================\n"
         "\n"
         "Drive /c0/e252/s2 State :\n"
         "=======================\n"
         "Shield Counter = 0\n"
         "Media Error Count = 0\n"
         "Other Error Count = 0\n"
         "Drive Temperature =  0C (32.00 F)\n"
         "Predictive Failure Count = 0\n"
         "S.M.A.R.T alert flagged by drive = No\n"
         "\n"
         "\n"
         "Drive /c0/e252/s2 Device attributes :\n"
         "===================================\n"
         "SN = ATASER77            \n"
         "Manufacturer Id = SIMDISK \n"
         "Model Number = SimFlash SATA 480\n"
         "NAND Vendor = NA\n"
         "WWN = 5001B44AABBCCDD0\n"
         "Firmware Revision = FW12    \n"
         "Raw size = 11.444 GB [0x2dc6c0 Sectors]\n"
         "Coerced size = 11.444 GB [0x2dc6c0 Sectors]\n"
         "Non Coerced size = 11.444 GB [0x2dc6c0 Sectors]\n"
         "Device Speed = 6.0Gb/s\n"
         "Link Speed = 6.0Gb/s\n"
         "NCQ setting = N/A\n"
         "Write Cache = Disabled\n"
         "Logical Sector Size = 4 KB\n"
         "Physical Sector Size = 4 KB\n"
         "Connector Name = \n"
         "\n"
         "\n"
         "Drive /c0/e252/s2 Policies/Settings :\n"
         "===================================\n"
         "Enclosure position = Unavailable\n"
         "Connected Port Number = \n"
         "Sequence Number = 1\n"
         "Commissioned Spare = No\n"
         "Emergency Spare = No\n"
         "Last Predictive Failure Event Sequence Number = 0\n"
         "Successful diagnostics completion on = N/A\n"
         "FDE Type = None\n"
         "SED Capable = No\n"
         "SED Enabled = No\n"
         "Secured = No\n"
         "Cryptographic Erase Capable = No\n"
         "Sanitize Support = Not supported\n"
         "Locked = No\n"
         "Needs EKM Attention = No\n"
         "PI Eligible = No\n"
         "Drive is formatted for PI = No\n"
         "PI type = No PI\n"
         "Number of bytes of user data in LBA = 4 KB\n"
         "Certified = Yes\n"
         "Wide Port Capable = No\n"
         "Multipath = No\n"
         "\n"
         "Port Information :\n"
         "================\n"
         "\n"
         "-----------------------------------------\n"
         "Port Status Linkspeed SAS address        \n"
         "-----------------------------------------\n"
         "   0 Active 6.0Gb/s   0x5001b44aabbccdd0 \n"
         "-----------------------------------------\n"
         "\n"
         "\n"
         "Inquiry Data = 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 54 41 53 41 52 45 37 37 20 20 20 "
         "20 20 20 20 20 20 20 20 20 00 00 00 00 00 00 57 46 32 31 20 20 20 20 69 53 46 6d 61 6c 68 73 53 20 54 41 20 "
         "41 38 34 20 30 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "\n"
         "\n"},
        {"NVMe drive",
         {"/c0/e252/s3", "show", "all"},
         "Status = Success\n"
         "Description = Show Drive Information Succeeded.\n"
         "\n"
         "\n"
         "Drive /c0/e252/s3 :\n"
         "=================\n"
         "\n"
         "----------------------------------------------------------------------------------------------------\n"
         "EID:Slt DID State DG     Size Intf Med SED PI SeSz Model                                    Sp Type \n"
         "----------------------------------------------------------------------------------------------------\n"
         "252:3    13 JBOD  -  1.907 GB NVMe SSD N   N  512B SimNVMe 1.6T                             U  -    \n"
         "----------------------------------------------------------------------------------------------------\n"
         "\n"
         "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
         "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
         "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
         "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
         "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
         "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
         "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
         "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"
         "\n"
         "\n"
         "Drive /c0/e252/s3 - Detailed Information :\n"
         "========================================\n"
         "\n"
         "Drive /c0/e252/s3 State :\n"
         "=======================\n"
         "Shield Counter = 0\n"
         "Media Error Count = 0\n"
         "Other Error Count = 0\n"
         "Drive Temperature =  40C (104.00 F)\n"
         "Predictive Failure Count = 0\n"
         "S.M.A.R.T alert flagged by drive = No\n"
         "\n"
         "\n"
         "Drive /c0/e252/s3 Device attributes :\n"
         "===================================\n"
         "SN = NVMESER5            \n"
         "Manufacturer Id = SIMDISK \n"
         "Model = SimNVMe 1.6T                            \n"
         "NAND Vendor = NA\n"
         "WWN = 0025384C41A0B0C0\n"
         "Firmware Revision = N1F2    \n"
         "Raw size = 1.907 GB [0x3d0900 Sectors]\n"
         "Coerced size = 1.907 GB [0x3d0900 Sectors]\n"
         "Non Coerced size = 1.907 GB [0x3d0900 Sectors]\n"
         "Device Speed = 16.0GT/s\n"
         "Link Speed = 16.0GT/s\n"
         "Write Cache = Disabled\n"
         "Logical Sector Size = 512B\n"
         "Physical Sector Size = 512B\n"
         "Connector Name = \n"
         "Max lane width = 4\n"
         "\n"
         "\n"
         "Drive /c0/e252/s3 Policies/Settings :\n"
         "===================================\n"
         "Enclosure position = Unavailable\n"
         "Connected Port Number = \n"
         "Sequence Number = 1\n"
         "Commissioned Spare = No\n"
         "Emergency Spare = No\n"
         "Last Predictive Failure Event Sequence Number = 0\n"
         "Successful diagnostics completion on = N/A\n"
         "FDE Type = None\n"
         "SED Capable = No\n"
         "SED Enabled = No\n"
         "Secured = No\n"
         "Cryptographic Erase Capable = No\n"
         "Sanitize Support = Not supported\n"
         "Locked = No\n"
         "Needs EKM Attention = No\n"
         "PI Eligible = No\n"
         "Drive is formatted for PI = No\n"
         "PI type = No PI\n"
         "Number of bytes of user data in LBA = 512B\n"
         "Certified = Yes\n"
         "Wide Port Capable = No\n"
         "Multipath = No\n"
         "\n"
         "Port Information :\n"
         "================\n"
         "\n"
         "---------------------------------------\n"
         "Port Status Linkspeed WWID             \n"
         "---------------------------------------\n"
         "   0 Active 16.0GT/s  0x25384c41a0b0c0 \n"
         "---------------------------------------\n"
         "\n"
         "\n"
         "Inquiry Data = 00 00 06 02 5b 00 00 00 53 49 4d 44 49 53 4b 20 44 69 73 6b 20 20 20 20 20 20 20 20 20 20 20 "
         "20 30 30 30 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "\n"
         "\n"},
        {"summary rows",
         {"/c0/e252/sall", "show"},
         "Status = Success\n"
         "Description = Show Drive Information Succeeded.\n"
         "\n"
         "\n"
         "Drive Information :\n"
         "=================\n"
         "\n"
         "------------------------------------------------------------------------------------------------------\n"
         "EID:Slt DID State DG       Size Intf Med SED PI SeSz Model                                    Sp Type \n"
         "------------------------------------------------------------------------------------------------------\n"
         "252:0    10 Onln   0 976.562 MB SAS  HDD Y   Y  512B SAS-T9000                                U  -    \n"
         "252:1    11 Onln   0 976.562 MB SAS  HDD N   N  512B Disk                                     U  -    \n"
         "252:2    12 UGood  -  11.444 GB SATA SSD N   N  4 KB SimFlash SATA 480                        U  -    \n"
         "252:3    13 JBOD   -   1.907 GB NVMe SSD N   N  512B SimNVMe 1.6T                             U  -    \n"
         "252:4    14 JBOD   - 976.562 MB SAS  HDD N   N  512B Disk                                     U  -    \n"
         "------------------------------------------------------------------------------------------------------\n"
         "\n"
         "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
         "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
         "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
         "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
         "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
         "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
         "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
         "UBUnsp=UBad Unsupported|Rbld=Rebuild\n"
         "\n"
         "\n"},
        {"JBOD rows",
         {"/c0/e252/sall", "show", "jbod"},
         "Status = Success\n"
         "Description = Show JBOD Information Succeeded.\n"
         "\n"
         "\n"
         "JBOD List :\n"
         "=========\n"
         "\n"
         "--------------------------------------------------------------------------------------------------\n"
         "EID:Slt DID State Intf Med       Size SeSz Model                                    Vendor   Port \n"
         "--------------------------------------------------------------------------------------------------\n"
         "252:3    13 JBOD  NVMe SSD   1.907 GB 512B SimNVMe 1.6T                             SIMDISK       \n"
         "252:4    14 JBOD  SAS  HDD 976.562 MB 512B Disk                                     SIMDISK       \n"
         "--------------------------------------------------------------------------------------------------\n"
         "\n"
         "ID=JBOD Target ID|EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|Onln=Online\n"
         "Offln=Offline|Intf=Interface|Med=Media Type|SeSz=Sector Size\n"
         "SED=Self Encryptive Drive|PI=Protection Info|Sp=Spun|U=Up|D=Down\n"
         "\n"
         "\n"},

    };
    return cases;
}

// Runs the five views over the same scenario. The JBOD view must leave out slots 0 to 2, which are
// not in JBOD state, although the summary view of the same drives lists them.
TEST_F(DriveReports, ViewsMatchTheirTexts) {
    for (const ReportCase &c : reportCases()) {
        SCOPED_TRACE(c.name);
        // Staged anew for each case, so that no case depends on what an earlier command did to the
        // simulated controller.
        stage(reportScenario());
        fe::Run r = run(c.args);
        // EXPECT rather than ASSERT, so one wrong view does not hide the result of the following
        // ones. The raw output is streamed too, since a failing command may have printed its
        // reason outside the compared body.
        EXPECT_EQ(0, r.r.exitCode) << r.r.out << r.r.err;
        EXPECT_EQ(c.answer, body(r));
    }
}

// One unconfigured drive in slot 0 of enclosure 252 with the given keys.
std::string pohScenario(const std::string &drive) {
    // The argument is pasted directly behind the size value, so it must be empty or begin with a
    // comma, as in , "poh": 256. The closing braces and brackets are added after it; the argument
    // must not close the drive object itself.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 4}],
      "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000)" +
           drive + "}]}]}";
}

// Builds the one-row table for a given number of hours. The last column is as wide as the longer
// of its heading POH (3) and the value, so the rule, the heading and the row all depend on the
// length of the hours text.
std::string pohAnswer(const std::string &hours) {
    // The 12 is the drive path of 11 characters and its separating blank, the 1 the blank that
    // ends each row. For 1000 the rule has 12 + 4 + 1 = 17 dashes, for 9 it has 12 + 3 + 1 = 16.
    // The template argument of max is spelled out because an int literal and a size_t would not
    // deduce one common type.
    std::string rule(12 + std::max<size_t>(3, hours.size()) + 1, '-');
    // Right-aligns the value: 9 gets two blanks in front, 256 and 1000 get none. Taking the
    // maximum first keeps the unsigned subtraction from wrapping around.
    std::string pad(std::max<size_t>(3, hours.size()) - hours.size(), ' ');
    // Right-aligns the heading over a longer value: 1000 puts one extra blank before POH, while
    // values of up to three digits add none.
    std::string head(std::max<size_t>(3, hours.size()) - 3, ' ');
    // The apostrophe stands in its XML entity form because the answer is compared as body()
    // delivers it, without fe::unescape().
    return success("Show Drive&apos;s Accumulated power on hours Info Succeeded.") + "\n" + rule + "\n" +
           "Drive-ID    " + head + "POH \n" + rule + "\n/c0/e252/s0 " + pad + hours + " \n" + rule + "\n\n";
}

// Builds the failure table for the single drive in slot 0. The caller keeps to two limits: the
// code has at most 5 characters and the message at least 6, the widths of the headings ErrCd and
// ErrMsg. Beyond them the unsigned subtractions below would wrap and ask for an impossible string
// length.
std::string pohFailure(const std::string &code, const std::string &message) {
    // Right-aligns the code under ErrCd: 45 becomes three blanks and 45, 255 becomes two blanks
    // and 255.
    std::string errCd = std::string(5 - code.size(), ' ') + code;
    // Pads the heading to the width of the message, so that header and row end in the same column.
    // "Un-supported drive" has 18 characters, which gives 12 blanks after ErrMsg; header and row
    // then both measure 45 characters.
    std::string header = "Drive       Status  ErrCd ErrMsg" + std::string(message.size() - 6, ' ') + " ";
    return failure("Show Drive&apos;s Accumulated power on hours Info Failed.",
                   {header, "/c0/e252/s0 Failure " + errCd + " " + message + " "});
}

// One drive behaviour with its expected answer and the number of requests the command may send for
// it. The counts matter because two runs can print the same text while one of them polls too often
// or starts a self test it should have left out.
struct PohCase {
    const char *name;
    const char *drive; // keys of the drive
    // Adds the option word ignoreselftest to the command; the warning about the self test must
    // then be missing from the output.
    bool ignoreSelfTest;
    // Set for the cases that poll the drive more than once, where the waits between the polls
    // would otherwise add up; nullptr leaves the run without a scale.
    const char *timeScale; // for the self-test waits, or nullptr
    // A std::string and not a literal pointer, because pohAnswer() and pohFailure() put the text
    // together at run time and the case has to own it.
    std::string answer;
    size_t selfTests;  // SEND DIAGNOSTIC requests
    // Counts the polls for the end of the self test. A drive that has finished at the first look
    // needs one read, and a drive that refused the self test gets none.
    size_t senseReads; // REQUEST SENSE requests
};

// Walks the ways in which the hours can be found or missed. In the normal course the command
// starts a self test, polls with REQUEST SENSE until it ends and then reads the hours, from the
// self-test log of a SAS drive or the SMART data of a SATA drive.
TEST_F(DriveReports, PowerOnHours) {
    const char *noData = "Unable to retrieve accumulated power on hours from the drive";
    // A zero in the SAS log counts as a reading after a completed short test, but as no data after
    // another result. SATA adds whole hours from the milliseconds: 1800000 leaves 1000 as it is,
    // 3600000 makes it 1001. With selfTestPolls 2 the first two reads find the test running and
    // the third finds it done, hence 3. The endless test is left after 201 reads and reported like
    // a failed one. A missing log or a bridge is noticed after the self test, so those cases still
    // count one of each request.
    const std::vector<PohCase> cases = {
        {"SAS self-test log", R"(, "poh": 256)", false, nullptr, pohAnswer("256"), 1, 1},
        {"SAS log without hours after a completed short test", R"(, "poh": 0)", false, nullptr, pohAnswer("0"), 1, 1},
        {"SAS log without hours after another result", R"(, "poh": 0, "selfTestResult": 33)", false, nullptr,
         pohFailure("255", noData), 1, 1},
        {"SATA SMART hours, half an hour over", R"(, "interface": "SATA", "poh": 1000, "pohFractionMs": 1800000)",
         false, nullptr, pohAnswer("1000"), 1, 1},
        {"SATA SMART hours, one hour over", R"(, "interface": "SATA", "poh": 1000, "pohFractionMs": 3600000)", false,
         nullptr, pohAnswer("1001"), 1, 1},
        {"drive refusing the self test", R"(, "noSelfTest": true)", false, nullptr,
         pohFailure("45", "Self test failed or un-supported on the drive."), 1, 0},
        {"SATA drive behind a bridge", R"(, "interface": "SATA", "satBridge": 1)", false, nullptr,
         pohFailure("255", "Un-supported drive"), 1, 1},
        {"SAS drive without the self-test log", R"(, "noSelfTestLog": true)", false, nullptr,
         pohFailure("255", "Un-supported drive option"), 1, 1},
        {"self test failing", R"(, "selfTestFails": true)", false, nullptr,
         pohFailure("255", "Self test failed on the drive"), 1, 1},
        {"self test still running after two polls", R"(, "selfTestPolls": 2, "poh": 9)", false, "1000", pohAnswer("9"),
         1, 3},
        // A drive that never ends its self test is given up on.
        {"self test that never ends", R"(, "selfTestHangs": true)", false, "1000",
         pohFailure("255", "Self test failed on the drive"), 1, 201},
        {"ignoreselftest sends no self test", R"(, "noSelfTest": true, "poh": 5)", true, nullptr, pohAnswer("5"), 0, 0},
    };
    for (const PohCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The journal counts at the end of the loop are exact numbers for this one case, so they
        // rely on the staging giving each case a journal without requests of the case before.
        stage(pohScenario(c.drive));
        std::vector<std::string> args = {"/c0/e252/s0", "show", "poh"};
        if (c.ignoreSelfTest)
            args.push_back("ignoreselftest");
        fe::Run r = run(args, c.timeScale);
        EXPECT_EQ(c.answer, body(r));
        const std::string warning = "Starting self test and retrieving POH of the drive.Please wait..";
        // The notice must appear exactly when a self test is to be started, even if the drive then
        // refuses it. It is looked for in the whole output and not in the body.
        EXPECT_EQ(!c.ignoreSelfTest, r.r.out.find(warning) != std::string::npos);
        // The first byte of the CDB, 1D, is the SEND DIAGNOSTIC operation code. Even where the
        // self test fails or hangs, a single request is allowed, so the command must not start it
        // a second time.
        EXPECT_EQ(c.selfTests, journalCount("cdb=1D2000"));
        // Operation code 03 is REQUEST SENSE. This count ties the polling down: a loop that reads
        // once more after the end, or gives up one read earlier, fails here although the printed
        // hours stay the same.
        EXPECT_EQ(c.senseReads, journalCount("cdb=030000"));
    }
}

// The report scenario with PHY counters on the SAS drive in slot 0 (two
// phys), SATA PHY events on the drive in slot 2 (one without description,
// one vendor-specific, one of id 1) and error counters on slot 0.
std::string counterScenario() {
    // The first number of a phyEvents pair is a SATA PHY event identifier: bit 15 marks a vendor
    // event, bits 14 to 12 give the value's length in 16-bit words, the low 12 bits the event. So
    // 36874 is 0x900A: vendor, 2 bytes, event 0xa. 11264 is 0x2C00: 4 bytes, event 0xC00, wide
    // enough for the value 65536. This text is a separate copy of the report scenario, and slot 2
    // has no temperature key here, so an edit to one does not reach the other.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}, "info": {"productName": "SimRAID 4100", "patch": [[1504, 4, 5242880], [1516, 4, 534528], [1956, 4, 128], [2120, 4, 67108864]]}, "enclosures": [{"deviceId": 252, "slotCount": 12}], "drives": [
   {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3, "serial": "SASSER0001", "product": "SAS-T9000", "revision": "A101", "release": "REL00042", "deviceSpeed": 4, "linkSpeed": 4, "linkSpeedOther": 3, "temperature": 36, "poh": 1234, "wwn": "5000c5001234abcd", "mediaErrors": 2, "otherErrors": 5, "predFail": 1, "lastPredFailSeq": 77, "diagDone": [2021, 3, 5, 14, 7, 9], "security": 71, "properties": 2293776, "paths": [{"sasAddr": "5000c5001234abcd", "port": 0}, {"sasAddr": "5000c5001234abce", "port": 1, "broken": true}], "phyCounters": [[1, 2, 3, 4], [5, 6, 7, 8]], "driveErrors": 3, "slotErrors": 1},
   {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
   {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 3000000, "interface": "SATA", "media": "SSD", "ataSerial": "ATASER77", "noUnitSerial": true, "ataModel": "SimFlash SATA 480", "ataFirmware": "FW12", "poh": 1000, "pohFractionMs": 3600000, "deviceSpeed": 3, "linkSpeed": 3, "wwn": "5001b44aabbccdd0", "properties": 32, "blockSize": 4096, "logTemperature": 41, "paths": [{"sasAddr": "5001b44aabbccdd0"}], "phyEvents": [[4097, 7], [4105, 4], [36874, 2], [11264, 65536], [4215, 9]]},
   {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "JBOD", "size": 4000000, "interface": "NVMe", "media": "SSD", "nvmeSerial": "NVMESER5", "nvmeModel": "SimNVMe 1.6T", "nvmeFirmware": "N1F2", "poh": 77, "deviceSpeed": 131, "linkSpeed": 131, "wwn": "0025384c41a0b0c0", "width": 51, "temperature": 255, "logTemperature": 40, "paths": [{"sasAddr": "25384c41a0b0c0"}]},
   {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "JBOD", "size": 2000000, "poh": 4}], "arrays": [{"ref": 0, "size": 2000000, "drives": [
   10, 11]}], "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "spans": [{"start": 0, "blocks": 1000000, "array": 0}]}]}]})";
}

// Checks the phy error counters, the drive and slot error counters and the raw SMART page. The
// exit code is not compared in the loop because the first case is expected to end in failure; the
// status line in its text covers that.
TEST_F(DriveReports, CounterAndSmartViewsMatchTheirTexts) {
    // One unsupported drive turns the whole phy command into a failure, yet the counters of the
    // other two still follow. Of the SATA events, 4097 (event 1, value 7) appears nowhere; 4105
    // and 11264 have a description and print as lines; 36874 and 4215 go to the details table as
    // 0xa and 0x77. In the second case bay 7 holds no drive, so it shows a dash for the drive but
    // still a slot count. The SMART dump is 32 rows of 16 bytes: page 2f, length 8, with the
    // drive's 36 degrees as 24 hex.
    static const std::vector<ReportCase> cases = {
        {"SAS phys, SATA events and an NVMe drive",
         {"/c0/e252/s0,2,3", "show", "phyerrorcounters"},
         "Status = Failure\n"
         "Description = Show Phy Error Counters Failed.\n"
         "\n"
         "Detailed Status :\n"
         "===============\n"
         "\n"
         "-----------------------------------------------------------------------------\n"
         "Drive       Status  ErrCd ErrMsg                                             \n"
         "-----------------------------------------------------------------------------\n"
         "/c0/e252/s3 Failure   255 phy error counters is not supported for the device \n"
         "-----------------------------------------------------------------------------\n"
         "\n"
         "\n"
         "\n"
         "/c0/e252/s0 :\n"
         "===========\n"
         "\n"
         "----------------------------------------------------------------------------------------\n"
         "Drive-ID    PortNum PhyNo InvalDwdCnt RungDispartyErrCnt LosOfDwrdSynCnt PhyResetPrbCnt \n"
         "----------------------------------------------------------------------------------------\n"
         "/c0/e252/s0       1     0           1                  2               3              4 \n"
         "/c0/e252/s0       1     1           5                  6               7              8 \n"
         "----------------------------------------------------------------------------------------\n"
         "\n"
         "\n"
         "/c0/e252/s2 :\n"
         "===========\n"
         "Transition from drive PHYRDY to drive PHYRDYn = 4\n"
         "PM: host-to-device non-data FIS, R_ERR(p) due to collision = 65536\n"
         "\n"
         "Details :\n"
         "=======\n"
         "\n"
         "------------------------------\n"
         "ID   Vendor Data Length Value \n"
         "------------------------------\n"
         "0xa       1           2    2  \n"
         "0x77      0           2    9  \n"
         "------------------------------\n"
         "\n"
         "\n"
         "PhyNO-Phy Number |InvalDwdCnt-Invalid Dword count\n"
         "RungDispartyErrCnt-Running Disparity error count \n"
         "LosOfDwrdSynCnt-Loss of Dword synchronization count | PhyResetPrbCnt-Phy reset problem count\n"
         "\n"
         "\n"},
        {"a bay without drive before the drives",
         {"/c0/e252/s0,7", "show", "errorcounters"},
         "Status = Success\n"
         "Description = Show Drive/Cable Error Counters Succeeded.\n"
         "\n"
         "\n"
         "Error Counters :\n"
         "==============\n"
         "\n"
         "-----------------------------------------------------------\n"
         "Drive       Error counter for Drive Error counter for Slot \n"
         "-----------------------------------------------------------\n"
         "/c0/e252/s7 -                                            0 \n"
         "/c0/e252/s0 3                                            1 \n"
         "-----------------------------------------------------------\n"
         "\n"
         "\n"},
        {"SMART data of a SAS drive",
         {"/c0/e252/s0", "show", "smart"},
         "Status = Success\n"
         "Description = Show Drive Smart Info Succeeded.\n"
         "\n"
         "Smart Data Info /c0/e252/s0 = \n"
         "2f 00 00 08 00 00 00 04 00 00 24 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
         "\n"
         "\n"},

    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one scenario but name different drives, so a value that turns up under
        // the wrong drive shows as a text difference.
        stage(counterScenario());
        fe::Run r = run(c.args);
        EXPECT_EQ(c.answer, body(r));
    }
}

// A SATA drive whose SMART read fails: the drive's row carries the read's
// status (pass-through done with error) and no SMART data is shown.
TEST_F(DriveReports, FailedSataSmartReadFails) {
    // A private copy of the scenario; only this test gives the SATA drive the failing SMART read.
    std::string scenario = counterScenario();
    // Serves as the anchor for the edit. It must appear in counterScenario() exactly as written,
    // blanks included: if it were not found, find() would return npos and replace() would throw
    // std::out_of_range.
    const std::string sata = R"("ataSerial": "ATASER77")";
    // Puts the anchor back and adds the new key behind it, which keeps the JSON valid because the
    // next key's comma is still in place.
    scenario.replace(scenario.find(sata), sata.size(), sata + R"(, "smartFails": true)");
    stage(scenario);
    fe::Run r = run({"/c0/e252/s2", "show", "smart"});
    const std::string b = body(r);
    EXPECT_NE(r.r.exitCode, 0) << b;
    // rfind with position 0 can match only at the start, so a result of 0 means that the body
    // begins with this text.
    EXPECT_EQ(b.rfind("Status = Failure\nDescription = Show Drive Smart Info Failed.\n", 0), 0u) << b;
    // The code is right-aligned in a column of five, so 45 follows the status with one separating
    // blank and three of padding. The message after it is left open.
    EXPECT_NE(b.find("/c0/e252/s2 Failure    45 "), std::string::npos) << b;
    // A failed read must not leave a heading or a dump of an empty buffer behind.
    EXPECT_EQ(b.find("Smart Data Info"), std::string::npos) << b;
}

// Two drives, the first with the given keys, the second a SAS drive with one phy.
std::string phyScenario(const std::string &first) {
    // As in pohScenario(), the argument goes right behind the size and needs its own leading
    // comma. The second drive is there to show whether the command goes on after the first: its
    // counter 9 would appear in the output.
    return R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 4}],
      "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000)" +
           first + R"(},
                 {"deviceId": 21, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 2000000,
                  "phyCounters": [[9, 0, 0, 0]]}]}]})";
}

TEST_F(DriveReports, PhyPagesAreWalkedWithinTheirBytes) {
    // Not the port page: the command ends there, the second drive unread.
    stage(phyScenario(R"(, "portPageCode": 25)"));
    // Page code 25 is not the 24 (18 hex) that was asked for, so the answer cannot be read as the
    // protocol-specific port page. Both slots are named so that the early end can be told from an
    // ordinary failure of one drive.
    fe::Run r = run({"/c0/e252/s0,1", "show", "phyerrorcounters"});
    // The whole body is compared: no table, no row for either drive, just the status and the
    // reason.
    EXPECT_EQ("Status = Failure\nDescription = Could not find Protocol Specific Code\n\n", body(r));
    // 4D is LOG SENSE, and 58 is the page control for cumulative values (40 hex) together with
    // page 18 hex. One such request in all means that slot 1 was never asked.
    EXPECT_EQ(1u, journalCount("cdb=4D0058"));
    // A page length beyond the bytes read: the walk stops at the page's end.
    stage(phyScenario(R"(, "phyCounters": [[1, 2, 3, 4]], "portPageExtraLength": 400)"));
    r = run({"/c0/e252/s0", "show", "phyerrorcounters"});
    // The counters within the bytes that were read must still be shown, even though the length in
    // the page header claims 400 more.
    EXPECT_NE(std::string::npos,
              body(r).find("/c0/e252/s0       1     0           1                  2               3 "
                           "             4 \n"));
    // The row above would also print if the walk ran on past the buffer. In a build with
    // AddressSanitizer such a read leaves a report on the error output, so this line catches it
    // there; in other builds it has nothing to find.
    EXPECT_EQ(std::string::npos, r.r.err.find("AddressSanitizer"));
}

// A drive id above 255 is not reachable through the pass-through's one-byte
// target id: drive 256's report shows its record's inquiry bytes and
// serial number and answers Success, and no request reaches drive 0 (its
// low byte) on its behalf; drive 0 gets its own live INQUIRY answer.
TEST_F(DriveReports, PassThroughDoesNotReachDrivesAboveId255) {
    // The ids are chosen so that a truncated one hits a real drive: 256 is 0x100 and its low byte
    // is 0, the id of the drive in slot 0. The different product names and serial numbers show
    // whose data were printed.
    stage(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "enclosures": [{"deviceId": 252, "slotCount": 4}],
      "drives": [{"deviceId": 0, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000,
                  "product": "LOW-ZERO", "serial": "SERLOW0"},
                 {"deviceId": 256, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 2000000,
                  "product": "HIGH-256", "serial": "SERHIGH256"}]}]})");
    // The first eight inquiry bytes tell the two sources apart: a live answer starts with 00 00 06
    // 02 5b, while the record of drive 256 has zeros there.
    const struct {
        const char *slot;
        const char *inquiry; // the start of its inquiry dump: live, or the record's
        const char *product;
        bool reached; // its requests reach target 0
    } drives[] = {
        {"s0", "Inquiry Data = 00 00 06 02 5b 00 00 00 ", "LOW-ZERO", true},
        {"s1", "Inquiry Data = 00 00 00 00 00 00 00 00 ", "HIGH-256", false},
    };
    for (const auto &d : drives) {
        SCOPED_TRACE(d.slot);
        // Both drives run on the one staging, so the journal is emptied by hand before each run;
        // otherwise the requests for drive 0 would still be counted for drive 256. The result is
        // ignored, since there may be no journal file yet.
        std::remove((tr->path() + "/parvelsim/journal.log").c_str());
        fe::Run r = run({std::string("/c0/e252/") + d.slot, "show", "all"});
        const std::string b = body(r);
        EXPECT_EQ(0, r.r.exitCode) << b;
        EXPECT_EQ(0u, b.rfind("Status = Success\n", 0)) << b;
        // In standard INQUIRY data the vendor takes the eight bytes from 8 and the product follows
        // from 16, so the expected dump is the eight leading bytes, then the vendor, then the
        // product, with nothing else between them.
        EXPECT_NE(std::string::npos, b.find(d.inquiry + testsupport::hexText(std::string("SIMDISK "), " ") +
                                            testsupport::hexText(std::string(d.product), " ")))
            << b;
        // The tabs enclose the field, so that the entire value has to match and not just its
        // beginning. For drive 256 the count must be zero: a request to target 0 would have been
        // meant for the wrong drive.
        EXPECT_EQ(d.reached, journalCount("\ttarget=0x0\t") > 0);
        // Looks for pass-through commands to whatever target, which also rules out that drive 256
        // was tried under some third id.
        EXPECT_EQ(d.reached, journalCount("cdbAll=") > 0);
        // Holds for both runs: the full id 0x100 must not show up as a target either.
        EXPECT_EQ(0u, journalCount("\ttarget=0x100\t"));
    }
}

// The temperature comes from the drive's record while the controller reports
// drive temperatures and the record holds one (255: none); else from the
// log page, whose 0 is no reading.
TEST_F(DriveReports, TemperatureFromTheRecordOrTheLogPage) {
    // The four drives cover the combinations: slot 0 has a record value alone, slot 1 a record
    // value of 0 against 41 in the log page, slot 2 neither, slot 3 just the log page. Slot 1 is
    // the telling one, since code that took a record value of 0 for missing would print 41.
    stage(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "info": {"patch": [[1504, 4, 5242880], [1516, 4, 534528], [1956, 4, 128], [2120, 4, 67108864]]},
      "enclosures": [{"deviceId": 252, "slotCount": 4}],
      "drives": [{"deviceId": 0, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000, "temperature": 36},
                 {"deviceId": 1, "enclDeviceId": 252, "slot": 1, "state": "UGood", "size": 2000000, "temperature": 0,
                  "logTemperature": 41},
                 {"deviceId": 2, "enclDeviceId": 252, "slot": 2, "state": "UGood", "size": 2000000,
                  "temperature": 255},
                 {"deviceId": 3, "enclDeviceId": 252, "slot": 3, "state": "UGood", "size": 2000000,
                  "temperature": 255, "logTemperature": 40}]}]})");
    // The leading blank belongs to the printed reading, while N/A comes without it. Fahrenheit is
    // the reading times 9/5 plus 32: 36 gives 96.80, 0 gives 32.00 and 40 gives 104.00.
    const struct {
        const char *slot;
        const char *value;
    } rows[] = {{"s0", " 36C (96.80 F)"}, {"s1", " 0C (32.00 F)"}, {"s2", "N/A"}, {"s3", " 40C (104.00 F)"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.slot);
        fe::Run r = run({std::string("/c0/e252/") + row.slot, "show", "all"});
        const std::string b = body(r);
        EXPECT_EQ(0, r.r.exitCode) << b;
        // The line end is part of the searched text, so a value with something behind it does not
        // pass.
        EXPECT_NE(std::string::npos, b.find(std::string("Drive Temperature = ") + row.value + "\n")) << b;
    }
}

// A read of the drive whose failure the report answers with a fallback
// fails nothing: the INQUIRY (the record's 96 bytes), the SATA IDENTIFY (the
// INQUIRY's product text), the temperature log page (N/A); each
// failing (done with error) on every ask.
TEST_F(DriveReports, ReadsWithAFallbackFailNothing) {
    // Each row pairs a drive with the start of the CDB to fail and a line that can only come from
    // the fallback. 12000000ff is the standard INQUIRY and leaves the vital product data pages
    // alone. 4d004d is LOG SENSE for page 0D with page control 40 hex. The NVMe drive is used for
    // the temperature because its record holds 255, which makes the report depend on that page.
    const struct {
        const char *name;
        const char *slot;
        const char *cdb;
        const char *shows; // a line of the fallback
    } cases[] = {
        {"a SAS drive's INQUIRY", "s0", "12000000ff", "Inquiry Data = 00 00 00 00 00 00 00 00 "},
        {"a SATA drive's IDENTIFY", "s2", "a1080b", "Model Number = Disk            \n"},
        {"an NVMe drive's temperature page", "s3", "4d004d", "Drive Temperature = N/A\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = counterScenario();
        // The last closing brace is the root object's, so faults becomes a key beside controllers.
        // The rule has no times key, unlike the ones that fail a request once.
        scenario.insert(scenario.rfind('}'), std::string(R"(, "faults": [{"cdb": ")") + c.cdb + R"(", "status": 45}])");
        stage(scenario);
        fe::Run r = run({std::string("/c0/e252/") + c.slot, "show", "all"});
        const std::string b = body(r);
        // Exit code and status line are both checked, because a read that was replaced by its
        // fallback must not leak its status into the result of the command.
        EXPECT_EQ(0, r.r.exitCode) << b;
        EXPECT_EQ(0u, b.rfind("Status = Success\n", 0)) << b;
        EXPECT_NE(std::string::npos, b.find(c.shows)) << b;
        // Proves that the failing request was really sent. Without this, a report that never asked
        // the drive and printed the fallback at once would pass as well.
        EXPECT_GT(journalCount(std::string("cdbAll=") + c.cdb), 0u) << c.cdb;
    }
}

// The serial number rests on the page support test and the unit serial
// number page: one that fails fails the report with its status, a failure
// once too (nothing asks it again). A drive answering ILLEGAL REQUEST,
// invalid field in the CDB, has no such page: the INQUIRY data stand for
// the serial number. The release number's page list and vendor page rest
// on nothing: unread, the release is "NA".
TEST_F(DriveReports, SerialAndReleaseNumberPages) {
    // The stand-in's INQUIRY data hold no serial number: 20 blanks.
    const std::string inquirySerial = "SN = " + std::string(20, ' ') + "\n";
    // The table below stores plain pointers, so the string this one points into has to stay alive
    // and unchanged until the loop is done.
    const char *const kInquirySerial = inquirySerial.c_str();
    // The rule is a fragment of a fault object; the loop adds the keys that tie it to drive 10.
    // Sense 5, 36, 0 is ILLEGAL REQUEST with additional code 24 hex, invalid field in CDB, and 4,
    // 68, 0 is a HARDWARE ERROR. The page support test and the release number's page list begin
    // with the same six bytes, 12 01 00 00 20 00. The longer pattern selects the ten-byte form,
    // and cdbLen 6 keeps the other rule from hitting the support test too.
    const struct {
        const char *name;
        const char *rule;
        bool succeeds;
        const char *shows;
    } cases[] = {
        {"the page support test has no such page", R"("cdb": "12010000200000000000", "sense": [5, 36, 0])", true,
         kInquirySerial},
        {"the serial number page has no such page", R"("cdb": "120180", "sense": [5, 36, 0])", true, kInquirySerial},
        {"the page support test fails once", R"("cdb": "12010000200000000000", "sense": [4, 68, 0], "times": 1)", false,
         "ErrCd = 45\n"},
        {"the serial number page fails once", R"("cdb": "120180", "sense": [4, 68, 0], "times": 1)", false,
         "ErrCd = 45\n"},
        {"the release page's list fails", R"("cdb": "120100002000", "cdbLen": 6, "sense": [4, 68, 0])", true,
         "SN = SASSER0001\nManufacturer Id"},
        {"the release page's list fails once", R"("cdb": "120100002000", "cdbLen": 6, "sense": [4, 68, 0], "times": 1)",
         true, "Firmware Release Number = NA\n"},
        {"the release page fails", R"("cdb": "1201c0", "status": 45)", true, "Firmware Release Number = NA\n"},
    };
    // A run without faults comes first to show that both numbers can be read from this drive at
    // all.
    stage(reportScenario());
    const std::string clean = body(run({"/c0/e252/s0", "show", "all"}));
    // ASSERT, because a serial or release number missing already here would make the fault cases
    // below say nothing about their faults.
    ASSERT_NE(std::string::npos, clean.find("SN = SASSER0001\n")) << clean;
    ASSERT_NE(std::string::npos, clean.find("Firmware Release Number = REL00042\n")) << clean;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = reportScenario();
        // Inserted before the root object's last brace. Target 10 is the device id of the SAS
        // drive in slot 0, so the rule does not touch requests to other drives.
        scenario.insert(scenario.rfind('}'),
                        std::string(R"(, "faults": [{"cmdType": 6, "cmd": 0, "target": 10, )") + c.rule + "}]");
        stage(scenario);
        fe::Run r = run({"/c0/e252/s0", "show", "all"});
        const std::string b = body(r);
        // The comparison with a bool checks both directions: a failure that is swallowed is as
        // wrong as an optional page that fails the report.
        EXPECT_EQ(c.succeeds, r.r.exitCode == 0) << b;
        EXPECT_EQ(0u, b.rfind(c.succeeds ? "Status = Success\n" : "Status = Failure\n", 0)) << b;
        // For a failing case this is the status of the lost request, 45. For the others it is the
        // value that stands in, or for the page list the serial number line still followed
        // directly by the manufacturer.
        EXPECT_NE(std::string::npos, b.find(c.shows)) << b;
    }
}

// A hot spare's detailed report is followed by its spare section.
TEST_F(DriveReports, SpareDetailAddsTheSpareSection) {
    // Uses the rig's general scenario and not the ones of this file, since none of the drives
    // above is a hot spare. Slot 6 is expected to hold a global one there.
    stage(scenario());
    fe::Run r = run({"/c0/e252/s6", "show", "all"});
    const std::string b = body(r);
    EXPECT_EQ(0u, b.find("Status = Success\nDescription = Show Drive Information Succeeded.\n")) << b;
    const size_t detail = b.find("Drive /c0/e252/s6 - Detailed Information :\n");
    // The heading and the first lines are searched as one block, so the type, the affinity and the
    // revertible setting must follow each other in this order.
    const size_t spare = b.find("Drive /c0/e252/s6 Hot Spare Information :\n=======================================\n"
                                "Type = Global Hot Spare\nEnclosure Affinity = Yes\nRevertible = No\n");
    // Both positions have to be real before they are compared: npos is the largest size_t, so a
    // missing spare section would otherwise pass as coming after the detail.
    ASSERT_NE(std::string::npos, detail) << b;
    ASSERT_NE(std::string::npos, spare) << b;
    EXPECT_LT(detail, spare);
}

// The connector names in a drive's detail report: the connectors that carry
// its port (PHYs of a SAS port, lanes of an NVMe link) with the width; an NVMe
// drive gets its negotiated width where the controller reports NVMe widths,
// else the number of lanes that carry its link.
TEST_F(DriveReports, ConnectorNamesWithTheirWidths) {
    // The position in the list is the connector number that the phys and lanes refer to: 0 is
    // PORT-A, 1 is PORT-B and 2 is LANES.
    const char *const shortNames = R"([{"name": "PORT-A"}, {"name": "PORT-B"}, {"name": "LANES"}])";
    // The same drive is used with and without NVMe widths, so the two NVMe cases differ in the
    // controller's setting alone. The lane count gives x2 and the width value 48 gives x4, which
    // shows the source of the number.
    const char *const nvme = R"("interface": "NVMe", "width": 48, "paths": [{"sasAddr": 78, "port": 0}])";
    // Each case swaps the connector names, the drive's paths and the width setting, while the
    // wiring of phys and lanes stays the same for all of them.
    struct Case {
        const char *name;
        bool nvmeWidths;
        const char *connectors;
        const char *drive; // keys of drive 20
        // The complete value of the line. With two paths the connectors are joined by " & " in
        // path order, each with its own width.
        const char *connector;
    } cases[] = {
        {"SAS port over four PHYs", false, shortNames, R"("paths": [{"sasAddr": 77, "port": 0}])", "PORT-A x4"},
        {"NVMe link over two lanes, no NVMe widths", false, shortNames, nvme, "LANES x2"},
        {"NVMe link, negotiated width", true, shortNames, nvme, "LANES x4"},
        {"two paths, names of 16 characters", false,
         R"([{"name": "CONNECTOR-ONE-16"}, {"name": "CONNECTOR-TWO-16"}, {"name": "LANES"}])",
         R"("paths": [{"sasAddr": 77, "port": 0}, {"sasAddr": 79, "port": 1}])",
         "CONNECTOR-ONE-16 x4 & CONNECTOR-TWO-16 x2"},
    };
    // The wiring holds decoys that must not be counted. Connector 1 carries two phys of port 1 and
    // three more of port 3, so counting by connector would give x5 in place of x2. Likewise the
    // single lane of link 5 sits on another connector and must not raise the two lanes of link 0.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Port 0 over four PHYs of connector 0, port 1 over two of connector
        // 1; link 0 over two lanes of connector 2.
        stage(std::string(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
          "info": {"patch": [[1504, 4, 262144], [2120, 4, )") +
              (c.nvmeWidths ? "67108864" : "0") + R"(]]},
          "phys": [{"sasAddr": 77, "connector": 0, "port": 0}, {"sasAddr": 77, "connector": 0, "port": 0},
                   {"sasAddr": 77, "connector": 0, "port": 0}, {"sasAddr": 77, "connector": 0, "port": 0},
                   {"sasAddr": 79, "connector": 1, "port": 1}, {"sasAddr": 79, "connector": 1, "port": 1},
                   {"sasAddr": 80, "connector": 1, "port": 3}, {"sasAddr": 80, "connector": 1, "port": 3},
                   {"sasAddr": 80, "connector": 1, "port": 3}],
          "lanes": [{"connector": 2, "link": 0}, {"connector": 2, "link": 0}, {"connector": 1, "link": 5}],
          "connectors": )" +
              c.connectors + R"(,
          "enclosures": [{"deviceId": 252, "slotCount": 4}],
          "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000, )" +
              c.drive + "}]}]}");
        fe::Run r = run({"/c0/e252/s0", "show", "all"});
        EXPECT_EQ(0, r.r.exitCode) << r.r.out;
        // The ampersand between two connector names arrives as an XML entity, so the body is
        // unescaped before the line is cut out; the expected text can then hold the plain
        // character.
        const std::string b = fe::unescape(body(r));
        // The newline in front ties the match to the beginning of a line.
        const size_t at = b.find("\nConnector Name = ");
        // The value is cut out relative to this position, so the test stops here if the line is
        // missing; going on with npos would compare an arbitrary piece of the body.
        ASSERT_NE(std::string::npos, at) << b;
        const size_t from = at + std::string("\nConnector Name = ").size();
        // Takes the rest of the line up to its end and compares it exactly. A mere search would
        // accept a wrong width that begins with the right digit, or a further connector behind the
        // expected one.
        EXPECT_EQ(c.connector, b.substr(from, b.find('\n', from) - from));
    }
}

} // namespace
