#pragma once
// Scenario of the virtual-drive command tests: one controller with an
// enclosure of twelve drives, a RAID 1 (target id 0) on drives 0 and 1, a
// RAID 0 (target id 4) on drives 2 and 3, a global spare on drive 4, seven
// unconfigured drives (5 to 11, slot 11 a 4096-byte drive), and the
// per-level drive limits of a typical controller, which can pause and
// resume background operations and change write policies. Drive 0 is consistent.
// Both virtual drives hold partitions (an MBR on 0, a GPT on 4).
#include <string>

namespace vdtest {

inline std::string scenario(const std::string &extraInfo = "", const std::string &extraCtrl = "",
                            const std::string &top = "") {
    return R"({
  "controllers": [
    {"id": 4096, "oem": 1, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
     "bus": 59, "device": 1, "function": 0, "domain": 2},
     "info": {"productName": "SimRAID 4100", "maxLDs": 64,
              "patch": [[1888, 2, 513], [1890, 2, 514], [1892, 2, 515], [1894, 2, 515], [1896, 2, 516],
                        [1898, 2, 516], [1900, 2, 518], [1902, 2, 520], [1956, 4, 128], [1508, 4, 2]])" +
           extraInfo + R"(},
     "mfcDefaults": {"stripeSize": 7, "writeBack": 1, "readAhead": 1},
     "enclosures": [{"deviceId": 252, "slotCount": 12}],
     "drives": [
       {"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000, "seqNum": 3},
       {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000},
       {"deviceId": 12, "enclDeviceId": 252, "slot": 2, "state": "Online", "size": 2000000},
       {"deviceId": 13, "enclDeviceId": 252, "slot": 3, "state": "Online", "size": 2000000},
       {"deviceId": 14, "enclDeviceId": 252, "slot": 4, "state": "HotSpare", "size": 2000000, "globalSpare": true},
       {"deviceId": 15, "enclDeviceId": 252, "slot": 5, "state": "UGood", "size": 2000000, "seqNum": 7},
       {"deviceId": 16, "enclDeviceId": 252, "slot": 6, "state": "UGood", "size": 2000000},
       {"deviceId": 17, "enclDeviceId": 252, "slot": 7, "state": "UGood", "size": 2000000},
       {"deviceId": 18, "enclDeviceId": 252, "slot": 8, "state": "UGood", "size": 2000000},
       {"deviceId": 19, "enclDeviceId": 252, "slot": 9, "state": "UGood", "size": 2000000},
       {"deviceId": 20, "enclDeviceId": 252, "slot": 10, "state": "UGood", "size": 2000000},
       {"deviceId": 21, "enclDeviceId": 252, "slot": 11, "state": "UGood", "size": 2000000, "blockSize": 4096}],
     "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]},
                {"ref": 1, "size": 2000000, "drives": [12, 13]}],
     "vds": [{"targetId": 0, "name": "mirror", "raid": 1, "drivesPerSpan": 2, "seqNum": 5,
              "patch": [[40, 1, 1]], "spans": [{"start": 0, "blocks": 2000000, "array": 0}],
              "disk": {"mbr": [{"status": 128, "start": 2048, "count": 100000}]}},
             {"targetId": 4, "name": "stripe", "raid": 0, "drivesPerSpan": 2, "seqNum": 2,
              "spans": [{"start": 0, "blocks": 2000000, "array": 1}],
              "disk": {"gpt": {"entries": [{"type": "data", "first": 34, "last": 100000}]}}}],
     "spares": [{"deviceId": 14, "type": 4}])" +
           extraCtrl + R"(}
  ])" + top +
           R"(
})";
}

} // namespace vdtest
