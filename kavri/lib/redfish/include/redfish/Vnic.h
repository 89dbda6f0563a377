#pragma once
// Virtual NIC discovery: the controller's Redfish service endpoint from the
// SMBIOS type 42 record, the built-in default address or the environment,
// each proven with a plain TCP connect before use.
#include <cstdint>
#include <functional>
#include <string>

namespace Zuv {
namespace VNIC {

enum ServiceSource { SMBIOS = 0, DefaultIP = 1, EnvVariable = 2 };
enum IPFormat { NoFormat = 0, IPv4 = 1, IPv6 = 2 };

struct ServiceDetails {
    int ipFormat = 0;
    std::string address;
    int port = 0; // 0 stands for 443
};

// Where SMBIOS records come from: the n-th record of a type (formatted area
// and string set, as the SMBIOS reader holds it), or null. Without a lookup
// of its own the process-wide SMBIOS reader answers.
using SmbiosRecordLookup = std::function<const uint8_t *(int type, int n)>;
void SetSmbiosRecordLookup(SmbiosRecordLookup lookup);
// Forgets the accepted type 42 record (a new table was installed).
void ResetAcceptedRecord();
// The n-th SMBIOS record of a type through the installed lookup, or null.
const uint8_t *LookupSmbiosRecord(int type, int n);

bool Exists();
int GetIPFormat(const std::string &text);
void GetServiceDetails(ServiceSource source, ServiceDetails &details, bool &found);
bool VerifyConnectivity(const ServiceDetails &details);
int ReadyToUse();
std::string GetIPAddress();
int GetServicePort();
// One search gives both parts of the working endpoint; 0 on success.
int GetServiceEndpoint(std::string &address, int &port);
std::string GetFQDN();
std::string GetHostAddress();
std::string GetDeviceID();
std::string GetSubnet();
int ConfigureOSNetworkStack();

// The built-in default service address (a build setting).
const char *DefaultServiceAddress();

} // namespace VNIC
} // namespace Zuv
