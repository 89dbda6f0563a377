// Enclosure services of the IT library against the simulated SES processor:
// lists, configuration, status, thresholds and power-off, and the element
// decoding.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../EnclPages.h"
#include "ItRoot.h"

extern "C" int esxisim_ses_refuse(uint32_t instance, uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip);

namespace itlib {
namespace {

using namespace parvelit;

const U32 kId = 0x05000000;
const U16 kEncl = 2; // device id of the SEP (handle 20)

// Manufacturing page 7 with one connector "2" on receptacle 3.
const char *kMan7 =
    R"({"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 3]], "text": [[40, 1, "2"]]})";

// Enclosure 1 (flags: management method), its SEP 20 with SES elements, and drives.
std::string topology(int flags = 1, const std::string &ses = "", const std::string &drives = "") {
    std::string pages = standardPages();
    pages.insert(pages.rfind(']'), std::string(",\n      ") + kMan7);
    return pages + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": )" +
           std::to_string(flags) + R"(, "slots": 12, "sep": 20, "level": 3}],
      "devices": [)" +
           (drives.empty() ? R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},)"
                           : drives) +
           R"(
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "connector": "2   ", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]])" +
           ses + "}}]";
}

class ItEnclosure : public ItRoot {
protected:
    U32 start(const std::string &members) { return startIoc(members); }
    U32 request(U8 cmdType, U8 cmd, void *data, U32 *size, U8 param = 0, U16 encl = kEncl) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = cmdType;
        req.cmd = cmd;
        req.ctrlId = kId;
        req.enclRef.deviceId = encl;
        req.cmdParam_1b[0] = param;
        req.pData = data;
        req.dataSize = *size;
        U32 st = ProcessLibCommandIT(&req);
        *size = req.dataSize;
        return st;
    }
    // The data of the last SEND DIAGNOSTIC of a page.
    std::string sent(const char *page) const {
        std::string data;
        for (const std::string &l : journal())
            if (l.find("ses=send\tpage=" + std::string(page)) != std::string::npos)
                data = l.substr(l.find("data=") + 5, l.find('\t', l.find("data=")) - l.find("data=") - 5);
        return data;
    }
};

TEST_F(ItEnclosure, ListRequestSizes) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> buf(4616, 0);
    U32 size = 39;
    EXPECT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, 1), 0x800Cu);
    size = 4615;
    EXPECT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, 0), 0x800Cu);
    size = 16;
    EXPECT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, nullptr, &size, 1), 0x800Bu);
}

TEST_F(ItEnclosure, ClassicListFromTheSesPages) {
    ASSERT_EQ(start(topology()), 0u);
    TZ_ENCL_LIST list;
    U32 size = sizeof list;
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, &list, &size), 0u);
    ASSERT_EQ(list.count, 1u);
    const TZ_ENCL_INFO &e = list.encl[0];
    EXPECT_EQ(e.deviceId, kEncl);
    EXPECT_EQ(e.type, 2);
    EXPECT_EQ(e.slotCount, 12);
    EXPECT_EQ(e.psCount, 2);
    EXPECT_EQ(e.fanCount, 3);
    EXPECT_EQ(e.tempSensorCount, 1);
    EXPECT_EQ(e.alarmCount, 0);
    EXPECT_EQ(e.enclPosition, 3);
    EXPECT_EQ(e.enclConnectorIndex, 0xFF); // a virtual SES device has no connector
    EXPECT_EQ(e.isFault, 0);
    EXPECT_EQ(e.pdCount, 2);
    EXPECT_EQ(e.pdId[0], 0);
    EXPECT_EQ(e.pdId[1], 1);
    EXPECT_EQ(e.pdId[2], 0xFFFF);
    EXPECT_EQ(e.slotOffset, 0);
    // The SEP was asked for its configuration, status and supported pages.
    EXPECT_GE(count({"inst=0", "dev=0x14", "ses=receive", "page=0x01"}), 1u);
    EXPECT_EQ(count({"inst=0", "dev=0x14", "ses=receive", "page=0x02"}), 2u); // discovery's first status too
    EXPECT_EQ(count({"inst=0", "dev=0x14", "ses=receive", "page=0x00"}), 1u);
    EXPECT_GE(count({"inst=0", "dev=0x14", "cdb=1c0101080000"}), 1u); // RECEIVE DIAGNOSTIC, 2048 bytes
}

TEST_F(ItEnclosure, FaultBit) {
    ASSERT_EQ(start(topology(1, R"(, "flags": 1)")), 0u);
    TZ_ENCL_LIST list;
    U32 size = sizeof list;
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, &list, &size), 0u);
    EXPECT_EQ(list.encl[0].isFault, 1);
}

// An enclosure the IOC does not manage by SES: its connector from manufacturing page 7.
TEST_F(ItEnclosure, ConnectorOfAnEnclosureOutsideSes) {
    const struct {
        const char *receptacle;
        U8 index;
    } cases[] = {{"[57, 1, 3]", 2}, {"[57, 1, 9]", 0xFF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.receptacle);
        std::string members = topology(3);
        members.replace(members.find("[57, 1, 3]"), 10, c.receptacle);
        ASSERT_EQ(start(members), 0u);
        TZ_ENCL_LIST list;
        U32 size = sizeof list;
        ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, &list, &size), 0u);
        // connector "2" with three NULs matches "2" with three blanks
        EXPECT_EQ(list.encl[0].enclConnectorIndex, c.index);
        EXPECT_EQ(list.encl[0].type, 0);
        EXPECT_EQ(list.encl[0].slotCount, 12);
        exitLib();
    }
}

TEST_F(ItEnclosure, ExtendedListSizedByAFirstCall) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> head(40, 0xEE);
    U32 size = 40;
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, head.data(), &size, 1), 0u);
    const U32 total = ld32(head.data() + 0);
    EXPECT_EQ(total, 8u + 30 + 2 * 12);
    std::vector<U8> buf(total, 0xEE);
    size = total;
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, 1), 0u);
    EXPECT_EQ(ld32(buf.data() + 4), 1u);
    const auto *e = reinterpret_cast<const TZ_ENCL_INFO_EXT *>(buf.data() + 8);
    EXPECT_EQ(e->sizeOfThisEnclInfo, 30u + 24);
    EXPECT_EQ(e->deviceId, kEncl);
    EXPECT_EQ(e->slotCount, 12);
    EXPECT_EQ(e->psCount, 2);
    EXPECT_EQ(e->type, 2);
    EXPECT_EQ(e->subtype, 5); // the cache's position kind of an SES enclosure
    EXPECT_EQ(e->pdCount, 2);
    U16 ids[12];
    std::memcpy(ids, buf.data() + 8 + 30, sizeof ids);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[11], 0xFFFF);
}

// A status page that cannot be read fails only the entry of its enclosure,
// in either list: the list answers, that entry with the page's status (in
// the classic list marked in `index` with the status in the list's second
// word, in the extended list in the entry's reserved bytes), the entry of a
// second enclosure (its processor at handle 21, device id 3) as it is.
TEST_F(ItEnclosure, UnreadStatusPageFailsOnlyItsEnclosure) {
    std::string members = topology();
    const std::string first = R"("level": 3})";
    members.replace(members.find(first), first.size(),
                    first + R"(, {"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 1, "slots": 8, "sep": 21})");
    members.replace(members.rfind("]"), 1, R"(,
        {"handle": 21, "sas": "0x500A0B0C0D0E1F3E", "enclosure": 2, "slot": 8, "deviceInfo": 16385, "type": 13,
         "ses": {"elements": [[23, 8], [2, 1]]}},
        {"handle": 22, "sas": "0x5000C5000000000B", "enclosure": 2, "slot": 0}])");
    const struct {
        U8 ext;
        U32 skip; // SES reads before the status page (the extended list's sizing pass reads page 0x00)
    } cases[] = {{0, 0}, {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.ext));
        ASSERT_EQ(start(members), 0u);
        ASSERT_EQ(esxisim_ses_refuse(0, 20, 3, 0x11, c.skip), 0);
        std::vector<U8> buf(sizeof(TZ_ENCL_LIST), 0xEE);
        U32 size = static_cast<U32>(buf.size());
        ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, c.ext), 0u);
        ASSERT_EQ(ld32(buf.data() + (c.ext ? 4 : 0)), 2u);
        if (c.ext) {
            const U32 second = 8 + ld32(buf.data() + 8);
            EXPECT_EQ(ld16(buf.data() + 8 + 6), kEncl);
            EXPECT_EQ(ld32(buf.data() + 8 + 22), 0x404Cu);
            EXPECT_EQ(ld16(buf.data() + second + 6), 3);
            EXPECT_EQ(ld32(buf.data() + second + 22), 0u);
            EXPECT_EQ(ld16(buf.data() + second + 8), 8); // its slots
        } else {
            TZ_ENCL_LIST list;
            std::memcpy(&list, buf.data(), sizeof list);
            EXPECT_EQ(list.pad, 0x404Cu);
            EXPECT_EQ(list.encl[0].deviceId, kEncl);
            EXPECT_EQ(list.encl[0].index, 1);
            EXPECT_EQ(list.encl[0].psCount, 2); // the configuration was read
            EXPECT_EQ(list.encl[1].deviceId, 3);
            EXPECT_EQ(list.encl[1].index, 0);
            EXPECT_EQ(list.encl[1].slotCount, 8);
            EXPECT_EQ(list.encl[1].pdCount, 1);
        }
        exitLib();
    }
}

// A connector that cannot be looked up (the processor's SAS device page 0 by
// handle failing on every ask) leaves no connector, and a configuration page
// that cannot be read (on every ask) leaves the element counts, the slots
// and the drives of the entry 0: neither fails the entry, in either list.
TEST_F(ItEnclosure, UnreadConnectorOrConfigurationLeavesItsFieldsEmpty) {
    const struct {
        const char *what;
        std::string fault;
        bool counts;  // the counts, slots and drives read
        U8 connector; // the connector index
    } cases[] = {
        {"clean", "", true, 2},
        {"the processor's device page by handle", R"({"function": 4, "pageType": 18, "address": 536870932,
          "iocStatus": 4})",
         true, 0xFF},
        {"the configuration page", R"({"function": 0, "device": 20, "cdb": 28, "cdbPage": 1, "iocStatus": 4})", false,
         2},
    };
    for (const auto &c : cases)
        for (const U8 ext : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (ext ? ", extended list" : ", classic list"));
            // Not managed by the IOC's SES: its connector from manufacturing page 7.
            std::string members = topology(3);
            if (!c.fault.empty())
                members += R"(, "faults": [)" + c.fault + "]";
            ASSERT_EQ(start(members), 0u);
            std::vector<U8> buf(sizeof(TZ_ENCL_LIST), 0xEE);
            U32 size = static_cast<U32>(buf.size());
            ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, ext), 0u);
            ASSERT_EQ(ld32(buf.data() + (ext ? 4 : 0)), 1u);
            if (ext) {
                const auto *e = reinterpret_cast<const TZ_ENCL_INFO_EXT *>(buf.data() + 8);
                EXPECT_EQ(ld32(buf.data() + 8 + 22), 0u); // no failure
                EXPECT_EQ(e->enclConnectorIndex, c.connector);
                EXPECT_EQ(e->psCount, c.counts ? 2 : 0);
                EXPECT_EQ(e->fanCount, c.counts ? 3 : 0);
                EXPECT_EQ(e->pdCount, c.counts ? 2 : 0);
            } else {
                TZ_ENCL_LIST list;
                std::memcpy(&list, buf.data(), sizeof list);
                EXPECT_EQ(list.pad, 0u);
                EXPECT_EQ(list.encl[0].index, 0);
                EXPECT_EQ(list.encl[0].enclConnectorIndex, c.connector);
                EXPECT_EQ(list.encl[0].psCount, c.counts ? 2 : 0);
                EXPECT_EQ(list.encl[0].tempSensorCount, c.counts ? 1 : 0);
                EXPECT_EQ(list.encl[0].slotCount, c.counts ? 12 : 0);
                EXPECT_EQ(list.encl[0].pdCount, c.counts ? 2 : 0);
            }
            exitLib();
        }
}

// An enclosure's processor that does not answer its INQUIRY is left out of
// the drive list but stays its enclosure's: the lists hold that enclosure
// with the INQUIRY's status, its pages and a drive's locate fail with it,
// and nothing but the INQUIRY is sent to it.
TEST_F(ItEnclosure, AProcessorThatDoesNotAnswerIsSentNothing) {
    std::string members = topology();
    const std::string sep = R"("type": 13,)";
    members.replace(members.find(sep), sep.size(), sep + R"( "inquiryFails": true,)");
    ASSERT_EQ(start(members), 0u);
    const std::vector<std::string> before = journal();
    std::vector<U8> buf(sizeof(TZ_ENCL_LIST), 0xEE);
    U32 size = static_cast<U32>(buf.size());
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size), 0u);
    TZ_ENCL_LIST list;
    std::memcpy(&list, buf.data(), sizeof list);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.encl[0].deviceId, kEncl);
    EXPECT_EQ(list.encl[0].index, 1);
    const U32 unanswered = list.pad;
    EXPECT_NE(unanswered, 0u);
    EXPECT_EQ(list.encl[0].type, 2);                  // SES, as its enclosure page gives it
    EXPECT_EQ(list.encl[0].enclPosition, 3);          // the page's level
    EXPECT_EQ(list.encl[0].enclConnectorIndex, 0xFF); // a virtual SES device has no connector
    buf.assign(2048, 0xEE);
    size = static_cast<U32>(buf.size());
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, 1), 0u);
    EXPECT_EQ(ld32(buf.data() + 4), 1u);
    EXPECT_EQ(ld32(buf.data() + 8 + 22), unanswered);
    size = 2048;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_CONFIG, buf.data(), &size), unanswered);
    size = 2048;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS, buf.data(), &size), unanswered);
    ZV_LIB_CMD_PARAM_T locate;
    std::memset(&locate, 0, sizeof locate);
    locate.cmdType = ZV_PD_CMD_TYPE;
    locate.cmd = ZV_START_LOCATE_PD;
    locate.ctrlId = kId;
    locate.pdRef.deviceId = 0;
    EXPECT_EQ(ProcessLibCommandIT(&locate), unanswered);
    const std::vector<std::string> after = journal();
    for (size_t i = before.size(); i < after.size(); ++i) {
        EXPECT_EQ(after[i].find("fn=0x18"), std::string::npos) << after[i];
        EXPECT_EQ(after[i].find("ses="), std::string::npos) << after[i];
    }
}

// A drive whose enclosure has no processor: no enclosure is listed.
TEST_F(ItEnclosure, NoEnclosure) {
    std::string pages = standardPages();
    pages.insert(pages.rfind(']'), std::string(",\n      ") + kMan7);
    ASSERT_EQ(start(pages + R"(,
      "enclosures": [{"handle": 2, "logicalId": "0x500A0B0C0D0E2F00", "flags": 0, "slots": 4}],
      "devices": [{"handle": 9, "sas": "0x5000C50000000009", "enclosure": 2}])"),
              0u);
    TZ_ENCL_LIST list;
    U32 size = sizeof list;
    std::memset(&list, 0xEE, sizeof list);
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, &list, &size), 0u);
    EXPECT_EQ(list.count, 0u);
    std::vector<U8> ext(40, 0xEE);
    size = 40;
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, ext.data(), &size, 1), 0u);
    EXPECT_EQ(ld32(ext.data() + 0), 40u);
    EXPECT_EQ(ld32(ext.data() + 4), 0u);
    EXPECT_EQ(ext[39], 0);
}

TEST_F(ItEnclosure, ConfigurationHeaderOrWholeRecord) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> cfg(2048, 0xEE);
    U32 size = 15;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_CONFIG, cfg.data(), &size), 0x800Cu);
    size = 2047;
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_CONFIG, cfg.data(), &size), 0u);
    EXPECT_EQ(ld32(cfg.data() + 4), 0u);  // vendor-specific bytes
    EXPECT_EQ(ld32(cfg.data() + 8), 16u); // four type headers
    EXPECT_EQ(ld32(cfg.data() + 12), 0u);
    EXPECT_EQ(cfg[16], 0xEE); // nothing past the header
    // The page length (60 bytes after its header) read as it lies, plus 19.
    EXPECT_EQ(ld32(cfg.data() + 0), (60u << 8) + 19);
    size = 2048;
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_CONFIG, cfg.data(), &size), 0u);
    EXPECT_EQ(cfg[16], 1);  // page code
    EXPECT_EQ(cfg[26], 4);  // element type count of the primary
    EXPECT_EQ(cfg[64], 23); // first type header
    EXPECT_EQ(cfg[65], 12);
    EXPECT_EQ(cfg[76], 4);
    EXPECT_EQ(cfg[80], 0);
}

// A secondary subenclosure, whose descriptor follows the primary's and whose
// type headers follow the primary's, leaves the record of the primary as it
// is without one, and its elements, after the primary's in the status page,
// count for no type of the primary.
TEST_F(ItEnclosure, SecondarySubenclosureKeepsThePrimaryRecord) {
    struct Answers {
        std::vector<U8> cfg, ext;
    };
    auto ask = [&](const std::string &ses) {
        Answers a;
        EXPECT_EQ(start(topology(1, ses)), 0u);
        a.cfg.assign(2048, 0xEE);
        a.ext.assign(2048, 0xEE);
        U32 size = 2048;
        EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_CONFIG, a.cfg.data(), &size), 0u);
        size = 2048;
        EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS_EX, a.ext.data(), &size), 0u);
        exitLib();
        return a;
    };
    const Answers none = ask("");
    const char *const secondaries[] = {
        R"(, "secondary": [{"elements": [[2, 1], [4, 2], [23, 3]]}])",
        R"(, "secondary": [{"elements": []}])",
    };
    for (const char *secondary : secondaries) {
        SCOPED_TRACE(secondary);
        const Answers a = ask(secondary);
        EXPECT_EQ(a.cfg[17], 1);                // one secondary subenclosure
        EXPECT_EQ(ld32(a.cfg.data() + 8), 16u); // the primary's four headers
        EXPECT_EQ(a.cfg[64], 23);
        EXPECT_EQ(a.cfg[65], 12);
        EXPECT_EQ(a.cfg[80], 0); // the secondary's headers stay out
        // All but the size and the page length, which count the secondary's bytes.
        std::vector<U8> cfg = a.cfg;
        std::copy(none.cfg.begin(), none.cfg.begin() + 4, cfg.begin());
        std::copy(none.cfg.begin() + 17, none.cfg.begin() + 20, cfg.begin() + 17);
        EXPECT_TRUE(cfg == none.cfg);
        EXPECT_TRUE(a.ext == none.ext);
    }
}

TEST_F(ItEnclosure, StatusSizedFirstThenFilled) {
    // Slot 0 reads 0x11 (OK with a flag), the second fan is critical.
    ASSERT_EQ(start(topology(1, R"(, "status": {"set": [[4, 1, 17], [72, 1, 2]]})")), 0u);
    std::vector<U8> st(28, 0);
    U32 size = 28;
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS, st.data(), &size), 0u);
    EXPECT_EQ(size, 28u + 8 * 18);
    EXPECT_EQ(ld32(st.data() + 4), 12u);
    EXPECT_EQ(ld32(st.data() + 8), 2u);
    EXPECT_EQ(ld32(st.data() + 12), 3u);
    EXPECT_EQ(ld32(st.data() + 16), 1u);
    std::vector<U8> full(size, 0xEE);
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS, full.data(), &size), 0u);
    EXPECT_EQ(full[28], 0x11);
    EXPECT_EQ(ld32(full.data() + 28 + 4), 1u); // status code of slot 0
    const size_t fans = 28 + 8 * (12 + 2);
    EXPECT_EQ(ld32(full.data() + fans + 8 + 4), 2u); // second fan critical
    EXPECT_EQ(ld32(full.data() + fans + 4), 1u);
}

TEST_F(ItEnclosure, ExtendedStatusByElementType) {
    ASSERT_EQ(start(topology(1, R"(, "status": {"set": [[56, 1, 5]]})")), 0u);
    std::vector<U8> st(2048, 0xEE);
    U32 size = 2048;
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS_EX, st.data(), &size), 0u);
    EXPECT_EQ(size, 132u + 8 * 18);
    EXPECT_EQ(st[2 + 5], 2);   // power supplies
    EXPECT_EQ(st[3 + 5], 3);   // cooling
    EXPECT_EQ(st[23 + 5], 12); // array device slots
    EXPECT_EQ(st[1 + 5], 0);
    // Power supplies come first among the filled kinds; the first is not installed.
    EXPECT_EQ(ld32(st.data() + 132 + 4), 5u);
    EXPECT_EQ(ld32(st.data() + 132 + 8 + 4), 1u);
}

TEST_F(ItEnclosure, TemperatureThresholds) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> data(32, 0);
    U32 size = 32;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SET_ENCL_ELEMENT, data.data(), &size, 3), 0x8019u);
    data[0] = 70; // equal to the high critical threshold
    data[1] = 12;
    size = 32;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SET_ENCL_ELEMENT, data.data(), &size, 4), 0x8019u);
    data[0] = 65;
    size = 31;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SET_ENCL_ELEMENT, data.data(), &size, 4), 0x800Cu);
    size = 32;
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SET_ENCL_ELEMENT, data.data(), &size, 4), 0u);
    const std::string page = sent("0x05");
    ASSERT_EQ(page.size(), 2u * (8 + 4 * 22));
    EXPECT_EQ(page.substr(0, 8), "0500005c");
    EXPECT_EQ(page.substr(2 * 88, 8), "46410c05"); // overall sensor: 70, 65, 12, 5
    EXPECT_EQ(page.substr(2 * 92, 8), "00000000");
}

TEST_F(ItEnclosure, ShutdownSelectsThePowerSupplies) {
    ASSERT_EQ(start(topology()), 0u);
    U32 size = 0;
    ASSERT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SHUTDOWN_ENCL, nullptr, &size), 0u);
    const std::string page = sent("0x02");
    ASSERT_EQ(page.size(), 2u * (8 + 4 * 22));
    EXPECT_EQ(page.substr(0, 8), "0200005c");
    EXPECT_EQ(page.substr(2 * 60, 8), "80000000"); // overall power supply element
}

TEST_F(ItEnclosure, ShutdownWithoutPowerSuppliesIsRefused) {
    std::string members = topology();
    members.replace(members.find("[2, 2], "), 8, "");
    ASSERT_EQ(start(members), 0u);
    U32 size = 0;
    EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SHUTDOWN_ENCL, nullptr, &size), 0x8019u);
    EXPECT_EQ(count({"ses=send"}), 0u);
}

// An Enclosure Status page that contradicts its own page code, its length
// or the elements the Configuration page counts (22 here, 88 bytes) is no
// answer: both status forms, both lists and the power-off fail with 248,
// and nothing is sent. A well-formed page answers.
TEST_F(ItEnclosure, StatusPageThatContradictsItself) {
    const std::string elements = "00000000" + std::string(8 * 21, '0');
    for (const kelvra_test::EnclPageCase &c : kelvra_test::statusPageCases(elements, 92)) {
        SCOPED_TRACE(c.what);
        const U32 status = c.contradiction.empty() ? 0 : 248;
        ASSERT_EQ(start(topology(1, R"(, "page2": ")" + c.page + "\"")), 0u);
        std::vector<U8> buf(sizeof(TZ_ENCL_LIST), 0);
        U32 size = 2048;
        EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS, buf.data(), &size), status);
        size = 2048;
        EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_GET_ENCL_STATUS_EX, buf.data(), &size), status);
        size = static_cast<U32>(buf.size());
        EXPECT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size), status);
        size = static_cast<U32>(buf.size());
        EXPECT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, 1), status);
        size = 0;
        EXPECT_EQ(request(ZV_ENCL_CMD_TYPE, ZV_SHUTDOWN_ENCL, nullptr, &size), status);
        EXPECT_EQ(count({"ses=send"}), status == 0 ? 1u : 0u);
        exitLib();
    }
}

TEST_F(ItEnclosure, PagesOnlyFromTheEnclosureDevice) {
    ASSERT_EQ(start(topology()), 0u);
    std::vector<U8> page(64, 0);
    EXPECT_EQ(GetEnclosurePages(kId, 0, 0x02, 64, page.data()), 0x800Eu); // a drive
    EXPECT_EQ(GetEnclosurePages(kId, 77, 0x02, 64, page.data()), 0x820Cu);
}

TEST_F(ItEnclosure, SgpioEnclosureReportsItsSlotsWithoutSes) {
    ASSERT_EQ(start(topology(2)), 0u);
    const size_t before = count({"ses=receive"});
    U8 valid = 9;
    U16 first = 0;
    EXPECT_EQ(GetEnclSlotCount(kId, kEncl, nullptr, &valid, &first, nullptr, 0, nullptr), 12);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(first, 0xFFFF);
    EXPECT_EQ(count({"ses=receive"}), before);
}

// Additional element status descriptors for slots 1 to 12 (element index present).
std::string addlPage() {
    const size_t n = 12;
    std::vector<U8> p(8 + 36 * n, 0);
    p[0] = 0x0A;
    p[2] = static_cast<U8>((p.size() - 4) >> 8);
    p[3] = static_cast<U8>(p.size() - 4);
    for (size_t s = 1; s <= n; ++s) {
        U8 *d = p.data() + 8 + 36 * (s - 1);
        d[0] = 0x16; // element index present, SAS
        d[1] = 34;
        d[3] = static_cast<U8>(s);
        d[4] = 1; // one phy; descriptor type 0, a device slot
        d[7] = static_cast<U8>(s);
        d[20] = 0x77; // the phy's own SAS address
    }
    std::string h;
    for (U8 x : p) {
        char c[3];
        std::snprintf(c, sizeof c, "%02x", x);
        h += c;
    }
    return h;
}

TEST_F(ItEnclosure, AdditionalStatusGivesSlotOffset) {
    const std::string drives = R"({"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 4},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 0},)";
    ASSERT_EQ(start(topology(1, R"(, "addl": ")" + addlPage() + "\"", drives)), 0u);
    TZ_ENCL_LIST list;
    U32 size = sizeof list;
    ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, &list, &size), 0u);
    const TZ_ENCL_INFO &e = list.encl[0];
    EXPECT_EQ(e.slotCount, 12);
    EXPECT_EQ(e.slotOffset, 1);
    EXPECT_EQ(e.pdId[3], 0); // slot 4 less the offset
    EXPECT_EQ(e.pdCount, 1); // slot 0 lies below the offset
    EXPECT_EQ(count({"ses=receive", "page=0x0a"}), 1u);
}

// The SES pages that refine an enclosure's slot count (its list of pages,
// its additional element status) leave, when one cannot be read, the count
// of its enclosure page (10 slots here; the SES pages give 12): both lists
// hold the enclosure without a failure.
TEST_F(ItEnclosure, UnreadSlotPagesLeaveTheEnclosurePageCount) {
    const struct {
        const char *name;
        bool addl; // the processor has additional element status
        U32 skip;  // SES reads of the list before the one refused
        U16 slots; // the enclosure's
        U16 pds;   // its drives placed in the classic list (slots 0 and 1; the additional status's slots begin at 1)
    } cases[] = {
        {"list of pages", false, 0, 10, 2},
        {"additional element status", true, 1, 10, 2},
        {"every page read", true, 99, 12, 1},
    };
    for (const auto &c : cases)
        for (const U8 ext : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (ext ? ", extended list" : ", classic list"));
            std::string members = topology(1, c.addl ? R"(, "addl": ")" + addlPage() + "\"" : std::string());
            members.replace(members.find(R"("slots": 12)"), 11, R"("slots": 10)");
            ASSERT_EQ(start(members), 0u);
            // The classic list reads the page list after the configuration.
            ASSERT_EQ(esxisim_ses_refuse(0, 20, 3, 0x11, c.skip + (ext ? 0 : 1)), 0);
            std::vector<U8> buf(sizeof(TZ_ENCL_LIST), 0xEE);
            U32 size = static_cast<U32>(buf.size());
            ASSERT_EQ(request(ZV_CTRL_CMD_TYPE, ZV_GET_ENCL_LIST, buf.data(), &size, ext), 0u);
            if (ext) {
                ASSERT_EQ(ld32(buf.data() + 4), 1u);
                EXPECT_EQ(ld32(buf.data() + 8 + 22), 0u);
                EXPECT_EQ(ld16(buf.data() + 8 + 8), c.slots);
            } else {
                TZ_ENCL_LIST list;
                std::memcpy(&list, buf.data(), sizeof list);
                ASSERT_EQ(list.count, 1u);
                EXPECT_EQ(list.pad, 0u);
                EXPECT_EQ(list.encl[0].index, 0);
                EXPECT_EQ(list.encl[0].slotCount, c.slots);
                EXPECT_EQ(list.encl[0].pdCount, c.pds);
            }
            exitLib();
        }
}

TEST(ItEnclosureDecoding, OffsetsCodesAndHealth) {
    std::vector<U8> cfg(2048, 0);
    cfg[16] = 1;
    cfg[26] = 3;
    const U8 headers[] = {2, 2, 0, 0, 3, 3, 0, 0, 23, 8, 0, 0};
    std::memcpy(cfg.data() + 64, headers, sizeof headers);
    EXPECT_EQ(SESEnclGetElemOffset(cfg.data(), 3, 0), 24);
    EXPECT_EQ(SESEnclGetElemOffset(cfg.data(), 23, 0), 40);
    EXPECT_EQ(SESEnclGetElemOffset(cfg.data(), 7, 0), 0);
    cfg[16] = 2;
    EXPECT_EQ(SESEnclGetElemOffset(cfg.data(), 3, 0), 0);
    U16 counters[7] = {0};
    for (U32 code : {0u, 8u, 1u, 7u, 1u})
        FillEnclElemHealth(code, counters);
    EXPECT_EQ(counters[0], 2);
    EXPECT_EQ(counters[6], 1);
    EXPECT_EQ(counters[1] + counters[2] + counters[3] + counters[4] + counters[5], 0);
    U8 src[4] = {1, 2, 3, 4}, dst[4];
    SwapBytes(src, dst, 4);
    EXPECT_EQ(dst[0], 4);
    EXPECT_EQ(dst[3], 1);
    U16 v = 0x1234;
    swapShort(&v);
    EXPECT_EQ(v, 0x3412);
}

} // namespace
} // namespace itlib
