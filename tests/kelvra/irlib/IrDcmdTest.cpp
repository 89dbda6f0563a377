// The firmware-interface commands the IR library answers itself, through its
// entry against the simulated IR firmware: the configuration-page
// pass-through in both forms, PHY connections, connectors and the
// manufacturing defaults.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FailedReads.h"
#include "IrRoot.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;
const U32 kHead = 31;

// A page-pass-through record: action, page type/number, extended type, words asked.
std::vector<U8> pageRecord(U8 action, U8 type, U8 number, U8 ext, U16 words, U32 room) {
    std::vector<U8> rec(kHead + room, 0);
    rec[0] = action;
    rec[23] = type;
    rec[22] = number;
    rec[6] = ext;
    if (type == 0x0F) {
        rec[4] = static_cast<U8>(words);
        rec[5] = static_cast<U8>(words >> 8);
    } else {
        rec[21] = static_cast<U8>(words);
    }
    return rec;
}

class IrDcmd : public IrRoot {
protected:
    void start(const std::string &extra) {
        ini("DEBUGLEVEL=1\n");
        scenario(instances({irIoc(0, extra)}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        ASSERT_EQ(list.count, 1u);
    }
    U32 dcmd(U32 opCode, std::vector<U8> &data, bool byHeader, U32 length = 0) {
        ZV_DCMD_INPUT_T in;
        std::memset(&in, 0, sizeof in);
        in.opCode = opCode;
        in.pData = data.data();
        in.dataTransferLength = length ? length : static_cast<U32>(data.size());
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_PASSTHRU_CMD_TYPE;
        req.cmd = ZV_DCMD_PASSTHRU;
        req.ctrlId = kCtrl;
        req.cmdParam_1b[0] = byHeader ? 1 : 0;
        req.pData = &in;
        req.dataSize = sizeof in;
        return ProcessLibCommandIR3(&req);
    }
};

// Pages of these cases: BIOS page 2 (112 bytes), PCIe IO unit page 0 (12
// bytes, extended 0x1B), manufacturing page 8 (8 bytes).
const char *const kPages = R"("pages": [
  {"type": 2, "number": 2, "length": 112, "set": [[8, 4, "0x11223344"], [28, 1, 5], [108, 4, "0xA5A5A5A5"]]},
  {"ext": 27, "number": 0, "length": 12, "set": [[8, 4, "0xCAFEF00D"]]},
  {"type": 9, "number": 8, "length": 8, "set": [[4, 4, "0x01020304"]]}])";

TEST_F(IrDcmd, PagePassThroughBySizeTable) {
    start(kPages);
    struct Case {
        const char *what;
        U8 type, number, ext;
        U32 room;
        U32 status;
        size_t offset; // a 32-bit word of the page to find at this offset, when status is 0
        U32 value;
    } cases[] = {
        {"PCIe IO unit page 0", 0x0F, 0, 0x1B, 12, 0, 8, 0xCAFEF00D},
        {"BIOS page 2", 0x02, 2, 0, 112, 0, 8, 0x11223344},
        // 38 bytes leave 7 for the page: the table's 8 do not fit.
        {"manufacturing page 8 cut", 0x09, 8, 0, 7, 0x800C, 0, 0},
        {"manufacturing page 8", 0x09, 8, 0, 8, 0, 4, 0x01020304},
        {"page not in the table", 0x03, 0, 0, 64, 0x8111, 0, 0},
        {"extended page not in the table", 0x0F, 0, 0x1C, 64, 0x8111, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U8> rec = pageRecord(1, c.type, c.number, c.ext, 0, c.room);
        EXPECT_EQ(dcmd(0x07040000, rec, false), c.status);
        if (c.status == 0) {
            U32 v = 0;
            std::memcpy(&v, rec.data() + kHead + c.offset, 4);
            EXPECT_EQ(v, c.value);
        }
    }
    // Nothing was asked of the controller for the refused ones.
    EXPECT_EQ(count({"fn=0x04", "page=0x03.0"}), 0u);
    EXPECT_EQ(count({"fn=0x04", "page=0x1c.0"}), 0u);
}

TEST_F(IrDcmd, PagePassThroughByHeader) {
    start(kPages);
    // Header: the page's own header, and the extended length for extended pages.
    std::vector<U8> rec = pageRecord(0, 0x02, 2, 0, 1, 32);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0u);
    EXPECT_EQ(rec[kHead + 1], 28u); // 112 bytes in words
    EXPECT_EQ(rec[kHead + 2], 2u);
    EXPECT_EQ(rec[kHead + 3] & 0x0F, 2u);
    rec = pageRecord(0, 0x0F, 0, 0x1B, 0, 8);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0u);
    EXPECT_EQ(rec[4] | rec[5] << 8, 3); // 12 bytes in words

    // Reads copy the smaller of the words asked and the page.
    struct Read {
        const char *what;
        U16 words;
        U32 room;
        size_t copied;
    } reads[] = {
        {"whole page", 28, 112, 112},
        {"first words", 3, 112, 12},
        {"more words than the page", 40, 160, 112},
        // Words beyond the record's room are held to it.
        {"more words than the record", 200, 16, 16},
        {"no words: as the record holds", 0, 40, 40},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(r.what);
        rec = pageRecord(1, 0x02, 2, 0, r.words, r.room);
        std::memset(rec.data() + kHead, 0xEE, r.room);
        EXPECT_EQ(dcmd(0x07040000, rec, true), 0u);
        U32 v = 0;
        std::memcpy(&v, rec.data() + kHead + 8, 4);
        EXPECT_EQ(v, 0x11223344u);
        EXPECT_EQ(rec[kHead + r.copied - 1] == 0xEE, false);
        if (r.copied < r.room) {
            EXPECT_EQ(rec[kHead + r.copied], 0xEE); // nothing beyond what was copied
        }
    }

    // A page the controller does not have, and an action that sends nothing.
    rec = pageRecord(1, 0x03, 0, 0, 4, 16);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0x8111u);
    rec = pageRecord(3, 0x02, 2, 0, 28, 112);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0u);
    EXPECT_EQ(count({"fn=0x04", "action=3"}), 0u);
    // A record shorter than its head.
    rec.assign(31, 0);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0x800Cu);
}

// A page whose header read fails answers an invalid page (0x8111), whatever
// the header read answered, and nothing more is asked; a header read that
// failed other than as a page the controller does not have stays a failed
// read of the command, with its own status.
TEST_F(IrDcmd, PagePassThroughByHeaderThatCannotBeRead) {
    const struct {
        const char *what;
        const char *fault;
        U32 pending; // the status the command's failed read holds, 0 none
    } cases[] = {
        {"IOC status 4", R"({"function": 4, "action": 0, "pageType": 2, "pageNumber": 2, "iocStatus": 4})", 0x4004},
        {"EIO", R"({"function": 4, "action": 0, "pageType": 2, "pageNumber": 2, "errno": "EIO"})", 0},
        {"no such page", R"({"function": 4, "action": 0, "pageType": 2, "pageNumber": 2, "iocStatus": 34})", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(root.at("/esxisim/journal.log").c_str());
        start(std::string(kPages) + R"(, "faults": [)" + c.fault + "]");
        for (U8 action : {0, 1, 6}) {
            SCOPED_TRACE(static_cast<int>(action));
            failedReads().clear();
            const FailedReads::Open answer;
            std::vector<U8> rec = pageRecord(action, 0x02, 2, 0, 28, 112);
            EXPECT_EQ(dcmd(0x07040000, rec, true), 0x8111u);
            const FailedRead *f = failedReads().pending();
            if (std::string(c.what) == "no such page") {
                EXPECT_EQ(f, nullptr);
            } else {
                ASSERT_NE(f, nullptr);
                if (c.pending != 0) {
                    EXPECT_EQ(f->status, c.pending);
                }
                EXPECT_NE(f->status, 0x8111u);
            }
        }
        // Nothing but the header was asked.
        EXPECT_EQ(count({"fn=0x04", "page=0x02.2", "action=1"}), 0u);
        EXPECT_EQ(count({"fn=0x04", "page=0x02.2", "action=6"}), 0u);
        failedReads().clear();
        exitLib();
    }
}

TEST_F(IrDcmd, PageWriteOverlaysTheStoredCopy) {
    start(kPages);
    // Eight words written: the rest of the stored page stays as it was.
    std::vector<U8> rec = pageRecord(4, 0x02, 2, 0, 8, 32);
    for (U32 i = 4; i < 32; ++i)
        rec[kHead + i] = static_cast<U8>(0x40 + i);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0u);
    EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x02.2", "wrote=112"}), 1u);
    rec = pageRecord(6, 0x02, 2, 0, 28, 112);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0u);
    EXPECT_EQ(rec[kHead + 8], 0x48);
    EXPECT_EQ(rec[kHead + 31], 0x5F);
    EXPECT_EQ(rec[kHead + 28 + 4], 0u); // not written, as before
    U32 tail = 0;
    std::memcpy(&tail, rec.data() + kHead + 108, 4);
    EXPECT_EQ(tail, 0xA5A5A5A5u);
    // A refused write is reported.
    exitLib();
    start(std::string(kPages) + R"(, "faults": [{"function": 4, "action": 4, "iocStatus": 37}])");
    rec = pageRecord(4, 0x02, 2, 0, 8, 32);
    EXPECT_EQ(dcmd(0x07040000, rec, true), 0x4025u);
}

TEST_F(IrDcmd, PhyConnections) {
    std::string devices = R"("devices": [{"handle": 9, "sas": "0x5000000000000009", "deviceInfo": "0x401"},
      {"handle": 10, "sas": "0x500000000000000a", "deviceInfo": "0x4a2"},
      {"handle": 11, "sas": "0x500000000000000b", "deviceInfo": "0x083"}])";
    std::string pages = sasUnitPages(4, {});
    // PHY 1 names the attached PHY 5.
    const std::string phy1 = "[[12, 2, 10]]";
    pages.replace(pages.find(phy1), phy1.size(), "[[12, 2, 10], [14, 1, 5]]");
    start(pages + ", " + devices);
    std::vector<U8> data(sizeof(TZ_SAS_PHY_CONNECTIONS), 0xFF);
    EXPECT_EQ(dcmd(0x07010000, data, false, 391), 0x800Cu);
    EXPECT_EQ(dcmd(0x07010000, data, false), 0u);
    TZ_SAS_PHY_CONNECTIONS t;
    std::memcpy(&t, data.data(), sizeof t);
    EXPECT_EQ(t.count, 4u);
    EXPECT_EQ(t.phy[0].sasAddr, 0x5000000000000009ull);
    EXPECT_EQ(t.phy[0].deviceType, 1u);
    EXPECT_EQ(t.phy[0].sspTarget, 1u);
    EXPECT_EQ(t.phy[0].deviceIsSata, 0u);
    EXPECT_EQ(t.phy[1].deviceType, 2u); // edge expander
    EXPECT_EQ(t.phy[1].phyIdentifier, 5u);
    EXPECT_EQ(t.phy[1].smpTarget, 0u);
    EXPECT_EQ(t.phy[1].stpTarget, 0u);
    EXPECT_EQ(t.phy[1].sspTarget, 1u);
    EXPECT_EQ(t.phy[1].deviceIsSata, 1u);
    EXPECT_EQ(t.phy[1].stpInitiator, 1u);
    EXPECT_EQ(t.phy[2].deviceType, 3u); // fanout expander
    EXPECT_EQ(t.phy[2].deviceIsSata, 1u);
    // PHY 3 reaches no device (handle 12 is not there): its entry is not written.
    U8 untouched[16];
    std::memset(untouched, 0xFF, sizeof untouched);
    EXPECT_EQ(std::memcmp(data.data() + 8 + 3 * 16, untouched, 16), 0);
}

// A PHY's page or its device's page that cannot be read leaves the PHY as
// one without a device; the other PHYs and the request stand.
TEST_F(IrDcmd, PhyConnectionsOverPagesThatCannotBeRead) {
    const std::string devices = R"("devices": [{"handle": 9, "sas": "0x5000000000000009", "deviceInfo": "0x401"},
      {"handle": 10, "sas": "0x500000000000000a", "deviceInfo": "0x4a2"},
      {"handle": 11, "sas": "0x500000000000000b", "deviceInfo": "0x083"}])";
    const struct {
        const char *what, *fault;
        unsigned phy; // the PHY left without a device
    } cases[] = {
        {"PHY 1's page", R"({"function": 4, "pageType": 19, "address": 1, "iocStatus": 4})", 1},
        {"the device page of PHY 2's device",
         R"({"function": 4, "pageType": 18, "address": 536870923, "iocStatus": 4})", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(sasUnitPages(4, {}) + ", " + devices + R"(, "faults": [)" + c.fault + "]");
        std::vector<U8> data(sizeof(TZ_SAS_PHY_CONNECTIONS), 0xFF);
        EXPECT_EQ(dcmd(0x07010000, data, false), 0u);
        TZ_SAS_PHY_CONNECTIONS t;
        std::memcpy(&t, data.data(), sizeof t);
        EXPECT_EQ(t.count, 4u);
        const U64 sas[] = {0x5000000000000009ull, 0x500000000000000aull, 0x500000000000000bull};
        for (unsigned i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            U8 untouched[16];
            std::memset(untouched, 0xFF, sizeof untouched);
            if (i == c.phy) {
                EXPECT_EQ(std::memcmp(data.data() + 8 + i * 16, untouched, 16), 0);
            } else {
                EXPECT_EQ(t.phy[i].sasAddr, sas[i]);
            }
        }
        EXPECT_GE(count({"fn=0x04", "ioc=0x0004"}), 1u) << "the page did not fail";
        exitLib();
    }
}

TEST_F(IrDcmd, PhyConnectionsHoldTwentyFourPhys) {
    start(sasUnitPages(30, {}));
    std::vector<U8> data(sizeof(TZ_SAS_PHY_CONNECTIONS), 0);
    EXPECT_EQ(dcmd(0x07010000, data, false), 0u);
    U32 n = 0;
    std::memcpy(&n, data.data(), 4);
    EXPECT_EQ(n, 24u);
}

// Manufacturing page 7 with 8 PHY entries; receptacle, location and name per entry.
std::string man7(const std::vector<std::pair<U8, U8>> &receptacles) {
    std::string set = "[32, 1, " + std::to_string(receptacles.size()) + "]", text;
    for (size_t i = 0; i < receptacles.size(); ++i) {
        const size_t e = 0x24 + 28 * i;
        set += ", [" + std::to_string(e + 21) + ", 1, " + std::to_string(receptacles[i].first) + "], [" +
               std::to_string(e + 20) + ", 1, " + std::to_string(receptacles[i].second) + "]";
        text += std::string(text.empty() ? "" : ", ") + "[" + std::to_string(e + 4) + ", 16, \"Port " +
                std::to_string(receptacles[i].first) + "\"]";
    }
    return R"("pages": [{"type": 9, "number": 7, "length": )" + std::to_string(0x24 + 28 * receptacles.size()) +
           ", \"set\": [" + set + "], \"text\": [" + text + "]}]";
}

TEST_F(IrDcmd, ConnectorsFromManufacturingPage7) {
    start(man7({{2, 2}, {2, 2}, {2, 2}, {2, 2}, {1, 4}, {1, 4}, {1, 4}, {1, 4}}));
    std::vector<U8> data(sizeof(TZ_SAS_CONNECTORS), 0xFF);
    EXPECT_EQ(dcmd(0x07030000, data, false, 167), 0x800Cu);
    EXPECT_EQ(dcmd(0x07030000, data, false), 0u);
    TZ_SAS_CONNECTORS t;
    std::memcpy(&t, data.data(), sizeof t);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.connectors[0].quadPhyMap[0], 0xF0);
    EXPECT_EQ(t.connectors[0].quadPhyMap[1], 0x00);
    EXPECT_EQ(t.connectors[0].location, 3u); // external
    EXPECT_STREQ(std::string(t.connectors[0].name, 16).c_str(), "Port 1");
    EXPECT_EQ(t.connectors[1].quadPhyMap[0], 0x0F);
    EXPECT_EQ(t.connectors[1].location, 2u); // internal
    EXPECT_EQ(t.connectors[2].quadPhyMap[0], 0x00);
    exitLib();

    // Receptacles outside 1..8 are logged and left out; used slots move down.
    start(man7({{0, 2}, {9, 2}, {7, 1}, {7, 1}}));
    std::fill(data.begin(), data.end(), 0xFF);
    EXPECT_EQ(dcmd(0x07030000, data, false), 0u);
    std::memcpy(&t, data.data(), sizeof t);
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.connectors[0].quadPhyMap[0], 0x0C);
    EXPECT_EQ(t.connectors[0].location, 0u);
    EXPECT_EQ(t.connectors[6].quadPhyMap[0], 0u);
    EXPECT_NE(debugLog().find("Error Invalid ReceptacleID 0x9 for Ph 0x1"), std::string::npos);
    exitLib();

    // A page count beyond the page is held to the entries it has.
    start(R"("pages": [{"type": 9, "number": 7, "length": 64, "set": [[32, 1, 200], [57, 1, 1]]}])");
    EXPECT_EQ(dcmd(0x07030000, data, false), 0u);
    std::memcpy(&t, data.data(), sizeof t);
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.connectors[0].quadPhyMap[0], 0x01);
}

TEST_F(IrDcmd, ManufacturingDefaults) {
    struct Case {
        const char *what;
        const char *page10; // set members of manufacturing page 10, or null without the page
        U32 status;
        U8 treat;
    } cases[] = {
        {"OEM page asks for RAID 10", "[[4, 1, 1], [12, 4, 4]]", 0, 1},
        {"OEM page without the bit", "[[4, 1, 1], [12, 4, 3]]", 0, 0},
        {"no OEM identifier", "[[12, 4, 4]]", 0, 0xAB},
        {"no page", nullptr, 0x4022, 0xAB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.page10 ? std::string(R"("pages": [{"type": 9, "number": 10, "length": 104, "set": )") + c.page10 + "}]"
                       : std::string(R"("pages": [])"));
        std::vector<U8> data(sizeof(TZ_MFC_DEFAULTS), 0xAB);
        EXPECT_EQ(dcmd(0x010E0201, data, false, 75), 0x800Cu);
        EXPECT_EQ(dcmd(0x010E0201, data, false), c.status);
        EXPECT_EQ(data[50], c.treat);
        EXPECT_EQ(data[0], 0xAB); // nothing else is written
        exitLib();
    }
}

TEST_F(IrDcmd, UnknownOpcodeIsRefused) {
    start(R"("pages": [])");
    std::vector<U8> data(64, 0);
    EXPECT_EQ(dcmd(0x01020000, data, false), 0x800Eu);
    EXPECT_NE(debugLog().find("SendDCMDPassthru Default case."), std::string::npos);
}

// The controller information supports enclosure enumeration when a connector
// entry of manufacturing page 7 names a receptacle 1..8.
TEST_F(IrDcmd, EnclosureEnumerationFollowsTheReceptacles) {
    struct Case {
        const char *name;
        std::vector<std::pair<U8, U8>> receptacles;
        bool supported;
    } cases[] = {
        {"named receptacles", {{2, 2}, {1, 4}}, true},
        {"one valid among invalid ones", {{0, 2}, {9, 2}, {8, 1}}, true},
        {"none valid", {{0, 2}, {9, 2}}, false},
        {"no entries", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The standard pages and page 7 in one list.
        std::string pages = standardPages();
        pages =
            pages.substr(0, pages.rfind(']')) + ", " + man7(c.receptacles).substr(std::string("\"pages\": [").size());
        start(pages);
        TZ_CTRL_INFO info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, kCtrl, &info, sizeof info), 0u);
        EXPECT_EQ((info.adapterOperations >> 21) & 1, c.supported ? 1u : 0u);
        exitLib();
    }
}

// The serial number is the board's tracer number; only an all-zero tracer
// number gives way to the SAS address of PHY 0.
TEST_F(IrDcmd, SerialFromTheTracerNumberOrPhy0) {
    struct Case {
        const char *name, *tracer; // manufacturing page 0 text of the tracer field
        const char *serial;
    } cases[] = {
        {"tracer number", R"(, [60, 16, "IR00112233"])", "IR00112233"},
        {"empty tracer number", "", "5abcdef000123456"},
        {"tracer number after a zero byte", R"(, [61, 4, "ABCD"])", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string pages = standardPages();
        const std::string tracer = R"(, [60, 16, "IR00112233"])";
        pages.replace(pages.find(tracer), tracer.size(), c.tracer);
        start(pages);
        TZ_CTRL_INFO info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, kCtrl, &info, sizeof info), 0u);
        EXPECT_STREQ(info.serialNo, c.serial);
        if (!*c.serial) {
            EXPECT_EQ(std::memcmp(info.serialNo + 1, "ABCD", 4), 0);
        }
        exitLib();
    }
}

} // namespace
} // namespace irlib
