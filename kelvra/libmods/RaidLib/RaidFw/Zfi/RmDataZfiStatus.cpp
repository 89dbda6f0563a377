// Controller-wide answers of the back end: the health code, the SSD-cache
// state and whether a virtual drive holds an operating system.
#include <cstring>
#include <memory>

#include "ByteReader.h"
#include "DebugLog.h"
#include "RmDataZfi.h"
#include "RunOptions.h"
#include "TzDcmd.h"
#include "VdDataZfi.h"
#include "ZfiSend.h"

using kelvra::util::ByteReader;

namespace {

// Frees a target-id list handed out by the back end.
struct ListFree {
    void operator()(TZ_LD_TARGETID_LIST *p) const { ::operator delete(p); }
};
using TargetList = std::unique_ptr<TZ_LD_TARGETID_LIST, ListFree>;

// n must stay below 32, the width of the word; bit(0x400, 10) is true.
bool bit(U32 word, unsigned n) { return ((word >> n) & 1u) != 0; }

} // namespace

// Folds a failed read into 0xFF, so a caller that needs the status itself must use
// readControllerStatus. A return of 0 means every check passed.
U8 RmDataZfi::getControllerStatus() {
    U8 code = 0;
    return readControllerStatus(&code) == 0 ? code : 0xFF;
}

// code must not be null. It holds 0xFF whenever the returned status is nonzero.
int RmDataZfi::readControllerStatus(U8 *code) {
    *code = 0xFF;
    int st = healthCode(code);
    if (st != 0)
        *code = 0xFF;
    return st;
}

// The first check that applies sets the code; a read that fails ends the
// walk with its status, the code unknown.
int RmDataZfi::healthCode(U8 *code) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    VdList *vds = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    // Read before any check, so a failure here yields no code even if the controller info would
    // have shown a fault.
    int st = rm->getVdList(&vds);
    if (st != 0)
        return st;
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_GET_INFO, zfi::mbox(), &info, sizeof info);
    if (st != 0)
        return st;
    // Returns 0 because a fault that was found is still a successful read; the fault travels in
    // *code only.
    auto answer = [code](U8 c) {
        *code = c;
        return 0;
    };
    if (bit(info.adapterOperations3, 25)) {
        // Two-bit field in bits 13 and 14: 0x2000 gives 1 and 0x4000 gives 2. Values 0 and 3 fall
        // through to the later checks.
        unsigned flash = (info.adapterStatus >> 13) & 3u;
        if (flash == 1)
            return answer(1);
        if (flash == 2)
            return answer(15);
    }
    if (bit(info.adapterOperations5, 29)) {
        TZ_PCIE_NVME_INIT_ERROR_LIST *list = nullptr;
        st = adp->getNVMEErrorList(&list);
        std::unique_ptr<U8[]> owned(reinterpret_cast<U8 *>(list));
        // Unlike the other reads that end the walk, a failure here becomes code 15 with status 0.
        if (st != 0 || !list)
            return answer(15);
        if (list->count != 0)
            return answer(1);
    }
    if (bit(info.adapterStatus, 10))
        return answer(2);
    if (bit(info.adapterStatus2, 1))
        return answer(3);
    if (info.memUnCorrectableErrorCount != 0)
        return answer(1);
    if (runOptions().isOEMqarn) {
        TZ_BBU_STATUS bbu;
        // A failed read is passed over here and the walk goes on, whereas the battery read in the
        // other branch ends it.
        if (adp->getBbuStatus(&bbu) == 0) {
            // The mask comes to 0x8060F; one matching bit is enough.
            const U32 faults = 0xFu | (1u << 9) | (1u << 10) | (1u << 19);
            if (bbu.fwStatus.w & faults)
                return answer(1);
        }
    } else {
        int battery = 0;
        if ((st = adp->getBatteryState(&battery)) != 0)
            return st;
        if (battery >= 2)
            return answer(1);
    }
    if (bit(info.adapterOperations2, 28)) {
        TZ_ENCL_LIST_EXT *ext = nullptr;
        if ((st = getTzExtEnclList(&ext)) != 0)
            return st;
        std::unique_ptr<U8, void (*)(void *)> owned(reinterpret_cast<U8 *>(ext), ::operator delete);
        // Entries are walked by their own sizes, never past the list read.
        const U64 total = static_cast<U64>(ext->totalSize & 0xFFFF) + 8;
        ByteReader r(reinterpret_cast<U8 *>(ext), static_cast<size_t>(total));
        // Entries start after 8 header bytes. If the first entry gives its size as 200, the next
        // is read at 208.
        U64 at = 8;
        for (U32 i = 0; i < ext->count && r.has(static_cast<size_t>(at), sizeof(TZ_ENCL_INFO_EXT)); ++i) {
            if (r.u8(static_cast<size_t>(at + offsetof(TZ_ENCL_INFO_EXT, isFault))))
                return answer(1);
            U32 size = r.le32(static_cast<size_t>(at));
            // A zero size would leave the offset where it is and read the same entry again until
            // count ran out.
            if (size == 0)
                break;
            at += size;
        }
    } else {
        std::unique_ptr<TZ_ENCL_LIST> list(new TZ_ENCL_LIST);
        if ((st = getEnclListInfo(list.get())) != 0)
            return st;
        // Caps the index at 31 whatever count the answer carries.
        U32 n = list->count < 32 ? list->count : 32;
        for (U32 i = 0; i < n; ++i)
            if (list->encl[i].isFault)
                return answer(1);
    }
    PdList *pds = nullptr;
    if ((st = getPdList(&pds)) != 0)
        return st;
    for (U16 i = 0; pds && i < pds->getCount(); ++i) {
        PhysicalDevice *pd = pds->get(i);
        // A missing member's place (device 0xFFFF) is no drive to read; its
        // drive group is degraded, which the virtual drives tell.
        U16 id = 0;
        if (pd->getDeviceId(&id) == 0 && id == 0xFFFF)
            continue;
        // A drive the firmware says is not there has no state.
        U16 state = 0;
        if ((st = pd->getFwState(&state)) == ZFI_STAT_DEVICE_NOT_FOUND)
            continue;
        if (st != 0)
            return st;
        if (state == 0x01 || state == 0x10 || state == 0x11)
            return answer(1);
        U32 predictive = 0;
        // A count that cannot be read is treated as no predicted failure, not as an error.
        if (runOptions().isOEMqarn && pd->getPredFailCount(&predictive) == 0 && predictive != 0)
            return answer(1);
    }
    for (U16 i = 0; vds && i < vds->getCount(); ++i) {
        U8 state = 0;
        if ((st = vds->get(i)->getState(&state)) != 0)
            return st;
        // A single virtual drive in a state other than 3 is enough for code 1.
        if (state != 3)
            return answer(1);
    }
    return answer(0);
}

// Either pointer may be null. The caller zeroes its output first, since the walk only raises the
// state or adds to the count. A read that fails midway leaves a partial result, so check the
// status before using it.
int RmDataZfi::brevoWalk(U8 *state, U8 *count) {
    if (!zfiData_)
        return -1;
    TZ_LD_LIST *list = nullptr;
    int st = zfiData_->getTzLdList(&list);
    if (st != 0)
        return st;
    U32 n = list->ldCount < 256 ? list->ldCount : 256;
    for (U32 i = 0; i < n; ++i) {
        TZ_LD_INFO info;
        std::memset(&info, 0, sizeof info);
        st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_INFO, zfi::mboxB0(list->ldList[i].ref.targetId), &info,
                           sizeof info);
        if (st != 0)
            return st;
        U8 type = info.ldConfig.params.SSCDType;
        if (type != 1 && type != 2)
            continue;
        if (count)
            ++*count;
        if (state) {
            // State 2 sticks: drives with policy bit 0 clear, set, clear give 1, 2, 2. With no
            // matching drive it stays 0.
            if (info.ldConfig.properties.currentCachePolicy & 1) {
                *state = 2;
                // Nothing can change state 2, so the remaining reads are skipped unless a count is
                // wanted too.
                if (!count)
                    break;
            } else if (*state != 2) {
                *state = 1;
            }
        }
    }
    return 0;
}

int RmDataZfi::getBrevoState(U8 *state) {
    if (!state)
        return -1;
    *state = 0;
    return brevoWalk(state, nullptr);
}

int RmDataZfi::getBrevoVdCount(U8 *count) {
    if (!count)
        return -1;
    *count = 0;
    return brevoWalk(nullptr, count);
}

int RmDataZfi::getSSDCachingStatus(U8 targetId, bool *enabled) {
    if (!enabled)
        return -1;
    *enabled = false;
    TZ_LD_TARGETID_LIST *raw = nullptr;
    int st = getSscdTargetIdsList(&raw, targetId);
    // Takes ownership before the status is tested, so the list is released on every return.
    TargetList list(raw);
    if (st != 0 || !list)
        return st;
    *enabled = zfi::sscdHas(list.get(), targetId);
    return 0;
}

// Gives -1 without a manager, and 0 when the list cannot be read as well as when no drive answers.
int RmDataZfi::isAnyVDhasOS() {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    VdList *vds = nullptr;
    if (rm->getVdList(&vds) != 0 || !vds)
        return 0;
    // Sorted first because the loop stops at the first nonzero answer and hands it on unchanged,
    // so the order decides whose answer is returned.
    rm->sortVdList(vds);
    for (U16 i = 0; i < vds->getCount(); ++i) {
        int os = vds->get(i)->isOSVD();
        if (os != 0)
            return os;
    }
    return 0;
}
