// The drive list of an IR controller, rebuilt from the simulated firmware's
// device and enclosure pages: which devices are listed, a device seen through
// a second path, the enclosure processors of a paired enclosure, the list of
// drives that are gone, and how a refresh ends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FailedReads.h"
#include "IrRoot.h"
#include "ReadsBesideRewrites.h"

extern "C" int esxisim_set_present(uint32_t instance, uint16_t handle, int present);

namespace irlib {
namespace {

using parvelir::CZVCtrl;
using parvelir::CZVIRPDInfo;
using parvelir::GetCtrl;
using parvelir::ZV_IR_PD_INFO_T;

const U32 kCtrl = 0x04000000;

struct Dev {
    unsigned handle;
    U64 sas;
    int enclosure; // -1: none named
    unsigned slot;
    const char *extra;
};

std::string devices(const std::vector<Dev> &list) {
    std::string s = "[";
    for (const Dev &d : list) {
        char b[240];
        std::snprintf(b, sizeof b, "%s{\"handle\": %u, \"sas\": \"0x%llx\", \"slot\": %u%s%s%s}",
                      s.size() > 1 ? ", " : "", d.handle, static_cast<unsigned long long>(d.sas), d.slot,
                      d.enclosure >= 0 ? (", \"enclosure\": " + std::to_string(d.enclosure)).c_str() : "",
                      *d.extra ? ", " : "", d.extra);
        s += b;
    }
    return s + "]";
}

const char *kSep = R"("deviceInfo": "0x4001", "type": 13)";

// A managed enclosure seen through two SEPs (handles 2 and 3, one logical id),
// and an enclosure without management seen through two handles (4 and 5).
const char *kEnclosures = R"("enclosures": [
  {"handle": 2, "logicalId": "0x5000ccab00000001", "flags": 1, "sep": 20},
  {"handle": 3, "logicalId": "0x5000ccab00000001", "flags": 1, "sep": 21},
  {"handle": 4, "logicalId": "0x5000ccab00000009", "flags": 0, "sep": 30},
  {"handle": 5, "logicalId": "0x5000ccab00000009", "flags": 0, "sep": 31}])";

class IrCache : public IrRoot {
protected:
    void start(const std::vector<Dev> &list, const std::string &more = "") {
        ini("DEBUGLEVEL=1\n");
        scenario(instances({irIoc(0, std::string(kEnclosures) + ", \"devices\": " + devices(list) + more)}));
        ZV_CTRL_LIST_T l;
        ASSERT_EQ(init(l), 0u);
        ASSERT_EQ(l.count, 1u);
        ctrl = GetCtrl(kCtrl);
        ASSERT_TRUE(ctrl);
    }
    const CZVIRPDInfo &pds() const { return ctrl->m_irPdInfo; }
    auto byTarget(U16 t) const { return parvelir::GetPdInfoByTargetId(&pds(), t); }
    auto byId(U16 id) const { return parvelir::GetPdInfoByDeviceId(&pds(), id); }
    U32 refresh() { return parvelir::UpdateCtrlCache(ctrl); }
    void present(unsigned handle, bool on) { ASSERT_EQ(esxisim_set_present(0, static_cast<U16>(handle), on), 0); }
    CZVCtrl *ctrl = nullptr;
};

TEST_F(IrCache, ListsEndDevicesAndJoinsTheirPaths) {
    start({
        {9, 0x5000000000000A01ull, 2, 0, ""},                           // a drive, first path
        {10, 0x5000000000000A02ull, 3, 0, ""},                          // the same slot through the second SEP
        {11, 0x5000000000000B01ull, 2, 1, R"("deviceInfo": "0x2001")"}, // ATAPI only
        {12, 0x5000000000000C01ull, 2, 2, R"("access": 7)"},            // blocked
        {13, 0x5000000000000D01ull, 2, 3, R"("deviceInfo": "0x0081")"}, // SATA
        {14, 0x5000000000000E01ull, 2, 4, R"("deviceInfo": "0x0402")"}, // an expander
        {20, 0x5000000000002001ull, 2, 7, kSep},
        {21, 0x5000000000002101ull, 3, 7, kSep}, // the same enclosure's other SEP
        {30, 0x5000000000003001ull, 4, 5, kSep},
        {31, 0x5000000000003001ull, 5, 5, kSep}, // one SEP under two handles, no management
        {32, 0x5000000000003201ull, 4, 0, ""},
        {33, 0x5000000000003301ull, 5, 0, ""},
    });
    EXPECT_EQ(refresh(), 0u);
    EXPECT_EQ(parvelir::GetPdCount(&pds()), 7u);
    for (U16 skipped : {10, 11, 12, 14, 30})
        EXPECT_FALSE(byTarget(skipped)) << skipped;
    EXPECT_TRUE(byTarget(13));
    // The drive: one record with both paths, in the enclosure of the first SEP.
    const auto drive = byTarget(9);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->deviceId, 0u);
    EXPECT_EQ(drive->pathCount, 2u);
    EXPECT_EQ(drive->sasAddr, 0x5000000000000A01ull);
    EXPECT_EQ(drive->sasAddr2, 0x5000000000000A02ull);
    EXPECT_EQ(drive->partnerTargetId, 10u);
    EXPECT_EQ(drive->partnerEnclIndex, 3u);
    EXPECT_EQ(drive->enclIndex, 2u);
    // The drive list names both of its addresses.
    std::vector<U8> list(6152, 0);
    ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, kCtrl, list.data(), static_cast<U32>(list.size())), 0u);
    const TZ_PD_LIST *pl = reinterpret_cast<const TZ_PD_LIST *>(list.data());
    EXPECT_EQ(pl->size, 24u * 7 + 32);
    const TZ_PD_ADDRESS *first = reinterpret_cast<const TZ_PD_ADDRESS *>(list.data() + 8);
    EXPECT_EQ(first->deviceId, 0u);
    EXPECT_EQ(first->sasAddr[0], 0x5000000000000A01ull);
    EXPECT_EQ(first->sasAddr[1], 0x5000000000000A02ull);
    // The two SEPs of the managed enclosure name each other.
    const auto sepA = byTarget(20);
    const auto sepB = byTarget(21);
    ASSERT_TRUE(sepA && sepB);
    EXPECT_EQ(sepA->enclDeviceId, sepA->deviceId);
    EXPECT_EQ(sepB->enclDeviceId, sepB->deviceId);
    EXPECT_EQ(sepA->partnerEnclDeviceId, sepB->deviceId);
    EXPECT_EQ(sepB->partnerEnclDeviceId, sepA->deviceId);
    EXPECT_EQ(sepA->sasAddr2, sepB->sasAddr);
    EXPECT_EQ(sepB->sasAddr2, sepA->sasAddr);
    EXPECT_EQ(sepA->pathCount, 2u);
    EXPECT_EQ(sepB->pathCount, 2u);
    EXPECT_EQ(sepB->partnerTargetId, 20u);
    EXPECT_EQ(sepB->partnerEnclIndex, 2u);
    EXPECT_EQ(sepA->enclMgmtType, 1u);
    // The drives of the enclosure take the first SEP's enclosure fields.
    EXPECT_EQ(drive->enclDeviceId, sepA->deviceId);
    EXPECT_EQ(drive->partnerEnclDeviceId, sepB->deviceId);
    EXPECT_EQ(drive->enclMgmtType, 1u);
    // Without management: one SEP record for both handles; the drives stay apart.
    const auto sepU = byTarget(31);
    ASSERT_TRUE(sepU);
    EXPECT_EQ(sepU->enclMgmtType, 0u);
    EXPECT_EQ(sepU->enclDeviceId, sepU->deviceId);
    ASSERT_TRUE(byTarget(32) && byTarget(33));
    EXPECT_EQ(byTarget(32)->pathCount, 1u);
    EXPECT_EQ(byTarget(32)->enclDeviceId, 0xFFFFu);
    const std::string log = debugLog();
    EXPECT_NE(log.find("UpdateCtrlCache Entry"), std::string::npos);
    EXPECT_NE(log.find("Printing DeviceId:0 deviceHandle:0x9 EnclDeviceId: 2 PartnerEnclDeviceId: 3 EnclIndex: 2 "
                       "PartnerEnclIndex: 3 slotNumber:0 \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("UpdateCtrlCache: m_count 7,  m_pdRmvdCount 0 \n"), std::string::npos);
    EXPECT_NE(log.find("Updation completed, access to read is available"), std::string::npos);
}

TEST_F(IrCache, HowARefreshEnds) {
    struct Row {
        const char *name;
        std::vector<Dev> devs;
        U32 status; // 0xFFFFFFFF: any failure
        U32 listed;
        U16 first;   // handle of the first device listed
        U16 firstId; // its id
        const char *logged;
    } rows[] = {
        {"enclosure handle 0",
         {{9, 0x5000000000000A01ull, 2, 0, ""},
          {10, 0x5000000000000A02ull, 0, 1, ""},
          {11, 0x5000000000000A03ull, 2, 2, ""}},
         0x800A,
         1,
         9,
         0,
         "UpdateCtrlCache: Enclosure handle was 0 for DevHandle 0xa  This should not happen"},
        {"enclosure handle 0 on a device not listed",
         {{9, 0x5000000000000A01ull, 2, 0, ""}, {10, 0x5000000000000A02ull, 0, 1, R"("access": 7)"}},
         0,
         1,
         9,
         0,
         ""},
        {"enclosure page missing, last",
         {{9, 0x5000000000000A01ull, 2, 0, ""}, {10, 0x5000000000000A02ull, 8, 1, ""}},
         0xFFFFFFFF,
         1,
         9,
         0,
         "UpdateCtrlCache: GetSasEnclosurePage0 returned rval: 0x"},
        // The device left out holds its id: the next keeps its own.
        {"enclosure page missing, then found",
         {{9, 0x5000000000000A01ull, 8, 0, ""}, {10, 0x5000000000000A02ull, 2, 1, ""}},
         0,
         1,
         10,
         1,
         "UpdateCtrlCache: GetSasEnclosurePage0 returned rval: 0x"},
        // Its record holds id 0; the list and the count leave it out.
        {"a drive that does not answer INQUIRY keeps its place",
         {{9, 0x5000000000000A01ull, 2, 0, R"("inquiryFails": true)"}, {10, 0x5000000000000A02ull, 2, 1, ""}},
         0,
         1,
         9,
         0,
         "AddPd: INQUIRY failed for DevHandle 0x9"},
        {"no enclosure named: the controller's own",
         {{9, 0x5000000000000A01ull, -1, 0, ""}, {10, 0x5000000000000A02ull, -1, 0, ""}},
         0,
         2,
         9,
         0,
         ""},
        {"no device", {}, 0xFFFFFFFF, 0, 0, 0, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(root.at("/var/log/parveldebugir-3.txt").c_str());
        start(r.devs);
        const U32 st = refresh();
        if (r.status == 0xFFFFFFFF) {
            EXPECT_NE(st, 0u);
        } else {
            EXPECT_EQ(st, r.status);
        }
        EXPECT_EQ(parvelir::GetPdCount(&pds()), r.listed);
        if (r.listed) {
            ASSERT_TRUE(byId(r.firstId));
            EXPECT_EQ(byId(r.firstId)->deviceHandle, r.first);
        }
        if (*r.logged) {
            EXPECT_NE(debugLog().find(r.logged), std::string::npos);
        }
        EXPECT_NE(debugLog().find("Updation completed, access to read is available"), std::string::npos);
        // Every way out hands the lists back and marks the refresh completed.
        EXPECT_EQ(parvelir::gZVCacheInfo.getPdInfoAccess(), 0u);
        EXPECT_TRUE(parvelir::gZVCacheInfo.IsUpdateCtrlCacheCompleted());
        EXPECT_FALSE(parvelir::gZVCacheInfo.IsUpdateCtrlCacheInProgress());
        EXPECT_FALSE(parvelir::gZVCacheInfo.IsUpdateCtrlCacheAborted());
        exitLib();
    }
}

// A refresh that numbers from the kept ids gives each device the id,
// enclosure and partner it had: drives with a second path, paired SEPs, one
// SEP under two handles.
TEST_F(IrCache, RefreshesKeepEveryDevicesIds) {
    start({
        {9, 0x5000000000000A01ull, 2, 0, ""},
        {10, 0x5000000000000A02ull, 3, 0, ""},
        {13, 0x5000000000000D01ull, 2, 3, R"("deviceInfo": "0x0081")"},
        {20, 0x5000000000002001ull, 2, 7, kSep},
        {21, 0x5000000000002101ull, 3, 7, kSep},
        {30, 0x5000000000003001ull, 4, 5, kSep},
        {31, 0x5000000000003001ull, 5, 5, kSep},
        {32, 0x5000000000003201ull, 4, 0, ""},
        {33, 0x5000000000003301ull, 5, 0, ""},
    });
    const auto snapshot = [&] {
        std::vector<std::string> out;
        for (U32 i = 0; i < pds().m_count; ++i) {
            const ZV_IR_PD_INFO_T &r = pds().m_pdInfo[i];
            if (r.deviceHandle != 0xFFFF)
                out.push_back(std::to_string(r.deviceId) + " handle " + std::to_string(r.deviceHandle) + " encl " +
                              std::to_string(r.enclDeviceId) + "/" + std::to_string(r.partnerEnclDeviceId) + " " +
                              std::to_string(r.sasAddr));
        }
        return out;
    };
    const std::vector<std::string> first = snapshot();
    ASSERT_EQ(first.size(), 7u);
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(refresh(), 0u);
        EXPECT_EQ(snapshot(), first) << again;
    }
}

// A device whose INQUIRY fails at discovery keeps its place and every other
// device its id. Asked again, a drive that answers is listed as it is; one
// that never answers is left out of the list and of the controller's drive
// count, whatever its INQUIRY got, and its information fails.
TEST_F(IrCache, AFailedInquiryMovesNoDevice) {
    // The library's pauses after a drive that is not ready, shortened.
    testsupport::ScopedEnv timeScale{"KELVRA_TEST_TIME_SCALE", "1000"};
    const auto listed = [&](std::vector<TZ_PD_ADDRESS> &out) {
        std::vector<U8> list(6152, 0);
        const U32 st = send(ZV_CTRL_CMD_TYPE, ZV_GET_PD_LIST, kCtrl, list.data(), static_cast<U32>(list.size()));
        const TZ_PD_LIST *pl = reinterpret_cast<const TZ_PD_LIST *>(list.data());
        out.assign(reinterpret_cast<const TZ_PD_ADDRESS *>(list.data() + 8),
                   reinterpret_cast<const TZ_PD_ADDRESS *>(list.data() + 8) + (pl->count < 8 ? pl->count : 8));
        return st;
    };
    const auto places = [](const std::vector<TZ_PD_ADDRESS> &l) {
        std::vector<std::string> out;
        for (const TZ_PD_ADDRESS &a : l)
            out.push_back(std::to_string(a.deviceId) + " " + std::to_string(a.enclDeviceId) + ":" +
                          std::to_string(a.slotNumber) + " " + std::to_string(a.sasAddr[0]));
        return out;
    };
    const auto drives = [](const char *first) {
        return std::vector<Dev>{{9, 0x5000000000000A01ull, 2, 0, first},
                                {10, 0x5000000000000A02ull, 2, 1, ""},
                                {11, 0x5000000000000A03ull, 2, 2, ""},
                                {20, 0x5000000000002001ull, 2, 7, kSep}};
    };
    start(drives(""));
    std::vector<TZ_PD_ADDRESS> clean;
    ASSERT_EQ(listed(clean), 0u);
    ASSERT_EQ(clean.size(), 4u);
    exitLib();
    const std::string never = R"(, "faults": [{"function": 0, "device": 9, "cdb": 18, )";
    const struct {
        const char *name;
        const char *first; // more of the first drive
        std::string more;  // more of the controller
        U32 failed;        // index of the device that does not answer
        U8 typeAfter;      // its type in the list; 0xFF: left out
    } rows[] = {
        {"internal error once", "", R"(, "faults": [{"function": 0, "times": 1, "iocStatus": 4}])", 0, 0},
        {"BUSY once", "", R"(, "faults": [{"function": 0, "times": 1, "scsiStatus": 8}])", 0, 0},
        {"the third drive, once", "", R"(, "faults": [{"function": 0, "after": 2, "times": 1, "iocStatus": 4}])", 2, 0},
        {"the enclosure's processor, once", "",
         R"(, "faults": [{"function": 0, "after": 3, "times": 1, "iocStatus": 4}])", 3, 13},
        {"never: the stand-in's silent drive", R"("inquiryFails": true)", "", 0, 0xFF},
        {"never: IOC status 0x43", "", never + R"("iocStatus": 67}])", 0, 0xFF},
        {"never: HARDWARE ERROR", "", never + R"("sense": [4, 68, 0]}])", 0, 0xFF},
        {"never: NOT READY", "", never + R"("sense": [2, 4, 1]}])", 0, 0xFF},
        {"never: ILLEGAL REQUEST", "", never + R"("sense": [5, 36, 0]}])", 0, 0xFF},
        {"never: transport errno", "", never + R"("errno": "EIO"}])", 0, 0xFF},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        start(drives(r.first), r.more);
        std::vector<TZ_PD_ADDRESS> l;
        ASSERT_EQ(listed(l), 0u);
        std::vector<std::string> expected = places(clean);
        if (r.typeAfter == 0xFF)
            expected.erase(expected.begin() + r.failed);
        EXPECT_EQ(places(l), expected);
        if (r.typeAfter != 0xFF) {
            EXPECT_EQ(l[r.failed].scsiDevType, r.typeAfter);
        }
        EXPECT_EQ(parvelir::GetPdCount(&pds()), l.size());
        for (const TZ_PD_ADDRESS &c : clean) {
            TZ_PD_INFO pd;
            ZV_LIB_CMD_PARAM_T req;
            std::memset(&req, 0, sizeof req);
            req.cmdType = ZV_PD_CMD_TYPE;
            req.cmd = ZV_GET_PD_INFO;
            req.ctrlId = kCtrl;
            req.pData = &pd;
            req.dataSize = sizeof pd;
            req.pdRef.deviceId = c.deviceId;
            const bool fails = r.typeAfter == 0xFF && c.deviceId == clean[r.failed].deviceId;
            EXPECT_EQ(ProcessLibCommandIR3(&req) != 0, fails) << "device " << c.deviceId;
        }
        exitLib();
    }
}

// A refresh waits for the readers inside a lookup to leave, and a lookup
// waits while a refresh holds the lists.
TEST_F(IrCache, ReadersAndARefreshWaitForEachOther) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""}});
    parvelir::CZVCacheInfo &info = parvelir::gZVCacheInfo;
    const auto waitForLog = [&](const std::string &line) {
        for (int i = 0; i < 1000 && debugLog().find(line) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return debugLog().find(line) != std::string::npos;
    };
    info.waitAndGetReadAccess(false);
    std::atomic<bool> refreshed{false};
    std::thread refresher([&] {
        refresh();
        refreshed = true;
    });
    EXPECT_TRUE(waitForLog("1 instances reading m_pdInfo. Waiting to get access to update...."));
    EXPECT_FALSE(refreshed.load());
    info.stopAccess();
    refresher.join();
    EXPECT_TRUE(refreshed.load());
    info.setPdInfoAccess(65535);
    std::atomic<bool> found{false}, looked{false};
    std::thread reader([&] {
        found = static_cast<bool>(byId(0));
        looked = true;
    });
    EXPECT_TRUE(waitForLog("Waiting for Read Access ... "));
    EXPECT_FALSE(looked.load());
    info.setPdInfoAccess(0);
    reader.join();
    EXPECT_TRUE(found.load());
}

// Listings while refreshes rebuild the list (as the event thread does after
// lost event records): every listing sees one whole list, its build status,
// count and records read under read access (ThreadSanitizer runs this).
TEST_F(IrCache, ListingsBesideRefreshesSeeWholeLists) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""},
           {10, 0x5000000000000A02ull, 2, 1, ""},
           {11, 0x5000000000000A03ull, 2, 2, ""},
           {20, 0x5000000000002001ull, 2, 7, kSep}});
    const auto listing = [&](std::vector<std::string> &out) {
        std::vector<U8> list(6152, 0);
        const U32 st = parvelir::GetPDListIR(kCtrl, list.data(), static_cast<U32>(list.size()));
        TZ_PD_LIST head;
        std::memcpy(&head, list.data(), 8);
        out.clear();
        for (U32 i = 0; st == 0 && i < head.count && i < 8; ++i) {
            TZ_PD_ADDRESS a;
            std::memcpy(&a, list.data() + 8 + sizeof a * i, sizeof a);
            out.push_back(std::to_string(a.deviceId) + " " + std::to_string(a.slotNumber) + " " +
                          std::to_string(a.sasAddr[0]));
        }
        return st;
    };
    std::vector<std::string> clean;
    ASSERT_EQ(listing(clean), 0u);
    ASSERT_EQ(clean.size(), 4u);
    std::atomic<bool> done{false};
    std::atomic<U32> refreshFailures{0};
    std::thread refresher([&] {
        for (int i = 0; i < 20; ++i)
            refreshFailures += refresh() != 0;
        done = true;
    });
    int listings = 0, wrong = 0;
    for (std::vector<std::string> l; !done || listings < 20; ++listings)
        wrong += listing(l) != 0 || l != clean;
    refresher.join();
    EXPECT_EQ(refreshFailures.load(), 0u);
    EXPECT_EQ(wrong, 0) << "of " << listings;
}

// Listings of a walk whose pages contradict each other while refreshes
// rebuild the list: each answers the inconsistent status and what the walk
// found, which it reads under read access (ThreadSanitizer runs this).
TEST_F(IrCache, InconsistentListingsBesideRefreshes) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""},
           {10, 0x5000000000000A01ull, 2, 1, ""},
           {20, 0x5000000000002001ull, 2, 7, kSep}});
    const auto listing = [] {
        FailedReads::Open answer;
        failedReads().clear();
        std::vector<U8> list(6152, 0);
        const U32 st = parvelir::GetPDListIR(kCtrl, list.data(), static_cast<U32>(list.size()));
        const FailedRead *f = failedReads().pending();
        const std::string said = std::to_string(st) + " " + (f ? f->what : "");
        failedReads().clear();
        return said;
    };
    EXPECT_EQ(listing(), std::to_string(TOLV_STATUS_INCONSISTENT_ANSWER) +
                             " devices 0x9 and 0xa have one SAS address 0x5000000000000a01");
    std::atomic<U32> refreshes{0};
    EXPECT_EQ(testsupport::readsBesideRewrites(listing, [&] { refreshes += refresh() == 0; }), 0);
    EXPECT_EQ(refreshes.load(), 10u);
}

// Every reader of the lists on request threads while refreshes rebuild them
// and the ports are read again, as the event thread does after a topology
// change: each reads the lists under read access and answers as it does
// alone (ThreadSanitizer runs this).
TEST_F(IrCache, EveryListReaderBesideRefreshes) {
    // The mirror of drives 9 and 10 in the enclosure of SEP 20, two ports, one log entry.
    std::vector<U8> log(68, 0);
    log[16] = 1;
    log[20 + 12] = 5;
    log[20 + 20] = 4;
    std::string pages = irlib::sasUnitPages(2, {});
    pages.pop_back();
    pages += R"(, {"ext": 20, "number": 0, "length": 68, "hex": ")" + hexOf(log) + "\"}]";
    ini("DEBUGLEVEL=1\n");
    scenario(instances({irIoc(0, std::string(kTopology) + ", " + pages)}));
    ZV_CTRL_LIST_T l;
    ASSERT_EQ(init(l), 0u);
    ctrl = GetCtrl(kCtrl);
    ASSERT_TRUE(ctrl);
    ASSERT_TRUE(byId(0));
    const U8 ldTarget = static_cast<U8>(byId(0)->volTargetId);
    U16 volHandle = 0;
    ASSERT_EQ(parvelir::VolumeTargetToHandle(kCtrl, ldTarget, &volHandle), 0u);
    U16 sep = 0xFFFF;
    for (U16 id = 0; id < 3; ++id)
        if (byId(id) && byId(id)->enclDeviceId == id)
            sep = id;
    ASSERT_NE(sep, 0xFFFF);
    struct Row {
        const char *name;
        std::function<U32()> read;
    } rows[] = {
        {"drive list",
         [] {
             std::vector<U8> b(6152, 0);
             return parvelir::GetPDListIR(kCtrl, b.data(), static_cast<U32>(b.size()));
         }},
        {"drive information",
         [] {
             TZ_PD_INFO i;
             return parvelir::GetPDInfoFunc(kCtrl, 0, &i);
         }},
        {"controller information",
         [] {
             std::vector<U8> b(sizeof(TZ_CTRL_INFO) + 64, 0);
             return parvelir::GetCtrlInfoFunc(kCtrl, reinterpret_cast<TZ_CTRL_INFO *>(b.data()));
         }},
        {"controller health",
         [] {
             std::vector<U8> b(2070, 0);
             return parvelir::GetCtrlHealth(kCtrl, b.data());
         }},
        {"enclosure status",
         [sep] {
             std::vector<U8> b(2048, 0);
             return parvelir::GetEnclStatusFunc(kCtrl, sep, static_cast<U32>(b.size()), b.data());
         }},
        {"configuration",
         [] {
             std::vector<U8> b(8192, 0);
             return parvelir::ReadConfigFunc(kCtrl, b.data(), static_cast<U32>(b.size()));
         }},
        {"logical drive",
         [ldTarget] {
             TZ_LD_INFO i;
             return parvelir::GetLDInfoFunc(kCtrl, ldTarget, &i, 0xFFFF, false);
         }},
        {"member out of sync",
         [ldTarget] {
             U8 out = 0;
             return parvelir::IsPdOutOfSync(kCtrl, ldTarget, 10, &out);
         }},
        {"hot spare",
         [] {
             U8 num = 0;
             return static_cast<U32>(parvelir::IsPdHSP(kCtrl, 1, &num));
         }},
        {"rebuilding member",
         [volHandle] {
             return static_cast<U32>(static_cast<bool>(parvelir::GetPhysDiskNumOfRbldDrive(kCtrl, volHandle)));
         }},
        {"host drive map",
         [] {
             std::vector<U8> b(parvelir::kDriveDistributionSize, 0);
             return parvelir::GetDriveMapInfoFunc(kCtrl, b.data());
         }},
        {"firmware events",
         [] {
             std::vector<U8> b(8 + 256 * 4, 0);
             TZ_EVT_CLASS_LOCALE all;
             const U32 word = 0x0000FFFF;
             std::memcpy(&all, &word, sizeof word);
             return parvelir::GetEventDetailsFunc(kCtrl, 0, static_cast<U32>(b.size()), all, b.data());
         }},
        {"drive of an event",
         [] {
             const U8 ref[4] = {10, 0, 2, 1};
             TZ_EVT_ARG_PD pd;
             parvelir::FillDeviceAddress(kCtrl, ref, pd);
             return static_cast<U32>(pd.deviceId);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::atomic<U32> refreshFailures{0};
        EXPECT_EQ(testsupport::readsBesideRewrites(r.read,
                                                   [&] {
                                                       refreshFailures += refresh() != 0;
                                                       parvelir::SetSASAddresses(ctrl);
                                                   }),
                  0);
        EXPECT_EQ(refreshFailures.load(), 0u);
    }
}

// The type a late INQUIRY gives is written once no reader is inside a lookup:
// the drive's INQUIRY fails in the walk and when the start asks it again.
TEST_F(IrCache, ALateInquiryWaitsForTheReaders) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""}, {20, 0x5000000000002001ull, 2, 7, kSep}},
          R"(, "faults": [{"function": 0, "times": 1, "iocStatus": 4},
                          {"function": 0, "after": 1, "times": 1, "iocStatus": 4}])");
    ASSERT_TRUE(byId(0));
    ASSERT_EQ(byId(0)->inquiryFailed, 1);
    ASSERT_EQ(byId(0)->devType, 0x1F);
    parvelir::CZVCacheInfo &info = parvelir::gZVCacheInfo;
    info.waitAndGetReadAccess(false);
    std::atomic<bool> asked{false};
    std::atomic<U32> status{0xFFFFFFFF};
    std::thread writer([&] {
        status = parvelir::AskInquiryAgain(ctrl, 0);
        asked = true;
    });
    bool waited = false;
    for (int i = 0; i < 1000 && !waited && !asked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waited =
            debugLog().find("1 instances reading m_pdInfo. Waiting to get access to update....") != std::string::npos;
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(byId(0)->inquiryFailed, 1);
    EXPECT_EQ(byId(0)->devType, 0x1F);
    info.stopAccess();
    writer.join();
    EXPECT_EQ(status.load(), 0u);
    EXPECT_EQ(byId(0)->inquiryFailed, 0);
    EXPECT_EQ(byId(0)->devType, 0);
    EXPECT_EQ(info.getPdInfoAccess(), 0u);
}

TEST_F(IrCache, ReadsAnEnclosurePageWhenTheEnclosureChanges) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""},
           {10, 0x5000000000000A02ull, 2, 1, ""},
           {11, 0x5000000000000A03ull, 4, 2, ""},
           {12, 0x5000000000000A04ull, 2, 3, ""}});
    const size_t before = count({"page=0x15.0", "action=1"});
    EXPECT_EQ(refresh(), 0u);
    EXPECT_EQ(count({"page=0x15.0", "action=1"}) - before, 3u);
}

TEST_F(IrCache, DrivesThatLeaveAndComeBack) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""},
           {10, 0x5000000000000A02ull, 2, 1, ""},
           {11, 0x5000000000000A03ull, 2, 2, ""},
           {20, 0x5000000000002001ull, 2, 7, kSep}});
    ASSERT_EQ(parvelir::GetPdCount(&pds()), 4u);
    present(10, false);
    present(11, false);
    EXPECT_EQ(refresh(), 0u);
    EXPECT_EQ(parvelir::GetPdCount(&pds()), 2u);
    ASSERT_EQ(pds().m_pdRmvdCount, 2u);
    const auto gone = parvelir::GetPdInfoForEventByTargetId(&pds(), 10);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->sasAddr, 0x5000000000000A02ull);
    EXPECT_EQ(gone->slotNumber, 1u);
    // Those present keep their ids.
    EXPECT_EQ(byTarget(9)->deviceId, 0u);
    EXPECT_EQ(byTarget(20)->deviceId, 3u);
    EXPECT_EQ(byTarget(9)->enclDeviceId, 3u);
    // One comes back: it leaves the removed list and takes its id back.
    present(10, true);
    EXPECT_EQ(refresh(), 0u);
    EXPECT_FALSE(parvelir::GetPdInfoForEventByTargetId(&pds(), 10));
    ASSERT_EQ(pds().m_pdRmvdCount, 1u);
    EXPECT_EQ(pds().m_removed_pdInfo[0].targetId, 11u);
    ASSERT_TRUE(byTarget(10));
    EXPECT_EQ(byTarget(10)->deviceId, 1u);
    ASSERT_TRUE(byId(1));
    EXPECT_EQ(byId(1)->targetId, 10u);
    EXPECT_EQ(byTarget(20)->deviceId, 3u);
    // Every device gone: the first read fails, every drive is in the removed list.
    for (unsigned h : {9, 10, 20})
        present(h, false);
    EXPECT_NE(refresh(), 0u);
    EXPECT_EQ(parvelir::GetPdCount(&pds()), 0u);
    EXPECT_EQ(pds().m_pdRmvdCount, 4u);
    EXPECT_NE(debugLog().find("UpdateCtrlCache: m_count 0,  m_pdRmvdCount 4 \n"), std::string::npos);
}

// A device new to the controller takes no id of one that left: the one that
// left takes its own back when it returns.
TEST_F(IrCache, ANewDeviceTakesNoIdOfOneThatLeft) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""},
           {10, 0x5000000000000A02ull, 2, 1, ""},
           {11, 0x5000000000000A03ull, 2, 2, ""},
           {20, 0x5000000000002001ull, 2, 7, kSep},
           {12, 0x5000000000000A04ull, 2, 3, R"("absent": true)"}});
    ASSERT_EQ(byTarget(11)->deviceId, 2u);
    ASSERT_EQ(byTarget(20)->deviceId, 3u);
    ASSERT_FALSE(byTarget(12));
    present(11, false);
    EXPECT_EQ(refresh(), 0u);
    present(12, true);
    EXPECT_EQ(refresh(), 0u);
    ASSERT_TRUE(byTarget(12));
    EXPECT_EQ(byTarget(12)->deviceId, 4u);
    EXPECT_FALSE(byId(2));
    present(11, true);
    EXPECT_EQ(refresh(), 0u);
    ASSERT_TRUE(byTarget(11));
    EXPECT_EQ(byTarget(11)->deviceId, 2u);
    EXPECT_EQ(byTarget(12)->deviceId, 4u);
    ASSERT_TRUE(byId(2));
    EXPECT_EQ(byId(2)->targetId, 11u);
}

TEST_F(IrCache, ASepOfAPairLeaves) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""},
           {20, 0x5000000000002001ull, 2, 7, kSep},
           {21, 0x5000000000002101ull, 3, 7, kSep}});
    present(20, false);
    EXPECT_EQ(refresh(), 0u);
    // Only the SEP that is gone is kept; its partner is seen through the other path.
    ASSERT_EQ(pds().m_pdRmvdCount, 1u);
    EXPECT_EQ(pds().m_removed_pdInfo[0].sasAddr, 0x5000000000002001ull);
    EXPECT_NE(debugLog().find("PD in multipath hence dont remove it"), std::string::npos);
    ASSERT_TRUE(byTarget(21));
    EXPECT_EQ(byTarget(21)->pathCount, 1u);
    present(20, true);
    EXPECT_EQ(refresh(), 0u);
    EXPECT_EQ(pds().m_pdRmvdCount, 0u);
    EXPECT_EQ(byTarget(21)->partnerEnclDeviceId, byTarget(20)->deviceId);
}

TEST_F(IrCache, AnOverfullRemovedListIsEmptiedFirst) {
    start({{9, 0x5000000000000A01ull, 2, 0, ""}});
    ctrl->m_irPdInfo.m_pdRmvdCount = 256;
    EXPECT_EQ(refresh(), 0u);
    EXPECT_EQ(pds().m_pdRmvdCount, 0u);
    EXPECT_NE(debugLog().find("UpdateCtrlCache: Remove Count 256 >= Max Count 256"), std::string::npos);
}

} // namespace
} // namespace irlib
