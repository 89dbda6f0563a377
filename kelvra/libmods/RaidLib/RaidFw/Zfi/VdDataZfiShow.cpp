// The detailed report of a virtual drive, the EPD row and the JBOD report.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ByteReader.h"
#include "Controller.h"
#include "ControllerMgmt.h"
#include "DebugLog.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "TzDcmd.h"
#include "VdDataZfi.h"
#include "ZfiSend.h"
#include "json/elements.h"

using kelvra::util::ByteReader;

namespace {
// The place of a missing member names no device.
const U16 kMissingMemberId = 0xFFFF;
} // namespace

namespace {

// Releases the association list as raw storage, without running a destructor. detailProps gives
// this deleter to the lists it gets from getSscdTargetIdsList.
struct ListFree {
    void operator()(void *p) const { ::operator delete(p); }
};

// Zeroed first, so the result is an empty string should the conversion write nothing.
std::string sizeText(U64 kib) {
    char text[64] = {};
    ConvertVdSizeForEdition(kib, text);
    return text;
}

// An unknown type gives an empty text; getJbodDetldInfo relies on this and passes 0xFF when no
// parameters are loaded.
const char *encryptionText(U8 type) {
    switch (type) {
    case 0:
        return "None";
    case 1:
        return "FDE";
    case 2:
        return "Controller Based";
    default:
        return "";
    }
}

// Progress runs from 0 to 65535 and the division cuts: 32768 shows 50%, 65534 still 99%, and only
// 65535 shows 100%. A paused operation shows no percentage. pausable is false for an operation
// that is never labelled as paused.
std::string percent(const char *name, const TZ_PROGRESS &p, bool paused, bool pausable) {
    char text[96];
    if (pausable && paused)
        std::snprintf(text, sizeof text, "%s (paused)", name);
    else
        std::snprintf(text, sizeof text, "%s (%d%%)", name, static_cast<int>(p.progress * 100u / 65535u));
    return text;
}

// The SSD-cache association list as "0,1,3", "None" when empty.
std::string targetIds(const TZ_LD_TARGETID_LIST *list) {
    U32 n = zfi::sscdCount(list);
    if (n == 0)
        return "None";
    std::string out;
    for (U32 i = 0; i < n; ++i) {
        if (!out.empty())
            out += ",";
        out += std::to_string(zfi::sscdId(list, i));
    }
    return out;
}

} // namespace

// ---- getters of the report ----

int VdDataZfi::propBit(unsigned n, U8 *v) {
    // Goes through props() and reports its failure, leaving *v alone. The two emulation getters
    // below instead use propsPtr_ as it stands and answer -1 when it is not set, so they depend on
    // an earlier call having loaded it.
    int st = props();
    if (st == 0)
        *v = (propsPtr_->bits >> n) & 1;
    return st;
}

int VdDataZfi::getScsiUnmapConfig(U8 *v) { return propBit(4, v); }
int VdDataZfi::getNonShared(U8 *v) { return propBit(2, v); }

int VdDataZfi::getEmulationType(U8 *v) {
    if (!propsPtr_)
        return -1;
    *v = (propsPtr_->bits >> 3) & 1;
    return 0;
}

int VdDataZfi::getForceEmulation(U8 *v) {
    if (!propsPtr_)
        return -1;
    *v = (propsPtr_->bits >> 5) & 1;
    return 0;
}

// One byte holds both values: bits 2 to 4 the size, bits 5 to 7 the mode. 0xE4 gives size 1 and
// mode 7. Each result lies between 0 and 7, which the mode table in detailProps relies on.
int VdDataZfi::getCachebypassType(U8 *size, U8 *mode) {
    int st = props();
    if (st != 0)
        return st;
    if (!propsPtr_)
        return -1;
    *size = (propsPtr_->cacheBypass >> 2) & 7;
    *mode = (propsPtr_->cacheBypass >> 5) & 7;
    return 0;
}

// Uses the information record already held and asks for one only when there is none. A failed
// query answers false, here and in isPeerHasNoAccess, so false can also mean "not known".
bool VdDataZfi::isPeerHasExclusiveAccess() {
    if (!ldInfoPtr_ && getTzLdInfo() != 0)
        return false;
    return (ldInfoPtr_->flags & 0x04) != 0;
}

bool VdDataZfi::isPeerHasNoAccess() {
    if (!ldInfoPtr_ && getTzLdInfo() != 0)
        return false;
    return (ldInfoPtr_->flags & 0x08) != 0;
}

// Only the low 8 bits of the target id go into the query, and a drive without an id asks for
// target 0.
int VdDataZfi::members(PdList &list) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    return rm->getPdListInLd(&list, static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0));
}

int VdDataZfi::getNumberOfDrives(U8 *v) {
    PdList list(32);
    int st = members(list);
    if (st == 0)
        *v = static_cast<U8>(list.getCount());
    return st;
}

// Despite the name, *v is a block size: that of the first member that is present and reports one,
// or 0 when none does. A member that is missing, or that cannot be asked, is passed over instead
// of failing the call, so only the failure to list the members is returned.
int VdDataZfi::isVdEmulated(U16 *v) {
    PdList list(32);
    int st = members(list);
    if (st != 0)
        return st;
    *v = 0;
    for (U16 i = 0; i < list.getCount(); ++i) {
        bool missing = true;
        if (list.get(i)->isPdMissingPassedOver(&missing) != 0 || missing)
            continue;
        U16 size = 0;
        if (list.get(i)->getEmulatedBlockSize(&size) == 0 && size != 0) {
            *v = size;
            break;
        }
    }
    return 0;
}

// On success the caller owns the list and has to release it with operator delete, as ListFree
// does.
int VdDataZfi::getSscdTargetIdsList(TZ_LD_TARGETID_LIST **out) {
    if (!out)
        return -1;
    U8 target = static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0);
    DEBUG_LOG(3, "VdDataZfi::getSscdTargetIdsList targetId=%d", target);
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    return rm ? rm->getSscdTargetIdsList(out, target) : -1;
}

// ---- the detailed report ----

int VdDataZfi::detailProps(json::Object &p, Adapter *adp, int *late) {
    int st = 0;
    const bool sscd = isVdSSCD();
    if (!sscd) {
        U8 strip = 0;
        if ((st = getStripeSize(&strip)) != 0)
            return st;
        // The strip size is a power-of-two code: 0 stands for 512 bytes, and a code n is converted
        // as 2 to the power n - 1, so 7 gives 64 and 9 gives 256. The comparison with 64 keeps the
        // shift within the 64-bit value.
        if (strip == 0) {
            p["Strip Size"] = json::String("512Bytes");
        } else {
            char text[64] = {};
            ConvertSizetoUnits(strip < 64 ? 1ull << (strip - 1) : 0, text);
            p["Strip Size"] = json::String(text);
        }
    }
    if (ldInfoPtr_)
        p["Number of Blocks"] = json::Number(static_cast<unsigned long long>(ldInfoPtr_->size));
    bool emulated = false;
    // The status is dropped: when the adapter cannot tell, emulated stays false, the row is left
    // out and the emulation type further down follows the same flag.
    adp->isSupportEmulatedDrives(&emulated);
    if (emulated) {
        U16 eSize = 0;
        isVdEmulated(&eSize);
        p[runOptions().isOEMqarn ? "VD has Emulated Drive" : "VD has Emulated PD"] =
            json::String(eSize != 0 ? "Yes" : "No");
    }
    U8 depth = 0, perSpan = 0, prl = 0;
    if ((st = getSpanDepth(&depth)) != 0 || (st = getNumDrivesPerSpan(&perSpan)) != 0 || (st = getPrl(&prl)) != 0)
        return st;
    bool r1e = false;
    adp->isEnhancedRaid1Esupported(&r1e);
    U8 drives = 0;
    // RAID level 1 over more than two drives has no meaningful span figures on an adapter with 1E
    // support: four drives show "N/A", two show the numbers. The drives are counted only when the
    // first two conditions hold, and a failed count falls back to the numbers.
    if (r1e && prl == 1 && getNumberOfDrives(&drives) == 0 && drives > 2) {
        p["Span Depth"] = json::String("N/A");
        p["Number of Drives Per Span"] = json::String("N/A");
    } else {
        p["Span Depth"] = json::Number(depth);
        p["Number of Drives Per Span"] = json::Number(perSpan);
    }
    U8 diskCache = 0;
    if ((st = getDiskCachePolicy(&diskCache)) != 0)
        return st;
    p["Write Cache(initial setting)"] = json::String(propsPtr_->defaultCachePolicy & 1 ? "WriteBack" : "WriteThrough");
    p["Disk Cache Policy"] = json::String(diskCache == 0 ? "Disk's Default" : diskCache == 1 ? "Enabled" : "Disabled");
    if (runOptions().isOEMqarn) {
        // With bit 0 or bit 4 in the default policy, bit 0 of the current one decides between
        // "Enabled" and "Temp-disabled". Without them, either bit in the current policy is enough
        // for "Enabled". Default 0x01 with current 0 is "Temp-disabled"; default 0 with current
        // 0x10 is "Enabled".
        U8 def = propsPtr_->defaultCachePolicy, cur = propsPtr_->currentCachePolicy;
        const char *text =
            (def & 0x11) ? ((cur & 1) ? "Enabled" : "Temp-disabled") : ((cur & 0x11) ? "Enabled" : "Disabled");
        p["Write Cache Status"] = json::String(text);
    }
    U8 encryption = 0;
    if ((st = getEncryptionType(&encryption)) != 0)
        return st;
    p["Encryption"] = json::String(encryptionText(encryption));
    U8 pi = 0;
    if ((st = adp->isPISupported(&pi)) != 0)
        return st;
    const char *piKey = gResStr && gResStr->STR_OBJ_PI ? gResStr->STR_OBJ_PI : "Data Protection";
    // "None" means that the adapter has no support at all; "Disabled" is a drive that could have
    // it but does not.
    p[piKey] = json::String(pi ? (paramsPtr_->piType ? "Enabled" : "Disabled") : "None");
    VD_PROGRESS prog;
    std::memset(&prog, 0, sizeof prog);
    if ((st = getProgress(&prog)) != 0)
        return st;
    std::string active = "None";
    const char *recon = gResStr && gResStr->STR_RECON_OBJ ? gResStr->STR_RECON_OBJ : "Reconstruction";
    // One operation is shown even when several run, and the order of the tests decides which:
    // active 0x03 shows the consistency check, not the background initialization. The same bit in
    // pause then selects the paused text, which a foreground initialization does not have.
    if (prog.active & 1)
        active = percent("Consistency Check", prog.cc, prog.pause & 1, true);
    else if (prog.active & 4)
        active = percent("Initialization", prog.fgi, false, false);
    else if (prog.active & 2)
        active = percent("Background Initialization", prog.bgi, prog.pause & 2, true);
    else if (prog.active & 8)
        active = percent(recon, prog.recon, prog.pause & 8, true);
    else if (prog.active & 0x10)
        active = percent("Erase", prog.erase, prog.pause & 0x10, true);
    p["Active Operations"] = json::String(active);
    U8 access = propsPtr_->accessPolicy;
    // A drive for which isVdSSCD holds is shown as not exposed whatever its access policy says.
    p["Exposed to OS"] = json::String(sscd || access == 14 || access == 15 ? "No" : "Yes");
    // Starts out empty, so a missing ExpLd and a drive without an OS name both end as "N/A".
    char osName[256] = {};
    ExpLd *exp = ExpLd::GetInstance(displayOfController());
    if (exp)
        exp->GetOSDriveName(static_cast<int>(ldRef().ref), osName, controllerPtr_);
    p["OS Drive Name"] = json::String(osName[0] ? osName : "N/A");
    std::unique_ptr<TZ_LD_TARGETID_LIST, ListFree> assoc;
    if (sscd) {
        TZ_LD_TARGETID_LIST *raw = nullptr;
        // Set back to null after a failure, so the owning pointer below has nothing to release.
        if (getSscdTargetIdsList(&raw) != 0)
            raw = nullptr;
        assoc.reset(raw);
        p["Target ID of associated VDs"] = json::String(targetIds(assoc.get()));
    }
    char date[32] = "N/A", time[32] = "N/A";
    ControllerId *cid = controllerPtr_ ? controllerPtr_->getControllerId() : nullptr;
    // For controller type 1 the creation time is not even asked for. A failed read may have left
    // text behind, hence both strings are written again.
    if ((cid && cid->getControllerType() == 1) || getVdCreatedDateTime(date, time) != 0) {
        std::strcpy(date, "N/A");
        std::strcpy(time, "N/A");
    }
    p["Creation Date"] = json::String(date);
    p["Creation Time"] = json::String(time);
    U8 nodes = 0;
    if (adp->getMaxHANodes(&nodes) == 0 && nodes >= 2)
        haRows(p);
    TZ_MFC_DEFAULTS mfc;
    std::memset(&mfc, 0, sizeof mfc);
    // The factory defaults decide the emulation and cache bypass rows. When they cannot be read,
    // those rows are left out, the status is kept in *late and the report goes on.
    int mfcSt = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, zfi::mbox(), &mfc, sizeof mfc);
    if (mfcSt != 0) {
        *late = mfcSt;
    } else {
        bool force = false;
        adp->isForceEmulationSupported(&force);
        U8 forced = 0;
        getForceEmulation(&forced);
        // Forced emulation needs both the adapter's support and this drive's own bit. Its row
        // appears only if the adapter also supports emulated drives; otherwise there is no
        // emulation row at all.
        if (force && forced) {
            if (emulated)
                p["Emulation type"] = json::String("512E-force");
        } else {
            U8 type = 0;
            bool e512 = (ByteReader(&mfc, sizeof mfc).u8(66) & 0x04) != 0;
            // "None" needs every condition: emulated drives supported, the bit in the defaults
            // set, and the drive's emulation type readable and 1. Anything else is "default".
            p["Emulation type"] =
                json::String(emulated && e512 && getEmulationType(&type) == 0 && type == 1 ? "None" : "default");
        }
        bool cb = false;
        adp->isCbsupported(&cb);
        U16 ssc = 0;
        if ((st = adp->getCurrentSSCSize(&ssc)) != 0)
            return st;
        bool associated = sscd;
        // The association list is asked for only when there is a cache size to speak of and the
        // answer is not known already.
        if (!associated && ssc != 0) {
            TZ_LD_TARGETID_LIST *raw = nullptr;
            int ls = getSscdTargetIdsList(&raw);
            // Takes ownership before the status is looked at, so the list is released on the
            // failing path too. After a failure associated stays false and the bypass rows are
            // still shown.
            std::unique_ptr<TZ_LD_TARGETID_LIST, ListFree> own(raw);
            if (ls != 0) {
                *late = ls;
            } else {
                associated = zfi::sscdHas(own.get(), static_cast<U8>(vdIdPtr_ ? vdIdPtr_->getTargetId() & 0xFF : 0));
            }
        }
        if (cb && !associated) {
            U8 size = 0, mode = 0;
            getCachebypassType(&size, &mode);
            // Mode 7 is the disabled one, for which a size would say nothing. Sizes 3 to 7 have no
            // text and give no row.
            if (mode != 7) {
                static const char *const sizes[] = {"Cachebypass-64k", "Cachebypass-128k", "Cachebypass-256k"};
                if (size < 3)
                    p["Cachebypass size"] = json::String(sizes[size]);
            }
            // Indexed by a 3-bit value, so the eight places cover every mode. The null ones, 5 and
            // 6, produce no row.
            static const char *const modes[] = {"Cachebypass Intelligent",
                                                "Cachebypass Standard",
                                                "Cachebypass Enable Custom Mode 1",
                                                "Cachebypass Enable Custom Mode 2",
                                                "Cachebypass Enable Custom Mode 3",
                                                nullptr,
                                                nullptr,
                                                "Cachebypass Disable"};
            if (modes[mode])
                p["Cachebypass Mode"] = json::String(modes[mode]);
        }
    }
    p["Is LD Ready for OS Requests"] = json::String(paramsPtr_->notReady ? "No" : "Yes");
    if (ldInfoPtr_) {
        // Bytes 8 to 23 become 32 hex digits. Bytes 16 to 19 among them are the ones
        // getVdCreatedDateTime reads as the creation time.
        std::string naa;
        char two[4];
        for (int i = 8; i < 24; ++i) {
            std::snprintf(two, sizeof two, "%02x", ldInfoPtr_->logicalVPDPage83[i]);
            naa += two;
        }
        p["SCSI NAA Id"] = json::String(naa);
    }
    U8 unmapSupported = 0, unmapCtrl = 0;
    // The row needs both answers. "N/A" means that the adapter does not support unmapping or has
    // it switched off; only otherwise does the drive's own setting show.
    if (adp->isUnmapVDSupported(&unmapSupported) == 0 && adp->getScsiUnmap(&unmapCtrl) == 0) {
        U8 mine = 0;
        getScsiUnmapConfig(&mine);
        p["Unmap Enabled"] = json::String(unmapSupported && unmapCtrl ? (mine ? "Yes" : "No") : "N/A");
    }
    U8 rbld = 0;
    if (adp->isLdRbldErrCounterSupported(&rbld) == 0 && rbld) {
        DEBUG_LOG(3, "VdDataZfi::getVdDetldInfo rbldCounterCleared=%d,rbldErrorCount:%d ",
                  paramsPtr_->rbldCounterCleared, paramsPtr_->rbldErrorCount);
        DEBUG_LOG(3, "VdDataZfi::getVdDetldInfo rbldCounterOverflow=%d ", paramsPtr_->rbldCounterOverflow);
        // While the cleared flag is not set the count is shown as a number. With it, a count of 0
        // reads "Cleared" and any other "NA".
        if (!paramsPtr_->rbldCounterCleared)
            p["Rebuild Error Count"] = json::Number(paramsPtr_->rbldErrorCount);
        else
            p["Rebuild Error Count"] = json::String(paramsPtr_->rbldErrorCount == 0 ? "Cleared" : "NA");
        p["Rebuild Error Counter Overflowed"] = json::String(paramsPtr_->rbldCounterOverflow ? "Yes" : "No");
    }
    return 0;
}

// Adds the rows for a controller pair. Nothing is returned, so a failure in the GUID part costs
// only that row. The exclusive bit is the one setNonShared writes, while the peer's side comes
// from the flags of the information record.
void VdDataZfi::haRows(json::Object &p) {
    bool exclusive = (propsPtr_->bits & 0x04) != 0;
    if (exclusive) {
        p["Host Access Policy"] =
            json::String(isPeerHasExclusiveAccess() ? "Exclusive to peer Controller" : "Exclusive");
    } else {
        p["Host Access Policy"] = json::String("Shared");
        p["Peer Has Access"] = json::String(isPeerHasNoAccess() ? "NO" : "YES");
    }
    // The first read serves only to learn the full length; the second fetches the list with a
    // buffer of that size.
    TZ_LD_GUID_LIST probe;
    std::memset(&probe, 0, sizeof probe);
    if (zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_GUID_LIST, zfi::mboxB0(1), &probe, sizeof probe) != 0)
        return;
    // The length comes from the firmware and sizes an allocation, so it must cover at least the
    // record just read and at most an 8-byte head with 256 entries.
    U64 size = probe.size;
    if (size < sizeof probe || size > 8 + 256ull * sizeof(TZ_LD_GUID))
        return;
    std::unique_ptr<U8[]> buf(new U8[size]());
    if (zfi::sendDcmd(controllerPtr_, TZ_DCMD_LD_GET_GUID_LIST, zfi::mboxB0(1), buf.get(), size,
                      static_cast<U32>(size)) != 0)
        return;
    const TZ_LD_GUID_LIST *list = reinterpret_cast<const TZ_LD_GUID_LIST *>(buf.get());
    // Counts the entries that fit completely into the buffer. The loop stops at this or at the
    // list's own count, whichever is smaller, so a count that is too large does not lead past the
    // end.
    U64 room = (size - 8) / sizeof(TZ_LD_GUID);
    for (U32 i = 0; i < list->count && i < room; ++i) {
        if (list->guid[i].ref.targetId != propsPtr_->ldRef.targetId)
            continue;
        std::string text;
        char hex[4];
        // Bytes of 0xFF are left out of the text and the others take two digits: 05 FF 1A becomes
        // "051a".
        for (U8 b : list->guid[i].guid) {
            if (b == 0xFF)
                continue;
            std::snprintf(hex, sizeof hex, b < 16 ? "0%x" : "%x", b);
            text += hex;
        }
        p["VD GUID"] = json::String(text);
        return;
    }
}

U8 VdDataZfi::displayOfController() {
    ControllerId *cid = controllerPtr_ ? controllerPtr_->getControllerId() : nullptr;
    return cid ? cid->getDisplayId() : 0;
}

// Fills obj step by step: the drive's row, its members, then the properties. A late failure
// therefore leaves the earlier parts in place for display. From the member list on, a status is
// returned as its low 8 bits, so -1 becomes 255.
int VdDataZfi::getVdDetldInfo(json::Object &obj) {
    U16 t = vdIdPtr_ ? vdIdPtr_->getTargetId() : 0;
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    Adapter *adp = nullptr;
    if (!rm || rm->getAdapter(&adp) != 0 || !adp)
        return 255;
    json::Object row;
    int st = getVdInfo(row);
    if (st != 0)
        return st;
    DEBUG_LOG(3, "VdDataZfi::getVdDetldInfo displaying ID=%d ", t);
    char key[64];
    std::snprintf(key, sizeof key, "/c%d/v%d", displayOfController(), t);
    json::Array rows;
    rows.Insert(row);
    obj[key] = rows;
    int oem = 0;
    adp->getOem(&oem);
    // A first choice only: if at least one member is shown, the legend of the last one shown
    // replaces it after the loop.
    obj["Legacy Message"] = json::String(getLegends(oem));
    PdList list(32);
    if ((st = members(list)) != 0)
        return static_cast<U8>(st);
    json::Array drives;
    PhysicalDevice *shown = nullptr;
    // A member that is there but whose information cannot be read is no
    // missing one: it keeps its row, by its drive list entry, and the report
    // fails with its read, once the rest is shown.
    int unread = 0;
    for (U16 i = 0; i < list.getCount(); ++i) {
        bool missing = true;
        // A failure here or in PdInfo ends the walk, but st is returned only after the rows
        // gathered so far have been put into obj.
        if ((st = list.get(i)->isPdMissing(&missing)) != 0)
            break;
        U16 id = kMissingMemberId;
        U16 state = 0;
        if (missing && list.get(i)->listedId(&id) && id != kMissingMemberId) {
            const int failed = list.get(i)->getFwState(&state);
            // Keeps the first failure; later ones do not overwrite it.
            unread = unread != 0 ? unread : failed;
            json::Object drive;
            if (list.get(i)->listedRow(drive))
                drives.Insert(drive);
        }
        if (missing)
            continue;
        json::Object drive;
        if ((st = list.get(i)->PdInfo(drive)) != 0)
            break;
        // A member with an empty row adds nothing to the table and does not choose the legend
        // either.
        if (drive.Empty())
            continue;
        drives.Insert(drive);
        shown = list.get(i);
    }
    std::snprintf(key, sizeof key, "PDs for VD %d", t);
    obj[key] = drives;
    if (shown)
        obj["Legacy Message"] = json::String(shown->getLegends());
    if (st != 0)
        return static_cast<U8>(st);
    json::Object props;
    int late = 0;
    // Asked for right before detailProps, which reads the block count and the identifier bytes
    // from this record.
    if ((st = getTzLdInfo()) != 0)
        return static_cast<U8>(st);
    if ((st = detailProps(props, adp, &late)) != 0)
        return static_cast<U8>(st);
    std::snprintf(key, sizeof key, "VD%d Properties", t);
    obj[key] = props;
    // An unreadable member outranks a failure noted by detailProps. Either way the complete report
    // is already in obj.
    return static_cast<U8>(unread != 0 ? unread : late);
}

// ---- EPD and JBOD ----

int VdDataZfi::getVdEPDInfo(json::Object &row) {
    PdList list(32);
    int st = members(list);
    if (st != 0)
        return st;
    if ((st = getTzLdInfo()) != 0)
        return st;
    U16 bs = 0;
    getBlockSizeOfVd(&bs);
    U64 blocks = ldInfoPtr_->size;
    // Converts blocks to KiB: 1000 blocks of 4096 bytes give 4000, 1000 of 512 give 500. An
    // unknown block size of 0 is counted as 512.
    U64 kib = (bs != 0 && bs != 512) ? blocks * (bs / 1024) : blocks / 2;
    row["ID"] = json::Number(vdIdPtr_ ? vdIdPtr_->getTargetId() : 0);
    // A volume without a member drive has nothing more to show.
    if (list.getCount() == 0)
        return -1;
    PhysicalDevice *pd = list.get(0);
    bool missing = true;
    if (pd->isPdMissing(&missing) != 0 || missing)
        return -1;
    json::Object scratch;
    if ((st = pd->PdInfo(scratch)) != 0)
        return st;
    // The drive's own row goes into a scratch object and only the wanted keys are taken over. Each
    // is looked up first, so a key the drive did not report is left out. The keys are copied in
    // two groups, with Size set between them.
    for (const char *k : {"EID:Slt", "DID", "State", "Intf", "Med"})
        if (scratch.Find(k) != scratch.End())
            row[k] = scratch[k];
    // The size of the volume, not the one the drive reports for itself.
    row["Size"] = json::String(sizeText(kib));
    for (const char *k : {"SeSz", "Model"})
        if (scratch.Find(k) != scratch.End())
            row[k] = scratch[k];
    char vendor[64] = {};
    pd->getPDVendorName(vendor);
    row["Vendor"] = json::String(vendor);
    // The row's text holds 29 characters of the name.
    char port[80] = {};
    pd->getPDConnectorName(port);
    port[29] = '\0';
    row["Port"] = json::String(port);
    return 0;
}

// Relies on getVdEPDInfo to have found the first member present, and fetches the members again
// because that call keeps its list to itself.
int VdDataZfi::getJbodDetldInfo(json::Object &obj) {
    json::Object row;
    int st = getVdEPDInfo(row);
    if (st != 0)
        return st;
    DEBUG_LOG(3, "VdDataZfi::getJbodDetldInfo displaying JBOD ");
    PdList list(32);
    if ((st = members(list)) != 0)
        return st;
    if (list.getCount() == 0)
        return -1;
    PhysicalDevice *pd = list.get(0);
    // The enclosure is preset to 0xFFFF, the value that stands for none. Controller 0, enclosure
    // 252 and slot 3 give "JBOD /c0/e252/s3"; without an enclosure it is "JBOD /c0/s3".
    U16 device = 0, encl = 0xFFFF;
    U8 slot = 0;
    pd->getDeviceId(&device);
    pd->getSlotNumber(&slot);
    pd->getEnclDeviceId(&encl);
    json::Object props;
    char *name = nullptr;
    // Read as a field of at most 16 bytes, so a name that fills it needs no terminator.
    props["JBOD Name"] = json::String(getName(&name) == 0 && name ? ByteReader(name, 16).text(0, 16) : "");
    props["Encryption"] = json::String(encryptionText(paramsPtr_ ? paramsPtr_->encryptionType : 0xFF));
    char osName[256] = {};
    if (ExpLd *exp = ExpLd::GetInstance(displayOfController()))
        exp->GetOSPDDriveName(device, osName, controllerPtr_);
    props["OS Drive Name"] = json::String(osName[0] ? osName : "N/A");
    char title[64];
    if (encl < 0xFFFF)
        std::snprintf(title, sizeof title, "JBOD /c%d/e%d/s%d", displayOfController(), encl, slot);
    else
        std::snprintf(title, sizeof title, "JBOD /c%d/s%d", displayOfController(), slot);
    json::Array rows;
    rows.Insert(row);
    obj[title] = rows;
    obj["Legacy Message"] = json::String(getEPDLegends(false));
    obj[std::string(title) + " Properties"] = props;
    return 0;
}
