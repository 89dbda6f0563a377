// SSD caching drives: "add vd brevo", its builder on new drives and the
// association of existing virtual drives with the new cache.
#include <cstdio>
#include <memory>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdLookup.h"
#include "VdPlan.h"
#include "addvdcp.h"
#include "json/elements.h"

namespace {

bool has(KeyValueAdapter &kv, U16 key) { return kv.count(key) > 0; }

// Both gResStr and its entry may be null, so each is tested before the fixed text is used.
std::string piTerm() { return gResStr && gResStr->STR_OBJ_PI ? gResStr->STR_OBJ_PI : "Data Protection"; }

// Blocks of 512 bytes in `gb` gigabytes.
U64 gbToBlocks(U16 gb) { return static_cast<U64>(gb) << 21; }

} // namespace

// Fills one row of the per-drive report that processcc appends to arrStat. Empty texts become "-"
// so that a row keeps its full set of keys, and opStat is shown only for a failure: drive 3 with
// retCode 0 gives Status "Success", ErrCd 0 and ErrMsg "-", even when opStat holds text.
void AddVDCp::crtDtldStatus(U8 ldNumber, const std::string &prop, const std::string &value, int retCode,
                            const std::string &opStat, json::Object &objStat) {
    objStat[gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ : "VD"] = json::Number(ldNumber);
    objStat["Property"] = json::String(prop.empty() ? "-" : prop);
    objStat["Value"] = json::String(value.empty() ? "-" : value);
    objStat["Status"] = json::String(retCode == 0 ? "Success" : "Failed");
    objStat["ErrCd"] = json::Number(retCode);
    objStat["ErrMsg"] = json::String(retCode != 0 ? opStat : "-");
}

// Tests the controller's limits, lets configSSSCD build the caching drive, then puts the virtual
// drives named in the command into its pool. getPropertiesFromKeyval and createUserPdList must
// have run before, because wPolicy_, allSSDs and userPdListListPtr_ are taken as they stand. A
// failure in the pool step leaves the new caching drive in place.
int AddVDCp::processcc(CpController *cpControllerPtr, CmdObject *cmdobj) {
    DEBUG_LOG(3, "Entering AddVDCp::processcc");
    SplFlag = true;
    KeyValueAdapter kv(*cmdobj->getAttributeList());
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    U8 supported = 0, full = 0;
    adp->isSSCSupported(&supported, &full);
    if (!supported)
        return returnStatus(-1, "Brevo is not supported", true, false);
    if (full)
        return returnStatus(-1, "Maximum Brevo size is already configured", true, false);
    U8 pi = 0;
    int st = adp->isPISupported(&pi);
    if (st != 0)
        return returnStatus(st, "", true, false);
    if (kv.count(TOKEN_PI) == 1 && !pi) {
        std::snprintf(msgStr, sizeof msgStr, "Controller does not support %s.", piTerm().c_str());
        return returnStatus(-1, msgStr, true, false);
    }
    if (!has(kv, TOKEN_DG))
        return -1;
    bool wb = false;
    adp->isSSCWriteBackEnabled(&wb);
    // Write policy 0 is write back. It is refused while the controller reports write-back caching
    // as off, which happens when the user gave the wb option explicitly.
    if (wPolicy_ == 0 && !wb)
        return returnStatus(-1, "Brevo doesn't support WriteBack Mode", true, false);
    if (!allSSDs)
        return returnStatus(-1, "Some of the PDs specified are not SSD", true, false);
    DiskGroup *group = nullptr;
    st = rmPtr_->getDgFromPds(userPdListListPtr_, &group, 0xFF);
    DEBUG_LOG(4, "getDgFromPds returns %d", st);
    if (st != 0)
        return returnStatus(-1, "", true, false);
    // No group was found for these drives, so the controller is asked whether it allows a new
    // configuration at all. Drives that already form a group pass over this test.
    if (!group) {
        bool allowed = false, secure = false;
        st = rmPtr_->configAllowed(&allowed, &secure);
        DEBUG_LOG(4, "configAllowed returns %d", st);
        if (st != 0)
            return returnStatus(st, "", true, false);
        if (!allowed)
            return returnStatus(0x0b, "Configuration not allowed", true, false);
    }
    int r = configSSSCD(cpControllerPtr, cmdobj);
    DEBUG_LOG(4, "configSSSCD returns %d", r);
    // Only -2 gets a text of its own. Other codes go on with an empty text, so returnStatus can
    // keep the description that configSSSCD has already recorded.
    if (r == -2)
        return returnStatus(-2, "Failed while adding config to OS", true, false);
    if (r != 0)
        return returnStatus(r, "", true, false);
    if (has(kv, TOKEN_OBJ_VD)) {
        DEBUG_LOG(4, "Initializing RAID Manager");
        // The manager is read again so that the caching drive just committed can appear in the
        // lists searched below.
        rmPtr_->initialize();
        DEBUG_LOG(4, "Sorting VD List");
        VdList *vds = vdcmd::sortedVdList(rmPtr_);
        const U16 count = vds ? vds->getCount() : 0;
        if (kv.get(TOKEN_OBJ_VD, 0)->getIntValue() == TOKEN_OBJ_ALL) {
            // The count is taken once, so the index is tested again against the list fetched in
            // each round. Caching drives are passed over, and a drive that is already a member is
            // accepted by associateVDToCachePool, so "all" also works on a partly filled pool. The
            // first failure ends the command.
            for (U16 i = 0; i < count; ++i) {
                // Each call re-reads the manager: take the drive's target id first.
                vds = vdcmd::sortedVdList(rmPtr_);
                VirtualDisk *vd = vds && i < vds->getCount() ? vds->get(i) : nullptr;
                VdId *id = vdcmd::idOf(vd);
                r = 0;
                if (vd && id && !vd->isVdSSCD())
                    r = associateVDToCachePool(cpControllerPtr, static_cast<U8>(id->getTargetId() & 0xFF));
                DEBUG_LOG(4, "associateVDToCachePool returns %d", r);
                if (r != 0)
                    return returnStatus(r, "", true, false);
            }
        } else {
            // 0xFF means that no caching drive was found here; enblDsblSSDCaching then looks for
            // one itself.
            U8 ssd = 0xFF;
            for (U16 k = 0; k < count && ssd == 0xFF; ++k)
                if (vds->get(k)->isVdSSCD())
                    ssd = vdcmd::displayIdOf(vds->get(k));
            for (U32 n = 0; n < kv.count(TOKEN_OBJ_VD); ++n) {
                U8 v = static_cast<U8>(kv.get(TOKEN_OBJ_VD, n)->getIntValue());
                // The number given is a display number; the pool holds target ids.
                U8 target = v;
                // For a drive shown as 2 whose target id is 5, target becomes 5 while the report
                // row still says 2. A number that matches no drive stays as given and is left for
                // isTargetIdValid to judge.
                for (U16 k = 0; k < count; ++k)
                    if (vdcmd::displayIdOf(vds->get(k)) == v && vdcmd::idOf(vds->get(k)))
                        target = static_cast<U8>(vdcmd::idOf(vds->get(k))->getTargetId() & 0xFF);
                // The error state is cleared before each drive, because errorDesc is read below as
                // this drive's own text. Without this, a failure with no text would show the
                // description of the drive before it.
                setError(0, "");
                r = enblDsblSSDCaching(target, true, cpCtrlrPtr_, ssd);
                DEBUG_LOG(4, "enblDsblSSDCaching returns %d", r);
                std::string text;
                if (r != 0)
                    text = errorDesc.empty() ? "Failed to enable SSD caching" : errorDesc;
                json::Object row;
                crtDtldStatus(v, "SSDCaching", "On", r, text, row);
                arrStat.Insert(row);
            }
        }
    }
    return returnStatus(r, "", true, false);
}

// Checks the number of drives per span against the level, fills a planner with level, policy and
// spans, and only then works out the size, which depends on those settings. It returns the code of
// commitConfig or an earlier status; processcc treats -2 apart from the rest.
int AddVDCp::configSSSCD(CpController *cpControllerPtr, CmdObject *cmdobj) {
    DEBUG_LOG(3, "Entering AddVDCp::configSSSCD");
    KeyValueAdapter kv(*cmdobj->getAttributeList());
    if (!has(kv, TOKEN_DG))
        return returnStatus(-1, "", true, false);
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return returnStatus(-1, "", true, false);
    U16 maxGb = 0, curGb = 0;
    adp->getMaxConfigurableSSCSize(&maxGb);
    adp->getCurrentSSCSize(&curGb);
    DEBUG_LOG(4, "currSscSize is %d maxSscSize is %d", curGb, maxGb);
    const U64 maxBlocks = gbToBlocks(maxGb);
    bool wb = false, raid5 = false;
    adp->isSSCWriteBackEnabled(&wb);
    adp->isSSCSupportRaid5(&raid5);
    const U8 n = static_cast<U8>(kv.get(TOKEN_DG, 0)->getIntValue());
    const U8 level = userRl_;
    U8 minPd = 0, maxPd = 0;
    int st = adp->getMinPdPerSpan(&minPd, level);
    DEBUG_LOG(4, "getMinPdPerSpan returns %d minPdPerSpan is %d", st, minPd);
    if (st != 0)
        return st;
    st = adp->getMaxPdPerSpan(&maxPd, level);
    DEBUG_LOG(4, "getMaxPdPerSpan returns %d maxPdPerSpan is %d", st, maxPd);
    if (st != 0)
        return st;
    if (n > maxPd || n < minPd) {
        std::snprintf(msgBuf, sizeof msgBuf, "Cannot create configuration with %d drive(s)", n);
        return returnStatus(-1, msgBuf, true, false);
    }
    // A planner left from an earlier call is freed first. From here plan owns the new one and the
    // member is only an alias, which Release clears on exit; otherwise the destructor of AddVDCp
    // would delete the same planner again.
    delete vdOnFrshPd;
    vdOnFrshPd = UnCfgdVdOnFreshPd::create(cpControllerPtr->getController());
    if (!vdOnFrshPd)
        return returnStatus(-1, vdcmd::cliText(16), true, false);
    std::unique_ptr<UnCfgdVdOnFreshPd> plan(vdOnFrshPd);
    struct Release {
        UnCfgdVdOnFreshPd *&held;
        ~Release() { held = nullptr; }
    } release{vdOnFrshPd};
    PdList *configurable = nullptr;
    plan->getConfigurablePdList(&configurable);
    // Without write-back caching only RAID 0 is accepted. With it RAID 1 is accepted too, and RAID
    // 5 if the controller reports support for it. Level 6 fails in both cases.
    const bool levelOk = wb ? (level == 0 || level == 1 || (level == 5 && raid5)) : level == 0;
    if (!levelOk)
        return returnStatus(-1, "Unsupported RAID level", true, false);
    plan->setRaidLevel(level);
    plan->setWrPolicy(wPolicy_);
    plan->setPdPerSpan(n);
    // The span lists belong to this call; the planner only refers to them.
    struct Spans {
        // Locals are destroyed in reverse order, so this guard clears the slot while the planner
        // still exists. Declared before plan, it could write into a planner that is already gone.
        PdListList *lists;
        PdListList **slot;
        ~Spans() {
            for (U16 i = 0; i < lists->getCount(); ++i)
                delete lists->get(i);
            delete lists;
            *slot = nullptr;
        }
    } spans{new PdListList(4), plan->getPdListList()};
    *spans.slot = spans.lists;
    const U16 arrays = userPdListListPtr_ ? userPdListListPtr_->getCount() : 0;
    for (U16 s = 0; s < arrays; ++s) {
        ArrayList<PhysicalDevice *> *user = userPdListListPtr_->get(s);
        const U16 k = user->getCount();
        if (k > 32)
            return returnStatus(-1, "Can't Configure more than Max Row Size", true, false);
        std::unique_ptr<PdList> list(new PdList(k ? k : 1));
        for (U16 j = 0; j < k; ++j) {
            PhysicalDevice *pd = user->get(j);
            U16 secured = 0;
            pd->getPDSecuredState(&secured);
            if (plan->isPdValid(pd) && plan->isPdValidToAddToTheList(pd))
                list->add(pd);
        }
        // A drive refused by the planner leaves this list shorter than the user's. Leaving the
        // loop then keeps spans.lists short as well, and the count test after the loop reports it:
        // with two arrays and a bad drive in the second, one list is compared with two.
        if (list->getCount() < k)
            break;
        if (has(kv, TOKEN_PI) && k) {
            U16 eligible = 0;
            if (user->get(k - 1)->isPDPIEligibile(&eligible) != 0)
                return returnStatus(-1, "", true, false);
            if (!eligible) {
                std::snprintf(msgStr, sizeof msgStr, "PD Doesn't support %s.", piTerm().c_str());
                return returnStatus(-1, msgStr, true, false);
            }
        }
        spans.lists->add(list.release());
    }
    if (spans.lists->getCount() < arrays)
        return returnStatus(-1, "Some of the specified drives cannot be used for configuration", true, false);
    if (KeyValue *name = kv.get(TOKEN_NAME, 0))
        plan->setName(name->getValue().c_str());
    U64 available = 0;
    plan->getAvailableVdSize(&available);
    U64 size = available;
    // With extended size support the new drive is cut to fit the controller's limit. For a limit
    // of 512 GB (1073741824 blocks) with 400 GB present, 112 GB (234881024 blocks) are left, so an
    // offer of 200 GB is reduced to 112 GB.
    if (adp->isSupportExtendedSSCSize()) {
        if (curGb == 0) {
            size = available >= maxBlocks ? maxBlocks : available;
        } else {
            U64 present = 0;
            if (adp->getCurrentConfigSSCSize(&present) != 0)
                return returnStatus(-1, "Not able to read config information", true, false);
            if (present != 0) {
                // What is left of the limit; nothing when the limit is reached.
                U64 left = present < maxBlocks ? maxBlocks - present : 0;
                size = left <= available ? left : available;
            }
        }
    }
    plan->setSize(size);
    // The planner rounds the wanted size to one it can build. The size is therefore set twice:
    // first as the request that is judged, then as the accepted value that is committed.
    U64 valid = size;
    plan->getValidVdSizeForUsrGvnSize(&valid);
    plan->setSize(valid);
    plan->setSSCD(1);
    if ((st = targetIdReuse(plan.get(), kv)) != 0)
        return st;
    int k = rmPtr_->commitConfig(*plan);
    DEBUG_LOG(4, "commitConfig returns %d", k);
    VdId *id = nullptr;
    plan->getVdId(&id);
    // The id is handed over by the planner and freed here. The caller needs only the status, since
    // processcc finds the new drive by reading the lists again.
    std::unique_ptr<VdId> idOwner(id);
    if (!id)
        return returnStatus(3, "", true, false);
    return k;
}
