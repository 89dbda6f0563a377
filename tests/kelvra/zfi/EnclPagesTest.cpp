// Pages asked of an enclosure device through the back end: the additional
// element status page and the enclosure's identification and serial number.
#include <cstdio>
#include <cstring>
#include <string>

#include "PdData.h"
#include "SimRig.h"

namespace {

const char *kPci = R"("pci": {"vendorId": 4096, "deviceId": 4322})";

// One controller with enclosure 252 (extra members `encl`) and one drive in it.
std::string withEnclosure(const std::string &encl) {
    return std::string(R"({"controllers": [{"id": 4096, )") + kPci +
           R"(, "enclosures": [{"deviceId": 252, "slotCount": 4)" + (encl.empty() ? "" : ", " + encl) +
           R"(}], "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 2000000}]}]})";
}

class EnclPages : public SimRig {
protected:
    PhysicalDevice *enclosure() {
        RaidManager *rm = manager(0);
        return rm ? rm->getPd(static_cast<U16>(252)) : nullptr;
    }
    std::string scsiLine(const std::string &cdb) {
        std::string found;
        for (const std::string &l : journal())
            if (l.find("\tcdb=" + cdb) != std::string::npos)
                found = l;
        return found;
    }
};

TEST_F(EnclPages, ExpanderStatusPage) {
    // Page 0x0A as the enclosure serves it, longer than the 242 bytes asked.
    std::string page = "0A00010C";
    for (int k = 4; k < 300; ++k) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", k & 0xFF);
        page += b;
    }
    open(withEnclosure(R"("ses": {"page10": ")" + page + "\"}"));
    PhysicalDevice *pd = enclosure();
    ASSERT_NE(nullptr, pd);
    U8 buf[255];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(0, pd->getEnclExpanderData(buf, 252));
    const std::string line = scsiLine("1C010A");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ("0x0", field(line, "status"));
    EXPECT_EQ(0x0A, buf[0]);
    EXPECT_EQ(0x0C, buf[3]);
    EXPECT_EQ(20, buf[20]);
    EXPECT_EQ(241, buf[241]);
    // The allocation of 242 bytes: nothing past it is delivered.
    EXPECT_NE(242, buf[242]);
}

TEST_F(EnclPages, ExpanderStatusPageRefused) {
    // An enclosure without SES pages refuses the request; a drive target
    // that does not exist is refused too.
    open(withEnclosure(""));
    PhysicalDevice *pd = enclosure();
    ASSERT_NE(nullptr, pd);
    U8 buf[255] = {};
    EXPECT_NE(0, pd->getEnclExpanderData(buf, 252));
    EXPECT_FALSE(scsiLine("1C010A").empty());
    EXPECT_NE(0, pd->getEnclExpanderData(buf, 200));
}

TEST_F(EnclPages, OrdinaryEnclosureSerialNumber) {
    struct Case {
        const char *name;
        const char *encl;
        int result;
        const char *serial;
        bool serialAsked;
    };
    const Case cases[] = {
        {"unit serial", R"("serial": "ENC0042")", 0, "ENC0042", true},
        {"long serial cut to the allocation", R"("serial": "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")", 0,
         "ABCDEFGHIJKLMNOPQRSTUVWX", true},
        {"no unit serial page", R"("noUnitSerial": true)", -1, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(withEnclosure(c.encl));
        PhysicalDevice *pd = enclosure();
        ASSERT_NE(nullptr, pd);
        bool flag = true;
        U8 serial[250] = {}, part[3] = {}, fru[8] = {}, esm[6] = {}, zoning[4] = {1, 2, 3, 4};
        EXPECT_EQ(c.result, pd->checkifVANTIREnclosure(&flag, serial, part, fru, esm, zoning));
        EXPECT_FALSE(flag);
        EXPECT_EQ(std::string(c.serial), reinterpret_cast<const char *>(serial));
        EXPECT_EQ(0, zoning[0] | zoning[1] | zoning[2] | zoning[3]);
        EXPECT_FALSE(scsiLine("120000").empty());
        EXPECT_EQ(c.serialAsked, !scsiLine("120180").empty());
        // Neither identification page of the outside models is asked.
        EXPECT_TRUE(scsiLine("120101").empty());
        EXPECT_TRUE(scsiLine("1201C3").empty());
        close();
        std::remove(root.at("/parvelsim/journal.log").c_str());
    }
}

} // namespace
