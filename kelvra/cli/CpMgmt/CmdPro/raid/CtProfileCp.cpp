/*
 * Lists a controller's profiles and switches it to another one, both through the Adapter behind
 * the CpController. process() first asks whether profile management is supported, then hands a set
 * to setProfile() and a show to getCtrlProfileInfo(). The show path gathers one row per profile in
 * arrSuccess, which process() then places in objObj beside the legend. arrSuccess and objResp are
 * members that outlive a call, so they are cleared before they are filled.
 */
#include "CtProfileCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "TzStructs.h"

namespace {
// The list is a 16-byte header followed by its entries. The first read asks for 80 bytes, the
// header and one entry, enough to learn the current and requested ids, the entry size and the
// count.
const U16 kHeaderSize = 16;
const U16 kEntrySize = 64;
const U16 kHeaderRead = kHeaderSize + kEntrySize;
// Value of the header's requested field when no change of profile is waiting.
const U16 kNoneRequested = 0xFFFF;
// Status of setPersonality() that counts as success but asks the user for a reboot.
const int kRebootRequired = 116;

// Null when there is no manager or it cannot give its adapter, so callers test the result before
// use.
Adapter *adapterOf(CpController *cpControllerPtr) {
    RaidManager *rm = RaidManager::getInstance(cpControllerPtr->getController());
    Adapter *adapter = nullptr;
    if (rm == nullptr || rm->getAdapter(&adapter) != 0)
        return nullptr;
    return adapter;
}

// Code 8 is the one whose name depends on the OEM. The codes are compared whole, not as bits: 3
// gives "Undefined", not RAID and HBA together.
std::string modeText(U8 mode, int oem) {
    switch (mode) {
    case 1:
        return "RAID";
    case 2:
        return "HBA";
    case 4:
        return "SDS";
    case 8:
        return oem == 2 ? "eHBA" : "JBOD";
    default:
        return "Undefined";
    }
}

const char *yesNo(bool v) { return v ? "Yes" : "No"; }
} // namespace

// Gives a new object for controller type 7 and null for other types. The count test keeps later
// calls from adding the type to the static list again.
CtProfileCp *CtProfileCp::create(unsigned short controllerType) {
    static ArrayList<unsigned short> types(2);
    if (types.getCount() == 0)
        types.add(7);
    for (U16 k = 0; k < types.getCount(); ++k)
        if (types.get(k) == controllerType)
            return new CtProfileCp(controllerType);
    return nullptr;
}

ArrayList<unsigned short> *CtProfileCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_PRFL_INFO);
    return ids;
}

std::string CtProfileCp::getProfileLegends() {
    return "ProfID=Profile ID|MaxPhyDrv=Maximum Physical Drives|MaxLD=Maximum Logical Drives\n"
           "MaxPCIeDev=Maximum PCIe Devices|MaxAHCIDev=Maximum AHCI Devices\n"
           "Dflt=Default Profile|WBSup=Write Back Support|Curr=Current Profile\n"
           "Optm=Optimal Profile|Pend=Pending Profile|Cmp=Compatible Profile";
}

// The list is read with room for the entries at the size the controller
// reports, so the walk stays inside what was read.
U8 CtProfileCp::getCtrlProfileInfo(CpController *cpControllerPtr, json::Object &row) {
    DEBUG_LOG(3, "Entering CtProfileCp::getCtrlProfileInfo");
    Adapter *adapter = adapterOf(cpControllerPtr);
    if (adapter == nullptr)
        return 255;
    int oem = 0;
    adapter->getOem(&oem);
    std::vector<U8> head(kHeaderRead, 0);
    if (adapter->getProfileData(head.data(), kHeaderRead) != 0)
        return 255;
    kelvra::util::ByteReader h(head.data(), head.size());
    U16 current = h.le16(0), requested = h.le16(2), entrySize = h.le16(4), count = h.le16(6);
    // With a stride of 0 the loop below would read the same entry on each pass.
    if (entrySize == 0)
        entrySize = kEntrySize;
    // Room is reckoned at 64 bytes or more per entry even if the stride is smaller, so the fixed
    // offsets read below stay inside the buffer. Three 64-byte entries give 16 + 3 * 64 = 208.
    size_t length = kHeaderSize + static_cast<size_t>(entrySize > kEntrySize ? entrySize : kEntrySize) * count;
    // The length is passed on in 16 bits, so a longer list is refused, not cut. At 64 bytes an
    // entry, 1023 entries fit (65488 bytes) and 1024 do not (65552).
    if (length > 0xFFFF)
        return 255;
    // Reached with a count of 0: the length of 16 is raised to 80 and the loop adds no row.
    if (length < kHeaderRead)
        length = kHeaderRead;
    std::vector<U8> list(length, 0);
    if (adapter->getProfileData(list.data(), static_cast<U16>(length)) != 0)
        return 255;
    kelvra::util::ByteReader r(list.data(), list.size());
    for (U16 i = 0; i < count; ++i) {
        size_t at = kHeaderSize + static_cast<size_t>(entrySize) * i;
        U16 id = r.le16(at);
        U32 flags = r.le32(at + 16);
        // The one row object is refilled on each pass; every key is assigned again, so nothing of
        // the previous profile carries over.
        row["Mode"] = json::String(modeText(r.u8(at + 2), oem));
        row["ProfID"] = json::String(std::to_string(id));
        row["MaxPhyDrv"] = json::Number(r.le16(at + 8));
        row["MaxLD"] = json::Number(r.le16(at + 10));
        row["MaxPCIeDev"] = json::Number(r.le16(at + 14));
        row["MaxAHCIDev"] = json::Number(r.le16(at + 12));
        row["Dflt"] = json::String(yesNo(flags & 1u));
        row["Curr"] = json::String(yesNo(id == current));
        row["Optm"] = json::String(yesNo(flags & 4u));
        row["Pend"] = json::String(yesNo(id == requested));
        row["WBSup"] = json::String(yesNo(flags & 16u));
        row["Cmp"] = json::String(yesNo(flags & 2u));
        arrSuccess.Insert(row);
    }
    return 0;
}

int CtProfileCp::setProfile(CpController *cpControllerPtr, KeyValueAdapter &attrs, U8 support) {
    if (support != 1)
        return handleOuput(-1, "Set profile not supported");
    // The id is checked as typed, never cut to 16 bits first.
    KeyValue *kv = attrs.get(TOKEN_PROFILE_ID, 0);
    // A missing attribute or text without a leading number gives 0. Kept at full width, 65537 is
    // refused below; cut to 16 bits it would pass as profile 1.
    unsigned long typed = kv != nullptr ? std::strtoul(kv->getValue().c_str(), nullptr, 10) : 0;
    Adapter *adapter = adapterOf(cpControllerPtr);
    if (adapter == nullptr)
        return -1;
    if (typed > 255)
        return handleOuput(-1, "Invalid profile id");
    U16 id = static_cast<U16>(typed);
    std::vector<U8> head(kHeaderRead, 0);
    int st = adapter->getProfileData(head.data(), kHeaderRead);
    kelvra::util::ByteReader h(head.data(), head.size());
    // Both halves are needed: if profile 2 is current while 3 is requested, setting 2 is still
    // sent.
    if (id == h.le16(0) && h.le16(2) == kNoneRequested)
        return handleOuput(st, "No change in profile settings");
    TZ_CTRL_PERSONALITY_INFO personality;
    std::memset(&personality, 0, sizeof personality);
    st = adapter->getPersonality(&personality);
    if (st != 0)
        return handleOuput(st, "Failed to get personality settings");
    // The personality bitmap just read goes back with the new id, so the command asks for a change
    // of profile alone.
    st = adapter->setPersonality(personality.personalityBitmap, id);
    char text[160] = {0};
    if (st == 0 || st == kRebootRequired) {
        std::snprintf(text, sizeof text, "ProfileID %d %s", id,
                      st == 0 ? "has been set"
                              : "has been set. Please reboot the system for the changes to take effect");
        return handleOuput(0, text);
    }
    return handleOuput(st, getfwerrordescription(st));
}

int CtProfileCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering CtProfileCp::process");
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr)
        return -1;
    KeyValueAdapter attrs(*cmd->getAttributeList());
    U16 verb = parsedObjectPtr->getTokenId();
    arrSuccess.Clear();
    Adapter *adapter = adapterOf(cpControllerPtr);
    if (adapter == nullptr)
        return -1;
    // Stays 0 if the query leaves it untouched, which ends as not supported. A show accepts any
    // nonzero value, a set just 1.
    U8 support = 0;
    adapter->getProfileMgmtSupport(&support);
    if (support == 0)
        return handleOuput(-1, "Profile management operations are not supported");
    if (verb == TOKEN_SET)
        return setProfile(cpControllerPtr, attrs, support);
    U8 result = 0;
    if (verb == TOKEN_SHOW) {
        objResp.Clear();
        result = getCtrlProfileInfo(cpControllerPtr, objResp);
        if (result != 0)
            return handleOuput(result, getfwerrordescription(result));
    }
    if (!arrSuccess.Empty())
        objObj["Controller Properties"] = arrSuccess;
    if (verb == TOKEN_SHOW)
        objObj["Legacy Message"] = json::String(getProfileLegends());
    return result;
}
