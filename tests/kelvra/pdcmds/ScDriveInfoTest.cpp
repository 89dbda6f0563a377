// The smart-carrier report of a drive through the drive back end over the
// simulated firmware: every field of the carrier's record in its text.
#include <cstdio>
#include <string>
#include <vector>

#include "HexText.h"
#include "RaidConfig.h"
#include "SimRig.h"
#include "json/elements.h"

namespace {

// Members as "name=value", nested objects in braces, integers flagged for
// hexadecimal output as 0x%X.
std::string text(const json::Object &obj) {
    // Collects the text in `out` as the elements call back into it. A nested object goes through
    // text() again, so braces nest as deep as the object does. Arrays, booleans and nulls leave
    // just a marker, which is enough to make the comparison fail if one turns up in a report.
    class Text : public json::ConstVisitor {
    public:
        std::string out;
        void Visit(const json::Array &) override { out += "[array]"; }
        void Visit(const json::Object &o) override { out += "{" + text(o) + "}"; }
        void Visit(const json::Number &n) override {
            char b[32];
            // The flag is part of what the test checks: 26 prints as 0x1A when flagged and as 26
            // when not.
            std::snprintf(b, sizeof b, n.getFlags() == json::Number::HexDump ? "0x%lX" : "%ld", n.Value());
            out += b;
        }
        void Visit(const json::RealNumber &n) override { out += std::to_string(n.Value()); }
        void Visit(const json::String &s) override { out += "'" + s.Value() + "'"; }
        void Visit(const json::Boolean &) override { out += "bool"; }
        void Visit(const json::Null &) override { out += "null"; }
    } v;
    // Members are joined in the object's own iteration order, so the expected reports fix the
    // order of the fields as well as their values.
    for (json::Object::const_iterator it = obj.Begin(); it != obj.End(); ++it) {
        if (it != obj.Begin())
            v.out += "|";
        v.out += it->name + "=";
        it->element.Accept(v);
    }
    return v.out;
}

// Copies the characters without a terminating zero and does not grow the vector, so `at` plus the
// length must stay within it.
void put(std::vector<unsigned char> &b, size_t at, const std::string &s) {
    std::copy(s.begin(), s.end(), b.begin() + at);
}

// The record starts as 256 zero bytes, so the short strings put into it are followed by zeros, and
// a text field left unset, such as Board Assembly, is reported as 'N/A'.
std::vector<unsigned char> carrierRecord() {
    std::vector<unsigned char> r(256, 0);
    r[0] = 2;
    r[1] = 0x1A;
    r[2] = 3;
    r[3] = 0x05; // failure and drive install, no predictive failure
    r[4] = 0xC1;
    // Two-byte numbers have the low byte first: 0x34, 0x12 is reported as 0x1234, and the zero
    // left at 8 with 0x10 at 9 as 0x1000.
    r[6] = 0x34;
    r[7] = 0x12;
    r[9] = 0x10;
    r[10] = 1, r[11] = 0x0B, r[12] = 2, r[13] = 0x1F;
    put(r, 18, "SIMBOARD-16CHARS"); // the whole field, no terminating zero
    put(r, 50, "TR1");
    // Unlike the two-byte numbers, the address is printed in stored order: '5000C5001234ABCD'.
    const unsigned char sas[] = {0x50, 0x00, 0xC5, 0x00, 0x12, 0x34, 0xAB, 0xCD};
    std::copy(sas, sas + 8, r.begin() + 66);
    r[74] = 7;
    r[75] = 0x10;
    r[121] = 1;
    r[122] = 0x03, r[123] = 0x02;
    r[153] = 2;
    put(r, 154, "MODEL");
    put(r, 166, "FW01");
    put(r, 170, "SER123");
    put(r, 206, "0A");
    r[208] = 4;
    r[209] = 9;
    r[221] = 0x10, r[222] = 0x27;
    // Printed in stored order as unpadded decimals: '23:59:1:12:31'.
    const unsigned char when[] = {23, 59, 1, 12, 31};
    std::copy(when, when + 5, r.begin() + 225);
    // The four values differ because the report does not follow the record's order: the sense key
    // from 232 comes after the ASC from 233, so a mix-up would show.
    r[231] = 5;
    r[232] = 6;
    r[233] = 0x5D;
    r[234] = 0x10;
    return r;
}

class ScDriveInfo : public SimRig {};

TEST_F(ScDriveInfo, ReportOfTheCarrierRecord) {
    std::vector<unsigned char> noMinutes = carrierRecord();
    // The second byte keeps 0x27, so a plain two-byte reading would give 0x2700 instead.
    noMinutes[221] = 0; // the count's first byte zero: shown as 0x0
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "drives": [{"deviceId": 20, "slot": 0, "state": "UGood", "size": 1000, "scNvram": ")" +
         testsupport::hexText(carrierRecord()) + R"("},
                 {"deviceId": 21, "slot": 1, "state": "UGood", "size": 1000, "scNvram": ")" +
         testsupport::hexText(noMinutes) + R"("},
                 {"deviceId": 22, "slot": 2, "state": "UGood", "size": 1000}]}]})");
    RaidManager *rm = manager(0);
    ASSERT_NE(nullptr, rm);
    const std::string target = "Target Info:={Target Info Type=0x2|Device Model Number='MODEL'|"
                               "Device Firmware Revision='FW01'|Device Serial Number='SER123'|"
                               "Controller Port Number='0A'|Box Number=0x4|Bay Number=0x9|";
    const std::string tail = "|Time of Device Failure='23:59:1:12:31'|Smart Trip ASCQ=0x5|Check Condition ASC=0x5D|"
                             "Check Condition SenseKey=0x6|Check Condition ASCQ=0x10}";
    const std::string head =
        "Orsel Basic Info:={Record Version=0x2|Orsel FW version=0x1A}|"
        "Controller Info:={Ctrl Type=0x3|Drive Failure=0x1|Drive Predictive Failure=0x0|Drive Install=0x1|"
        "Controller Firmware Version='1.b.2.1f'|NVDATA Version='0.0.0.0'|PCI Revision ID=0xC1|"
        "PCI Subsystem ID=0x1234|PCI Subsystem Vendor ID=0x1000|Board Name='SIMBOARD-16CHARS'|"
        "Board Assembly='N/A'|Board Trace Number='TR1'|SASAddress='5000C5001234ABCD'|"
        "Drive Failure Reason Code=0x7|Device Discovery Status=0x10}|"
        "Enclosure Info:={Enclosure Info Type=0x1|BackPlane ID=0x203}|";
    const struct {
        U16 device;
        std::string report;
    } cases[] = {
        {20, head + target + "Device Power On Minutes=0x2710" + tail},
        {21, head + target + "Device Power On Minutes=0x0" + tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        json::Object out;
        ASSERT_EQ(0, rm->getPd(c.device)->ScDriveInfo(out));
        EXPECT_EQ(c.report, text(out));
    }
    // Each report reads the record afresh; a drive without one adds nothing.
    json::Object again;
    ASSERT_EQ(0, rm->getPd(static_cast<U16>(20))->ScDriveInfo(again));
    // Two reads in the loop and one for `again` make three; a cached record would give fewer. The
    // count is taken before drive 22 is asked.
    EXPECT_EQ(3u, journalCount("opcode=0x02020300"));
    json::Object none;
    // A member set beforehand shows that the call returning 1 neither clears the object nor adds
    // to it.
    none["kept"] = json::Number(1);
    EXPECT_EQ(1, rm->getPd(static_cast<U16>(22))->ScDriveInfo(none));
    EXPECT_EQ("kept=1", text(none));
}

} // namespace
