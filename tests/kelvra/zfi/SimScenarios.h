/*
 * Builds the JSON text of a two-controller setup as a string, which a test hands to open() of the
 * rig. The fixed text is cut in two places so that a caller can splice in JSON of its own: extra0
 * lands inside the first controller's object, after its spares, and top lands beside the
 * controllers list. Both follow a finished value, so a non-empty argument has to begin with a
 * comma, as in `, "faults": [...]`. Nothing here parses the result.
 */
#pragma once
// Scenarios of the simulated RAID library used by the back-end tests.
#include <string>

namespace zfitest {

// Controller 0: one enclosure with six drives, a RAID 1 on two of them,
// a RAID 0 sliced on the same array, a RAID 10 over two arrays, a global and
// a dedicated spare. Controller 1: nothing configured.
inline std::string twoControllers(const std::string &extra0 = "", const std::string &top = "") {
    // Array 0 is filled exactly: "mirror" takes blocks 0 to 999999 and "slice" starts at 1000000
    // of 2000000. "wide" is level 1 with two spans, which makes it the RAID 10. Tests lean on
    // literal details: sequence number 5 of target 0 shows up in expected mailbox bytes, and one
    // test searches for the exact info text to insert a patch, so rewording either breaks them.
    return R"({
  "controllers": [
    {"id": 4096, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
     "bus": 59, "device": 1, "function": 0, "domain": 2},
     "info": {"productName": "SimRAID 4100"},
     "enclosures": [{"deviceId": 252, "slotCount": 12}],
     "drives": [
       {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3},
       {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
       {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
       {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
       {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "Online", "size": 2000000},
       {"deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "Online", "size": 2000000},
       {"deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "HotSpare", "size": 2000000, "globalSpare": true},
       {"deviceId": 17, "enclDeviceId": 252, "slot": 7, "state": "HotSpare", "size": 2000000, "dedicatedSpare": true},
       {"deviceId": 18, "enclDeviceId": 252, "slot": 8, "state": "UGood", "size": 2000000},
       {"deviceId": 19, "enclDeviceId": 252, "slot": 9, "state": "UGood", "size": 2000000},
       {"deviceId": 20, "enclDeviceId": 252, "slot": 10, "state": "UGood", "size": 2000000},
       {"deviceId": 21, "enclDeviceId": 252, "slot": 11, "state": "UGood", "size": 2000000}],
     "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]},
                {"ref": 1, "size": 2000000, "drives": [12, 13]},
                {"ref": 2, "size": 2000000, "drives": [14, 15]}],
     "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
              "spans": [{"start": 0, "blocks": 1000000, "array": 0}]},
             {"targetId": 1, "name": "slice", "raid": 0, "drivesPerSpan": 2,
              "spans": [{"start": 1000000, "blocks": 1000000, "array": 0}]},
             {"targetId": 2, "name": "wide", "raid": 1, "drivesPerSpan": 2, "stripe": 8,
              "spans": [{"start": 0, "blocks": 2000000, "array": 1}, {"start": 0, "blocks": 2000000, "array": 2}]}],
     "spares": [{"deviceId": 16, "type": 4},
                {"deviceId": 17, "type": 3, "arrays": [1, 2]}])" +
           extra0 + R"(},
    {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}}
  ])" + top +
           R"(
})";
}

} // namespace zfitest
