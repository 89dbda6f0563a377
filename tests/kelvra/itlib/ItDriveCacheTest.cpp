// The drive cache built from the simulated topology, the drive list, and
// readers against a rebuild.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "FailedReads.h"
#include "ItRoot.h"
#include "ReadsBesideRewrites.h"
#include "ScopedEnv.h"
#include "ScaleScenarios.h"

namespace parvelit {
U32 UpdateCtrlCache(CZVCtrl *ctrl);
}

namespace itlib {
namespace {

const U32 kId = 0x05000000;

// An enclosure (handle 1, its SEP at handle 20) with a dual-ported drive
// (handles 9 and 12), a second drive, a blocked device and one that fails INQUIRY.
std::string topology(const std::string &more = "") {
    return standardPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0, "connector": "C0  "},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "access": 7},
        {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 1, "slot": 0},
        {"handle": 13, "sas": "0x5000C5000000000D", "enclosure": 1, "slot": 3, "inquiryFails": true},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13}
      ])" + more;
}

class ItDriveCache : public ItRoot {
protected:
    struct List {
        U32 size, count;
        TZ_PD_ADDRESS addr[8];
    };
    U32 start(const std::string &members, U8 supportUnknown = 0) {
        scenario(instances({ioc(0, members)}));
        ZV_CTRL_LIST_T list;
        return init(list, supportUnknown);
    }
    U32 pdList(List &l, U32 size = sizeof(List)) {
        std::memset(&l, 0xEE, sizeof l);
        return send(1, 4, kId, &l, size);
    }
};

TEST_F(ItDriveCache, DrivesEnclosureAndSecondPath) {
    ASSERT_EQ(start(topology()), 0u);
    List l;
    EXPECT_EQ(pdList(l), 0x4022u); // no manufacturing page 7: its status, the list is filled
    ASSERT_EQ(l.count, 3u);
    EXPECT_EQ(l.size, 3 * 24 + 32u);
    EXPECT_EQ(l.addr[3].deviceId, 0); // the spare entry the size counts
    EXPECT_EQ(l.addr[0].deviceId, 0);
    EXPECT_EQ(l.addr[0].slotNumber, 0);
    EXPECT_EQ(l.addr[0].scsiDevType, 0);
    EXPECT_EQ(l.addr[0].sasAddr[0], 0x5000C50000000009ull);
    EXPECT_EQ(l.addr[0].sasAddr[1], 0x5000C5000000000Cull);
    EXPECT_EQ(l.addr[0].enclDeviceId, 3);
    EXPECT_EQ(l.addr[0].enclIndex, 1);
    EXPECT_EQ(l.addr[1].deviceId, 1);
    EXPECT_EQ(l.addr[1].slotNumber, 1);
    EXPECT_EQ(l.addr[1].sasAddr[1], 0u);
    // The device that does not answer INQUIRY holds its id (2) but is not
    // listed; the enclosure's SEP, its own enclosure, keeps its id.
    EXPECT_EQ(l.addr[2].deviceId, 3);
    EXPECT_EQ(l.addr[2].enclDeviceId, 3);
    EXPECT_EQ(l.addr[2].scsiDevType, 13);
    // Every device taken was asked for its INQUIRY; the blocked one was not;
    // the one that did not answer is asked again for each list.
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0x9", "cdb=120000002400"}), 1u);
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0xb"}), 0u);
    const size_t asked = count({"inst=0", "fn=0x00", "dev=0xd", "cdb=120000002400"});
    EXPECT_GE(asked, 2u);
    pdList(l);
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0xd", "cdb=120000002400"}), asked + 1);
    TZ_CTRL_INFO info;
    ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.pdPresentCount, 3);
    EXPECT_EQ(info.pdDiskPresentCount, 2);
}

// Discovery holds what it reads: a spoilt first device page (its handle
// 0xFFFF, where the walk starts) ends the walk instead of starting it again,
// in the SAS walk (page type 18) and the PCIe walk (29) alike.
class ItDriveWalk : public ItDriveCache, public ::testing::WithParamInterface<std::pair<const char *, const char *>> {};

TEST_P(ItDriveWalk, EndsWhereTheNextHandleDoesNotAdvance) {
    std::string members = topology(std::string(R"(,
      "faults": [{"function": 4, "action": 1, "pageType": )") +
                                   GetParam().first + R"(, "pageNumber": 0, "set": [[24, 2, 65535]], "times": 1}])");
    members.replace(members.rfind("\n      ]"), 0,
                    R"(, {"handle": 30, "sas": "0x0025380000000030", "enclosure": 1, "slot": 5, "deviceInfo": 3,
                          "pcie": true})");
    ASSERT_EQ(start(members), 0u);
    EXPECT_EQ(count({"inst=0", "action=1", std::string("page=") + GetParam().second + ".0", "addr=0xffff"}), 1u);
}

INSTANTIATE_TEST_SUITE_P(SasAndPcie, ItDriveWalk,
                         ::testing::Values(std::make_pair("18", "0x12"), std::make_pair("29", "0x1d")));

// A controller with integrated RAID is listed, but not served: its drives are
// never walked, and its drive list is empty.
TEST_F(ItDriveCache, IntegratedRaidControllerHasNoDrives) {
    ASSERT_EQ(start(topology() + R"(, "facts": {"capabilities": 4096})"), 0u);
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(send(0, 3, 0, &list, sizeof list), 0u);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(parvelit::IsCtrlIT(kId), 1);
    List l;
    EXPECT_EQ(pdList(l), 0u);
    EXPECT_EQ(l.count, 0xEEEEEEEEu); // nothing written
    EXPECT_EQ(count({"inst=0", "page=0x12.0"}), 0u);
}

// A device whose enclosure page cannot be read is left out and the walk goes
// on with the next device, whose id stays as if the device had been walked;
// the walk is walked again before the drive list answers. A page that fails
// once is read then and its device listed; one that fails on every ask
// leaves the list without that device, and the list answers.
TEST_F(ItDriveCache, UnreadEnclosureLeavesOutItsDeviceOnly) {
    for (const bool always : {false, true}) {
        SCOPED_TRACE(always ? "on every ask" : "once");
        ini("DEBUGLEVEL=2\n");
        const size_t before = debugLog().size();
        ASSERT_EQ(start(standardPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20},
                     {"handle": 2, "logicalId": "0x500A0B0C0D0E1F00", "flags": 0, "slots": 12}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 2, "slot": 0},
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 1},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13}
      ],
      "faults": [{"function": 4, "action": 1, "pageType": 21, "address": 268435458, "iocStatus": 4)" +
                        std::string(always ? "}]" : R"(, "times": 1}])")),
                  0u);
        const std::string log = debugLog().substr(before);
        size_t failed = 0, third = 0;
        for (size_t at = log.find("GetSasEnclosurePage0 returned rval: 0x4004"); at != std::string::npos;
             at = log.find("GetSasEnclosurePage0 returned rval: 0x4004", at + 1))
            ++failed;
        for (size_t at = log.find("CollectSasDevInfo: loop = 0x2 devHandle 0xb"); at != std::string::npos;
             at = log.find("CollectSasDevInfo: loop = 0x2 devHandle 0xb", at + 1))
            ++third;
        // The first walk went on past the failed device, and the walk again.
        EXPECT_EQ(failed, always ? 2u : 1u) << log;
        EXPECT_EQ(third, 2u) << log;
        List l;
        pdList(l); // the status of manufacturing page 7, which this controller does not have
        ASSERT_EQ(l.count, always ? 3u : 4u);
        const std::vector<std::pair<U16, U64>> listed =
            always ? std::vector<std::pair<U16, U64>>{{0, 0x5000C50000000009ull},
                                                      {2, 0x5000C5000000000Bull},
                                                      {3, 0x500A0B0C0D0E0F3Eull}}
                   : std::vector<std::pair<U16, U64>>{{0, 0x5000C50000000009ull},
                                                      {1, 0x5000C5000000000Aull},
                                                      {2, 0x5000C5000000000Bull},
                                                      {3, 0x500A0B0C0D0E0F3Eull}};
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(l.addr[i].deviceId, listed[i].first) << i;
            EXPECT_EQ(l.addr[i].sasAddr[0], listed[i].second) << i;
        }
        exitLib();
    }
}

// A walk step that fails (the device page after handle 10, on every ask)
// fails the drive list with its status, walked again first; the list holds
// the devices found before the step whose place the walk gave, for the
// answers about them alone: with the enclosure's processor after the step,
// its drives have no enclosure id yet and are left out, not listed by slot
// outside any enclosure; with the processor first (handle 8) they are placed
// under it.
TEST_F(ItDriveCache, AFailedWalkStepListsTheDevicesFoundBeforeIt) {
    const struct {
        const char *what;
        bool sepFirst;
        std::vector<std::pair<U16, U64>> listed; // enclosure device id, SAS address
    } cases[] = {
        {"processor after the step", false, {}},
        {"processor first", true, {{0, 0x500A0B0C0D0E0F3Eull}, {0, 0x5000C50000000009ull}, {0, 0x5000C5000000000Aull}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string members = topology(R"(,
      "faults": [{"function": 4, "action": 1, "pageType": 18, "address": 10, "iocStatus": 4}])");
        if (c.sepFirst) {
            members.replace(members.find(R"("sep": 20)"), 9, R"("sep": 8)");
            members.replace(members.find(R"({"handle": 20,)"), 14, R"({"handle": 8,)");
        }
        ::unlink(root.at("/esxisim/journal.log").c_str());
        ASSERT_EQ(start(members), 0u);
        List l;
        EXPECT_EQ(pdList(l), 0x4004u);
        ASSERT_EQ(l.count, c.listed.size());
        for (size_t i = 0; i < c.listed.size(); ++i) {
            EXPECT_EQ(l.addr[i].enclDeviceId, c.listed[i].first) << i;
            EXPECT_EQ(l.addr[i].sasAddr[0], c.listed[i].second) << i;
        }
        // Once a walk: discovery's, again for its list and for this one.
        EXPECT_EQ(count({"inst=0", "action=1", "page=0x12.0", "addr=0xa", "ioc=0x0004"}), 3u);
        exitLib();
    }
}

TEST_F(ItDriveCache, NvmeDevicesFromThePcieWalk) {
    std::string members = topology();
    members.replace(members.rfind("\n      ]"), 0,
                    R"(, {"handle": 30, "sas": "0x0025380000000030", "enclosure": 1, "slot": 5, "deviceInfo": 3,
                          "pcie": true},
                       {"handle": 31, "sas": "0x0025380000000031", "enclosure": 1, "slot": 6, "deviceInfo": 3,
                          "pcie": true, "access": 7})");
    ASSERT_EQ(start(members), 0u);
    List l;
    pdList(l);
    ASSERT_EQ(l.count, 4u);
    EXPECT_EQ(l.addr[3].deviceId, 4);
    EXPECT_EQ(l.addr[3].slotNumber, 5);
    EXPECT_EQ(l.addr[3].sasAddr[0], 0x0025380000000030ull);
    EXPECT_EQ(l.addr[3].enclDeviceId, 3);
    EXPECT_EQ(count({"inst=0", "page=0x1d.0"}) > 0, true);
    TZ_CTRL_INFO info;
    ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.pdDiskPresentCount, 3);
}

// A device that does not answer INQUIRY holds its id in the cache either
// way; with the setting for unknown devices it is listed with its type
// unknown, without it it is left out of the list and of the counts.
TEST_F(ItDriveCache, UnknownDevicesListedOnlyWithTheSetting) {
    for (U8 supportUnknown : {1, 0}) {
        SCOPED_TRACE(supportUnknown);
        ASSERT_EQ(start(topology(), supportUnknown), 0u);
        List l;
        EXPECT_EQ(pdList(l), 0x4022u); // the status of manufacturing page 7 alone
        ASSERT_EQ(l.count, supportUnknown ? 4u : 3u);
        EXPECT_EQ(l.addr[2].deviceId, supportUnknown ? 2 : 3);
        EXPECT_EQ(l.addr[2].scsiDevType, supportUnknown ? 0x1F : 13);
        EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 13), 2);
        TZ_CTRL_INFO info;
        ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
        EXPECT_EQ(info.pdPresentCount, l.count);
        exitLib();
    }
}

TEST_F(ItDriveCache, ReceptacleModeAndShortBuffer) {
    std::string members = topology();
    // Put manufacturing page 7 among the standard pages.
    members.replace(members.find("\n    ]"), 0,
                    R"(, {"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 1]]})");
    ASSERT_EQ(start(members), 0u);
    List l;
    ASSERT_EQ(pdList(l), 0u);
    EXPECT_EQ(l.addr[2].enclIndex, 3); // the enclosure's position
    EXPECT_EQ(l.addr[2].slotNumber, 0);
    List s;
    ASSERT_EQ(pdList(s, 32), 0u);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.addr[0].deviceId, 0);
    EXPECT_EQ(s.addr[1].deviceId, 0xEEEE); // beyond the 32 bytes given
    EXPECT_EQ(send(1, 4, kId, &s, 3), 0x800Cu);
}

// One enclosure (handle 1, its SEP at handle 20) with two drives, 9 and 10.
std::string twoDrives(const std::string &drive9 = "", const std::string &more = "") {
    return standardPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0)" +
           drive9 + R"(},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 1, "slot": 1},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13}
      ])" + more;
}

// The place of each device: id, enclosure id, slot and SAS address.
std::vector<std::string> places(const TZ_PD_ADDRESS *a, U32 count) {
    std::vector<std::string> out;
    for (U32 i = 0; i < count && i < 8; ++i)
        out.push_back(std::to_string(a[i].deviceId) + " " + std::to_string(a[i].enclDeviceId) + ":" +
                      std::to_string(a[i].slotNumber) + " " + std::to_string(a[i].sasAddr[0]));
    return out;
}

// A device whose INQUIRY fails at discovery keeps its place and every other
// device its id. Asked again, a drive that answers is listed as it is; one
// that never answers is left out of the list, whatever its INQUIRY got, and
// its information fails.
TEST_F(ItDriveCache, AFailedInquiryMovesNoDevice) {
    // The library's pause after a drive that is not ready, shortened.
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    ASSERT_EQ(start(twoDrives()), 0u);
    List clean;
    pdList(clean);
    ASSERT_EQ(clean.count, 3u);
    const std::vector<std::string> cleanPlaces = places(clean.addr, clean.count);
    const U16 cleanIds[] = {clean.addr[0].deviceId, clean.addr[1].deviceId, clean.addr[2].deviceId};
    exitLib();
    const std::string never = R"(, "faults": [{"function": 0, "device": 9, "cdb": 18, )";
    const struct {
        const char *name;
        std::string members;
        U32 failed;   // index of the device that does not answer
        U8 typeAfter; // its type in the list; 0xFF: left out
    } rows[] = {
        {"internal error once", twoDrives("", R"(, "faults": [{"function": 0, "times": 1, "iocStatus": 4}])"), 0, 0},
        {"BUSY once", twoDrives("", R"(, "faults": [{"function": 0, "times": 1, "scsiStatus": 8}])"), 0, 0},
        {"UNIT ATTENTION once", twoDrives("", R"(, "faults": [{"function": 0, "times": 1, "sense": [6, 41, 0]}])"), 0,
         0},
        {"the second drive, once",
         twoDrives("", R"(, "faults": [{"function": 0, "after": 1, "times": 1, "iocStatus": 4}])"), 1, 0},
        {"the enclosure's processor, once",
         twoDrives("", R"(, "faults": [{"function": 0, "after": 2, "times": 1, "iocStatus": 4}])"), 2, 13},
        {"never: the stand-in's silent drive", twoDrives(R"(, "inquiryFails": true)"), 0, 0xFF},
        {"never: IOC status 0x43", twoDrives("", never + R"("iocStatus": 67}])"), 0, 0xFF},
        {"never: HARDWARE ERROR", twoDrives("", never + R"("sense": [4, 68, 0]}])"), 0, 0xFF},
        {"never: NOT READY", twoDrives("", never + R"("sense": [2, 4, 1]}])"), 0, 0xFF},
        {"never: ILLEGAL REQUEST", twoDrives("", never + R"("sense": [5, 36, 0]}])"), 0, 0xFF},
        {"never: transport errno", twoDrives("", never + R"("errno": "EIO"}])"), 0, 0xFF},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(start(r.members), 0u);
        List l;
        ZV_LIB_CMD_PARAM_T list = request(1, 4, kId, &l, sizeof l);
        EXPECT_EQ(ProcessLibCommandIT(&list), 0x4022u); // the status of manufacturing page 7 alone
        std::vector<std::string> expected = cleanPlaces;
        if (r.typeAfter == 0xFF)
            expected.erase(expected.begin() + r.failed);
        EXPECT_EQ(places(l.addr, l.count), expected);
        if (r.typeAfter != 0xFF) {
            EXPECT_EQ(l.addr[r.failed].scsiDevType, r.typeAfter);
        }
        TZ_PD_INFO pd;
        for (U16 id : cleanIds) {
            ZV_LIB_CMD_PARAM_T req = request(2, 0, kId, &pd, sizeof pd);
            req.pdRef.deviceId = id;
            const bool fails = r.typeAfter == 0xFF && id == cleanIds[r.failed];
            EXPECT_EQ(ProcessLibCommandIT(&req) != 0, fails) << "device " << id;
        }
        TZ_CTRL_INFO info;
        ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
        EXPECT_EQ(info.pdPresentCount, l.count);
        exitLib();
    }
}

extern "C" int esxisim_set_present(uint32_t instance, uint16_t handle, int present);

// A device keeps its id while it is present: one that leaves moves no other,
// and takes its id back when it returns.
TEST_F(ItDriveCache, IdsHoldWhileADeviceLeavesAndReturns) {
    ASSERT_EQ(start(twoDrives()), 0u);
    parvelit::CZVCtrl *ctrl = parvelit::GetCtrl(&parvelit::gZVSystemIT, kId);
    ASSERT_NE(ctrl, nullptr);
    ASSERT_EQ(esxisim_set_present(0, 9, 0), 0);
    parvelit::UpdateCtrlCache(ctrl);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 9), -1);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 10), 1);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 20), 2);
    List l;
    pdList(l);
    ASSERT_EQ(l.count, 2u);
    EXPECT_EQ(l.addr[0].enclDeviceId, 2);
    ASSERT_EQ(esxisim_set_present(0, 9, 1), 0);
    parvelit::UpdateCtrlCache(ctrl);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 9), 0);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 10), 1);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 20), 2);
}

// A device new to the controller takes no id of one that left: the one that
// left takes its own back when it returns.
TEST_F(ItDriveCache, ANewDeviceTakesNoIdOfOneThatLeft) {
    std::string scenario = twoDrives();
    scenario.insert(scenario.rfind(']'),
                    R"(, {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 1, "slot": 2, "absent": true})");
    ASSERT_EQ(start(scenario), 0u);
    parvelit::CZVCtrl *ctrl = parvelit::GetCtrl(&parvelit::gZVSystemIT, kId);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 11), -1);
    ASSERT_EQ(esxisim_set_present(0, 9, 0), 0);
    parvelit::UpdateCtrlCache(ctrl);
    ASSERT_EQ(esxisim_set_present(0, 11, 1), 0);
    parvelit::UpdateCtrlCache(ctrl);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 11), 3);
    EXPECT_EQ(parvelit::GetTargetIdByDeviceId(kId, 0), -1);
    ASSERT_EQ(esxisim_set_present(0, 9, 1), 0);
    parvelit::UpdateCtrlCache(ctrl);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 9), 0);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 10), 1);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 20), 2);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 11), 3);
}

TEST_F(ItDriveCache, NoDrivesLeavesTheBufferAlone) {
    ASSERT_EQ(start(standardPages()), 0u);
    List l;
    ASSERT_EQ(pdList(l), 0u);
    EXPECT_EQ(l.size, 0xEEEEEEEEu);
}

// The cache's memory grows with the devices: 300 drives in 13 enclosures fill
// many blocks and are all listed; the next start reuses the record and holds
// only its own devices.
TEST_F(ItDriveCache, ManyDrivesThenFewOnTheNextStart) {
    scenario(testsupport::itScaleScenario(300));
    ZV_CTRL_LIST_T ctrls;
    ASSERT_EQ(init(ctrls), 0u);
    std::vector<U8> big(8 + 24 * parvelit::kMaxPds, 0);
    send(1, 4, kId, big.data(), static_cast<U32>(big.size()));
    TZ_PD_LIST head;
    std::memcpy(&head, big.data(), 8);
    ASSERT_EQ(head.count, 313u);
    std::set<U64> drives;
    for (U32 k = 0; k < head.count; ++k) {
        TZ_PD_ADDRESS a;
        std::memcpy(&a, big.data() + 8 + 24 * k, sizeof a);
        EXPECT_EQ(a.deviceId, k);
        if (a.scsiDevType == 0)
            drives.insert(a.sasAddr[0]);
    }
    ASSERT_EQ(drives.size(), 300u);
    EXPECT_EQ(*drives.begin(), 0x5000C50000000001ull);
    EXPECT_EQ(*drives.rbegin(), 0x5000C50000000000ull + 300);
    TZ_CTRL_INFO info;
    ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.pdPresentCount, 313);
    EXPECT_EQ(info.pdDiskPresentCount, 300);
    exitLib();
    ASSERT_EQ(start(topology()), 0u);
    List l;
    pdList(l);
    ASSERT_EQ(l.count, 3u);
    EXPECT_EQ(l.addr[0].sasAddr[0], 0x5000C50000000009ull);
    EXPECT_EQ(l.addr[0].sasAddr[1], 0x5000C5000000000Cull);
    EXPECT_EQ(l.addr[2].scsiDevType, 13);
    ASSERT_EQ(send(1, 0, kId, &info, sizeof info), 0u);
    EXPECT_EQ(info.pdPresentCount, 3);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 300), -1); // a drive of the first start
}

// Controller-addressed look-ups over the cache, with their failure texts.
TEST_F(ItDriveCache, LookUpsByControllerId) {
    ini("DEBUGLEVEL=2\n");
    ASSERT_EQ(start(topology()), 0u);
    const U32 other = kId + 9;
    EXPECT_EQ(parvelit::GetTargetIdByDeviceId(kId, 1), 10);
    EXPECT_EQ(parvelit::GetTargetIdByDeviceId(kId, 7), -1);
    EXPECT_EQ(parvelit::GetTargetIdByDeviceId(other, 1), -1);
    EXPECT_EQ(parvelit::GetPhysDiskNumByDeviceId(kId, 0), 0xFF);
    EXPECT_EQ(parvelit::GetPhysDiskNumByDeviceId(other, 0), -1);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 20), 3);
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 13), 2);  // kept without its INQUIRY
    EXPECT_EQ(parvelit::GetDeviceIdByTargetId(kId, 12), -1); // a second path's handle is no target id
    ASSERT_NE(parvelit::GetDeviceByTargetId(kId, 9), nullptr);
    EXPECT_EQ(parvelit::GetDeviceByTargetId(kId, 9)->sasAddr[1], 0x5000C5000000000Cull);
    EXPECT_EQ(parvelit::GetDeviceByPhysDiskNum(kId, 0, 0), nullptr);
    EXPECT_EQ(parvelit::GetEnclDeviceIdBySepBusId(kId, 20), 3);
    EXPECT_EQ(parvelit::GetEnclDeviceIdBySepBusId(kId, 33), -1);
    EXPECT_EQ(parvelit::GetEnclDeviceIdBySepBusId(other, 20), -1);
    const std::string log = debugLog();
    for (const char *line :
         {"GetTargetIdByDeviceId: Invalid DeviceId: 0x7\n", "GetTargetIdByDeviceId: Invalid ctrl id: 0x5000009\n",
          "GetPhysDiskNumByDeviceId: Invalid ctrlId: 0x5000009\n", "GetDeviceByTargetId: Invalid TargetId: 0xc\n",
          "GetDeviceByPhysDiskNum: Invalid physDiskNum: 0x0 VolumeTargetId 0x0 \n",
          "GetEnclDeviceIdBySepBusId: No device exists with sepId :0x21\n",
          "GetEnclDeviceIdBySepBusId: Invalid ctrlId: 0x5000009\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// ---- one enclosure seen through two SEPs ----

// Enclosure handles 1 and 2 share one logical id; their SEPs are handles 20
// and 21 at slot 12. A drive (9) is seen through both (12 is its second path).
std::string twoSeps(int flags, const std::string &conn20, const std::string &conn21) {
    std::string s = standardPages() + R"(,
      "enclosures": [
        {"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": FLAGS, "slots": 12, "sep": 20},
        {"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": FLAGS, "slots": 12, "sep": 21}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 12, "sas": "0x5000C5000000000C", "enclosure": 2, "slot": 0},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "connector": "CONN20"},
        {"handle": 21, "sas": "0x500A0B0C0D0E0F7E", "enclosure": 2, "slot": 12, "deviceInfo": 16385, "type": 13,
         "connector": "CONN21"}
      ])";
    for (const auto &r : {std::make_pair(std::string("FLAGS"), std::to_string(flags)),
                          std::make_pair(std::string("CONN20"), conn20), std::make_pair(std::string("CONN21"), conn21)})
        for (size_t at; (at = s.find(r.first)) != std::string::npos;)
            s.replace(at, r.first.size(), r.second);
    return s;
}

class ItEnclSeps : public ItDriveCache {
protected:
    void SetUp() override {
        ItDriveCache::SetUp();
        ini("DEBUGLEVEL=2\nENCLOSUREPOLLING=0\n");
    }
    const parvelit::ItDriveCache &cache() {
        parvelit::CZVCtrl *ctrl = parvelit::GetCtrl(&parvelit::gZVSystemIT, kId);
        EXPECT_NE(ctrl, nullptr);
        return ctrl->cache;
    }
};

// What one SEP entry of a pair holds after discovery.
struct SepFields {
    U16 deviceHandle, altDeviceHandle, targetId, partnerTargetId, enclIndex, partnerEnclIndex, partnerEnclDeviceId;
    U64 sas0, sas1;
    const char *connector;
};

void expectSep(const parvelit::ItPdInfo &e, U16 deviceId, const SepFields &f, const std::string &what) {
    SCOPED_TRACE(what + " device id " + std::to_string(deviceId));
    EXPECT_EQ(e.deviceId, deviceId);
    EXPECT_EQ(e.enclDeviceId, deviceId);
    EXPECT_EQ(e.deviceHandle, f.deviceHandle);
    EXPECT_EQ(e.altDeviceHandle, f.altDeviceHandle);
    EXPECT_EQ(e.targetId, f.targetId);
    EXPECT_EQ(e.partnerTargetId, f.partnerTargetId);
    EXPECT_EQ(e.enclIndex, f.enclIndex);
    EXPECT_EQ(e.partnerEnclIndex, f.partnerEnclIndex);
    EXPECT_EQ(e.partnerEnclDeviceId, f.partnerEnclDeviceId);
    EXPECT_EQ(e.sasAddr[0], f.sas0);
    EXPECT_EQ(e.sasAddr[1], f.sas1);
    EXPECT_EQ(e.pathCount, 2);
    EXPECT_EQ(std::string(e.connectorName, 4), f.connector);
}

TEST_F(ItEnclSeps, PairedSepsNameEachOtherAndTheLowerIdTakesTheLowerConnector) {
    const U64 a = 0x500A0B0C0D0E0F3Eull, b = 0x500A0B0C0D0E0F7Eull;
    const struct {
        const char *name, *conn20, *conn21;
        bool swapped;
        SepFields first, second; // device ids 1 and 2
    } cases[] = {
        {"in order",
         "A0  ",
         "B1  ",
         false,
         {20, 21, 20, 21, 1, 2, 2, a, b, "A0  "},
         {21, 20, 21, 20, 2, 1, 1, b, a, "B1  "}},
        // Contents swap; device id, partner enclosure device id and target id stay.
        {"swapped",
         "B1  ",
         "A0  ",
         true,
         {21, 20, 20, 20, 2, 1, 2, b, a, "A0  "},
         {20, 21, 21, 21, 1, 2, 1, a, b, "B1  "}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(start(twoSeps(1, c.conn20, c.conn21)), 0u);
        const parvelit::ItDriveCache &k = cache();
        ASSERT_EQ(k.m_count, 3u);
        expectSep(k.m_itPdInfo[1], 1, c.first, c.name);
        expectSep(k.m_itPdInfo[2], 2, c.second, c.name);
        // A rebuild, numbering from the kept ids, pairs them the same way.
        parvelit::UpdateCtrlCache(parvelit::GetCtrl(&parvelit::gZVSystemIT, kId));
        ASSERT_EQ(k.m_count, 3u);
        expectSep(k.m_itPdInfo[1], 1, c.first, std::string(c.name) + ", rebuilt");
        expectSep(k.m_itPdInfo[2], 2, c.second, std::string(c.name) + ", rebuilt");
        // The drive belongs to the lower device id, with the other as partner.
        const parvelit::ItPdInfo &drive = k.m_itPdInfo[0];
        EXPECT_EQ(drive.enclDeviceId, 1);
        EXPECT_EQ(drive.partnerEnclDeviceId, 2);
        EXPECT_EQ(drive.pathCount, 2);
        EXPECT_EQ(drive.altDeviceHandle, 12);
        const std::string log = debugLog();
        const bool logged =
            log.find("CollectSasDevInfo: encl dev handle 0x14 has connector name B1  , alt encl dev handle 0x15 "
                     "has connector name A0  , swap dev ids") != std::string::npos;
        EXPECT_EQ(logged, c.swapped) << log;
        EXPECT_NE(log.find("PrintDeviceList: DeviceId:0x1 DevH:0x" + std::string(c.swapped ? "15" : "14") +
                           " AltDevH:0x" + (c.swapped ? "14" : "15") + " EnclDeviceId:0x1 PartnerEnclDeviceId:0x2"),
                  std::string::npos)
            << log;
        // The drive list shows both SEPs with both addresses.
        List l;
        pdList(l);
        ASSERT_EQ(l.count, 3u);
        EXPECT_EQ(l.addr[0].enclDeviceId, 1);
        EXPECT_EQ(l.addr[1].enclDeviceId, 1);
        EXPECT_EQ(l.addr[2].enclDeviceId, 2);
        exitLib();
        root.writeFile("/var/log/parveldebugit.txt", "");
    }
}

TEST_F(ItEnclSeps, WithoutManagementTheSecondSepIsAnEnclosureOfItsOwn) {
    ASSERT_EQ(start(twoSeps(0, "B1  ", "A0  ")), 0u);
    const parvelit::ItDriveCache &k = cache();
    ASSERT_EQ(k.m_count, 3u);
    for (U32 i : {1u, 2u}) {
        const parvelit::ItPdInfo &e = k.m_itPdInfo[i];
        EXPECT_EQ(e.enclDeviceId, i);
        EXPECT_EQ(e.partnerEnclDeviceId, 0xFFFF);
        EXPECT_EQ(e.altDeviceHandle, 0xFFFF);
        EXPECT_EQ(e.pathCount, 1);
        EXPECT_EQ(e.deviceHandle, i == 1 ? 20 : 21);
    }
    EXPECT_EQ(debugLog().find("swap dev ids"), std::string::npos);
}

// The zoned enclosure with an SGPIO drive (handle 14, enclosure index 0) outside both zones.
std::string zoned() {
    return zonedEnclosure(R"(, {"handle": 3, "logicalId": "0x500A0B0C0D0E0A00", "flags": 2, "slots": 4})",
                          R"(, {"handle": 14, "sas": "0x5000C5000000000E", "enclosure": 3, "slot": 0})");
}

TEST_F(ItEnclSeps, ZonedEnclosureKeepsOneSepAndItsZoneReachesTheDrives) {
    ASSERT_EQ(start(zoned()), 0u);
    const parvelit::ItDriveCache &k = cache();
    ASSERT_EQ(k.m_count, 4u); // the second sighting of the SEP is no entry of its own
    const parvelit::ItPdInfo &sep = k.m_itPdInfo[3];
    EXPECT_EQ(sep.deviceHandle, 20);
    EXPECT_EQ(sep.enclDeviceId, 3);
    EXPECT_EQ(sep.enclIndex, 1);
    EXPECT_EQ(sep.zonedEnclIndex, 2);
    EXPECT_EQ(sep.zonedSepDevHandle, 22);
    EXPECT_EQ(sep.pathCount, 1);
    const struct {
        U32 at;
        U16 enclDeviceId, sep, enclIndex, zonedEnclIndex, zonedSep;
    } drives[] = {
        {0, 3, 20, 1, 0, 0xFFFF},     // zone 1
        {1, 3, 20, 1, 2, 22},         // zone 2 takes the SEP, the enclosure index and the zone
        {2, 0xFFFF, 0, 0, 0, 0xFFFF}, // SGPIO: no enclosure index, in no zone
    };
    for (const auto &d : drives) {
        SCOPED_TRACE(d.at);
        const parvelit::ItPdInfo &e = k.m_itPdInfo[d.at];
        EXPECT_EQ(e.enclDeviceId, d.enclDeviceId);
        EXPECT_EQ(e.sepDeviceHandle, d.sep);
        EXPECT_EQ(e.enclIndex, d.enclIndex);
        EXPECT_EQ(e.zonedEnclIndex, d.zonedEnclIndex);
        EXPECT_EQ(e.zonedSepDevHandle, d.zonedSep);
    }
    EXPECT_EQ(parvelit::isZonedEnclosureHandle(&parvelit::GetCtrl(&parvelit::gZVSystemIT, kId)->cache, 2), 1);
    EXPECT_EQ(parvelit::isZonedEnclosureHandle(&parvelit::GetCtrl(&parvelit::gZVSystemIT, kId)->cache, 1), 0);
    const std::string log = debugLog();
    EXPECT_NE(log.find("CollectSasDevInfo: Zoned enclosure handles: 0x1 & 0x2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CollectSasDevInfo: Zoned enclosure dev handles: 0x14 & 0x16\n"), std::string::npos) << log;
}

// Over every kind of topology, a rebuild that numbers from the kept ids gives
// each device the id, enclosure and partner it had.
TEST_F(ItEnclSeps, RebuildsKeepEveryDevicesIds) {
    const struct {
        const char *name;
        std::string members;
    } rows[] = {
        {"drives, a second path, a blocked and a silent device", topology()},
        {"paired processors in order", twoSeps(1, "A0  ", "B1  ")},
        {"paired processors swapped", twoSeps(1, "B1  ", "A0  ")},
        {"two processors without management", twoSeps(0, "B1  ", "A0  ")},
        {"one processor under two handles",
         [] {
             std::string m = twoSeps(0, "B1  ", "A0  ");
             return m.replace(m.find("0x500A0B0C0D0E0F7E"), 18, "0x500A0B0C0D0E0F3E");
         }()},
        {"a zoned enclosure", zonedEnclosure()},
    };
    const auto snapshot = [&] {
        std::vector<std::string> out;
        const parvelit::ItDriveCache &k = cache();
        for (U32 i = 0; i < k.m_count; ++i) {
            const parvelit::ItPdInfo &e = k.m_itPdInfo[i];
            if (e.deviceHandle != 0xFFFF)
                out.push_back(std::to_string(e.deviceId) + " handle " + std::to_string(e.deviceHandle) + " target " +
                              std::to_string(e.targetId) + " encl " + std::to_string(e.enclDeviceId) + "/" +
                              std::to_string(e.partnerEnclDeviceId) + " " + std::to_string(e.sasAddr[0]));
        }
        return out;
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(start(r.members), 0u);
        const std::vector<std::string> first = snapshot();
        ASSERT_FALSE(first.empty());
        for (int rebuild = 0; rebuild < 2; ++rebuild) {
            parvelit::UpdateCtrlCache(parvelit::GetCtrl(&parvelit::gZVSystemIT, kId));
            EXPECT_EQ(snapshot(), first) << rebuild;
        }
        exitLib();
    }
}

// Readers never see a rebuild half done.
TEST_F(ItDriveCache, ReadersAndRebuildShareTheCache) {
    ASSERT_EQ(start(topology()), 0u);
    parvelit::CZVCtrl *ctrl = parvelit::GetCtrl(&parvelit::gZVSystemIT, kId);
    ASSERT_NE(ctrl, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                List l;
                std::memset(&l, 0, sizeof l);
                ZV_LIB_CMD_PARAM_T req;
                std::memset(&req, 0, sizeof req);
                req.cmdType = 1;
                req.cmd = 4;
                req.ctrlId = kId;
                req.pData = &l;
                req.dataSize = sizeof l;
                ProcessLibCommandIT(&req);
                if (l.count != 3)
                    ++bad;
                ++reads;
            }
        });
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(parvelit::ZVAcquireMutex(parvelit::GetCtrlMutex(ctrl)), 0u);
        parvelit::ZVReleaseMutex(parvelit::GetCtrlMutex(ctrl));
        std::thread rebuild([&] { parvelit::UpdateCtrlCache(ctrl); });
        rebuild.join();
    }
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
}

// Every reader of the cache on request threads while rebuilds rewrite it:
// each copies what it answers under read access and answers as it does
// alone (ThreadSanitizer runs this).
TEST_F(ItDriveCache, EveryCacheReaderBesideRebuilds) {
    // The enclosure answers its lists: its SEP has SES elements, and the
    // controller its connector page.
    std::string members = topology();
    members.replace(members.find(R"("type": 13})"), 12,
                    R"("type": 13, "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}})");
    members.insert(
        members.rfind(']', members.find(R"("enclosures")")),
        R"(, {"type": 9, "number": 7, "length": 64, "set": [[32, 1, 1], [57, 1, 3]], "text": [[40, 1, "2"]]})");
    ASSERT_EQ(start(members), 0u);
    parvelit::CZVCtrl *ctrl = parvelit::GetCtrl(&parvelit::gZVSystemIT, kId);
    ASSERT_NE(ctrl, nullptr);
    // The extended enclosure list: its status and a digest of its bytes.
    const auto enclList = [] {
        std::vector<U8> b(512, 0);
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.ctrlId = kId;
        req.pData = b.data();
        req.dataSize = U32(b.size());
        const U32 st = parvelit::GetEnclListFuncExt(kId, &req);
        unsigned long sum = 0;
        for (U8 c : b)
            sum = sum * 31 + c;
        return long(st) << 32 | long(sum & 0xFFFFFFFF);
    };
    ASSERT_EQ(enclList() >> 32, 0);
    struct Row {
        const char *name;
        std::function<long()> read;
    } rows[] = {
        {"target id of a device id", [] { return long(parvelit::GetTargetIdByDeviceId(kId, 1)); }},
        {"disk number of a device id", [] { return long(parvelit::GetPhysDiskNumByDeviceId(kId, 0)); }},
        {"device id of a target id", [] { return long(parvelit::GetDeviceIdByTargetId(kId, 20)); }},
        {"enclosure of a SEP", [] { return long(parvelit::GetEnclDeviceIdBySepBusId(kId, 20)); }},
        {"controller information",
         [] {
             std::vector<U8> b(sizeof(TZ_CTRL_INFO) + 64, 0);
             ZV_LIB_CMD_PARAM_T req;
             std::memset(&req, 0, sizeof req);
             req.cmdType = 1;
             req.ctrlId = kId;
             req.pData = b.data();
             req.dataSize = sizeof(TZ_CTRL_INFO);
             const U32 st = ProcessLibCommandIT(&req);
             TZ_CTRL_INFO i;
             std::memcpy(&i, b.data(), sizeof i);
             return long(st) << 32 | long(i.pdPresentCount) << 16 | i.pdDiskPresentCount;
         }},
        {"extended enclosure list", enclList},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(testsupport::readsBesideRewrites(r.read, [&] { parvelit::UpdateCtrlCache(ctrl); }), 0);
    }
}

// A walk on another thread (the enclosure monitor's drive list) that finds
// two devices at one SAS address fails no answer running on this thread; the
// same list read by this thread's answer fails it.
TEST_F(ItDriveCache, AnInconsistencyFoundOnAnotherThreadFailsNoAnswerOfThisOne) {
    std::string members = topology();
    members.replace(members.find("0x5000C5000000000A"), 18, "0x5000C50000000009");
    ASSERT_EQ(start(members), 0u);
    const std::string says = "devices 0x9 and 0xa have one SAS address 0x5000c50000000009";
    failedReads().clear();
    FailedReads::Open answer;
    U32 other = 0;
    std::thread monitor([&] {
        List l;
        other = parvelit::GetPDListIT(kId, &l, sizeof l);
    });
    monitor.join();
    EXPECT_EQ(other, TOLV_STATUS_INCONSISTENT_ANSWER);
    EXPECT_EQ(failedReads().pending(), nullptr);
    List l;
    EXPECT_EQ(pdList(l), TOLV_STATUS_INCONSISTENT_ANSWER);
    const FailedRead *f = failedReads().pending();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->inconsistent);
    EXPECT_EQ(f->what, says);
    failedReads().clear();
}

} // namespace
} // namespace itlib

namespace itlib {
namespace {

class ItScsiPassthru : public ItDriveCache {
protected:
    struct Rec {
        ZV_SCSI_PASSTHRU_T pt;
        U8 more[128];
    };
    U32 inquiry(Rec &r, U16 deviceId, U32 dataSize, U32 requestSize, U8 op = 0x12, U8 dir = ZV_DIR_READ) {
        std::memset(&r, 0, sizeof r);
        r.pt.targetId = deviceId;
        r.pt.cmd = 1;
        r.pt.dir = dir;
        r.pt.timeout = 10;
        r.pt.cdbLength = 6;
        r.pt.cdb[0] = op;
        r.pt.cdb[4] = static_cast<U8>(dataSize);
        r.pt.dataSize = dataSize;
        return send(6, 0, kId, &r, requestSize);
    }
};

TEST_F(ItScsiPassthru, CommandsToCachedDevices) {
    ASSERT_EQ(start(topology()), 0u);
    Rec r;
    ASSERT_EQ(inquiry(r, 1, 36, 64 + 36), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.pt.data) + 8, 7), "SIMDISK");
    // discovery's, the firmware revision's and this one
    EXPECT_EQ(count({"inst=0", "fn=0x00", "dev=0xa", "timeout=180"}), 3u);
    EXPECT_EQ(inquiry(r, 7, 36, 64 + 36), 0x820Cu);
    // A command the drive rejects (a vendor opcode it does not have): CHECK
    // CONDITION with its sense data.
    ASSERT_EQ(inquiry(r, 0, 0, 64, 0xC0, ZV_DIR_NONE), 0x404Cu);
    EXPECT_EQ(r.pt.scsiStatus, 2);
    EXPECT_EQ(r.pt.pRequestSenseData[2] & 0x0F, 5);
    EXPECT_EQ(r.pt.pRequestSenseData[12], 0x20);
    EXPECT_EQ(inquiry(r, 0, 36, 64 + 36, 0x12, ZV_DIR_BOTH), 0x8104u);
}

// Retries: a busy drive at most three times more (an INQUIRY no more often
// than its retry count allows), a drive becoming ready up to the command
// retry count; a drive that is gone is not asked again. A send that fails
// after an attempt that asked for a retry is a failed attempt: the command
// goes on; one that fails otherwise ends it.
TEST_F(ItScsiPassthru, RetriesOfBusyNotReadyAndRemovedDrives) {
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    ASSERT_EQ(start(topology()), 0u);
    const size_t before = count({"inst=0", "fn=0x00"});
    exitLib();
    const std::string after = std::to_string(before);
    // A fault on the first SCSI IO of the test, then one on the next.
    const std::string notReadyOnce = R"("sense": [2, 4, 1], "times": 1}, {"function": 0, "after": )" + after;
    const struct {
        const char *what, *ini;
        std::string fault;
        U8 op;
        U32 status;
        size_t sends;
    } cases[] = {
        {"busy INQUIRY, 5 retries allowed", "SCSI_INQ_COMMAND_RETRY_COUNT=5\n", R"("scsiStatus": 8)", 0x12, 0x4000, 4},
        {"busy INQUIRY, 1 retry allowed", "SCSI_INQ_COMMAND_RETRY_COUNT=1\n", R"("scsiStatus": 8)", 0x12, 0x4000, 2},
        {"busy READ CAPACITY", "SCSI_COMMAND_RETRY_COUNT=9\n", R"("scsiStatus": 8)", 0x25, 0x4000, 4},
        {"READ CAPACITY becoming ready", "SCSI_COMMAND_RETRY_COUNT=3\n", R"("sense": [2, 4, 1])", 0x25, 0x404C, 4},
        {"removed drive", "SCSI_COMMAND_RETRY_COUNT=3\n", R"("iocStatus": 67)", 0x25, 0x820C, 1},
        {"not ready, then a send that fails, then ready", "SCSI_COMMAND_RETRY_COUNT=3\n",
         notReadyOnce + R"(, "times": 1, "errno": "EIO")", 0x25, 0, 3},
        {"a send that fails at the first attempt", "SCSI_COMMAND_RETRY_COUNT=3\n", R"("times": 1, "errno": "EIO")",
         0x25, 0x8017, 1},
        {"not ready, then sends that fail", "SCSI_COMMAND_RETRY_COUNT=3\n", notReadyOnce + R"(, "errno": "EIO")", 0x25,
         0x8017, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ini(c.ini);
        ASSERT_EQ(start(topology(R"(, "faults": [{"function": 0, "after": )" + after + ", " + c.fault + "}]")), 0u);
        Rec r;
        const size_t sent = count({"inst=0", "fn=0x00"});
        EXPECT_EQ(inquiry(r, 0, 8, 64 + 8, c.op), c.status);
        EXPECT_EQ(count({"inst=0", "fn=0x00"}) - sent, c.sends);
        exitLib();
    }
}

// The IOC's status of a CHECK CONDITION (here a data underrun) is the
// command's status; a short transfer without sense data is a success.
TEST_F(ItScsiPassthru, IocStatusOfACheckCondition) {
    ASSERT_EQ(start(topology()), 0u);
    const size_t before = count({"inst=0", "fn=0x00"});
    exitLib();
    ASSERT_EQ(start(topology() + R"(, "faults": [{"function": 0, "after": )" + std::to_string(before) +
                    R"(, "times": 1, "iocStatus": 69}])"),
              0u);
    Rec r;
    EXPECT_EQ(inquiry(r, 0, 0, 64, 0xC0, ZV_DIR_NONE), 0x4045u); // a vendor opcode the drive does not have
    EXPECT_EQ(r.pt.scsiStatus, 2);
    EXPECT_EQ(r.pt.pRequestSenseData[12], 0x20);
    EXPECT_EQ(count({"inst=0", "fn=0x00", "ioc=0x0045"}), 1u);
}

// The record's own length is checked against the buffer it came in.
TEST_F(ItScsiPassthru, DataLengthMustFitTheRequest) {
    ASSERT_EQ(start(topology()), 0u);
    size_t before = count({"inst=0", "fn=0x00"});
    Rec r;
    EXPECT_EQ(inquiry(r, 0, 96, 64 + 36), 0x800Cu);
    EXPECT_EQ(inquiry(r, 0, 36, 63), 0x800Cu);
    EXPECT_EQ(send(6, 0, kId, nullptr, 100), 0x800Bu);
    EXPECT_EQ(count({"inst=0", "fn=0x00"}), before);
}

} // namespace
} // namespace itlib
