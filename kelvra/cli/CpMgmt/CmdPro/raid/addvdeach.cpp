// One RAID 0 virtual drive, or one EPD, per unconfigured drive.
#include <cstdio>
#include <memory>
#include <vector>

#include "CmdObject.h"
#include "CpController.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "addvdcp.h"
#include "json/elements.h"

namespace {

template <class T>
void empty(ArrayList<T> &l) {
    while (l.getCount() > 0)
        l.remove(0);
}

struct Address {
    U16 encl;
    U8 slot;
    std::string str() const {
        char t[24];
        std::snprintf(t, sizeof t, "%d:%d", encl, slot);
        return t;
    }
};

void statusRow(json::Array &arr, const Address &a, int code, const std::string &description) {
    json::Object row;
    row["Drive"] = json::String(a.str());
    row["ErrCd"] = json::Number(code);
    row["Status"] = json::String(code == 0 ? "Success" : "Failed");
    row["Description"] = json::String(description);
    arr.Insert(row);
}

} // namespace

int AddVDCp::eachAddresses(KeyValueAdapter &kv, std::vector<std::pair<U16, U8>> &out, bool log) {
    out.clear();
    const bool named = kv.count(TOKEN_OBJ_PD) > 0 && kv.get(TOKEN_OBJ_PD, 0)->getIntValue() != TOKEN_OBJ_ALL;
    if (!named) {
        PdList *uncfg = nullptr;
        int st = rmPtr_->getUncfgPdList(&uncfg);
        if (!log)
            DEBUG_LOG(4, "getUncfgPdList returns %d", st);
        if (st != 0 || !uncfg)
            return -1;
        for (U16 i = 0; i < uncfg->getCount(); ++i) {
            U16 encl = 0xFFFF;
            U8 slot = 0;
            uncfg->get(i)->getEnclDeviceId(&encl);
            uncfg->get(i)->getSlotNumber(&slot);
            if (log)
                DEBUG_LOG(3, "AddVDCp::processR0each adding drive E%d:S%d", encl, slot);
            out.emplace_back(encl, slot);
        }
        return 0;
    }
    for (U32 i = 0; i < kv.count(TOKEN_OBJ_PD); ++i) {
        KeyValue *e = kv.get(TOKEN_OBJ_ENCLOSURE, i);
        out.emplace_back(e ? static_cast<U16>(e->getIntValue()) : 0xFFFF,
                         static_cast<U8>(kv.get(TOKEN_OBJ_PD, i)->getIntValue()));
    }
    return 0;
}

namespace {

// The drive at an address and whether it can be configured (an absent
// drive cannot; an unanswered question counts as yes). `unread`: the
// status of the drive's own read that failed, else 0.
PhysicalDevice *configurable(RaidManager *rm, U16 encl, U8 slot, bool *ok, int *unread) {
    EnclSlotId where(encl, slot);
    PhysicalDevice *pd = rm->getPd(&where);
    *ok = false;
    *unread = 0;
    if (!pd)
        return nullptr;
    bool c = true;
    if (pd->isConfigurable(&c) != 0) {
        c = true;
        U16 id = 0;
        const FailedRead *f = pd->listedId(&id) ? failedReads().pendingAbout(ReadObject::device(id)) : nullptr;
        if (f != nullptr)
            *unread = static_cast<int>(f->status);
    }
    *ok = c;
    return pd;
}

// A drive's row with the status of its attempt (or of its read), in the
// firmware's words.
void failedRow(json::Array &arr, const Address &a, int code) {
    const std::string t = MWCliRootCp::getfwerrordescription(code);
    statusRow(arr, a, code, t.empty() ? "Configuration failed on PD" : t);
}

// The answer of an each form: its rows rest on the drives it names; taken
// from the unconfigured list, on every drive, as a drive whose state
// cannot be read is not in that list.
void eachAnswerRests(const KeyValueAdapter &kv) {
    const bool named = kv.count(TOKEN_OBJ_PD) > 0 && kv.get(TOKEN_OBJ_PD, 0)->getIntValue() != TOKEN_OBJ_ALL;
    ReadObjects objects = raidobj::allButDevices();
    if (!named)
        raidobj::add(objects, {ReadObject::any(ReadObject::kDevice)});
    failedReads().restsOn(objects);
}

} // namespace

int AddVDCp::processR0each(CpController *cpController, CmdObject *cmd) {
    DEBUG_LOG(3, "Entering AddVDCp::processR0each");
    KeyValueAdapter kv(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return -1;
    bool allowed = false, secure = false;
    rmPtr_->configAllowed(&allowed, &secure);
    if (!allowed)
        return returnStatus(-1, "Configuration not allowed", true, false);
    eachAnswerRests(kv);
    std::vector<std::pair<U16, U8>> list;
    if (eachAddresses(kv, list, true) != 0)
        return returnStatus(-1, "Failed to get unconfig pd list", false, false);
    if (list.empty())
        return returnStatus(-1, "Couldn't find configurable PDs", true, false);
    // The processor's span list is this call's one-drive span for its time.
    ArrayList<ArrayList<PhysicalDevice *> *> *saved = userPdListListPtr_;
    std::unique_ptr<ArrayList<ArrayList<PhysicalDevice *> *>> spans(new ArrayList<ArrayList<PhysicalDevice *> *>(4));
    std::unique_ptr<ArrayList<PhysicalDevice *>> one(new ArrayList<PhysicalDevice *>(4));
    userPdListListPtr_ = spans.get();
    bool partial = false;
    size_t notConfigurable = 0;
    for (const auto &p : list) {
        const Address a{p.first, p.second};
        rmPtr_->configAllowed(&allowed, &secure);
        bool ok = false;
        int unread = 0;
        PhysicalDevice *pd = configurable(rmPtr_, a.encl, a.slot, &ok, &unread);
        if (!ok)
            ++notConfigurable;
        if (!allowed || !ok) {
            statusRow(arrStat, a, -1, allowed ? "Not Configurable" : "Configuration not allowed");
            partial = true;
            continue;
        }
        // A drive that cannot be read gets no volume: its row carries the
        // read's status, and the next drive goes on.
        if (unread != 0) {
            failedRow(arrStat, a, unread);
            partial = true;
            continue;
        }
        empty(*one);
        one->add(pd);
        empty(*spans);
        spans->add(one.get());
        VdId *made = nullptr;
        int st = 0;
        {
            // Each volume's add rests on its own drive and the controller's
            // records and lists, not on the other drives.
            const WriteRestsOn rests(raidobj::driveAlone(pd));
            st = cfgOnNewArray(cpController, &made, cmd);
        }
        delete made;
        if (st == 0) {
            statusRow(arrStat, a, 0, "Add VD");
        } else {
            failedRow(arrStat, a, st);
            partial = true;
        }
        DEBUG_LOG(4, "Initializing RAID Manager");
        rmPtr_->initialize();
        rmPtr_->getAdapter(&adp);
    }
    empty(*spans);
    userPdListListPtr_ = saved;
    if (notConfigurable == list.size())
        partial = true;
    if (partial)
        return returnStatus(-1, "", true, false);
    return 0;
}

int AddVDCp::processEPDEach(CpController *, CmdObject *cmd) {
    DEBUG_LOG(3, "Entering AddVDCp::processEPDEach");
    KeyValueAdapter kv(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    if (rmPtr_->getAdapter(&adp) != 0 || !adp)
        return -1;
    userRl_ = 0;
    const bool epd = kv.count(TOKEN_OBJ_JBOD) == 0;
    eachAnswerRests(kv);
    std::vector<std::pair<U16, U8>> list;
    if (eachAddresses(kv, list, false) != 0)
        return returnStatus(-1, "Failed to get unconfig pd list", false, false);
    if (list.empty())
        return returnStatus(-1, "Couldn't find configurable PDs", true, false);
    const bool named = kv.count(TOKEN_OBJ_PD) > 0 && kv.get(TOKEN_OBJ_PD, 0)->getIntValue() != TOKEN_OBJ_ALL;
    bool partial = false;
    int last = 0;
    for (const auto &p : list) {
        const Address a{p.first, p.second};
        bool ok = false;
        int unread = 0;
        PhysicalDevice *pd = configurable(rmPtr_, a.encl, a.slot, &ok, &unread);
        if (ok && unread != 0) {
            failedRow(arrStat, a, unread);
            partial = true;
            continue;
        }
        if (!ok) {
            if (named) {
                statusRow(arrStat, a, -1, "Not Configurable");
                partial = true;
            }
            continue;
        }
        {
            const WriteRestsOn rests(raidobj::driveAlone(pd));
            last = pd->makeDriveAsEPD();
        }
        if (last == 0) {
            statusRow(arrStat, a, 0, "-");
        } else {
            failedRow(arrStat, a, last);
            partial = true;
        }
    }
    return returnStatus(partial ? -1 : last, "", false, epd);
}
