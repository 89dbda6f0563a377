// The Ethernet pages of IT controllers: the text of page 0 and the read of page 1.
#include <cstdio>
#include <string>
#include <vector>

#include "CtMesg.h"
#include "CtPrint.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "MessageIds.h"

namespace ITUtils {
namespace {

const U8 PAGE_TYPE_EXTENDED = 15, ACT_READ_NVRAM = 6;
// The page record read for page 1, its 31-byte head included.
const U32 ETH_RECORD_SIZE = 1024;

// A line outside the answer: the output layer decides where it goes.
void line(const char *label, const std::string &value) {
    char head[48];
    std::snprintf(head, sizeof head, "\t%-35s: ", label);
    printOutsideAnswer(head + value + "\n");
}

std::string format(const char *fmt, unsigned a, unsigned b, unsigned c, unsigned d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

// IPv4: the first word, most significant byte first.
std::string ipv4(const ZMI2_ETHERNET_IP_ADDR &a) {
    const U32 w = a.Word[0];
    return format("%u.%u.%u.%u", (w >> 24) & 0xFF, (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF);
}

// IPv6: eight groups, from the last word to the first, each high half first.
std::string ipv6(const ZMI2_ETHERNET_IP_ADDR &a, bool padZeros) {
    const char *group = padZeros ? "%04x" : "%4x";
    std::string s;
    for (int k = 3; k >= 0; --k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, group, (a.Word[k] >> 16) & 0xFFFF);
        s += (s.empty() ? "" : ":") + std::string(buf);
        std::snprintf(buf, sizeof buf, group, a.Word[k] & 0xFFFF);
        s += ":" + std::string(buf);
    }
    return s;
}

const char *mediaSpeed(U8 state) {
    switch (state & 7) {
    case 1:
        return "Connected at 10 Mb/s";
    case 2:
        return "Connected at 100 Mb/s";
    case 3:
        return "Connected at 1 Gb/s";
    default:
        return "Not Connected";
    }
}

} // namespace

int showEth(const ZMI2_CONFIG_PAGE_ETHERNET_0 *page) {
    if (page == nullptr)
        return 1;
    line("HostName", fieldText(page->HostName, sizeof page->HostName));
    char count[16];
    std::snprintf(count, sizeof count, "0x%x", page->NumInterfaces);
    line("Number of Ethernet interfaces", count);
    if (!(page->Status & 1)) {
        line("Ethernet Status", "Disabled");
        return 1;
    }
    line("Ethernet Status", "Enabled");
    line("Media State",
         std::string((page->MediaState & 0x80) ? "Full Duplex, " : "Half Duplex, ") + mediaSpeed(page->MediaState));
    char mac[24];
    const U8 *m = page->MacAddress;
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", m[5], m[4], m[3], m[2], m[1], m[0]);
    line("MAC Address", mac);
    // The DHCP address alone pads its IPv6 groups with blanks.
    const struct {
        const char *label;
        const ZMI2_ETHERNET_IP_ADDR &address;
        bool zeroPadded;
    } addresses[] = {
        {"IP Address", page->IpAddress, true},
        {"Subnet Mask", page->SubnetMask, true},
        {"Gateway IP Address", page->GatewayIpAddress, true},
        {"DNS1 Address", page->DNS1IpAddress, true},
        {"DNS2 Address", page->DNS2IpAddress, true},
        {"DHCP Address", page->DhcpIpAddress, false},
    };
    const bool v6 = (page->Status >> 1) & 1;
    for (const auto &a : addresses)
        line(a.label, v6 ? ipv6(a.address, a.zeroPadded) : ipv4(a.address));
    printOutsideAnswer("\n");
    return 1;
}

int parseAndProgramEth(int ctrlType, U32 ctrlId, U8 *, U32, U8 **, U32 *) {
    DEBUG_LOG(INFO, "Entering ITUtils::parseAndProgramEth");
    // Extended page type, page 1, as long as the record holds.
    std::vector<U8> record =
        newPageRecord(PAGE_TYPE_EXTENDED, 0, 1, ACT_READ_NVRAM, ETH_RECORD_SIZE - PAGE_RECORD_HEAD, 0);
    const int st = sendPageRecord(ctrlType, ctrlId, record);
    DEBUG_LOG(INFO, "Exiting ITUtils::parseAndProgramEth length=%u retCode=%d", ETH_RECORD_SIZE, st);
    if (st == ZV_ERR_INVALID_CTRL)
        PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Invalid controller ID\n");
    return 0;
}

} // namespace ITUtils
