/*
 * Creates virtual drives from a parsed command, on fresh drives or in the free space of an
 * existing drive group. process() turns the options into members, collects the named drives in
 * userPdListListPtr_ and asks the manager whether they already form a group. Without a group,
 * cfgOnNewArray makes the first volume and cfgOnFreeSpace any later ones; with a group,
 * cfgOnFreeSpace makes them all. The manager is read again between volumes so that the next one
 * sees the new layout. returnStatus records code and text, and volumes with a given size add rows
 * to arrStat.
 */
#include "addvdcp.h"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "FailedReads.h"
#include "ReadObjects.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DrvCmdBase.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "StrFunc.h"
#include "TzDcmd.h"
#include "VdLookup.h"
#include "VdPlan.h"
#include "json/elements.h"

namespace {

typedef ArrayList<PhysicalDevice *> UserPdList;

// Turns results 0 to 12 of getDgFromPds into the codes that process() reports: 2 becomes 38 and 12
// becomes 13. The table has no entry beyond 12, so callers test the range first and use 11 for
// anything else.
const int cfg_msgID_Array[13] = {0, 11, 38, 3, 3, 11, 3, 3, 3, 9, 3, 13, 13};

// Controllers whose write-policy list is not checked (PCI device id, sub-vendor id).
const struct {
    U16 devId;
    U16 subVendorId;
} kNoWritePolicyCheck[] = {{0x10E2, 0x1B58}, {0x10E3, 0x1B58}};

bool has(KeyValueAdapter &kv, U16 key) { return kv.count(key) > 0; }

std::string value(KeyValueAdapter &kv, U16 key, U32 n = 0) {
    KeyValue *v = kv.get(key, n);
    return v ? v->getValue() : std::string();
}

// A missing option gives 0, the same as an option set to 0. Where the difference matters, has()
// must be asked first.
int intValue(KeyValueAdapter &kv, U16 key, U32 n = 0) {
    KeyValue *v = kv.get(key, n);
    return v ? v->getIntValue() : 0;
}

bool inList(ArrayList<U8> *list, U8 v) {
    for (U16 i = 0; list && i < list->getCount(); ++i)
        if (list->get(i) == v)
            return true;
    return false;
}

std::string vdTerm() { return gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ : "VD"; }

std::string cliMessage(int row) { return vdcmd::cliText(row); }

// Half the number of 512-byte blocks is the size in KiB, which both converters are given: 2097152
// blocks become 1048576 KiB, that is 1 GiB.
std::string sizeText(U64 blocks) {
    char buf[64] = {0};
    if (runOptions().isOEMqarn)
        ConvertVdSizetoGiBUnits(blocks / 2, buf);
    else
        ConvertSizetoUnits(blocks / 2, buf);
    return buf;
}

// The buffer is cleared before the command is sent, and a null controller counts as a failed read.
// powerSavingOption relies on this: it ignores the result of one read and takes zero bits to mean
// that a feature is absent.
bool readDcmd(Controller *c, U32 opcode, void *buf, U32 len) {
    std::memset(buf, 0, len);
    DcmdZfiDpParams p(opcode, 0, 0, 0, buf, len, 0, 0);
    return c && c->execute(&p) == 0;
}

} // namespace

AddVDCp::AddVDCp(unsigned short)
    : userPdListListPtr_(nullptr), allSSDs(false), anySSD(false), userRl_(0), strpSz_(0), wPolicy_(0), rPolicy_(0),
      pdCache_(0), bbuBadCache_(0), DSType_(0), cahed_r_direct(0), cbsizevalue_(0), cbmodevalue_(0),
      strpSize_retCode(0), hsp_start_index(0), pd_cnt(0), dg_cnt(0), pd_perarray(0), fresh_vd_cnt(0), nonShared_(0),
      isSSCDVd_(0), oem(0), epdMode_(0), spareCnt(0), spareListPtr(nullptr), vdOnFs(nullptr), vdOnFrshPd(nullptr) {
    msgBuf[0] = '\0';
}

AddVDCp::~AddVDCp() {
    freeUserLists();
    delete vdOnFs;
    delete vdOnFrshPd;
}

// Frees the lists but not the drives in them, which come from the RAID manager. The pointer is set
// to null, so a second call does nothing.
void AddVDCp::freeUserLists() {
    if (!userPdListListPtr_)
        return;
    for (U16 i = 0; i < userPdListListPtr_->getCount(); ++i)
        delete userPdListListPtr_->get(i);
    delete userPdListListPtr_;
    userPdListListPtr_ = nullptr;
}

// Only controller type 7 is served. Other types give null, which the caller has to test.
AddVDCp *AddVDCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new AddVDCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *AddVDCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(2);
    return list;
}

// Records code and text through setError and returns the code unchanged, so that a caller can
// report and leave in one statement. The flags isVd and isEpd only choose the fallback message.
// With a text and a known firmware description both are shown, the description first. A code other
// than 0 also tells failedReads() that the command was refused.
int AddVDCp::returnStatus(int code, const std::string &text, bool isVd, bool isEpd) {
    if (code != 0)
        failedReads().refuse();
    std::string t = text;
    if (code == 0) {
        if (t.empty())
            t = cliMessage(isVd ? 4 : isEpd ? 5 : 6);
    } else if (t.empty()) {
        // An empty text keeps a description recorded earlier, before the firmware's or the general
        // one is tried. This lets an inner method give the exact reason while each outer one just
        // passes the code on with "". It also means that an old error must be cleared with
        // setError(0, "") before unrelated work begins.
        if (errorCode != 0 && !errorDesc.empty())
            t = errorDesc;
        else if (!getfwerrordescription(code).empty())
            t = getfwerrordescription(code);
        else
            t = cliMessage(isVd ? 16 : isEpd ? 18 : 19);
    } else if (!getfwerrordescription(code).empty()) {
        t = getfwerrordescription(code) + ", " + t;
    }
    setError(code, t);
    return code;
}

// True means that the caller goes on to compare the write policy with the controller's list; false
// leaves that comparison out. A failed read of the controller data gives true, so the list is
// consulted when the controller cannot be identified.
bool AddVDCp::skipWritePolCheck(CpController *cpController) {
    TZ_CTRL_INFO info;
    if (!readDcmd(cpController ? cpController->getController() : nullptr, TZ_DCMD_CTRL_GET_INFO, &info, sizeof info))
        return true;
    for (const auto &id : kNoWritePolicyCheck)
        if (info.pci.devId == id.devId && info.pci.subVendorId == id.subVendorId)
            return false;
    return true;
}

// Rejects a volume that would be too small for its level, drives and largest strip size. The size
// is halved because the planner's test takes KiB: 204800 blocks are passed as 102400. userRl_ and
// dg_cnt must already be set, and a result other than 0 from the test means refusal.
int AddVDCp::validateUserGivenSize(CpController *, ParsedObject *, U64 size, U16 drives, U8 calculated) {
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    U8 maxStrip = 0;
    if (adp->getMaxStrpSz(&maxStrip) != 0)
        return returnStatus(-1, "", true, false);
    // Sizes are counts of 512-byte blocks, a calculated (remaining) size too.
    (void)calculated;
    U64 kb = size / 2;
    if (UnConfiguredVd::isGreaterThanMinVdSize(kb, drives, userRl_, maxStrip, static_cast<U8>(dg_cnt)) != 0) {
        std::snprintf(msgStr, sizeof msgStr, "Operation add %s failed due to invalid %s size", vdTerm().c_str(),
                      vdTerm().c_str());
        return returnStatus(-1, msgStr, true, false);
    }
    return 0;
}

// Turns the options into the members that the builders read later, and refuses combinations that
// contradict each other. Controller defaults are taken first and options applied over them, so the
// order of the assignments decides which one wins. process() must have filled oem before this
// call. createUserPdList may afterwards change userRl_, pd_perarray and dg_cnt.
int AddVDCp::getPropertiesFromKeyval(CmdObject *cmd, CpController *cpController) {
    KeyValueAdapter kv(*cmd->getAttributeList());
    pd_cnt = 0;
    int previous = 0;
    // Each array must name the same number of drives. Two arrays of 3 give pd_cnt 6; arrays of 3
    // and 4 are refused. A count of 0 does not take part in the comparison.
    for (U32 i = 0; i < kv.count(TOKEN_DG); ++i) {
        int n = intValue(kv, TOKEN_DG, i);
        if (previous != 0 && n != previous)
            return returnStatus(-1, "Array size mismatch", true, false);
        previous = n;
        pd_cnt += n;
    }
    // Hot spares follow the array drives in the same option list, so with 6 array drives the first
    // spare is at index 6.
    hsp_start_index = pd_cnt;
    for (U32 i = 0; i < kv.count(TOKEN_NAME); ++i)
        if (value(kv, TOKEN_NAME, i).size() > 15) {
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(36).c_str());
            return returnStatus(-1, msgStr, true, false);
        }
    bool wb = has(kv, TOKEN_WB), wt = has(kv, TOKEN_WT), fwb = has(kv, TOKEN_FWB), awb = has(kv, TOKEN_AWB);
    bool ra = has(kv, TOKEN_RA), nora = has(kv, TOKEN_RAN), dio = has(kv, TOKEN_DIO), cio = has(kv, TOKEN_CIO);
    if ((wb && wt) || (wb && fwb) || (wt && fwb) || (wb && awb) || (wt && awb) || (ra && nora) || (dio && cio))
        return returnStatus(-1, "Invalid combination of caching option", true, false);
    // One of the two spellings is accepted per OEM: fwb when oem is 2 and awb otherwise. Both lead
    // to the same policy further down.
    if ((fwb || awb) && ((oem == 2 && awb) || (oem != 2 && fwb)))
        return returnStatus(-1, "Unsupported writecache option", true, false);

    if (!has(kv, TOKEN_RAID_TYPE)) {
        userRl_ = 0;
    } else {
        // atoi gives 0 for "0", for "00" and for text that is no number, so the string itself is
        // compared in that case and anything else becomes 0xFF. The spanned levels get codes of
        // their own: "10" is held as 0x20, "50" as 0x21, "60" as 0x22 and "00" as 0x24.
        std::string level = value(kv, TOKEN_RAID_TYPE);
        switch (std::atoi(level.c_str())) {
        case 0:
            userRl_ = level == "0" ? 0 : strcasecmp(level.c_str(), "00") == 0 ? 0x24 : 0xFF;
            break;
        case 1:
            userRl_ = 1;
            break;
        case 5:
            userRl_ = 5;
            break;
        case 6:
            userRl_ = 6;
            break;
        case 10:
            userRl_ = 0x20;
            break;
        case 50:
            userRl_ = 0x21;
            break;
        case 60:
            userRl_ = 0x22;
            break;
        default:
            userRl_ = 0xFF;
        }
    }
    if (userRl_ == 0xFF)
        return returnStatus(-1, "Unsupported RAID level", true, false);

    pd_perarray = has(kv, TOKEN_PD_PER_ARRAY) ? intValue(kv, TOKEN_PD_PER_ARRAY) : 0;
    // A given array size regroups all the drives: 8 drives with 4 per array make dg_cnt 2, while 3
    // per array is refused because of the remainder. Without the option the grouping is the one
    // written in the command.
    if (pd_perarray != 0) {
        if (pd_cnt % pd_perarray != 0)
            return returnStatus(-1, "PD per array does not match with the specified arrays", true, false);
        dg_cnt = pd_cnt / pd_perarray;
    } else {
        dg_cnt = static_cast<int>(kv.count(TOKEN_DG));
        if (dg_cnt != 0)
            pd_perarray = intValue(kv, TOKEN_DG);
    }
    // With "each", every drive becomes a volume of its own, so only RAID 0 fits, and options that
    // describe a size, a grouping, a position or spares have no place.
    if (has(kv, TOKEN_EACH) && (userRl_ != 0 || has(kv, TOKEN_SIZE) || has(kv, TOKEN_PD_PER_ARRAY) ||
                                has(kv, TOKEN_AFTERLD) || has(kv, TOKEN_BREVO) || has(kv, TOKEN_HOTSPARE)))
        return returnStatus(-1, "Invalid attributes specified with option 'each'", true, false);

    strpSize_retCode = 0;
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    // The strip size is held as a power of two in 512-byte sectors. 64 KB is 128 sectors, which is
    // halved seven times and gives code 7. 48 KB is 96 sectors and stops at 3, so it is no power
    // of two. Such a value is not refused here: strpSz_ becomes 0xFF and strpSize_retCode 3, which
    // later steps test.
    if (has(kv, TOKEN_STRPSZ)) {
        U16 kb = static_cast<U16>(intValue(kv, TOKEN_STRPSZ));
        if (kb == 0 || kb == 0xFFFF) {
            strpSz_ = 0xFF;
        } else if (kb >= 32768) {
            strpSz_ = 0xFF;
            strpSize_retCode = 3;
        } else {
            U32 sectors = static_cast<U32>(kb) * 2;
            U8 code = 0;
            while (sectors > 1 && (sectors & 1) == 0) {
                sectors >>= 1;
                ++code;
            }
            if (sectors != 1) {
                code = 0xFF;
                strpSize_retCode = 3;
            }
            strpSz_ = code;
        }
    } else if (const int st = adp->getDefaultStrpSz(&strpSz_)) {
        // The volume is made with the default strip size: it rests on the read.
        return returnStatus(st, "", true, false);
    }
    if (has(kv, TOKEN_BREVO) && userRl_ > 5) {
        std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(37).c_str());
        return returnStatus(-1, msgStr, true, false);
    }
    // A caching drive defaults to write back only if the controller has that mode on and the level
    // is not RAID 0. Explicit wb or wt wins over this default; processcc then refuses write back
    // that the controller does not offer.
    if (has(kv, TOKEN_BREVO)) {
        bool wbOn = false;
        adp->isSSCWriteBackEnabled(&wbOn);
        wPolicy_ = (wbOn && userRl_ != 0) ? 0 : 1;
        if (wb)
            wPolicy_ = 0;
        if (wt)
            wPolicy_ = 1;
    } else {
        // The controller's default comes first and an option replaces it. Policy 3 always goes
        // together with bbuBadCache_ 1, so the two must be changed as a pair.
        bbuBadCache_ = 0;
        // Write through unless the controller names its default.
        wPolicy_ = 1;
        adp->getWrPolicyDefaultChng(&wPolicy_);
        if (wt)
            wPolicy_ = 1;
        if (wb)
            wPolicy_ = 0;
        if (fwb || awb) {
            wPolicy_ = 3;
            bbuBadCache_ = 1;
        }
        // The final policy is checked, whether it came from an option or from the controller. A
        // list that could not be obtained counts as not containing it, so the command is refused.
        if (skipWritePolCheck(cpController)) {
            WrPolicyList *list = nullptr;
            adp->getValidWrPolicyLstChng(&list);
            bool ok = list && inList(list, wPolicy_);
            delete list;
            if (!ok)
                return returnStatus(3, "Unsupported Write policy", true, false);
        }
    }
    adp->getDefaultRdPolicy(&rPolicy_);
    if (nora)
        rPolicy_ = 2;
    if (ra)
        rPolicy_ = 0;
    pdCache_ = 0;
    adp->getDefaultDiskCachePolicy(&pdCache_);
    if (has(kv, TOKEN_PDCACHE)) {
        int v = intValue(kv, TOKEN_PDCACHE);
        if (v == TOKEN_ON)
            pdCache_ = 1;
        else if (v == TOKEN_OFF)
            pdCache_ = 2;
    }
    cahed_r_direct = cio ? 0 : 1;
    // 25 means that no power saving level was chosen. powerSaving tells it apart from an explicit
    // request and finally sends 0 for it.
    DSType_ = 25;
    if (has(kv, TOKEN_DS)) {
        int v = intValue(kv, TOKEN_DS);
        if (v == TOKEN_MAX_NOCACH)
            DSType_ = 6;
        else if (v == TOKEN_DEFAULT)
            DSType_ = 0;
        else if (v == TOKEN_MUXAUTO)
            DSType_ = 1;
        else if (v == TOKEN_NONE)
            DSType_ = 0xFE;
        else if (v == TOKEN_MAX)
            DSType_ = 2;
    }
    U8 nodes = 0;
    adp->getMaxHANodes(&nodes);
    if (has(kv, TOKEN_NONSHARED))
        nonShared_ = 1;
    U32 noExclusive = 0;
    adp->isExclusiveLDNotSupported(&noExclusive);
    if (nonShared_) {
        if (noExclusive) {
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(38).c_str());
            handleOuput(-1, msgStr);
            return -1;
        }
        if (nodes <= 1) {
            handleOuput(-1, "Controller does not support Cluster");
            return -1;
        }
    }
    // Size and mode are codes from 0 to 7. Leaving out the mode gives 0, since intValue returns 0
    // for a missing option.
    if (has(kv, TOKEN_CACHEBYPASSSIZE)) {
        cbsizevalue_ = intValue(kv, TOKEN_CACHEBYPASSSIZE);
        cbmodevalue_ = intValue(kv, TOKEN_CACHEBYPASSMODE);
        bool cb = false;
        adp->isCbsupported(&cb);
        if (!cb) {
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(39).c_str());
            return returnStatus(-1, msgStr, true, false);
        }
        if (cbmodevalue_ > 7 || cbmodevalue_ < 0)
            return returnStatus(-1, "Valid range for  cache bypass mode is from 0 to 7", true, false);
        if (cbsizevalue_ > 7 || cbsizevalue_ < 0)
            return returnStatus(-1, "Valid range for cache bypass size is from 0 to 7", true, false);
    }
    return 0;
}

// Reports a drive whose state could not be read. It takes over list and frees it, because the
// caller returns at once; null is allowed and is what the spare check passes. The failure is
// marked as answered so that it is not left pending. setError is called directly, so the status
// goes back without the general wording of returnStatus, and a later returnStatus with an empty
// text keeps this one.
int AddVDCp::unreadDrive(ArrayList<PhysicalDevice *> *list, EnclSlotId &es, int status) {
    delete list;
    // The drive is named with the status of its read; this answer carries
    // that failure.
    PhysicalDevice *pd = rmPtr_->getPd(&es);
    U16 id = 0;
    std::string text = "Drive " + drvcmd::bayName(es.getEnclId(), es.getSlotNumber()) + " could not be read";
    if (pd != nullptr && pd->listedId(&id)) {
        // An answer that cannot be so says what it contradicts.
        const FailedRead *f = failedReads().pendingAbout(ReadObject::device(id));
        if (f != nullptr && f->inconsistent)
            text += ": " + FailedReads::describe(*f);
        failedReads().answerAbout(ReadObject::device(id));
    }
    if (text.find(':') == std::string::npos) {
        char tail[32];
        std::snprintf(tail, sizeof tail, " (status 0x%X)", static_cast<unsigned>(status));
        text += tail;
    }
    // The command fails with the read's status.
    setError(status, text);
    return status;
}

// Rebuilds userPdListListPtr_ from the command, with dg_cnt lists of pd_perarray drives each. It
// frees the old lists first, so it can be called again for each further volume after the manager
// was read anew. The lists belong to this object, the drives to the manager. Result 12 means that
// an array came out short, from a missing option or an unknown drive.
int AddVDCp::createUserPdList(CpController *, CmdObject *cmd) {
    KeyValueAdapter kv(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    rmPtr_->getAdapter(&adp);
    freeUserLists();
    allSSDs = anySSD = false;
    msgStr[0] = '\0';
    if (!has(kv, TOKEN_DG))
        return -1;
    userPdListListPtr_ = new ArrayList<UserPdList *>(4);
    U32 index = 0;
    for (int a = 0; a < dg_cnt; ++a) {
        UserPdList *list = new UserPdList(4);
        if (intValue(kv, TOKEN_OBJ_PD, 0) == TOKEN_OBJ_ALL) {
            delete list;
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(23).c_str());
            return returnStatus(-1, msgStr, true, false);
        }
        U32 ssd = 0;
        // index runs on across the arrays: with 3 drives per array the second array starts at
        // option 3. A missing slot or drive ends the loop early, and the length test after it
        // turns that into 12.
        for (int k = 0; k < pd_perarray; ++k) {
            KeyValue *slot = kv.get(TOKEN_OBJ_PD, index);
            KeyValue *encl = kv.get(TOKEN_OBJ_ENCLOSURE, index);
            if (!slot)
                break;
            EnclSlotId es(static_cast<U16>(encl ? encl->getIntValue() : 0), static_cast<U8>(slot->getIntValue()));
            PhysicalDevice *pd = rmPtr_->getPd(&es);
            if (!pd)
                break;
            U8 type = 0;
            pd->getPhyDeviceType(&type);
            if (type == 1)
                ++ssd;
            U16 state = 0;
            if (const int unread = pd->getFwState(&state))
                return unreadDrive(list, es, unread);
            if (state == 0x80 || state == 0x82 || state == 0x90) {
                delete list;
                std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(24).c_str());
                return returnStatus(-1, msgStr, true, false);
            }
            list->add(pd);
            ++index;
        }
        if (static_cast<int>(list->getCount()) < pd_perarray) {
            delete list;
            return 12;
        }
        if (ssd)
            anySSD = true;
        allSSDs = ssd == list->getCount() && ssd != 0;
        userPdListListPtr_->add(list);
    }
    // On controllers with enhanced RAID 1E, a mirror over more than two drives is laid out by the
    // firmware. The drives are sent as one flat list and getLDSpanList answers with spans of
    // device ids, from which the lists are rebuilt. If the feature is missing or its query fails,
    // the user's grouping stays as it is.
    if ((userRl_ == 1 || userRl_ == 0x20) && index > 2 && adp) {
        bool r1e = false;
        if (adp->isEnhancedRaid1Esupported(&r1e) != 0 || !r1e)
            return 0;
        U32 n = index;
        // The ids start at byte 26 and take two bytes each, hence 26 + 2n bytes in total. The
        // inner part starts at byte 16 and is 2(n + 5) long: for 4 drives that is 18 within a
        // record of 34. memcpy is used because a plain byte buffer promises no alignment.
        std::vector<U8> buf(2 * (n + 13), 0);
        TZ_CONFIG_SPAN *span = reinterpret_cast<TZ_CONFIG_SPAN *>(buf.data());
        UserPdList flat(static_cast<U16>(n));
        U8 *p = buf.data();
        auto put32 = [&](size_t at, U32 v) { std::memcpy(p + at, &v, 4); };
        put32(0, static_cast<U32>(buf.size()));
        put32(16, 2 * (n + 5));
        put32(20, n);
        U32 k = 0;
        for (U16 i = 0; i < userPdListListPtr_->getCount(); ++i)
            for (U16 j = 0; j < userPdListListPtr_->get(i)->getCount(); ++j) {
                PhysicalDevice *pd = userPdListListPtr_->get(i)->get(j);
                U16 dev = 0;
                pd->getDeviceId(&dev);
                std::memcpy(p + 26 + 2 * k++, &dev, 2);
                flat.add(pd);
            }
        int st = adp->getLDSpanList(&span);
        if (st != 0)
            return st;
        U32 spans = 0;
        std::memcpy(&spans, p + 4, 4);
        // The drive count of each span is a single byte from offset 8, and the ids' header starts
        // at 16, so there is room for 8 spans. A larger number would read other fields as counts.
        if (spans > 8)
            return -1;
        ArrayList<UserPdList *> *fresh = new ArrayList<UserPdList *>(4);
        U32 at = 0;
        for (U32 s = 0; s < spans; ++s) {
            UserPdList *l = new UserPdList(4);
            // at runs on over the spans and is also held below n, so counts that add up to more
            // than the drives sent cannot read past the buffer.
            for (U8 m = 0; m < p[8 + s] && at < n; ++m, ++at) {
                U16 dev = 0;
                std::memcpy(&dev, p + 26 + 2 * at, 2);
                for (U16 f = 0; f < flat.getCount(); ++f) {
                    U16 d = 0;
                    flat.get(f)->getDeviceId(&d);
                    if (d == dev) {
                        l->add(flat.get(f));
                        break;
                    }
                }
            }
            fresh->add(l);
        }
        // The result is held as plain RAID 1 with one array of n drives, although the lists may
        // contain several spans. When process() calls this method again for the next volume, these
        // values lead through the same branch: 4 drives as one array again give index 4.
        freeUserLists();
        userPdListListPtr_ = fresh;
        userRl_ = 1;
        pd_perarray = static_cast<int>(n);
        dg_cnt = 1;
    }
    return 0;
}

int AddVDCp::SpinUpDrives(ArrayList<ArrayList<PhysicalDevice *> *> *lists) {
    // The controller says when it stops answering busy; a bound keeps a
    // controller that never does from holding the command forever.
    for (int attempt = 0; attempt < 100; ++attempt) {
        U32 spun = 0, total = 0;
        // Success needs both status 0 and each counted drive spun up; a total of 0 means there was
        // nothing to do. Statuses 85 and 86 are tried again up to 100 times, other failures return
        // at once, and running out of attempts gives 86.
        int st = rmPtr_->SpinUpPds(lists, &spun, &total);
        if (st == 0 && (total == 0 || spun == total))
            return 0;
        if (st == 0) {
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(2).c_str());
            return returnStatus(-1, msgStr, true, false);
        }
        if (st != 86 && st != 85)
            return st;
    }
    return 86;
}

// Checks the drives named for hot spares and adds them to spareListPtr, which sparesAndReuse
// borrows from the planner beforehand. Each spare must be configurable and have the block size of
// the array. The options are read from hsp_start_index on, so getPropertiesFromKeyval must have
// counted the array drives. A count of 0 or less is accepted as no spares.
int AddVDCp::validatenCreateSpareList(CpController *, CmdObject *cmd, U16 blockSize) {
    KeyValueAdapter kv(*cmd->getAttributeList());
    int n = intValue(kv, TOKEN_HOTSPARE);
    if (n <= 0)
        return 0;
    spareCnt = static_cast<U8>(n);
    for (int i = 0; i < spareCnt; ++i) {
        U16 slot = static_cast<U16>(intValue(kv, TOKEN_OBJ_PD, static_cast<U32>(hsp_start_index + i)));
        U16 encl = static_cast<U16>(intValue(kv, TOKEN_OBJ_ENCLOSURE, static_cast<U32>(hsp_start_index + i)));
        EnclSlotId es(encl, static_cast<U8>(slot));
        PhysicalDevice *pd = rmPtr_->getPd(&es);
        if (!pd)
            return returnStatus(-1, "Invalid PDs specified", true, false);
        U16 state = 0;
        if (const int unread = pd->getFwState(&state))
            return unreadDrive(nullptr, es, unread);
        bool configurable = false;
        pd->isConfigurable(&configurable);
        if (!configurable) {
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(24).c_str());
            return returnStatus(-1, msgStr, true, false);
        }
        U16 b = 0;
        pd->getBlockSize(&b);
        if (b != blockSize) {
            std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(27).c_str());
            return returnStatus(-1, msgStr, true, false);
        }
        if (spareListPtr)
            spareListPtr->add(pd);
    }
    return 0;
}

// Checks the chosen level against the capability bits and the factory defaults, and writes the
// code for the planner only on success. An omitted option passes the refusals: 25 is neither up to
// 6 nor 0xFE, so on a controller without power saving it still ends as 0, while an explicit 0 is
// refused there.
int AddVDCp::powerSaving(const void *mfcPtr, const void *infoPtr, U8 *out) {
    const TZ_MFC_DEFAULTS *mfc = static_cast<const TZ_MFC_DEFAULTS *>(mfcPtr);
    const U8 *info = static_cast<const U8 *>(infoPtr);
    U32 ldOps = 0;
    std::memcpy(&ldOps, info + offsetof(TZ_CTRL_INFO, ldOperations), 4);
    bool supportPs = (ldOps >> 12) & 1, maxWithCache = (ldOps >> 13) & 1;
    U8 p = DSType_;
    if (!supportPs && (p <= 6 || p == 0xFE)) {
        std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(41).c_str());
        return returnStatus(-1, msgStr, true, false);
    }
    if (mfc->disablePowerSavings != 0xFF && (mfc->disablePowerSavings & 8) && p != 25) {
        std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(42).c_str());
        return returnStatus(-1, msgStr, true, false);
    }
    if (!maxWithCache && p == 6)
        return returnStatus(-1, "Invalid power savings level input", true, false);
    // This replacement has to follow the refusal of 6 above. A request for level 2 is sent as 6
    // when bit 13 is clear; done earlier, the same request would be turned down as if the user had
    // asked for 6.
    if (!maxWithCache && p == 2)
        p = 6;
    if (p == 25)
        p = 0;
    *out = p;
    return 0;
}

// Besides setting the policy this fills info with the controller data, which unmapOption needs
// later. The builders must therefore call it first. A failed read of the defaults ends the
// command.
int AddVDCp::powerSavingOption(UnConfiguredVd *plan, Controller *controller, std::vector<U8> &info) {
    TZ_MFC_DEFAULTS mfc;
    if (!readDcmd(controller, TZ_DCMD_CTRL_MFC_DEFAULTS_GET, &mfc, sizeof mfc))
        return returnStatus(-1, "Failed to read MFC default data from Controller", true, false);
    // The capability flags come from this read; a failed one leaves them clear.
    info.assign(sizeof(TZ_CTRL_INFO), 0);
    readDcmd(controller, TZ_DCMD_CTRL_GET_INFO, info.data(), static_cast<U32>(info.size()));
    U8 ps = 0;
    int st = powerSaving(&mfc, info.data(), &ps);
    if (st != 0)
        return st;
    plan->setPowerSavingPolicy(ps);
    return 0;
}

// Value 2 asks for forced emulation and needs a different controller feature from the other
// values, so support is tested before the range. With the option left out the planner is not
// touched. The callers supply the text for missing force support.
int AddVDCp::emulationOption(UnConfiguredVd *plan, KeyValueAdapter &kv, const char *noForceText) {
    if (!has(kv, TOKEN_EMULATION_TYPE))
        return 0;
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    int e = intValue(kv, TOKEN_EMULATION_TYPE);
    bool ok = false;
    if (e == 2) {
        adp->isForceEmulationSupported(&ok);
        if (!ok)
            return returnStatus(-1, noForceText, true, false);
    } else {
        adp->isSupportEmulatedDrives(&ok);
        if (!ok)
            return returnStatus(-1, "Controller does not support Emulated Drives ", true, false);
    }
    if (e > 2 || e < 0)
        return returnStatus(-1, "Valid range for EmulationType is from 0 to 2", true, false);
    plan->setEmulationType(static_cast<U8>(e));
    return 0;
}

// info must point to a full controller record, as filled by powerSavingOption. If that read
// failed, the bits are zero and an explicit unmap request is refused.
int AddVDCp::unmapOption(UnConfiguredVd *plan, KeyValueAdapter &kv, const U8 *info) {
    U32 ldOps = 0;
    std::memcpy(&ldOps, info + offsetof(TZ_CTRL_INFO, ldOperations), 4);
    if (has(kv, TOKEN_UNMAP) && !((ldOps >> 20) & 1))
        return returnStatus(-1, "Controller does not support SCSI unmap ", true, false);
    plan->setUnmap(has(kv, TOKEN_UNMAP) ? 1 : 0);
    return 0;
}

// Spares are attached once per command: after the first volume spareCnt is no longer 0 and the
// step is passed over. spareListPtr points into the planner only during the check and is cleared
// even on failure, so it cannot outlast that planner.
int AddVDCp::sparesAndReuse(UnConfiguredVd *plan, CpController *cpController, CmdObject *cmd, U16 blockSize) {
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (has(kv, TOKEN_HOTSPARE) && spareCnt == 0) {
        plan->getSpareList(&spareListPtr);
        int st = validatenCreateSpareList(cpController, cmd, blockSize);
        spareListPtr = nullptr;
        if (st != 0)
            return st;
        plan->setSpareCount(spareCnt);
    }
    return targetIdReuse(plan, kv);
}

int AddVDCp::targetIdReuse(UnConfiguredVd *plan, KeyValueAdapter &kv) {
    if (has(kv, TOKEN_REUSETARGETID)) {
        DEBUG_LOG(EVERYTHING, "REUSETARGETID option is given");
        Adapter *adp = nullptr;
        if (rmPtr_->getAdapter(&adp) != 0 || !adp || !adp->isTargetIdReuseSupported())
            return returnStatus(-1, "Reuse Target Id feature is not supported", true, false);
        plan->setReUseTargetId(1);
    }
    return 0;
}

// Makes the first volume on drives that are in no group. Drives, level and counts are checked, the
// planner is filled, the drives are spun up, and size and remaining options follow before the
// commit. The drives come from userPdListListPtr_, so createUserPdList must have succeeded. If
// newVdIdPtr is given, the caller receives the id and must delete it. Result -3 means that the
// volume was made but could not be put into the cache pool.
int AddVDCp::cfgOnNewArray(CpController *cpController, VdId **newVdIdPtr, CmdObject *cmd) {
    DEBUG_LOG(INFO, "Entering AddVDCp::cfgOnNewArray");
    KeyValueAdapter kv(*cmd->getAttributeList());
    Controller *controller = cpController->getController();
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    RaidLevelList *levels = nullptr;
    int st = adp->getSupportedRaidLevels(&levels);
    if (st != 0)
        return returnStatus(st, "", true, false);
    std::unique_ptr<RaidLevelList> levelsOwner(levels);
    U8 pi = 0;
    if ((st = adp->isPISupported(&pi)) != 0)
        return returnStatus(st, "", true, false);
    const std::string piTerm = gResStr && gResStr->STR_OBJ_PI ? gResStr->STR_OBJ_PI : "Data Protection";
    if (has(kv, TOKEN_PI) && !pi) {
        std::snprintf(msgStr, sizeof msgStr, "Controller does not support %s.", piTerm.c_str());
        return returnStatus(-1, msgStr, true, false);
    }
    if (!levels || !inList(levels, userRl_))
        return returnStatus(0x1e, "Un-supported RAID level.", true, false);
    if (!userPdListListPtr_ || userPdListListPtr_->getCount() == 0)
        return returnStatus(-1, "", true, false);
    U8 count = static_cast<U8>(userPdListListPtr_->get(0)->getCount());
    delete vdOnFrshPd;
    vdOnFrshPd = UnCfgdVdOnFreshPd::create(controller);
    if (!vdOnFrshPd)
        return returnStatus(-1, "Cannot create configuration with current raid settings.", true, false);
    // plan owns the planner from here on and vdOnFrshPd is just an alias. Release resets the alias
    // on each exit, so that the destructor does not free the planner a second time.
    std::unique_ptr<UnCfgdVdOnFreshPd> plan(vdOnFrshPd);
    struct Release {
        UnCfgdVdOnFreshPd *&held;
        ~Release() { held = nullptr; }
    } release{vdOnFrshPd};
    PdList *configurable = nullptr;
    plan->getConfigurablePdList(&configurable);
    RaidLevelList *possible = nullptr;
    if ((st = plan->getConfigurableRaidLevelList(&possible, false)) != 0)
        return returnStatus(st, "", true, false);
    std::unique_ptr<RaidLevelList> possibleOwner(possible);
    if (!possible)
        return returnStatus(0x1e, "", true, false);
    if (!inList(possible, userRl_)) {
        handleOuput(-1, "Operation not possible for the RAID level/Drives specified.");
        return -1;
    }
    plan->setRaidLevel(userRl_);
    U8 minPd = 0, maxPd = 0;
    st = adp->getMinPdPerSpan(&minPd, userRl_);
    DEBUG_LOG(EVERYTHING, "getMinPdPerSpan return code is %d minPdPerSpan is %d for raidlevel %d ", st, minPd, userRl_);
    if (st != 0)
        return st;
    st = adp->getMaxPdPerSpan(&maxPd, userRl_);
    DEBUG_LOG(EVERYTHING, "getMaxPdPerSpan return code is %d maxPdPerSpan is %d for raidlevel %d", st, maxPd, userRl_);
    if (st != 0)
        return st;
    if (count > maxPd || count < minPd) {
        std::snprintf(msgBuf, sizeof msgBuf, "Cannot create configuration with %d drive(s)", count);
        return returnStatus(-1, msgBuf, true, false);
    }
    plan->setPdPerSpan(count);
    PdListList **spansSlot = plan->getPdListList();
    // The span lists belong to this call; the planner only refers to them.
    struct Spans {
        // As the last of the three guards declared, this one runs first on exit and resets the
        // slot while the planner is still alive.
        PdListList *lists = new PdListList(4);
        PdListList **slot;
        ~Spans() {
            for (U16 i = 0; i < lists->getCount(); ++i)
                delete lists->get(i);
            delete lists;
            *slot = nullptr;
        }
    } spans{new PdListList(4), spansSlot};
    *spansSlot = spans.lists;
    bool sed = has(kv, TOKEN_SED), force = has(kv, TOKEN_FORCE);
    for (U16 s = 0; s < userPdListListPtr_->getCount(); ++s) {
        UserPdList *user = userPdListListPtr_->get(s);
        PdList *list = new PdList(user->getCount() ? user->getCount() : 1);
        // The first drive sets the block size that the others in the same array must have.
        U16 first = 0;
        if (user->getCount())
            user->get(0)->getBlockSize(&first);
        for (U16 j = 0; j < user->getCount(); ++j) {
            PhysicalDevice *pd = user->get(j);
            U16 secured = 0, b = 0;
            pd->getPDSecuredState(&secured);
            pd->getBlockSize(&b);
            if (b != first) {
                delete list;
                return returnStatus(-1, "Cannot create configuration with drives of different block size.", true,
                                    false);
            }
            U16 eligible = 1;
            if (has(kv, TOKEN_PI) && (pd->isPDPIEligibile(&eligible), !eligible)) {
                delete list;
                std::snprintf(msgStr, sizeof msgStr, "One or more drives are not %s capable.", piTerm.c_str());
                return returnStatus(-1, msgStr, true, false);
            }
            if (plan->isPdValid(pd) && plan->isPdValidToAddToTheList(pd)) {
                // A drive whose secured state is 1 is accepted only with the sed or the force
                // option; otherwise the command stops before anything is written.
                if (secured == 1 && !sed && !force) {
                    delete list;
                    std::snprintf(msgStr, sizeof msgStr, "%s", cliMessage(40).c_str());
                    return returnStatus(-1, msgStr, true, false);
                }
                list->add(pd);
            } else {
                delete list;
                return returnStatus(-1, "Invalid PDs specified", true, false);
            }
        }
        // From here the list belongs to spans. Until this point each early return has to delete it
        // by itself.
        spans.lists->add(list);
    }
    // Drives are brought up before the commit; a drive that stays down ends the command while
    // nothing has been configured yet.
    st = SpinUpDrives(userPdListListPtr_);
    DEBUG_LOG(EVERYTHING, "SpinUpDrives return code is %d", st);
    if (st != 0)
        return st;
    if (strpSize_retCode != 0)
        return returnStatus(strpSize_retCode, "Un-supported strip size", true, false);
    U16 blockSize = 0;
    UserPdList *last = userPdListListPtr_->get(userPdListListPtr_->getCount() - 1);
    if (last->getCount())
        last->get(0)->getBlockSize(&blockSize);
    // 0xFF is the mark for a strip size that could not be coded, and it must not reach the planner
    // as a value.
    if (strpSz_ != 0xFF)
        plan->setStrpSz(strpSz_);
    plan->setWrPolicy(wPolicy_);
    plan->setRdPolicy(rPolicy_);
    plan->setCachePolicy(cahed_r_direct);
    plan->setWriteCacheBadBBU(bbuBadCache_);
    plan->setDcPolicy(pdCache_);
    U8 sscd = 0;
    plan->getSSCD(&sscd);
    // fresh_vd_cnt picks the name, so the first fresh volume takes name 0 and the next one name 1.
    // It also counts a volume without a name, which keeps names and volumes in step.
    if (KeyValue *name = kv.get(TOKEN_NAME, fresh_vd_cnt))
        plan->setName(name->getValue().c_str());
    ++fresh_vd_cnt;
    plan->setNonSharedVD(nonShared_);
    bool blockSsdCache = false;
    if ((st = adp->isBlockSSDWriteCacheChange(&blockSsdCache)) != 0)
        return returnStatus(st, "Failed to get the Controller properties.", true, false);
    // This must stay after setDcPolicy(pdCache_), since it overrides the chosen drive cache policy
    // when the controller blocks changes for SSDs. One SSD among the drives is enough, and OEM 7
    // and 9 are exempt.
    if (oem != 7 && oem != 9 && blockSsdCache && anySSD)
        plan->setDcPolicy(0);
    plan->setEncryptionType(sed ? 1 : 0);

    U64 available = 0;
    if (plan->getAvailableVdSize(&available) != 0)
        return returnStatus(-1, "Invalid number of drives specified", true, false);
    U64 size = available;
    if (KeyValue *given = kv.get(TOKEN_SIZE, 0)) {
        // The planner counts in blocks of the drive, the option in 512-byte blocks. With 4096-byte
        // drives and 1000 blocks available, the option is rewritten as 8000. A block size below
        // 512 counts as factor 1.
        if (strcasecmp(given->getValue().c_str(), "REMAINING") == 0) {
            // The option reports the size in 512-byte blocks, as every size.
            char text[32];
            std::snprintf(text, sizeof text, "%llu",
                          static_cast<unsigned long long>(available * (blockSize / 512 ? blockSize / 512 : 1)));
            given->setValue(text);
        } else {
            // The user's size is in 512-byte blocks and is brought to the drive's own: on
            // 4096-byte drives 8000 becomes 1000, and a remainder is cut off. The comparison with
            // available is only meaningful after this step.
            size = static_cast<U64>(*given);
            if (blockSize / 512)
                size /= blockSize / 512;
        }
    }
    if (size > available)
        return returnStatus(0x0d, "Insufficient space.", true, false);
    plan->setSize(size);
    U64 valid = size;
    plan->getValidVdSizeForUsrGvnSize(&valid);
    plan->setSize(valid);
    DEBUG_LOG(EVERYTHING, "VdSize user given is %llu and valid VdSize is %llu", static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(valid));

    std::vector<U8> info;
    // Must come before unmapOption, which reads its capability bit from the info filled here.
    if ((st = powerSavingOption(plan.get(), controller, info)) != 0)
        return st;
    if ((st = emulationOption(plan.get(), kv, "Controller does not support ForceEmulation on Drives ")) != 0)
        return st;
    if (has(kv, TOKEN_CACHEBYPASSSIZE))
        plan->setCbbypass(static_cast<U8>(cbsizevalue_), static_cast<U8>(cbmodevalue_));
    plan->setPIInFreshVd(has(kv, TOKEN_PI) ? 8 : 0);
    if ((st = unmapOption(plan.get(), kv, info.data())) != 0)
        return st;
    if ((st = sparesAndReuse(plan.get(), cpController, cmd, blockSize)) != 0)
        return st;
    int c = rmPtr_->commitConfig(*plan);
    DEBUG_LOG(EVERYTHING, "commitConfig returns %d", c);
    VdId *id = nullptr;
    plan->getVdId(&id);
    if (newVdIdPtr) {
        // The identity goes to the caller; the planner does not free it.
        *newVdIdPtr = id;
        if (!id)
            return returnStatus(3, "", true, false);
    } else {
        delete id;
    }
    // The pool wants the target id, not the display number. A failed association does not undo the
    // volume, so -3 tells the caller that the drive exists but is not cached.
    if (c == 0 && newVdIdPtr && has(kv, TOKEN_CACHEVD)) {
        int a = associateVDToCachePool(cpController, static_cast<U8>(id->getTargetId() & 0xFF));
        DEBUG_LOG(EVERYTHING, "associateVDToCachePool returns %d", a);
        if (a != 0)
            c = -3;
    }
    return returnStatus(c, "", true, false);
}

int AddVDCp::deleteArrSpInfoList(ArrayList<ArraySpaceInfo *> *list) {
    if (!list)
        return 0;
    for (U16 i = 0; i < list->getCount(); ++i)
        delete list->get(i);
    delete list;
    return 0;
}

// Makes one volume in a free extent of the group dg: the extent is chosen from the usage list,
// found again in the planner's own list, and then level, size and policies are set and committed.
// sizeIndex picks both size and name. afterLd names the volume after which the space must lie, or
// 0xFF for the first free extent. On return *vdId holds an id that the caller must delete, or
// null.
int AddVDCp::cfgOnFreeSpace(CpController *cpController, DiskGroup *dg, VdId **vdId, U8 sizeIndex, U8 afterLd,
                            CmdObject *cmd) {
    DEBUG_LOG(INFO, "Entering AddVDCp::cfgOnFreeSpace");
    if (vdId)
        *vdId = nullptr;
    if (!cmd || !dg)
        return -1;
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    KeyValueAdapter kv(*cmd->getAttributeList());
    Controller *controller = cpController->getController();
    ReArrayList *arrays = nullptr;
    int st = dg->getArrayList(&arrays);
    DEBUG_LOG(EVERYTHING, "getArrayList returns %d", st);
    if (st != 0)
        return returnStatus(st, "", true, false);
    if (!arrays) {
        DEBUG_LOG(WARNING, "arrayListP is NULL");
        return returnStatus(3, "", true, false);
    }
    Array *arr = arrays->getCount() ? arrays->get(0) : nullptr;
    if (!arr) {
        DEBUG_LOG(WARNING, "arrPtr is NULL");
        return returnStatus(-1, "", true, false);
    }
    ArraySpaceInfoList *usage = nullptr;
    st = arr->getSpaceUsageInfo(&usage);
    DEBUG_LOG(WARNING, "getSpaceUsageInfo returns %d", st);
    if (st != 0)
        return returnStatus(st, "", true, false);
    if (!usage) {
        DEBUG_LOG(WARNING, "aSpInfoListPtr is NULL");
        return returnStatus(3, "", true, false);
    }
    // Extent lists and planner go on every exit.
    struct Owned {
        // plan refers to the member vdOnFs and is not a copy, so the planner created further down
        // is freed here too and the member is reset. The extents used below belong to these lists
        // and must not be kept after the method returns.
        ArraySpaceInfoList *usage, *freeList = nullptr;
        UnCfgdVdOnFreeSpOnPd *&plan;
        ~Owned() {
            AddVDCp::deleteArrSpInfoList(usage);
            AddVDCp::deleteArrSpInfoList(freeList);
            delete plan;
            plan = nullptr;
        }
    } owned{usage, nullptr, vdOnFs};
    ArraySpaceInfo *chosen = nullptr;
    // An extent without a volume is free. With afterLd 2, the entry for volume 2 is looked up and
    // the entry right after it is taken. If that one holds a volume the command is refused with
    // message 43; if volume 2 is the last entry, nothing is chosen and the result is 3.
    for (U16 i = 0; i < usage->getCount() && !chosen; ++i) {
        ArraySpaceInfo *e = usage->get(i);
        if (afterLd == 0xFF) {
            if (!e->getVd())
                chosen = e;
            continue;
        }
        VdId *id = e->getVd() ? dynamic_cast<VdId *>(e->getVd()->getId()) : nullptr;
        if (id && id->getDisplayId() == afterLd && i + 1 < usage->getCount()) {
            if (usage->get(i + 1)->getVd())
                return returnStatus(3, cliMessage(43), true, false);
            chosen = usage->get(i + 1);
        }
    }
    if (!chosen) {
        DEBUG_LOG(EVERYTHING, "aSpInfoPtr is NULL");
        return returnStatus(3, "", true, false);
    }
    delete vdOnFs;
    vdOnFs = UnCfgdVdOnFreeSpOnPd::create(controller, dg);
    if (!vdOnFs) {
        DEBUG_LOG(EVERYTHING, "Failed to create UnCfgdVdOnFreeSpOnPd object");
        return returnStatus(-1, cliMessage(2), true, false);
    }
    UnCfgdVdOnFreeSpOnPd *plan = vdOnFs;
    plan->getConfigurableFreeSpaceList(&owned.freeList);
    if (!owned.freeList) {
        DEBUG_LOG(EVERYTHING, "arrSpInfoLstPtr is NULL");
        return returnStatus(3, "", true, false);
    }
    ArraySpaceInfo *extent = nullptr;
    // The planner works with entries of its own list, so the chosen extent is searched there by
    // value. Handing over the entry of the other list would give the planner an object it does not
    // know.
    for (U16 i = 0; i < owned.freeList->getCount() && !extent; ++i)
        if (*owned.freeList->get(i) == *chosen)
            extent = owned.freeList->get(i);
    if (!extent) {
        DEBUG_LOG(EVERYTHING, "Span Index is not valid");
        return returnStatus(3, "", true, false);
    }
    RaidLevelList *levels = nullptr;
    plan->getConfigurableRaidLevelList(&levels, false);
    std::unique_ptr<RaidLevelList> levelsOwner(levels);
    if (!levels) {
        DEBUG_LOG(EVERYTHING, "getConfigurableRaidLevelList return NULL");
        return returnStatus(0x1e, "Invalid RAID level", true, false);
    }
    if (!inList(levels, userRl_)) {
        DEBUG_LOG(EVERYTHING, "User Raidlevel is not in the rlListPtr ");
        return returnStatus(0x0b, "some of the CFG resources conflict with each other or the current config.", true,
                            false);
    }
    plan->setArrSpaceInfo(extent);
    if (!plan->isValidFreeSpace()) {
        DEBUG_LOG(EVERYTHING, "FreeSpace is not valid ");
        return returnStatus(3, "", true, false);
    }
    U8 enc = 0xFF;
    plan->getEncryptionType(&enc);
    // A volume in an existing group has to match the group's encryption: sed must be given for an
    // encrypted group and left out for a plain one.
    if (enc != (has(kv, TOKEN_SED) ? 1 : 0))
        return returnStatus(-1, "Encryption type mismatch", true, false);
    std::vector<U8> info;
    if ((st = powerSavingOption(plan, controller, info)) != 0)
        return st;
    plan->setRaidLevel(userRl_);
    if ((st = emulationOption(plan, kv, "Controller does not support ForceEmulation  on Drives ")) != 0)
        return st;
    if (has(kv, TOKEN_CACHEBYPASSSIZE))
        plan->setCbbypass(static_cast<U8>(cbsizevalue_), static_cast<U8>(cbmodevalue_));
    plan->setPIInFreshVd(has(kv, TOKEN_PI) ? 8 : 0);
    if ((st = unmapOption(plan, kv, info.data())) != 0)
        return st;
    if (strpSize_retCode != 0)
        return returnStatus(strpSize_retCode, "Invalid strip size", true, false);
    PdList *pds = nullptr;
    U16 blockSize = 0;
    if (arr->getPdList(&pds) == 0 && pds && pds->getCount() && pds->get(0))
        pds->get(0)->getBlockSize(&blockSize);
    if (strpSz_ != 0xFF)
        plan->setStrpSz(strpSz_);
    U64 available = 0;
    plan->getAvailableVdSize(&available);
    DEBUG_LOG(EVERYTHING, "vdSizeAvailable is %llu ", static_cast<unsigned long long>(available));
    U64 user = 0;
    KeyValue *given = kv.get(TOKEN_SIZE, sizeIndex);
    // The test is made before the option is overwritten below. Once the number has replaced
    // "REMAINING" the word can no longer be recognised, so the later steps use this flag.
    bool remaining = given && strcasecmp(given->getValue().c_str(), "REMAINING") == 0;
    if (remaining) {
        user = available;
        // The option reports the size in 512-byte blocks, as every size.
        char text[32];
        std::snprintf(text, sizeof text, "%llu",
                      static_cast<unsigned long long>(available * (blockSize / 512 ? blockSize / 512 : 1)));
        given->setValue(text);
    } else if (given) {
        user = static_cast<U64>(*given);
        if (user && blockSize) {
            DEBUG_LOG(EVERYTHING, "AddVdCp::CfgOnFreeSpace: blockSizeOfPd:%d", blockSize);
            if (blockSize / 512)
                user /= blockSize / 512;
            DEBUG_LOG(EVERYTHING, "AddVdCp::CfgOnFreeSpace: userVdSize:%lld", static_cast<long long>(user));
        }
    }
    plan->setSSCD(isSSCDVd_);
    KeyValue *name = kv.get(TOKEN_NAME, sizeIndex);
    plan->setName(name ? name->getValue().c_str() : "");
    U64 valid = 0;
    // Three cases: the remainder takes what is available, a given size is used as converted, and a
    // missing or zero size takes the whole extent. Only a given size is compared with the space,
    // after rounding, because the other two start from the space itself. The request reaches the
    // planner through setSize, which is why that call comes before the question for the valid
    // size.
    if (remaining) {
        plan->setSize(user);
        plan->getValidVdSizeForUsrGvnSize(&valid);
    } else if (user) {
        DEBUG_LOG(EVERYTHING, "AddVdCp-CfgOnFreeSpace - PD Block size:%d", blockSize);
        plan->setSize(user);
        plan->getValidVdSizeForUsrGvnSize(&valid);
        if (valid > available)
            return returnStatus(0x0d, "Insufficient space.", true, false);
    } else {
        plan->setSize(available);
        plan->getValidVdSizeForUsrGvnSize(&valid);
    }
    plan->setSize(valid);
    DEBUG_LOG(EVERYTHING, "AddVdCp-CfgOnFreeSpace - User VD Size to be configured:%lld", static_cast<long long>(valid));
    // For each of these policies 0xFF means that nothing was chosen, and the planner then keeps
    // its own value.
    if (wPolicy_ != 0xFF)
        plan->setWrPolicy(wPolicy_);
    if (rPolicy_ != 0xFF)
        plan->setRdPolicy(rPolicy_);
    if (cahed_r_direct != 0xFF)
        plan->setCachePolicy(cahed_r_direct);
    if (pdCache_ != 0xFF)
        plan->setDcPolicy(pdCache_);
    if (bbuBadCache_ != 0xFF)
        plan->setWriteCacheBadBBU(bbuBadCache_);
    plan->setNonSharedVD(nonShared_);
    bool blockSsdCache = false;
    if ((st = adp->isBlockSSDWriteCacheChange(&blockSsdCache)) != 0)
        return returnStatus(st, "Failed to get the Controller properties.", true, false);
    if (oem != 7 && oem != 9 && blockSsdCache && anySSD)
        plan->setDcPolicy(0);
    if ((st = sparesAndReuse(plan, cpController, cmd, blockSize)) != 0)
        return st;
    int c = rmPtr_->commitConfig(*plan);
    DEBUG_LOG(EVERYTHING, "commitConfig returns %d", c);
    VdId *id = nullptr;
    // An id belongs to the caller only after a successful commit. After a failure it is freed and
    // set to null, so that neither the pool step below nor the caller takes it for a real drive.
    if (c == 0)
        plan->getVdId(&id);
    else {
        plan->getVdId(&id);
        delete id;
        id = nullptr;
    }
    // With -3 the final returnStatus has an empty text and so keeps the description set here. With
    // 0 the same final call replaces it by the success message.
    if (id && has(kv, TOKEN_CACHEVD)) {
        int a = associateVDToCachePool(cpController, static_cast<U8>(id->getTargetId() & 0xFF));
        DEBUG_LOG(EVERYTHING, "associateVDToCachePool returns %d", a);
        if (a != 0)
            c = -3;
        returnStatus(c, cliMessage(34), true, false);
    }
    if (vdId)
        *vdId = id;
    else
        delete id;
    return returnStatus(c, "", true, false);
}

// Gives the free space of the group in 512-byte blocks. 1000 free blocks on 4096-byte drives
// become 8000; a block size of 0 leaves the number as it is. The first drive of the first list
// supplies the block size, so the lists must have been filled.
int AddVDCp::remainingSize(DiskGroup *dg, U64 *out) {
    if (!userPdListListPtr_ || userPdListListPtr_->getCount() == 0 || userPdListListPtr_->get(0)->getCount() == 0)
        return returnStatus(-1, "", true, false);
    U16 b = 0;
    userPdListListPtr_->get(0)->get(0)->getBlockSize(&b);
    U64 free = dg->getTotalFreeSpace();
    *out = b ? free * b / 512 : free;
    return 0;
}

// Adds one row to the report for a volume with a given size. The passed status text is used only
// for failures. The description prefers a failed read whose status equals the code, since that
// names the real cause, then the firmware's text, and then a general one that depends for -2 on
// whether the group is new.
void AddVDCp::sizeRow(const std::string &size, int code, const char *status, bool withDescription, bool newDg) {
    json::Object row;
    row[vdTerm()] = json::String(size);
    row["ErrCd"] = json::Number(code);
    row["Status"] = json::String(code == 0 ? "Success" : status);
    if (withDescription) {
        std::string d = "None";
        if (code != 0) {
            // A read that failed on the way says so, with its status.
            const FailedRead *read = failedReads().pending();
            d = read != nullptr && static_cast<int>(read->status) == code ? FailedReads::describe(*read)
                                                                          : getfwerrordescription(code);
            if (d.empty())
                d = code == -2 ? (newDg ? "Failed while adding the configuration to OS" : "Failed exposing to OS")
                               : cliMessage(16);
        }
        row["Description"] = json::String(d);
    }
    arrStat.Insert(row);
}

// Entry point of the command. The order matters: oem is read before the options are judged, the
// options before the drives are collected, and the drives before the group is looked up. Commands
// for EPDs, caching drives and "each" branch off to methods of their own. For the others one
// volume is made per given size, or a single one if no size is given. The returned status goes
// with the rows already in arrStat, which stay even when a later volume fails.
int AddVDCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering AddVDCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd || !cpController || !rmPtr_)
        return returnStatus(-1, "", true, false);
    Controller *controller = cpController->getController();
    if (controller && (controller->getControllerType() == 15 || controller->getControllerType() == 16))
        return returnStatus(-1, "Unsupported command for IT controller", true, false);
    KeyValueAdapter kv(*cmd->getAttributeList());
    if (!GivenPdsValid(kv))
        return returnStatus(-1, "Invalid PDs specified", true, false);
    rmPtr_->initialize();
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    adp->getOem(&oem);
    int st = getPropertiesFromKeyval(cmd, cpController);
    if (st != 0)
        return st;
    if (has(kv, TOKEN_OBJ_EPD))
        return processEPDEach(cpController, cmd);
    // With "each" the drives are not collected here, so userPdListListPtr_ and allSSDs are not
    // refreshed on that path before processR0each is called.
    if (!has(kv, TOKEN_EACH)) {
        st = createUserPdList(cpController, cmd);
        DEBUG_LOG(EVERYTHING, "createUserPdList returns %d", st);
        if (st != 0)
            return returnStatus(st, "", true, false);
        // The new drive group rests on its drives, not on the others.
        ReadObjects objects = raidobj::allButDevices();
        for (U16 i = 0; i < userPdListListPtr_->getCount(); ++i)
            for (U16 j = 0; j < userPdListListPtr_->get(i)->getCount(); ++j)
                raidobj::add(objects, raidobj::drive(userPdListListPtr_->get(i)->get(j)));
        failedReads().restsOn(objects);
    }
    // Code 7 is a strip of 64 KB (128 sectors). It replaces the controller's default only when the
    // user named no strip size.
    if (!has(kv, TOKEN_STRPSZ) && allSSDs && runOptions().isOEMqarn)
        strpSz_ = 7;
    if (has(kv, TOKEN_BREVO)) {
        st = processcc(cpController, cmd);
        DEBUG_LOG(EVERYTHING, "processcc returns %d", st);
        return st;
    }
    U16 vdCount = 0;
    if (rmPtr_->getVdCount(&vdCount) != 0) {
        DEBUG_LOG(EVERYTHING, "getVdCount failed");
        return returnStatus(-1, "", true, false);
    }
    bool r1e = false;
    st = adp->isEnhancedRaid1Esupported(&r1e);
    DEBUG_LOG(EVERYTHING, "isEnhancedRaid1Esupported returns %d", st);
    if (st != 0)
        return returnStatus(st, "", true, false);
    U8 pi = 0;
    st = adp->isPISupported(&pi);
    DEBUG_LOG(EVERYTHING, "isPISupported returns %d", st);
    if (st != 0)
        return returnStatus(st, "", true, false);
    if (has(kv, TOKEN_PI) && !pi) {
        std::snprintf(msgStr, sizeof msgStr, "Controller does not support %s.",
                      gResStr && gResStr->STR_OBJ_PI ? gResStr->STR_OBJ_PI : "Data Protection");
        return returnStatus(-1, msgStr, true, false);
    }
    // Codes above 9 are the spanned levels, 0x20 to 0x24, which need at least two arrays; RAID 6
    // has code 6 and passes. The exception compares the number written in the option, 10, because
    // userRl_ holds 0x20 for that level.
    if (userRl_ > 9 && dg_cnt <= 1 && !(r1e && intValue(kv, TOKEN_RAID_TYPE) == 10 && pd_cnt >= 4))
        return returnStatus(30, "Cannot create configuration with 1 span", true, false);
    if (has(kv, TOKEN_SIZE) && dg_cnt > 1) {
        bool slicing = false;
        adp->isSlicingSupportedWithSpanning(&slicing);
        if (!slicing)
            return returnStatus(3, "Slicing not allowed", true, false);
    }
    if (allSSDs && (DSType_ == 2 || DSType_ == 6))
        return returnStatus(-1, "Invalid power savings level input", true, false);
    bool manual = false;
    U8 ssc = 0;
    adp->isManualSSCAssociation(&manual);
    adp->isSSCSupported(&ssc);
    if (has(kv, TOKEN_CACHEVD)) {
        if (!ssc)
            return returnStatus(-1, "Controller has no Brevo support", true, false);
        if (!manual)
            return returnStatus(-1, "Controller doesn't support manual Brevo Association", true, false);
    }
    if (has(kv, TOKEN_EACH))
        return processR0each(cpController, cmd);
    StrpSzList *strips = nullptr;
    adp->getValidStrpSzLst(&strips);
    bool stripOk = inList(strips, strpSz_);
    delete strips;
    if (!stripOk) {
        strpSize_retCode = 3;
        return returnStatus(-1, "Controller Doesn't support the given Strip size\n", true, false);
    }
    // The hint tells the lookup that a mirror over more than two drives may be one enhanced RAID
    // 1E group. createUserPdList may have changed userRl_ and pd_perarray, so it is worked out
    // after that call, and again for each later volume.
    U8 hint = (r1e && (userRl_ == 1 || userRl_ == 0x20) && pd_perarray > 2) ? 1 : 0;
    DiskGroup *dg = nullptr;
    st = rmPtr_->getDgFromPds(userPdListListPtr_, &dg, hint);
    DEBUG_LOG(EVERYTHING, "getDgFromPds returns %d", st);
    if (st != 0)
        return returnStatus(st >= 0 && st <= 12 ? cfg_msgID_Array[st] : 11, "", true, false);
    U64 firstSize = 0;
    if (has(kv, TOKEN_SIZE)) {
        U8 calculated = 0;
        if (strcasecmp(value(kv, TOKEN_SIZE).c_str(), "REMAINING") == 0) {
            calculated = 1;
            // The word "REMAINING" only has a meaning inside an existing group; on fresh drives
            // there is nothing yet whose rest could be measured.
            if (!dg)
                return returnStatus(-1, cliMessage(17), true, false);
            if ((st = remainingSize(dg, &firstSize)) != 0)
                return st;
            DEBUG_LOG(EVERYTHING, "AddVDCp::process vdSizeAvailable: %lld ", static_cast<long long>(firstSize));
        } else {
            firstSize = static_cast<U64>(*kv.get(TOKEN_SIZE, 0));
        }
        if (validateUserGivenSize(cpController, parsedObject, firstSize, static_cast<U16>(kv.count(TOKEN_OBJ_PD)),
                                  calculated) != 0) {
            DEBUG_LOG(INFO, "Exit AddVDCp::process as user given size validation failed");
            return returnStatus(-1, "", true, false);
        }
    }
    U8 afterVd = has(kv, TOKEN_AFTERLD) ? static_cast<U8>(intValue(kv, TOKEN_AFTERLD)) : 0xFF;
    const U32 sizes = kv.count(TOKEN_SIZE) ? kv.count(TOKEN_SIZE) : 1;
    int result = 0;
    U32 index = 0;
    VdId *newId = nullptr;
    // Holds a reference to newId, so whichever id is current when process() returns is freed. Code
    // that replaces newId must delete the old one itself.
    struct IdOwner {
        VdId *&id;
        ~IdOwner() { delete id; }
    } idOwner{newId};
    // Fresh drives: the first volume creates the group, and index then starts at 1 so that the
    // loop handles only further sizes. With one size, or none, the loop is not entered. If the
    // group exists already, the loop starts at 0 with the firstSize checked above.
    if (!dg) {
        bool allowed = false, secure = false;
        st = rmPtr_->configAllowed(&allowed, &secure);
        DEBUG_LOG(EVERYTHING, "configAllowed returns %d", st);
        if (st != 0)
            return returnStatus(st, "", true, false);
        if (!allowed)
            return returnStatus(11, "Configuration not allowed", true, false);
        result = cfgOnNewArray(cpController, &newId, cmd);
        DEBUG_LOG(EVERYTHING, "cfgOnNewArray returns %d", result);
        if (has(kv, TOKEN_SIZE))
            sizeRow(sizeText(static_cast<U64>(*kv.get(TOKEN_SIZE, 0))), result, "Failed", true, true);
        // Codes -2 and -3 are passed over here because the volume itself was made: -2 stands for a
        // failure to add it to the OS and -3 for a failed pool association. The remaining sizes
        // can still be built. -3 is used only between these methods and is turned into -1 for the
        // outside.
        if (result != 0 && result != -2 && result != -3)
            return returnStatus(result, "", true, false);
        if (result == -3)
            result = -1;
        index = 1;
    }
    for (; index < sizes; ++index) {
        U64 size = firstSize;
        if (index > 0) {
            // The last commit changed drives and free space, so the manager is read anew. Drive
            // lists and group pointer are then fetched again instead of being carried over from
            // the earlier reading.
            rmPtr_->initialize();
            // When the user gave a position, each new volume goes behind the one made before it.
            // If the first was placed after volume 2 and is shown as 5, the next is placed after
            // 5. Without a position afterVd stays 0xFF and the first free extent is taken.
            if (newId && afterVd != 0xFF) {
                VirtualDisk *prev = nullptr;
                if (rmPtr_->getVd(newId, &prev) == 0 && prev) {
                    VdId *pid = dynamic_cast<VdId *>(prev->getId());
                    if (pid)
                        afterVd = pid->getDisplayId();
                }
            }
            if (createUserPdList(cpController, cmd) != 0)
                break;
            hint = (r1e && (userRl_ == 1 || userRl_ == 0x20) && pd_perarray > 2) ? 1 : 0;
            dg = nullptr;
            st = rmPtr_->getDgFromPds(userPdListListPtr_, &dg, hint);
            if (st != 0)
                return returnStatus(st >= 0 && st <= 12 ? cfg_msgID_Array[st] : 11, "", true, false);
            if (!dg)
                return returnStatus(-1, "", true, false);
            U8 calculated = 0;
            KeyValue *v = kv.get(TOKEN_SIZE, index);
            if (v && strcasecmp(v->getValue().c_str(), "REMAINING") == 0) {
                calculated = 1;
                if ((st = remainingSize(dg, &size)) != 0)
                    return st;
                DEBUG_LOG(EVERYTHING, "AddVDCp::process vdSizeAvailable: %lld ", static_cast<long long>(size));
            } else {
                size = v ? static_cast<U64>(*v) : 0;
            }
            DEBUG_LOG(EVERYTHING, "Enter AddVDCp::process givenSize: %lld for index: %d", static_cast<long long>(size),
                      static_cast<int>(index));
            st = validateUserGivenSize(cpController, parsedObject, size, static_cast<U16>(kv.count(TOKEN_OBJ_PD)),
                                       calculated);
            if (st != 0) {
                json::Object row;
                row[vdTerm()] = json::String(sizeText(size));
                row["ErrCd"] = json::Number(st);
                row["Status"] = json::String("Failed due to invalid size");
                arrStat.Insert(row);
                return returnStatus(-1, "", true, false);
            }
        }
        bool allowed = false;
        st = rmPtr_->configAllowedOnDg(dg, &allowed);
        DEBUG_LOG(EVERYTHING, "configAllowedOnDg returns %d", st);
        // -1 is taken as a full group and gets a message of its own. Other codes are reported with
        // a row for the size and with their own status.
        if (st == -1) {
            std::snprintf(msgStr, sizeof msgStr, "No free space left on %s",
                          gResStr && gResStr->STR_DG_OBJ ? gResStr->STR_DG_OBJ : "DG");
            return returnStatus(-1, msgStr, true, false);
        }
        if (st != 0) {
            sizeRow(sizeText(size), st, "Failed", true, false);
            return returnStatus(st, "", true, false);
        }
        // The old id is freed here because cfgOnFreeSpace sets the pointer to null first and would
        // lose it. This is done only now, since the position for this volume was worked out from
        // that id above.
        delete newId;
        newId = nullptr;
        result = cfgOnFreeSpace(cpController, dg, &newId, static_cast<U8>(index), afterVd, cmd);
        DEBUG_LOG(EVERYTHING, "cfgOnFreeSpace returns %d", result);
        if (has(kv, TOKEN_SIZE)) {
            KeyValue *v = kv.get(TOKEN_SIZE, index);
            // A size of "REMAINING" now holds the blocks the builder used.
            sizeRow(sizeText(index == 0 ? size : (v ? static_cast<U64>(*v) : size)), result, "Failed", true, false);
        }
        if (result != 0 && result != -2 && result != -3)
            break;
        if (result == -3)
            result = -1;
    }
    return returnStatus(result, "", true, false);
}
