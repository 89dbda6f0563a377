#include "redfish/Vnic.h"

#include "ByteReader.h"
#include "Smbios.h"
#include "StopAwareWait.h"
#include "StopRequest.h"
#include "TimeScale.h"
#include "redfish/RfBase.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvrf;

namespace Zuv {
namespace VNIC {

namespace {
SmbiosRecordLookup g_lookup;
const uint8_t *g_record = nullptr;   // accepted type 42 record
const uint8_t *g_protocol = nullptr; // data of its Redfish-over-IP record
int g_workFormat = 0;
std::string g_workAddress;
int g_workPort = 0;

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kConnectWait{10000};
constexpr std::chrono::milliseconds kRetryPause{10000};

void resetWorking() {
    g_workFormat = 0;
    g_workAddress.clear();
    g_workPort = 0;
}

std::string formatAddress(int format, const uint8_t *bytes) {
    char buf[INET6_ADDRSTRLEN] = {0};
    if (format == IPv4)
        inet_ntop(AF_INET, bytes, buf, sizeof buf);
    else if (format == IPv6)
        inet_ntop(AF_INET6, bytes, buf, sizeof buf);
    return buf;
}
} // namespace

const char *DefaultServiceAddress() { return KAVRI_VNIC_DEFAULT_IP; }

void SetSmbiosRecordLookup(SmbiosRecordLookup lookup) {
    g_lookup = std::move(lookup);
    ResetAcceptedRecord();
}

const uint8_t *LookupSmbiosRecord(int type, int n) {
    return g_lookup ? g_lookup(type, n) : GetSMBIOS().GetRecordByType(type, n);
}

void ResetAcceptedRecord() {
    g_record = nullptr;
    g_protocol = nullptr;
}

bool Exists() {
    RfDebug(LOG_TRACE, "VNIC::Exists() start\n");
    try {
        if (g_record)
            return true;
        const uint8_t *r = LookupSmbiosRecord(42, 0);
        if (!r) {
            RfDebug(LOG_ERROR, "VNIC::Exists, ErrorMessage: No Type 42 SMBIOS Record present\n");
            return false;
        }
        const size_t length = r[1]; // formatted area; nothing is read beyond it
        const size_t n = length > 5 ? r[5] : 0;
        if (length < 7 || r[4] != 0x40 || n == 0) {
            RfDebug(LOG_ERROR, "VNIC::Exists, ErrorMessage: Type 42 SMBIOS Record, Not a Network Interface\n");
            return false;
        }
        if (r[6] != 2 || n <= 7) {
            RfDebug(LOG_ERROR, "VNIC::Exists, ErrorMessage: Type 42 SMBIOS Record, Not a USB Interface\n");
            return false;
        }
        size_t pos = 6 + n;
        if (pos < length) {
            unsigned count = r[pos];
            pos += 1;
            for (unsigned i = 0; i < count && pos + 2 <= length; ++i) {
                unsigned type = r[pos], dlen = r[pos + 1];
                if (pos + 2 + dlen > length)
                    break;
                const uint8_t *data = r + pos + 2;
                if (type == 4 && dlen > 91 && data[51] == 1) {
                    g_record = r;
                    g_protocol = data;
                    RfDebug(LOG_TRACE, "VNIC::Exists() end\n");
                    return true;
                }
                pos += dlen + 2;
            }
        }
        RfDebug(LOG_ERROR, "VNIC::Exists, ErrorMessage: No IPv4 protocol\n");
        return false;
    } catch (const std::exception &e) {
        RfDebug(LOG_ERROR, "VNIC::Exists(), ErrorMessage: Generic Exception %s\n", e.what());
        return false;
    }
}

int GetIPFormat(const std::string &text) {
    try {
        static const std::regex v4("^((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\\.){3}"
                                   "(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$");
        static const std::regex v6("^([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}$");
        if (std::regex_match(text, v4))
            return IPv4;
        if (std::regex_match(text, v6))
            return IPv6;
    } catch (const std::exception &e) {
        RfDebug(LOG_ERROR, "VNIC::GetIPFormat(), ErrorMessage: %s\n", e.what());
    }
    return NoFormat;
}

void GetServiceDetails(ServiceSource source, ServiceDetails &details, bool &found) {
    details = ServiceDetails();
    found = false;
    try {
        switch (source) {
        case SMBIOS:
            RfDebug(LOG_TRACE, "VNIC::GetServiceDetails(), Using SMBIOS\n");
            if (!Exists()) {
                RfDebug(LOG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s\n", "VNIC::Exists returned false");
                return;
            }
            if (g_protocol[51] != IPv4 && g_protocol[51] != IPv6)
                return;
            details.ipFormat = g_protocol[51];
            details.address = formatAddress(details.ipFormat, g_protocol + 52);
            details.port = kavri::platform::ByteReader(g_protocol, g_protocol[-1]).le16(84);
            if (details.port == 0)
                details.port = 443;
            found = true;
            return;
        case DefaultIP:
            RfDebug(LOG_TRACE, "VNIC::GetServiceDetails(), Using DefaultIP\n");
            details.ipFormat = IPv4;
            details.address = DefaultServiceAddress();
            details.port = 443;
            found = true;
            return;
        case EnvVariable: {
            RfDebug(LOG_TRACE, "VNIC::GetServiceDetails(), Using EnvVariable\n");
            const char *ip = std::getenv("DUNMAR_VNIC_SERVICE_IP");
            if (!ip) {
                RfDebug(LOG_WARN, "VNIC::GetServiceDetails(), WarnMessage: %s\n",
                        "Environment Variable: DUNMAR_VNIC_SERVICE_IP not found");
                return;
            }
            int format = GetIPFormat(ip);
            if (format == NoFormat) {
                RfDebug(LOG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s, value:%s\n",
                        "Unknown IP Format in Environment Variable: DUNMAR_VNIC_SERVICE_IP", ip);
                return;
            }
            details.ipFormat = format;
            details.address = ip;
            found = true;
            const char *port = std::getenv("DUNMAR_VNIC_SERVICE_PORT");
            if (!port) {
                RfDebug(LOG_WARN, "VNIC::GetServiceDetails(), WarnMessage: %s\n",
                        "Environment Variable: DUNMAR_VNIC_SERVICE_PORT not found, using default");
                details.port = 443;
            } else if (!std::isdigit((unsigned char)port[0])) {
                RfDebug(LOG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s, value:%s\n",
                        "Unable to get port from DUNMAR_VNIC_SERVICE_PORT value, using default", port);
                details.port = 443;
            } else {
                long v = std::strtol(port, nullptr, 10);
                // Values outside the port range are refused: the default applies.
                details.port = v >= 1 && v <= 65535 ? (int)v : 443;
            }
            return;
        }
        default:
            RfDebug(LOG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s\n", "Source not yet implemented ");
            return;
        }
    } catch (const std::exception &e) {
        details = ServiceDetails();
        found = false;
        RfDebug(LOG_ERROR, "VNIC::GetServiceDetails(), ErrorMessage: %s\n", e.what());
    }
}

bool VerifyConnectivity(const ServiceDetails &d) {
    RfDebug(LOG_TRACE, "VNIC::VerifyConnectivity() Start\n");
    RfDebug(LOG_TRACE, "VNIC::VerifyConnectivity() %s:%d\n", d.address.c_str(), d.port);
    sockaddr_storage ss{};
    socklen_t len = 0;
    const uint16_t port = htons((uint16_t)(d.port ? d.port : 443));
    if (d.ipFormat == IPv4) {
        auto *a = (sockaddr_in *)&ss;
        a->sin_family = AF_INET;
        a->sin_port = port;
        len = sizeof(sockaddr_in);
        if (inet_pton(AF_INET, d.address.c_str(), &a->sin_addr) != 1) {
            RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Invalid IP\n");
            return false;
        }
    } else if (d.ipFormat == IPv6) {
        auto *a = (sockaddr_in6 *)&ss;
        a->sin6_family = AF_INET6;
        a->sin6_port = port;
        len = sizeof(sockaddr_in6);
        if (inet_pton(AF_INET6, d.address.c_str(), &a->sin6_addr) != 1) {
            RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Invalid IP\n");
            return false;
        }
    } else {
        RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Unknown IP Format\n");
        return false;
    }
    int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: INVALID_SOCKET\n");
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (connect(fd, (sockaddr *)&ss, len) == 0) {
        close(fd);
        RfDebug(LOG_TRACE, "VNIC::VerifyConnectivity(), InfoMessage: Success\n");
        return true;
    }
    if (errno != EINPROGRESS) {
        const int e = errno;
        close(fd);
        RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Failed, %s\n", std::strerror(e));
        return false;
    }
    RfDebug(LOG_TRACE, "VNIC::VerifyConnectivity(), InProgress, time(10)s\n");
    // A stop ends the wait for the connection.
    const std::string peer = d.address + ":" + std::to_string(d.port ? d.port : 443);
    kavri::platform::StopAwareWait wait([peer] { return "the connection to " + peer; },
                                        kavri::platform::patience(kConnectWait, "KAVRI_TEST_ANSWER_LIMIT_MS"));
    pollfd p{fd, POLLOUT, 0};
    int n = wait.poll(&p, 1);
    const int pollErrno = errno;
    bool ok = false;
    if (n == 0) {
        RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Timeout\n");
    } else if (n == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        // Writable also reports a finished failed connect: ask for the outcome.
        int soError = 0;
        socklen_t sl = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &sl);
        if (soError == 0) {
            RfDebug(LOG_TRACE, "VNIC::VerifyConnectivity(), InfoMessage: Success\n");
            ok = true;
        } else {
            RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Failed, %s\n", std::strerror(soError));
        }
    } else if (n == 1) {
        RfDebug(LOG_TRACE, "VerifyConnectivity() end\n");
    } else {
        RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Failed, %s\n", std::strerror(pollErrno));
    }
    close(fd);
    return ok;
}

int ReadyToUse() {
    RfDebug(LOG_TRACE, "VNIC::ReadyToUse : Start \n");
    if (geteuid() != 0) {
        RfDebug(LOG_ERROR, "VNIC::ReadyToUse : Not running as root on Linux.\n");
        return RC_InsufficientPrivileges;
    }
    RfDebug(LOG_TRACE, "VNIC::ReadyToUse : Running as root on Linux.\n");
    try {
        for (ServiceSource s : {SMBIOS, DefaultIP, EnvVariable}) {
            ServiceDetails d;
            bool found = false;
            GetServiceDetails(s, d, found);
            if (!found || d.ipFormat == NoFormat)
                continue;
            // A stop ends the tries.
            for (int attempt = 1; attempt <= kAttempts && kavri::platform::requestsAllowed(); ++attempt) {
                bool ok = false;
                try {
                    ok = VerifyConnectivity(d);
                } catch (const std::exception &e) {
                    RfDebug(LOG_ERROR, "VNIC::VerifyConnectivity(), ErrorMessage: Generic Exception %s\n", e.what());
                }
                if (ok) {
                    RfDebug(LOG_TRACE, "VNIC::GetServiceDetails(), Message :%s \n", "VerifyConnectivity Success");
                    g_workFormat = d.ipFormat;
                    g_workAddress = d.address;
                    g_workPort = d.port;
                    return RC_Success;
                }
                if (attempt < kAttempts) {
                    RfDebug(LOG_TRACE, "VerifyConnectivity failed. Retrying %d.\n", attempt);
                    kavri::platform::sleepUnlessStopped(kRetryPause, [] {
                        return std::string("the next attempt to reach the controller's network interface");
                    });
                }
            }
        }
        resetWorking();
        RfDebug(LOG_TRACE, "VNIC::ReadyToUse : End \n");
        return RC_VnicConnectFailure;
    } catch (const std::exception &e) {
        RfDebug(LOG_ERROR, "VNIC::ReadyToUse : Generic Exception %s\n", e.what());
    } catch (...) {
        RfDebug(LOG_ERROR, "VNIC::ReadyToUse : Unknown Exception\n");
    }
    resetWorking();
    return RC_ExceptionCaught;
}

std::string GetIPAddress() {
    RfDebug(LOG_TRACE, "VNIC::GetIPAddress() start\n");
    if (ReadyToUse() != 0) {
        RfDebug(LOG_ERROR, "VNIC::GetIPAddress(), ErrorMessage: ReadyToUse failed\n");
        return std::string();
    }
    return g_workAddress;
}

int GetServicePort() {
    RfDebug(LOG_TRACE, "GetServicePort() start\n");
    if (ReadyToUse() != 0) {
        RfDebug(LOG_ERROR, "VNIC::GetServicePort(), ErrorMessage: ReadyToUse failed\n");
        return 443;
    }
    return g_workPort;
}

int GetServiceEndpoint(std::string &address, int &port) {
    int rc = ReadyToUse();
    if (rc != 0) {
        address.clear();
        port = 443;
        return rc;
    }
    address = g_workAddress;
    port = g_workPort;
    return RC_Success;
}

std::string GetFQDN() {
    RfDebug(LOG_TRACE, "GetFQDN() start\n");
    std::string out;
    if (Exists()) {
        unsigned n = g_protocol[90];
        const uint8_t *dlen = g_protocol - 1;
        if (91u + n <= *dlen)
            out.assign((const char *)g_protocol + 91, n);
    }
    RfDebug(LOG_TRACE, "GetFQDN() end\n");
    return out;
}

std::string GetHostAddress() {
    RfDebug(LOG_TRACE, "GetHostAddress() start\n");
    if (!Exists())
        return std::string();
    return formatAddress(g_protocol[17], g_protocol + 18);
}

std::string GetDeviceID() {
    Exists();
    return std::string();
}

std::string GetSubnet() {
    Exists();
    return std::string();
}

int ConfigureOSNetworkStack() {
    RfDebug(LOG_TRACE, "ConfigureOSNetworkStack() start\n");
    if (!Exists())
        return RC_NotFound;
    return ReadyToUse() == 0 ? RC_NotSupported : RC_Success;
}

} // namespace VNIC
} // namespace Zuv
