#pragma once
// Builds SMBIOS type 42 (management controller host interface) records for
// tests, with one or more Redfish-over-IP protocol records.
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct RedfishOverIp {
    int serviceFormat = 1; // 1 IPv4, 2 IPv6
    std::string serviceAddress = "127.0.0.1";
    unsigned port = 443;
    std::string hostAddress = "127.0.0.9";
    std::string hostName = "zuv.local";
    int type = 4;
};

inline std::vector<uint8_t> makeType42(const std::vector<RedfishOverIp> &protocols, uint8_t interfaceType = 0x40,
                                       uint8_t deviceType = 2) {
    std::vector<uint8_t> r = {42,   0,    0x2A, 0x00, interfaceType, 9,    deviceType, 0x6B,
                              0x1D, 0x02, 0x01, 0x00, 0x00,          0x00, 0x00};
    r.push_back((uint8_t)protocols.size());
    for (const auto &p : protocols) {
        std::vector<uint8_t> d(91, 0);
        d[17] = 1;
        inet_pton(AF_INET, p.hostAddress.c_str(), &d[18]);
        d[51] = (uint8_t)p.serviceFormat;
        if (p.serviceFormat == 1)
            inet_pton(AF_INET, p.serviceAddress.c_str(), &d[52]);
        else
            inet_pton(AF_INET6, p.serviceAddress.c_str(), &d[52]);
        d[84] = (uint8_t)(p.port & 0xFF);
        d[85] = (uint8_t)(p.port >> 8);
        d[90] = (uint8_t)p.hostName.size();
        d.insert(d.end(), p.hostName.begin(), p.hostName.end());
        r.push_back((uint8_t)p.type);
        r.push_back((uint8_t)d.size());
        r.insert(r.end(), d.begin(), d.end());
    }
    r[1] = (uint8_t)r.size();
    r.push_back(0);
    r.push_back(0);
    return r;
}
