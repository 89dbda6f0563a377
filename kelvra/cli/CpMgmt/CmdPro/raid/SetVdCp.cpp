#include "SetVdCp.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "DebugLog.h"
#include "DpParams.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "ReadObjects.h"
#include "Resource.h"
#include "RunOptions.h"
#include "TzDcmd.h"
#include "VdLookup.h"
#include "addvdcp.h"
#include "json/elements.h"

namespace {

using vdcmd::cliText;

std::string withNoun(int row, const std::string &noun) {
    char buf[200];
    std::snprintf(buf, sizeof buf, cliText(row).c_str(), noun.c_str());
    return buf;
}

using vdcmd::displayIdOf;

const int kRebootRequired = 116;

// The value of the first attribute of `key`, 0 without one.
int firstValue(KeyValueAdapter &kv, U16 key) { return kv.get(key, 0) ? kv.get(key, 0)->getIntValue() : 0; }

} // namespace

SetVdPropCp *SetVdPropCp::create(unsigned short controllerType) {
    return controllerType == 7 ? new SetVdPropCp(controllerType) : nullptr;
}

ArrayList<unsigned short> *SetVdPropCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(34);
    return list;
}

void SetVdPropCp::crtDtldStatus(U8 ldNumber, const std::string &prop, const std::string &value, int retCode,
                                const std::string &opStat, json::Object &objStat) {
    objStat[isVD ? "VD" : isEPD ? "EPD" : "JBOD"] = json::Number(ldNumber);
    objStat["Property"] = json::String(prop.empty() ? "-" : prop);
    objStat["Value"] = json::String(value.empty() ? "-" : value);
    objStat["Status"] = json::String(retCode == kRebootRequired || retCode == 0 ? "Success" : "Failed");
    objStat["ErrCd"] = json::Number(retCode);
    objStat["ErrMsg"] = json::String(retCode != 0 ? opStat : "-");
}

int SetVdPropCp::validateIsVDorEPD(VirtualDisk *vd, bool isUserReqisVD, const char *operation, bool isAllTkn,
                                   U16 ldNumber, bool epd) {
    DEBUG_LOG(3, "Entering SetVdPropCp::validateIsVDorEPD validating ldno=%d", ldNumber);
    bool volumeIsEPD = vd->isVolumeEPD();
    if (isUserReqisVD == !volumeIsEPD)
        return 0;
    if (isAllTkn)
        return -1;
    const char *term = volumeIsEPD ? (gResStr ? gResStr->STR_VD_OBJ : "VD")
                       : epd       ? (gResStr ? gResStr->STR_EPD_OBJ : "EPD")
                                   : (gResStr ? gResStr->STR_JBOD_OBJ : "JBOD");
    char text[80];
    std::snprintf(text, sizeof text, "Invalid %s number", term ? term : "");
    json::Object row;
    crtDtldStatus(static_cast<U8>(ldNumber), operation ? operation : "", "-", -1, text, row);
    arrStat.Insert(row);
    return -1;
}

void SetVdPropCp::failRow(const std::string &prop, const std::string &value, int status, const std::string &fallback) {
    failedReads().refuse();
    retVal_ = status;
    opStat_ = getfwerrordescription(status);
    if (opStat_.empty())
        opStat_ = fallback;
    crtDtldStatus(static_cast<U8>(ldNumber_), prop, value, status, opStat_, objStat_);
    arrStat.Insert(objStat_);
    partialErr_ = true;
    opStat_.clear();
}

void SetVdPropCp::successRow(const std::string &prop, const std::string &value) {
    opStat_ = getfwerrordescription(retVal_);
    crtDtldStatus(static_cast<U8>(ldNumber_), prop, value, retVal_, opStat_, objStat_);
    arrStat.Insert(objStat_);
    retVal_ = 0;
}

bool SetVdPropCp::finish(int setStatus, const std::string &prop, const std::string &value,
                         const std::string &setFallback, const std::string &endFallback) {
    if (setStatus != 0) {
        failRow(prop, value, setStatus, setFallback);
        return false;
    }
    retVal_ = vdPtr_->endUpdate();
    if (retVal_ != 0 && retVal_ != kRebootRequired) {
        failRow(prop, value, retVal_, endFallback);
        return false;
    }
    successRow(prop, value);
    return true;
}

// One property attribute: the branch of its key; false ends the command.
bool SetVdPropCp::property(KeyValueAdapter &kv, U16 key) {
    using Branch = bool (SetVdPropCp::*)(KeyValueAdapter &);
    const struct {
        U16 key;
        Branch branch;
    } branches[] = {
        {TOKEN_WRITE_CACHE, &SetVdPropCp::setWriteCache},
        {TOKEN_HOSTACCESS, &SetVdPropCp::setHostAccess},
        {TOKEN_RC, &SetVdPropCp::setReadCache},
        {TOKEN_IOPOLICY, &SetVdPropCp::setIoPolicy},
        {TOKEN_ACCPOLICY, &SetVdPropCp::setAccessPolicy},
        {TOKEN_PDCACHE, &SetVdPropCp::setDriveCache},
        {TOKEN_NAME, &SetVdPropCp::setName},
        {TOKEN_AUTOBGI, &SetVdPropCp::setAutoBgi},
        {TOKEN_SSDCACHING, &SetVdPropCp::setSsdCaching},
        {TOKEN_SECURITY, &SetVdPropCp::setSecurity},
        {TOKEN_HIDE, &SetVdPropCp::setVisibility},
        {TOKEN_UNMAP, &SetVdPropCp::setUnmap},
        {TOKEN_BOOTDRIVE, &SetVdPropCp::setBootDrive},
        {TOKEN_PI, &SetVdPropCp::setDataProtection},
        {TOKEN_CACHEBYPASSSIZE, &SetVdPropCp::setCacheBypass},
        {TOKEN_EMULATION_TYPE, &SetVdPropCp::setEmulationType},
    };
    for (const auto &b : branches)
        if (b.key == key)
            return (this->*b.branch)(kv);
    return true;
}

// Write cache.
bool SetVdPropCp::setWriteCache(KeyValueAdapter &kv) {
    int v = firstValue(kv, TOKEN_WRITE_CACHE);
    U8 supported = 0;
    retVal_ = adpPtr_->isWritePolicy(&supported);
    if (retVal_ != 0 || !supported) {
        DEBUG_LOG(4, "retVal= %d, supportwrtPolicy= %d", retVal_, supported);
        const char *label = v == TOKEN_WB ? "WB" : v == TOKEN_FWB ? "FWB" : v == TOKEN_AWB ? "AWB" : "WT";
        if (retVal_ != 0 && !getfwerrordescription(retVal_).empty())
            failRow("wrCache", label, retVal_, "");
        else
            failRow("wrCache", label, -1, retVal_ != 0 ? "Failed to set write cache policy" : cliText(0x52));
        return true;
    }
    std::string label;
    std::string endFallback = withNoun(0x48, noun_);
    if (v == TOKEN_WB) {
        cachePolicy_ = static_cast<U8>((cachePolicy_ & ~0x11) | 0x01);
        label = "WB";
        endFallback = cliText(0x4a);
    } else if (v == TOKEN_FWB || v == TOKEN_AWB) {
        cachePolicy_ |= 0x11;
        label = "AWB";
    } else {
        cachePolicy_ = static_cast<U8>(cachePolicy_ & ~0x11);
        label = "WT";
    }
    const bool written = finish(vdPtr_->setdefaultCachePolicy(cachePolicy_), "wrCache", label,
                                "Failed to set Cache Policy", endFallback);
    if (label == "WB" && written) {
        // A volume set to write back may still run write-through. The probe
        // comes after the write: unread, its zeroed record says write-through.
        TZ_LD_PROPERTIES props;
        std::memset(&props, 0, sizeof props);
        DcmdZfiDpParams req(TZ_DCMD_LD_GET_PROPERTIES, ldNumber_ & 0xFFFF, 0, 0, &props, 0, 0, 0);
        Controller *c = cpCtrlrPtr_ ? cpCtrlrPtr_->getController() : nullptr;
        if (c)
            handledRead([&] { return c->execute(&req); });
        if (!(props.currentCachePolicy & 0x01))
            currentPolWT_ = true;
    }
    return true;
}

// Host access.
bool SetVdPropCp::setHostAccess(KeyValueAdapter &kv) {
    U8 nodes = 0;
    adpPtr_->getMaxHANodes(&nodes);
    if (nodes <= 1) {
        failRow("HostAccess", "-", -1, "This feature is not supported on this Controller");
        return true;
    }
    TZ_LD_ALLOWED_OPS ops;
    ops.w = 0;
    if (vdPtr_->getVdAllowedOperations(&ops) != 0) {
        failRow("HostAccess", "-", -1, "Fail to Get VD Allowed operation");
        return true;
    }
    if (!((ops.w >> 27) & 1)) {
        failRow("HostAccess", "-", -1, "SharedAccess/ExclusiveAccess option not Allowed");
        return true;
    }
    int v = firstValue(kv, TOKEN_HOSTACCESS);
    if (v != TOKEN_SHARED && v != TOKEN_NONSHARED)
        return true;
    const char *label = v == TOKEN_SHARED ? "SharedAccess" : "ExclusiveAccess";
    finish(vdPtr_->setNonShared(v == TOKEN_SHARED ? 0 : 1), "HostAccess", label, "Failed to set Host Access Policy",
           "Failed to set Host Access Policy");
    return true;
}

// Read cache.
bool SetVdPropCp::setReadCache(KeyValueAdapter &kv) {
    bool nora = firstValue(kv, TOKEN_RC) == TOKEN_RAN;
    cachePolicy_ = nora ? static_cast<U8>(cachePolicy_ & ~0x0C) : static_cast<U8>((cachePolicy_ & ~0x08) | 0x04);
    finish(vdPtr_->setdefaultCachePolicy(cachePolicy_), "rdCache", nora ? "NoRA" : "RA", "Failed to set Cache Policy",
           "Failed to set Cache Policy");
    return true;
}

// I/O policy.
bool SetVdPropCp::setIoPolicy(KeyValueAdapter &kv) {
    bool cached = firstValue(kv, TOKEN_IOPOLICY) == TOKEN_CIO;
    cachePolicy_ = cached ? static_cast<U8>(cachePolicy_ | 0x60) : static_cast<U8>(cachePolicy_ & ~0x60);
    finish(vdPtr_->setdefaultCachePolicy(cachePolicy_), "IoPolicy", cached ? "Cached" : "Direct",
           "Failed to set Cache Policy", "Failed to set Cache Policy");
    return true;
}

// Access policy.
bool SetVdPropCp::setAccessPolicy(KeyValueAdapter &kv) {
    int v = firstValue(kv, TOKEN_ACCPOLICY);
    int st;
    std::string label;
    if (v == TOKEN_ACCESS_RW) {
        st = vdPtr_->setAccessPolicy(0);
        label = "RW";
    } else if (v == TOKEN_ACCESS_BLK) {
        st = vdPtr_->setAccessPolicy(3);
        label = "Blocked";
    } else if (v == TOKEN_RMV_BLKD) {
        U8 status = 0xFF, configured = 0xFF, current = 0xFF;
        vdPtr_->getAccessPolicyStatus(&status);
        vdPtr_->getAccessPolicy(&configured);
        vdPtr_->getCurrentAccessPolicy(&current);
        if (!(configured != 3 && current == 3 && status == 1)) {
            failRow("AccPolicy", "RmvBlkd", -1, withNoun(0x49, noun_));
            return true;
        }
        st = vdPtr_->setRemoveBlockedAccess(0);
        label = "RmvBlkd";
    } else {
        st = vdPtr_->setAccessPolicy(2);
        label = "RO";
    }
    finish(st, "AccPolicy", label, "Failed to set Access Policy", withNoun(0x48, noun_));
    return true;
}

// Drive cache, with the SSD guard.
bool SetVdPropCp::setDriveCache(KeyValueAdapter &kv) {
    int v = firstValue(kv, TOKEN_PDCACHE);
    if (v == TOKEN_ON || v == TOKEN_OFF) {
        bool block = false;
        int st = adpPtr_->isBlockSSDWriteCacheChange(&block);
        if (st != 0) {
            failRow("PdCac", "", st, "Failed to set PDCache Policy");
            return true;
        }
        if (block) {
            PdList list(32);
            VdId *id = dynamic_cast<VdId *>(vdPtr_->getId());
            st = rmPtr_->getPdListInLd(&list, static_cast<U8>(id ? id->getTargetId() : ldNumber_));
            if (st != 0) {
                failRow("PdCac", "", st, "Failed to set PDCache Policy");
                return true;
            }
            for (U16 i = 0; i < list.getCount(); ++i) {
                U8 type = 0xFF;
                if (list.get(i))
                    list.get(i)->getPhyDeviceType(&type);
                if (type == 1) {
                    failRow("PdCac", "-", -1, "SSD Physical drive is present");
                    return true;
                }
            }
        }
    }
    const char *label = v == TOKEN_ON ? "On" : v == TOKEN_OFF ? "Off" : "Default";
    finish(vdPtr_->setDiskCachePolicy(v == TOKEN_ON    ? 1
                                      : v == TOKEN_OFF ? 2
                                                       : 0),
           "PdCac", label, "Failed to set PDCache Policy",
           v == TOKEN_ON || v == TOKEN_OFF ? "Failed to set VD Property" : cliText(0x4a));
    return true;
}

// Name.
bool SetVdPropCp::setName(KeyValueAdapter &kv) {
    if (kv.count(TOKEN_NAME) > 1) {
        opStat_ = "Multiple names not accepted.";
        crtDtldStatus(static_cast<U8>(ldNumber_), "Name", kv.get(TOKEN_NAME, 1)->getValue(), -1, opStat_, objStat_);
        arrStat.Insert(objStat_);
        partialErr_ = true;
        return false;
    }
    std::string name = kv.get(TOKEN_NAME, 0)->getValue();
    if (name.size() > 15) {
        failRow("Name", "", -1, cliText(0x4b));
        return true;
    }
    finish(vdPtr_->setName(name.c_str()), "Name", name, "Failed to set Name ", cliText(0x4a));
    return true;
}

// Automatic background initialisation.
bool SetVdPropCp::setAutoBgi(KeyValueAdapter &kv) {
    bool on = firstValue(kv, TOKEN_AUTOBGI) == TOKEN_ON;
    if (!on && firstValue(kv, TOKEN_AUTOBGI) != TOKEN_OFF)
        return true;
    const char *fallback = on ? "Failed to enable AutoBGI" : "Failed to disable AutoBGI";
    finish(vdPtr_->setNoBgi(on ? 0 : 1), "AutoBGI", on ? "On" : "Off", fallback, fallback);
    return true;
}

// SSD caching, through the association routine of the add processor.
bool SetVdPropCp::setSsdCaching(KeyValueAdapter &kv) {
    const bool on = firstValue(kv, TOKEN_SSDCACHING) == TOKEN_ON;
    const char *label = on ? "On" : "Off";
    std::unique_ptr<AddVDCp> assoc(AddVDCp::create(
        cpCtrlrPtr_ && cpCtrlrPtr_->getController() ? cpCtrlrPtr_->getController()->getControllerType() : 7));
    if (!assoc) {
        failRow("SSDCaching", label, -1, on ? "Failed to enable SSD caching" : "Failed to disable SSD caching");
        return true;
    }
    retVal_ = assoc->enblDsblSSDCaching(static_cast<U8>(ldNumber_), on, cpCtrlrPtr_, on ? ssdID_ : 0xFF);
    if (retVal_ != 0) {
        int code = retVal_;
        retVal_ = errorCode;
        opStat_ =
            errorDesc.empty() ? (on ? "Failed to enable SSD caching" : "Failed to disable SSD caching") : errorDesc;
        crtDtldStatus(static_cast<U8>(ldNumber_), "SSDCaching", label, errorCode, opStat_, objStat_);
        arrStat.Insert(objStat_);
        partialErr_ = true;
        opStat_.clear();
        retVal_ = code;
        return true;
    }
    crtDtldStatus(static_cast<U8>(ldNumber_), "SSDCaching", label, 0, opStat_, objStat_);
    arrStat.Insert(objStat_);
    return true;
}

// Security.
bool SetVdPropCp::setSecurity(KeyValueAdapter &kv) {
    bool may = false;
    vdPtr_->isVdValidToMakeSecure(&may);
    if (!may) {
        failRow("Security", "", -1, "Not allowed");
        return true;
    }
    if (firstValue(kv, TOKEN_SECURITY) != TOKEN_ON) {
        failRow("Security", "Off", -1, "disabling security is not supported");
        return true;
    }
    retVal_ = vdPtr_->LdMakeSecure();
    if (retVal_ != 0)
        failRow("Security", "On", retVal_, "Failed to enable security");
    else
        successRow("Security", "On");
    return true;
}

// Visibility.
bool SetVdPropCp::setVisibility(KeyValueAdapter &kv) {
    bool on = firstValue(kv, TOKEN_HIDE) == TOKEN_ON;
    retVal_ = on ? vdPtr_->HideVd() : vdPtr_->UnHideVd();
    if (retVal_ != 0) {
        failRow("Hidden", on ? "On" : "Off", retVal_, on ? "Failed to hide" : "Failed to unhide");
        return true;
    }
    successRow("Hidden", on ? "On" : "Off");
    opStat_.clear();
    return true;
}

// SCSI unmap.
bool SetVdPropCp::setUnmap(KeyValueAdapter &kv) {
    const bool on = firstValue(kv, TOKEN_UNMAP) == TOKEN_ON;
    const char *label = on ? "ON" : "OFF";
    U8 supported = 0, enabled = 0;
    retVal_ = adpPtr_->isUnmapVDSupported(&supported);
    if (retVal_ != 0) {
        endStatus_ = retVal_;
        return false;
    }
    if (!supported) {
        failRow("SCSI Unmap", label, -1, "SCSI Unmap not supported.");
        return true;
    }
    const std::string ctrl = gResStr && gResStr->STR_CTRL_OBJ ? gResStr->STR_CTRL_OBJ : "Controller";
    retVal_ = adpPtr_->getScsiUnmap(&enabled);
    if (retVal_ != 0) {
        failRow("SCSI Unmap", label, retVal_, "Failed to get " + ctrl + " Unmap Configuration.");
        return true;
    }
    if (!enabled) {
        failRow("SCSI Unmap", label, -1, "Unmap is disabled on the " + ctrl + ".");
        retVal_ = -1;
        return true;
    }
    retVal_ = vdPtr_->setScsiUnmap(on ? 1 : 0);
    if (retVal_ != 0 && retVal_ != kRebootRequired) {
        failRow("SCSI Unmap", label, retVal_, "SCSI Unmap Enable");
        return true;
    }
    retVal_ = vdPtr_->endUpdate();
    if (retVal_ != 0 && retVal_ != kRebootRequired) {
        failRow("SCSI Unmap", label, retVal_, "Failed to set SCSI Unmap.");
        return true;
    }
    successRow("SCSI Unmap", label);
    opStat_.clear();
    return true;
}

// Boot drive.
bool SetVdPropCp::setBootDrive(KeyValueAdapter &kv) {
    const bool on = firstValue(kv, TOKEN_BOOTDRIVE) == TOKEN_ON;
    retVal_ = adpPtr_->beginBIOSDataUpdate();
    if (retVal_ == 0)
        retVal_ = on ? adpPtr_->setBootVd(vdPtr_) : adpPtr_->unsetBootVd();
    if (retVal_ == 0)
        retVal_ = adpPtr_->endBIOSDataUpdate();
    if (retVal_ != 0)
        failRow("Boot Drive", on ? "On" : "Off", retVal_, "Failed to modify Boot Drive setting.");
    else
        successRow("Boot Drive", on ? "On" : "Off");
    return true;
}

// Data protection.
bool SetVdPropCp::setDataProtection(KeyValueAdapter &) {
    const std::string pi = gResStr && gResStr->STR_OBJ_PI ? gResStr->STR_OBJ_PI : "Data Protection";
    U8 supported = 0;
    adpPtr_->isPISupported(&supported);
    if (supported != 1) {
        failRow(pi, "", -1, "Not Supported");
        return true;
    }
    retVal_ = vdPtr_->disablePI();
    if (retVal_ != 0)
        failRow(pi, "Off", retVal_, "Failed to disable " + pi);
    else
        successRow(pi, "Off");
    return true;
}

// Cache bypass.
bool SetVdPropCp::setCacheBypass(KeyValueAdapter &kv) {
    const std::string text = attr_->getValue();
    bool cb = false;
    adpPtr_->isCbsupported(&cb);
    if (!cb) {
        failRow("Cachebypass", text, -1, "Cachebypass is not supported on the Controller..");
        return true;
    }
    U32 disabled = 0;
    adpPtr_->getCacheBypassState(&disabled);
    if (disabled == 1) {
        failRow("Cachebypass", text, -1, "CacheBypass is disabled on controller");
        return true;
    }
    U8 size = static_cast<U8>(firstValue(kv, TOKEN_CACHEBYPASSSIZE));
    U8 mode = static_cast<U8>(firstValue(kv, TOKEN_CACHEBYPASSMODE));
    if (mode > 7 || size > 2) {
        failRow("Cachebypass", text, -1, mode > 7 ? "range 0<=val<=7" : "range 0<=val<=2");
        skipVolume_ = true;
        return true;
    }
    retVal_ = vdPtr_->setCbbypass(size, mode);
    if (retVal_ != 0) {
        failRow("Cachebypass", text, retVal_, "Failed to set Cachebypass");
        return true;
    }
    retVal_ = vdPtr_->endUpdate();
    if (retVal_ != 0 && retVal_ != kRebootRequired) {
        failRow("Cachebypass", text, retVal_, "Failed to set Cachebypass.");
        return true;
    }
    successRow("Cachebypass", "");
    return true;
}

// Emulation type.
bool SetVdPropCp::setEmulationType(KeyValueAdapter &) {
    KeyValue *attr = attr_;
    const std::string text = attr->getValue();
    const U8 type = static_cast<U8>(attr->getIntValue());
    if (type == 2) {
        bool force = false;
        adpPtr_->isForceEmulationSupported(&force);
        if (!force) {
            failRow("Emulation Type", text, -1, cliText(0x4f));
            return true;
        }
    }
    if (static_cast<U32>(attr->getIntValue()) > 2) {
        failRow("Emulation Type", text, -1, "Invalid Emulation Type.");
        return true;
    }
    bool emulated = false;
    adpPtr_->isSupportEmulatedDrives(&emulated);
    // 512e support of the manufacturing defaults the command read once.
    if ((type == 0 && !(tzMfcDefaults_[66] & 0x04)) || !emulated) {
        failRow("Emulation Type", text, -1, cliText(0x50));
        return true;
    }
    vdPtr_->setForceEmulation(type == 2 ? 1 : 0);
    retVal_ = vdPtr_->setEmulationType(type == 2 ? 0 : type);
    if (retVal_ != 0) {
        failRow("Emulation Type", text, retVal_, "Failed to set Emulation Type.");
        return true;
    }
    retVal_ = vdPtr_->endUpdate();
    if (retVal_ != 0 && retVal_ != kRebootRequired) {
        failRow("Emulation Type", text, retVal_, "Failed to set Emulation Type.");
        return true;
    }
    successRow("Emulation Type", text);
    return true;
}

int SetVdPropCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering SetVdPropCp::process");
    partialErr_ = currentPolWT_ = false;
    isVD = isEPD = false;
    retVal_ = 0;
    opStat_.clear();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (!cmd)
        return -1;
    KeyValueAdapter kv(*cmd->getAttributeList());
    SplFlag = true;
    RaidManager *rm = cpController ? RaidManager::getInstance(cpController->getController()) : nullptr;
    if (!rm)
        return handleOuput(-1, "Set Properties failed"), -1;
    retVal_ = rm->getAdapter(&adpPtr_);
    if (retVal_ != 0 || !adpPtr_) {
        std::string t = getfwerrordescription(retVal_);
        handleOuput(retVal_ ? retVal_ : -1, t.empty() ? "Set Properties failed" : t);
        return -1;
    }
    int oem = 0;
    adpPtr_->getOem(&oem);
    if (kv.count(TOKEN_WRITE_CACHE)) {
        int v = kv.get(TOKEN_WRITE_CACHE, 0)->getIntValue();
        if ((oem == 2 && v == TOKEN_AWB) || (oem != 2 && v == TOKEN_FWB)) {
            handleOuput(-1, "Unsupported writecache option");
            return -1;
        }
    }
    U16 count = 0;
    retVal_ = rm->getVdCount(&count);
    if (retVal_ != 0) {
        std::string t = getfwerrordescription(retVal_);
        handleOuput(retVal_, t.empty() ? "Set Properties failed" : t);
        return -1;
    }
    isEPD = kv.count(TOKEN_OBJ_JBOD) == 0;
    bool all = false;
    int answered = -1;
    if (validateVDorEPDList(cpController, kv, "Start", isVD, all, &answered, true) == -1)
        return answered;
    const char *noun = isVD    ? (gResStr ? gResStr->STR_VD_OBJ : "VD")
                       : isEPD ? (gResStr ? gResStr->STR_EPD_OBJ : "EPD")
                               : (gResStr ? gResStr->STR_JBOD_OBJ : "JBOD");
    noun_ = noun ? noun : "";
    U32 userLdCount = all ? count : kv.count(isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD);
    if (kv.count(TOKEN_BOOTDRIVE) && kv.get(TOKEN_BOOTDRIVE, 0)->getIntValue() == TOKEN_ON &&
        (all || userLdCount > 1)) {
        handleOuput(-1, withNoun(0x44, noun_));
        return -1;
    }
    // The emulation branch reads the manufacturing defaults, once per command;
    // a failed read leaves them zero.
    std::memset(tzMfcDefaults_, 0, sizeof tzMfcDefaults_);
    if (kv.count(TOKEN_EMULATION_TYPE)) {
        DcmdZfiDpParams req(TZ_DCMD_CTRL_MFC_DEFAULTS_GET, 0, 0, 0, tzMfcDefaults_, 0, 0, 0);
        Controller *c = cpController->getController();
        if (!c || c->execute(&req) != 0)
            std::memset(tzMfcDefaults_, 0, sizeof tzMfcDefaults_);
    }
    VdList *vds = vdcmd::sortedVdList(rm);
    if (!vds) {
        handleOuput(-1, withNoun(0x45, noun_));
        return -1;
    }
    ssdID_ = 0xFF;
    for (U16 k = 0; k < vds->getCount() && ssdID_ == 0xFF; ++k)
        if (vds->get(k)->isVdSSCD())
            ssdID_ = displayIdOf(vds->get(k));
    const U32 objCnt =
        kv.count(TOKEN_OBJ_CONTROLLER) + kv.count(TOKEN_OBJ_VD) + kv.count(TOKEN_OBJ_EPD) + kv.count(TOKEN_OBJ_JBOD);
    for (U32 i = 0; i < userLdCount; ++i) {
        objStat_.Clear();
        if (!all) {
            ldNumber_ = static_cast<U32>(kv.get(isVD ? TOKEN_OBJ_VD : TOKEN_OBJ_EPD, i)->getIntValue());
            if (!rm->isTargetIdValid(static_cast<U8>(ldNumber_), false)) {
                crtDtldStatus(static_cast<U8>(ldNumber_), "", "", -1, withNoun(0x46, noun_), objStat_);
                arrStat.Insert(objStat_);
                partialErr_ = true;
                continue;
            }
        } else {
            if (i >= vds->getCount())
                break;
            ldNumber_ = displayIdOf(vds->get(static_cast<U16>(i)));
        }
        DEBUG_LOG(4, "SetVdPropCp::process processing ld=%d", ldNumber_);
        vdPtr_ = nullptr;
        for (U16 k = 0; k < vds->getCount() && !vdPtr_; ++k)
            if (displayIdOf(vds->get(k)) == ldNumber_)
                vdPtr_ = vds->get(k);
        if (!vdPtr_)
            continue;
        if (validateIsVDorEPD(vdPtr_, isVD, "", all, static_cast<U16>(ldNumber_), isEPD) == -1) {
            if (!all)
                partialErr_ = true;
            continue;
        }
        // The volume's writes and rows rest on its own reads.
        const WriteRestsOn rests(raidobj::vdAlone(vdPtr_));
        for (U32 a = objCnt; a < kv.count(); ++a) {
            KeyValue *attr = kv.get(a);
            if (!attr)
                continue;
            retVal_ = vdPtr_->beginUpdate();
            if (retVal_ != 0) {
                failRow("", "", retVal_, withNoun(0x47, noun_));
                continue;
            }
            retVal_ = vdPtr_->getDefaultCachePolicy(&cachePolicy_);
            if (retVal_ != 0) {
                failRow("", "", retVal_, "Failed to get Cache Policy");
                continue;
            }
            DEBUG_LOG(4, "SetVdPropCp::process processing key=%d", attr->getKey());
            endStatus_ = -1;
            attr_ = attr;
            if (!property(kv, attr->getKey()))
                return endStatus_;
            if (skipVolume_) {
                skipVolume_ = false;
                break;
            }
        }
    }
    objStat_.Clear();
    if (runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    if (currentPolWT_) {
        std::snprintf(msgStr, sizeof msgStr, "%s is currently operating in WT mode.\n",
                      gResStr && gResStr->STR_VD_OBJ ? gResStr->STR_VD_OBJ : "VD");
        opStat_ = msgStr;
    }
    handleOuput(partialErr_ ? 1 : 0, opStat_);
    return retVal_;
}
