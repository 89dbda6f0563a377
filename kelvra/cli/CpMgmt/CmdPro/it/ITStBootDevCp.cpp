#include "ITStBootDevCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

namespace {

const U8 PAGE_TYPE_BIOS = 2;
// Offsets in BIOS page 2.
const size_t REQ_FORM = 28, REQ_DEV = 32, ALT_FORM = 56, ALT_DEV = 60, CUR_FORM = 84, CUR_DEV = 88;

U64 le64(const U8 *p) {
    U64 v = 0;
    std::memcpy(&v, p, 8);
    return v;
}
U16 le16(const U8 *p) {
    U16 v = 0;
    std::memcpy(&v, p, 2);
    return v;
}
void put64(U8 *p, U64 v) { std::memcpy(p, &v, 8); }
void put16(U8 *p, U16 v) { std::memcpy(p, &v, 2); }

// A page as read names the page asked, with at least `bytes` bytes; one that
// does not is no base for a write (noted as an answer that cannot be so).
bool pageIsAsked(const U8 *page, U8 type, U8 number, size_t bytes, const char *name) {
    if ((page[3] & 0x0F) == type && page[2] == number && 4u * page[1] >= bytes)
        return true;
    char what[96];
    std::snprintf(what, sizeof what, "%s names page %u.%u of %u bytes", name, static_cast<unsigned>(page[3] & 0x0F),
                  static_cast<unsigned>(page[2]), 4u * page[1]);
    DEBUG_LOG(INFO, "ITStBootDevCp: %s", what);
    failedReads().inconsistent(what);
    return false;
}

std::string drivePath(const TZ_PD_INFO &pd) {
    return pdPath(pd.enclDeviceId > 65534 ? 0xFFFF : pd.enclDeviceId, pd.slotNumber);
}

bool firstIsAll(KeyValueAdapter &attrs, U16 key) {
    KeyValue *kv = attrs.get(key, 0);
    return kv != nullptr && std::atoi(kv->getValue().c_str()) == TOKEN_OBJ_ALL;
}

} // namespace

ITStBootDevCp *ITStBootDevCp::create(unsigned short controllerType) {
    if (!servesItType(controllerType))
        return nullptr;
    resetPdInfoList();
    return new ITStBootDevCp();
}

ArrayList<unsigned short> *ITStBootDevCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_SET_DRV_STATE);
    return list;
}

U8 ITStBootDevCp::readMappingMode(U16 flags, int modePosition, int numModeBits) {
    return static_cast<U8>((flags >> (modePosition - 1)) & ((1u << numModeBits) - 1));
}

int ITStBootDevCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITStBootDevCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!ctrlOf(cpController, ctrlType, ctrlId) || cmd == nullptr || cmd->getAttributeList() == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    int rc;
    if (attrs.count(TOKEN_BOOTDRIVE) > 0)
        rc = bootDrive(cpController, cmd, ctrlType, ctrlId, attrs.count(TOKEN_OFF) > 0);
    else if (attrs.count(TOKEN_ONLINE) > 0 || attrs.count(TOKEN_OFFLINE) > 0)
        rc = driveState(cpController, cmd, ctrlType, ctrlId, attrs.count(TOKEN_ONLINE) > 0);
    else
        rc = handleOuput(-1, "Un-supported command");
    DEBUG_LOG(INFO, "Exiting ITStBootDevCp::process");
    return rc;
}

int ITStBootDevCp::bootDrive(CpController *cpController, CmdObject *cmd, int ctrlType, U32 ctrlId, bool off) {
    OprStr = off ? "Set Boot Drive off" : "Set Boot Drive";
    // A path that names more than one slot names more than one drive,
    // whichever of them the controller answers for.
    KeyValueAdapter named(*cmd->getAttributeList());
    const auto count = [&named](U16 key) { return firstIsAll(named, key) ? 0u : named.count(key); };
    if (count(TOKEN_OBJ_SLOT) * (named.count(TOKEN_OBJ_ENCLOSURE) == 0 ? 1u : count(TOKEN_OBJ_ENCLOSURE)) > 1)
        return handleOuput(-1, "Only one drive can be set/unset as Boot Drive.");
    ArrayList<unsigned short> drives(4);
    int rc = zvExtractDriveList(cpController, cmd, &drives);
    // A selection that cannot be read is reported, not left silent.
    if (rc != 0 || drives.getCount() == 0)
        return reportWriteSelection(*this, rc == 0 ? -1 : rc, -1);
    if (drives.getCount() > 1)
        return handleOuput(-1, "Only one drive can be set/unset as Boot Drive.");
    TZ_PD_INFO pd;
    std::memset(&pd, 0, sizeof pd);
    if (getPdInfo(ctrlType, ctrlId, drives.get(0), &pd, true) != 0)
        return handleOuput(-1, "Failed to get PD Information");
    if (pd.scsiDevType == 1)
        return handleOuput(-1, "Tape devices cannot be set as boot drives.");
    const std::string path = drivePath(pd);
    U8 page[BIOS2_SIZE] = {};
    int st = getConfigPageBios2(ctrlType, ctrlId, page);
    if (st == 0 && !pageIsAsked(page, PAGE_TYPE_BIOS, 2, 112, "BIOS page 2"))
        st = TOLV_STATUS_INCONSISTENT_ANSWER;
    if (st != 0) {
        buildDrvCmdStatus(path.c_str(), "Unable to retrieve BIOS pages", st);
        return handleOuput(st, "");
    }
    // The BIOS page as the tool declares it: 112 bytes.
    std::vector<U8> out(page, page + 112);
    U8 *p = out.data();
    const U64 sas = pd.pathInfo.sasAddr[0];
    const U64 logical = le64(pd.pathInfo.enclLogicalID);
    auto write = [&]() { return writeConfigPage(ctrlType, ctrlId, PAGE_TYPE_BIOS, 0, 2, out); };
    if (!off) {
        // Every read the writes need comes before the first of them.
        U8 ioc8[IOC8_SIZE] = {};
        st = getIOCPage8(ctrlType, ctrlId, ioc8);
        if (st == 0 && !pageIsAsked(ioc8, 1, 8, 16, "IOC page 8"))
            st = TOLV_STATUS_INCONSISTENT_ANSWER;
        if (st != 0) {
            buildDrvCmdStatus(path.c_str(), "Cannot retreive IOC Page 8.", st);
            return handleOuput(st, "");
        }
        if (p[ALT_FORM] == 5 && le64(p + ALT_DEV) == sas) {
            put64(p + ALT_DEV, 0);
            p[ALT_FORM] = 0;
        } else if (p[ALT_FORM] == 6 && le64(p + ALT_DEV) == logical && le16(p + ALT_DEV + 16) == pd.slotNumber) {
            put64(p + ALT_DEV, 0);
            put16(p + ALT_DEV + 16, 0);
        }
        st = write();
        if (st != 0) {
            buildDrvCmdStatus(path.c_str(), "Error setting boot device.", st);
            return handleOuput(st, "");
        }
        const U8 mode = readMappingMode(le16(ioc8 + 12), 2, 3);
        if (mode == 0) {
            p[REQ_FORM] = 5;
            put64(p + REQ_DEV, sas);
        } else if (mode == 1) {
            p[REQ_FORM] = 6;
            put64(p + REQ_DEV, logical);
            put16(p + REQ_DEV + 16, pd.slotNumber);
        }
        st = write();
        if (st != 0) {
            buildDrvCmdStatus(path.c_str(), "Error setting boot device.", st);
            return handleOuput(st, "");
        }
        return handleOuput(0, "Please reboot the system for the changes to take effect.");
    }
    if (p[REQ_FORM] == 5 && le64(p + REQ_DEV) == sas) {
        put64(p + REQ_DEV, 0);
        put64(p + CUR_DEV, 0);
    } else if (p[REQ_FORM] == 6 && pd.enclDeviceId < 65535 && le64(p + REQ_DEV) == logical &&
               le16(p + REQ_DEV + 16) == pd.slotNumber) {
        put64(p + REQ_DEV, 0);
        put16(p + REQ_DEV + 16, 0);
        put64(p + CUR_DEV, 0);
        put16(p + CUR_DEV + 16, 0);
    } else if (p[REQ_FORM] == 6 && pd.enclDeviceId >= 65535 && le16(p + REQ_DEV + 16) == pd.slotNumber) {
        put16(p + REQ_DEV + 16, 0);
        put16(p + CUR_DEV + 16, 0);
    } else {
        buildDrvCmdStatus(path.c_str(), "Not a valid boot device.", -1);
        return handleOuput(-1, "");
    }
    p[REQ_FORM] = 0;
    p[CUR_FORM] = 0;
    st = write();
    if (st != 0) {
        buildDrvCmdStatus(path.c_str(), "Unable to set BIOS pages.", st);
        return handleOuput(st, "");
    }
    buildDrvCmdStatus(path.c_str(), "", 0);
    return handleOuput(0, "Please reboot the system for the changes to take effect.");
}

int ITStBootDevCp::driveState(CpController *cpController, CmdObject *cmd, int ctrlType, U32 ctrlId, bool online) {
    OprStr = online ? "Set Drive Online" : "Set Drive Offline";
    TZ_CTRL_INFO info;
    std::memset(&info, 0, sizeof info);
    getZvCtrlInfo(ctrlType, ctrlId, &info);
    if (info.maxLDs == 0)
        return handleOuput(-1, "Unsupported command");
    ArrayList<unsigned short> drives(4);
    int rc = zvExtractDriveList(cpController, cmd, &drives);
    KeyValueAdapter attrs(*cmd->getAttributeList());
    // Drives named over a controller that has none are not found.
    const int noDrive = firstIsAll(attrs, TOKEN_OBJ_ENCLOSURE) && firstIsAll(attrs, TOKEN_OBJ_SLOT) ? 0 : -1;
    if (rc != 0)
        return reportWriteSelection(*this, rc, noDrive);
    if (drives.getCount() == 0)
        return handleOuput(noDrive, "No drive found!");
    int overall = arrStat.Empty() ? 0 : 255;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        TZ_PD_INFO pd;
        std::memset(&pd, 0, sizeof pd);
        int st = getPdInfo(ctrlType, ctrlId, drives.get(i), &pd, true);
        if (st != 0) {
            overall = st;
            continue;
        }
        st = online ? makeDriveOnline(ctrlType, ctrlId, drives.get(i), pd.ref.seqNum)
                    : makeDriveOffline(ctrlType, ctrlId, drives.get(i), pd.ref.seqNum);
        const std::string path = drivePath(pd);
        buildDrvCmdStatus(path.c_str(),
                          st == 0  ? "-"
                          : online ? "Set drive online failed"
                                   : "Set drive offline failed",
                          st);
        if (st != 0)
            overall = st;
    }
    return handleOuput(overall, "");
}
