#pragma once
// The stand-in's members of the IT and IR controllers the answer tests
// share.

namespace answers {

// IT: enclosure 1 (SEP 20, device id 6) with drives in slots 0 to 4 (9 and
// 10 on PHYs 0 and 1, 11 to 13 behind the expander 30 on PHY 2),
// enclosure 3 (no SEP) with drive 14 behind the expander.
inline const char *const kItMembers = R"("enclosures": [
    {"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3},
    {"handle": 3, "logicalId": "0x500A0B0C0D0E3F00", "flags": 0, "slots": 4, "level": 1}],
  "devices": [
    {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "phy": 0, "parent": 0, "deviceInfo": "0x1C01"},
    {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1, "phy": 1, "parent": 0, "deviceInfo": "0x0881",
     "ssd": true, "luns": [1953525167], "vendor": "ATA", "product": "SIM SSD"},
    {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "parent": 30, "phy": 5},
    {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 1, "slot": 3, "parent": 30, "phy": 6},
    {"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 1, "slot": 4, "parent": 30, "phy": 7},
    {"handle": 14, "sas": "0x5000C5000000000E", "enclosure": 3, "slot": 0, "parent": 30, "phy": 4},
    {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
     "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]},
     "parent": 0, "phy": 3},
    {"handle": 30, "sas": "0x5000CCCC00000030", "deviceInfo": "0x113", "numPhys": 8, "parent": 0, "phy": 2}])";

// IR: enclosure 2 (SEP 20, device id 7): v1 (handle 1023) over slots 0 and
// 1, v2 (1022) over slot 2 and the drive of enclosure 3 (no SEP, behind the
// expander 30), the spare in slot 3, free drives in slots 4 and 5.
inline const char *const kIrMembers = R"("maxVolumes": 3,
  "enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 1, "slots": 8, "sep": 20, "level": 3},
                 {"handle": 3, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4, "level": 1}],
  "devices": [
    {"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0, "parent": 0, "phy": 0},
    {"handle": 10, "sas": "0x500000000000101a", "enclosure": 2, "slot": 1, "parent": 0, "phy": 1},
    {"handle": 11, "sas": "0x500000000000101b", "enclosure": 2, "slot": 2, "parent": 0, "phy": 2},
    {"handle": 12, "sas": "0x500000000000101c", "enclosure": 3, "slot": 0, "parent": 30, "phy": 4},
    {"handle": 13, "sas": "0x500000000000101d", "enclosure": 2, "slot": 3, "parent": 0, "phy": 3},
    {"handle": 14, "sas": "0x500000000000101e", "enclosure": 2, "slot": 4, "parent": 0, "phy": 5},
    {"handle": 15, "sas": "0x500000000000101f", "enclosure": 2, "slot": 5, "parent": 0, "phy": 6},
    {"handle": 20, "sas": "0x500A0B0C0D0E1F3E", "enclosure": 2, "slot": 7, "deviceInfo": "0x4001", "type": 13,
     "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 8], [2, 1], [3, 2], [4, 1]]},
     "parent": 0, "phy": 7},
    {"handle": 30, "sas": "0x500000000000E030", "deviceInfo": "0x102", "numPhys": 8, "parent": 0, "phy": 4}],
  "volumes": [{"type": 2, "disks": [9, 10], "handle": 1023}, {"type": 2, "disks": [11, 12], "handle": 1022}],
  "hotSpares": [13])";

} // namespace answers
