#pragma once
// Scenarios of the simulated RAID library shared by tests and benchmarks.

namespace testsupport {

// Two controllers with nothing attached.
const char *const kTwoBareControllers = R"({
  "controllers": [
    {"id": 4096, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
     "bus": 59, "device": 1, "function": 0, "domain": 2},
     "info": {"productName": "SimRAID 4100"}},
    {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}}
  ]
})";

// The same two controllers under library ids that fit the 8-bit controller
// field of the RAID requests, so every command on them succeeds.
const char *const kTwoBareControllersSmallIds = R"({
  "controllers": [
    {"id": 0, "oem": 3, "pci": {"vendorId": 4096, "deviceId": 4322, "subVendorId": 7000, "subDeviceId": 1,
     "bus": 59, "device": 1, "function": 0, "domain": 2},
     "info": {"productName": "SimRAID 4100"}},
    {"id": 1, "pci": {"vendorId": 4096, "deviceId": 4323, "bus": 60}}
  ]
})";

} // namespace testsupport
