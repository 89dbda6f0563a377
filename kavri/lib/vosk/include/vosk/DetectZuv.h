#pragma once
// Which kind of management controller the server carries: from the host's PCI
// device list, the Redfish service root over the virtual NIC, and the
// controller channel's generation query.
#include "QarnString.h"

#include <set>
#include <string>

typedef std::set<std::string> PCIIdSet;

// The operation record the PCI steps write through (a copy of DetectZuv's).
class TPMLogEntry;

int DetectZuv(const qarnsrv::String &hostAppId, int &type, int &securityState);
int DetectZuvUsingPCID(const TPMLogEntry &record, int &type);
int readPCIDsFromVMWare(const TPMLogEntry &record, const PCIIdSet &set7, const PCIIdSet &set100, int &type);
int DetectZuvUsingVelk(const qarnsrv::String &hostAppId, int &type);
int MatchPCIHardwareId(const qarnsrv::String &hardwareId, const PCIIdSet &set7, const PCIIdSet &set100);

// The virtual-NIC method reads the Redfish service root through the Redfish
// client; it is defined with that client (library target of the Redfish
// layer), not in kavri_vosk_detect.
int DetectZuvUsingVNIC(const qarnsrv::String &hostAppId, int &type);

// The two PCI id sets.
PCIIdSet PCIIdSet7();
PCIIdSet PCIIdSet100();
