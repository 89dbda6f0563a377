#include "DetectZuv.h"

#include "DebugLog.h"
#include "StopAwareWait.h"
#include "TimeScale.h"
#include "Velk.h"
#include "Vosk.h"
#include "redfish/TpmLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>

namespace {

std::string fmt(const char *f, int v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

const char *const kCommand = "esxcli hardware pci list | grep -E 'Vendor ID: 0x103c|Device ID: 0x3306|Device ID: "
                             "0x3307|SubVendor ID: 0x1590|SubDevice ID: 0x03ba|SubDevice ID: 0x00e4|SubDevice ID: "
                             "0x027f'";

} // namespace

PCIIdSet PCIIdSet7() { return {"0x103c", "0x3306", "0x3307", "0x03ba", "0x1590"}; }
PCIIdSet PCIIdSet100() { return {"0x103c", "0x3306", "0x3307", "0x00e4", "0x027f", "0x1590"}; }

int readPCIDsFromVMWare(const TPMLogEntry &record, const PCIIdSet &set7, const PCIIdSet &set100, int &type) {
    try {
        type = 0;
        FILE *pipe = ::popen(kCommand, "r");
        if (!pipe) {
            record.Write(0, std::string("Command ") + kCommand + " popen() failed.");
            return -1;
        }
        std::string output;
        char buf[128];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
            output.append(buf, n);
        ::pclose(pipe);
        PCIIdSet found7, found100;
        std::istringstream in(output);
        std::string line;
        static const char *const labels[] = {"vendor id: ", "device id: ", "subvendor id: ", "subdevice id: "};
        while (std::getline(in, line)) {
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            for (const char *label : labels) {
                for (size_t at = line.find(label); at != std::string::npos; at = line.find(label, at + 1)) {
                    const std::string rest = line.substr(at + std::strlen(label));
                    for (const auto &id : set7)
                        if (rest.compare(0, id.size(), id) == 0)
                            found7.insert(id);
                    for (const auto &id : set100)
                        if (rest.compare(0, id.size(), id) == 0)
                            found100.insert(id);
                }
            }
        }
        if (found7 == set7)
            type = 7;
        else if (found100.size() + 1 >= set100.size() && !set100.empty())
            type = 100;
        record.Write(0, fmt("Detected Zuv type is %d", type));
        return type ? 0 : -1;
    } catch (const std::exception &e) {
        record.Write(2, std::string("readPCIDsFromVMWare Generic Exception ") + e.what());
        return -35;
    } catch (...) {
        record.Write(2, "readPCIDsFromVMWare Unknown Exception");
        return -35;
    }
}

int DetectZuvUsingPCID(const TPMLogEntry &record, int &type) {
    type = 0;
    const PCIIdSet set7 = PCIIdSet7(), set100 = PCIIdSet100();
    int rc = -1;
    kavri::platform::StopAwareWait wait([] { return std::string("the controller's PCI devices to show"); });
    for (int attempt = 1; attempt <= 10; ++attempt) {
        record.Write(0, fmt("Retry (%d) read PCID device information on VMware ESXi.", attempt));
        const TPMLogEntry copy(record);
        rc = readPCIDsFromVMWare(copy, set7, set100, type);
        if (type != 0)
            break;
        record.Write(2, "Error obtaining PCID device information on VMware ESXi.");
        if (attempt < 10 && !wait.pause(kavri::platform::scaled(std::chrono::seconds(10))))
            break;
    }
    return rc;
}

int DetectZuvUsingVelk(const qarnsrv::String &hostAppId, int &type) {
    const TPMLogEntry log(hostAppId.str(), "UTIL", "DetectZUVUsingVelk");
    bool initialised = false;
    Vosk::Channel *channel = nullptr;
    // The channel is closed before the module count is released.
    auto release = [&] {
        if (channel) {
            channel->Close();
            delete channel;
            channel = nullptr;
        }
        if (initialised) {
            VoskTerminate();
            initialised = false;
        }
    };
    try {
        log.Write(0, "Start");
        VoskInitialize(nullptr);
        initialised = true;
        VoskDisableSecurity();
        channel = new Vosk::Channel(VOSK_KIND_DEFAULT);
        const int gen = Zuv::GetGeneration(channel);
        release();
        if (gen == 0) {
            log.Write(2, "GetGeneration failed - unable to get Zuv type");
            return -1;
        }
        if (gen >= 1 && gen <= 7)
            type = gen;
        log.Write(0, "End");
        return 0;
    } catch (const std::exception &e) {
        release();
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        release();
        log.Write(2, "Unknown Exception");
    }
    return -35;
}

int DetectZuv(const qarnsrv::String &hostAppId, int &type, int &securityState) {
    const TPMLogEntry log(hostAppId.str(), "UTIL", "DetectZUV");
    try {
        log.Write(0, "Start");
        if (hostAppId.Length() != 36) {
            log.Write(2, "InvalidParameter");
            return -2;
        }
        type = 0;
        securityState = 0;
        int rc = DetectZuvUsingPCID(log, type);
        if (rc)
            log.Write(2, fmt("DetectZUVUsingPCID failed, error: %d", rc));
        if (type == 0) {
            log.Write(2, fmt("Failed to identify Zuv type using DetectZUVUsingPCID, error: %d - fallback to "
                             "DetectZUVUsingVNIC",
                             rc));
            rc = DetectZuvUsingVNIC(hostAppId, type);
            if (rc) {
                log.Write(2, fmt("DetectZUVUsingVNIC failed, error: %d", rc));
                return rc;
            }
        } else if (type == 5 || type == 6 || type == 100) {
            log.Write(1, fmt("Detecting Zuv generation using Velk call for Zuv type %d", type));
            rc = DetectZuvUsingVelk(hostAppId, type);
            if (rc) {
                type = 100;
                log.Write(2, fmt("DetectZUVUsingVelk failed, error: %d", rc));
                return rc;
            }
            securityState = Zuv::GetSecurityState(nullptr);
        }
        log.Write(0, "End");
        return 0;
    } catch (const std::exception &e) {
        log.Write(2, std::string("Generic Exception ") + e.what());
    } catch (...) {
        log.Write(2, "Unknown Exception");
    }
    return -35;
}

int MatchPCIHardwareId(const qarnsrv::String &hardwareId, const PCIIdSet &set7, const PCIIdSet &set100) {
    const std::string text = hardwareId.str();
    auto part = [&](const char *tag, size_t skip, size_t count) {
        const size_t at = text.find(tag);
        if (at == std::string::npos || at + std::strlen(tag) + skip + count > text.size())
            return std::string();
        return "0x" + text.substr(at + std::strlen(tag) + skip, count);
    };
    const std::string vendor = part("VEN_", 0, 4), device = part("DEV_", 0, 4);
    const std::string subsystem = part("SUBSYS_", 0, 4), subVendor = part("SUBSYS_", 4, 4);
    auto all = [&](const PCIIdSet &s) {
        return s.count(vendor) && s.count(device) && s.count(subVendor) && s.count(subsystem);
    };
    if (all(set7))
        return 7;
    if (all(set100))
        return 100;
    return 0;
}
