/*
 * Turns each property token of a show request into one result row. process first loads the
 * controller information and the adapter, because the capability checks and the reads depend on
 * them, then hands the property tokens one by one to showProperty. That method looks the token up
 * in a constant table of label, reader, display shape and needed capability, so a property with a
 * plain read takes just one table row. Rows gather in a success array and an error array, which
 * process places in the output once the walk is over. A request that names no property goes to a
 * summary instead.
 */
#include "SwCtPrCp.h"

#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "ByteReader.h"
#include "CmdObject.h"
#include "Controller.h"
#include "CpController.h"
#include "CtrlAccess.h"
#include "CtrlPropRow.h"
#include "DebugLog.h"
#include "KlvCpIds.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "RunOptions.h"
#include "TzDcmd.h"

namespace {

// Tells valueText how to print a raw value. OnIfZero is for properties whose raw 0 means enabled,
// so choosing between it and OnIfOne wrongly shows the opposite state.
enum class Shape { Percent, Number, Seconds, Sec, Minutes, OnIfOne, OnIfZero, Coercion, Alarm };

typedef int (*Reader)(Adapter *, U32 *);

// Adapts a getter that writes a T to the common Reader signature. The getter is a template
// argument, so each use is an ordinary function the table can point to. The local has the getter's
// exact width because a U8 getter fills one byte only; the value is widened afterwards. The output
// is written even when the getter fails, so the caller has to look at the returned code first.
template <class T, int (Adapter::*Get)(T *)>
int readAs(Adapter *a, U32 *out) {
    T v = 0;
    int rc = (a->*Get)(&v);
    *out = static_cast<U32>(v);
    return rc;
}

// Starts from 2 because valueText prints 0 as OFF: a getter that succeeds without writing then
// shows UNKNOWN, not a false OFF.
int readAlarm(Adapter *a, U32 *out) {
    U8 v = 2; // a state the firmware does not name stays unknown
    int rc = a->getalarmState(&v);
    *out = v;
    return rc;
}

// Support a row needs before its value is read. Jbod is tested in the loaded controller
// information, the two thermal ones are asked of the adapter.
enum class Cap { None, Jbod, ThermalPoll, NvmeThermalPoll };

// A null label or failText turns into an empty string unless showProperty forms the text for that
// token, so a new row with a null needs its own branch there.
struct ShowRow {
    U16 token;
    const char *label; // null: formed by the handler
    Shape shape;
    Reader read;
    const char *failText;
    Cap cap;
};

// The type given to readAs must match the getter's parameter or the row does not compile. The
// table is searched by token, so the order of rows does not affect the output.
const ShowRow kRows[] = {
    {TOKEN_REBUILDRATE, "Rebuildrate", Shape::Percent, readAs<U8, &Adapter::getRebuildRate>, "getRebuildRate failed",
     Cap::None},
    {TOKEN_ABORTCCONERROR, "AbortCCOnError", Shape::OnIfOne, readAs<U8, &Adapter::getAbortCCOnError>,
     "getAbortCCOnError failed", Cap::None},
    {TOKEN_ECCBUCKETSIZE, "EccBucketSize", Shape::Number, readAs<U8, &Adapter::getEccBucketSize>,
     "getEccBucketSize failed", Cap::None},
    {TOKEN_SPINUPDELAY, "Spin Up Delay", Shape::Seconds, readAs<U8, &Adapter::getspinupDelay>, "getspinupDelay failed",
     Cap::None},
    {TOKEN_PATROLREADRATE, "Patrol Read Rate", Shape::Percent, readAs<U8, &Adapter::getpatrolReadRate>,
     "Failed to get Patrol Read Rate", Cap::None},
    {TOKEN_BGIRATE, "BGI Rate", Shape::Percent, readAs<U8, &Adapter::getbgiRate>, "getbgiRate failed", Cap::None},
    {TOKEN_RECONRATE, nullptr, Shape::Percent, readAs<U8, &Adapter::getreconRate>, nullptr, Cap::None},
    {TOKEN_ECCBUCKETLEAKRATE, "EccBucketLeakRate", Shape::Minutes, readAs<U16, &Adapter::getEccBucketLeakRate>,
     "getEccBucketLeakRate failed", Cap::None},
    {TOKEN_ALLOWBOOTWITHPINNEDCACHE, "Boot With Pinned Cache", Shape::OnIfOne,
     readAs<U8, &Adapter::getBootWithPinnedCacheState>, "getBootWithPinnedCacheState failed", Cap::None},
    {TOKEN_SPINUPDRVCNT, "Spin Up Drive Count", Shape::Number, readAs<U8, &Adapter::getspinupDriveCount>,
     "getSpinupDriveCount failed", Cap::None},
    {TOKEN_SMARTPOLLINTERVAL, "SmartPollInterval", Shape::Sec, readAs<U16, &Adapter::getpredFailPollInterval>,
     "getpredFailPollInterval failed", Cap::None},
    {TOKEN_OCR, "Online Controller Reset", Shape::OnIfZero, readAs<U8, &Adapter::getOnlineCtrlResetState>,
     "getOnlineCtrlResetState failed", Cap::None},
    {TOKEN_JBOD, "JBOD", Shape::OnIfOne, readAs<U32, &Adapter::getJBODState>, "getJBODState failed", Cap::Jbod},
    {TOKEN_CACHEBYPASS, "Cache By Pass", Shape::OnIfZero, readAs<U32, &Adapter::getCacheBypassState>,
     "getCacheBypassState failed", Cap::None},
    {TOKEN_PRCORRECTCONFGUREDAREAS, "PR Correct UnConfigured Areas", Shape::OnIfOne,
     readAs<U32, &Adapter::getPrCorrectUncfgdAreas>, "getPrCorrectUncfgdAreas failed", Cap::None},
    {TOKEN_MNCQ, "NCQ", Shape::OnIfZero, readAs<U32, &Adapter::getNCQState>, "getNCQState failed", Cap::None},
    {TOKEN_MAINTAINPDFAILHISTORY, "maintainPdFailHistory", Shape::OnIfOne,
     readAs<U8, &Adapter::getMaintPDFailHistState>, "getMaintPDFailHistState failed", Cap::None},
    {TOKEN_RESTOREHOTSPAREONINSERTION, nullptr, Shape::OnIfOne, readAs<U8, &Adapter::getRestoreHotSpareOnInsertState>,
     "getRestoreHotSpareOnInsertState failed", Cap::None},
    {TOKEN_CACHEFLUSH_INTERVAL, "Cache Flush Interval", Shape::Sec, readAs<U8, &Adapter::getcacheFlushInterval>,
     "getcacheFlushInterval failed", Cap::None},
    {TOKEN_MCOERCIONMODE, "Coercion Mode", Shape::Coercion, readAs<U8, &Adapter::getcoercionMode>,
     "getcoercionMode failed", Cap::None},
    {TOKEN_ACTIVITYFORLOCATE, "Use Disk Activity For Locate", Shape::OnIfOne,
     readAs<U8, &Adapter::isDiskActivityUsedForLocate>, "isDiskActivityUsedForLocate failed", Cap::None},
    {TOKEN_HDDTHERMALPOLLINT, "HDD ThermalPollInterval", Shape::Sec, readAs<U16, &Adapter::getHDDThermalPollInterval>,
     "getHDDThermalPollInterval failed", Cap::ThermalPoll},
    {TOKEN_SSDTHERMALPOLLINT, "SSD ThermalPollInterval", Shape::Sec, readAs<U16, &Adapter::getSSDThermalPollInterval>,
     "getSSDThermalPollInterval failed", Cap::ThermalPoll},
    {TOKEN_CTRL_ALARM, "Alarm", Shape::Alarm, readAlarm, "getalarmState failed", Cap::None},
    {TOKEN_FOREIGNAUTOIMPORT, "ForeignAutoImport", Shape::OnIfOne, readAs<U32, &Adapter::getAutoEnhancedImportState>,
     "getAutoEnhancedImportState failed", Cap::None},
    {TOKEN_CCRATE, "CC Rate", Shape::Percent, readAs<U8, &Adapter::getccRate>, "getccRate failed", Cap::None},
    {TOKEN_NVMETHERMALPOLLINTERVAL, "NVMe ThermalPollInterval", Shape::Seconds,
     readAs<U16, &Adapter::getNVMeThermalPollInterval>, "getNVMeThermalPollInterval failed", Cap::NvmeThermalPoll},
};

// Byte offset into the controller information. With bit 11 below, the JBOD check tests mask 0x800
// of the 32-bit word that starts at byte 1956.
const size_t kAdapterOperations2 = 1956;
const unsigned kSupportJbodBit = 11;

// Formats by shape, so 30 gives "30%" as Percent and "30 min" as Minutes. The two switch shapes
// compare with one value only: a raw 2 is OFF under both OnIfOne and OnIfZero.
std::string valueText(Shape shape, U32 v) {
    char text[64] = {0};
    switch (shape) {
    case Shape::Percent:
        std::snprintf(text, sizeof text, "%u%%", v);
        break;
    case Shape::Number:
        std::snprintf(text, sizeof text, "%u", v);
        break;
    case Shape::Seconds:
        std::snprintf(text, sizeof text, "%u second(s)", v);
        break;
    case Shape::Sec:
        std::snprintf(text, sizeof text, "%u sec", v);
        break;
    case Shape::Minutes:
        std::snprintf(text, sizeof text, "%u min", v);
        break;
    case Shape::OnIfOne:
        return v == 1 ? "ON" : "OFF";
    case Shape::OnIfZero:
        return v == 0 ? "ON" : "OFF";
    case Shape::Coercion:
        // Values other than 0 and 2 read as 128MB, so 3 does as well as 1.
        return v == 0 ? "Disabled" : v == 2 ? "1GB" : "128MB";
    case Shape::Alarm:
        return v == 0 ? "OFF" : v == 1 ? "ON" : v == 3 ? "ABSENT" : "UNKNOWN";
    }
    return text;
}

} // namespace

// Serves controller type 7 and returns null for other types. Each call makes a new object, so
// result arrays and error flags start empty.
MWCliRootCp *SwCtPrCp::create(unsigned short controllerType) {
    static const unsigned short types[] = {7};
    for (unsigned short t : types)
        if (t == controllerType)
            return new SwCtPrCp(controllerType);
    return nullptr;
}

ArrayList<unsigned short> *SwCtPrCp::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(4);
    ids->add(TOKEN_CPID_CTRL_INFO);
    return ids;
}

void SwCtPrCp::formOpStat(U8 ctrlId, int status, const std::string &label, const std::string &text, json::Object &row) {
    formCtrlPropRow(ctrlId, status, label, text, row);
}

// Adds an error row without touching retCode. With the default status 0 the row takes the
// two-member shape and the text stands as its Value; a nonzero status gives the failure shape with
// ErrMsg and ErrCd.
void SwCtPrCp::refused(const std::string &label, const std::string &text, int status) {
    json::Object row;
    formOpStat(ctrlID, status, label, text, row);
    arrErr.Insert(row);
    partialErr = true;
}

// A status of -1 becomes 255, which is both the ErrCd of the row and the new retCode.
void SwCtPrCp::failed(const std::string &label, int status, const std::string &text) {
    // The status is held in one byte, as the firmware reports it.
    retCode = static_cast<U8>(status);
    refused(label, text, retCode);
}

void SwCtPrCp::shown(const std::string &label, const std::string &text) {
    json::Object row;
    formOpStat(ctrlID, 0, label, text, row);
    arrSuccess.Insert(row);
}

// True means the token was handled, even if its row is a refusal or a failure; process reports an
// unsupported command only on false.
bool SwCtPrCp::showProperty(U16 token) {
    if (token == TOKEN_AUTOBACKPLANE) {
        showBackplane();
        return true;
    }
    const ShowRow *row = nullptr;
    // The scan runs to the end, so a later row would win over an earlier one with the same token.
    for (const ShowRow &r : kRows)
        if (r.token == token)
            row = &r;
    if (row == nullptr)
        return false;

    // Copied into strings because two tokens replace them below and the table is constant. The
    // null tests are needed, as a std::string must not be built from a null pointer.
    std::string label = row->label != nullptr ? row->label : "";
    std::string failText = row->failText != nullptr ? row->failText : "";
    // The label depends on a run option, and the failure text is built from it, giving
    // "getReconRate failed" or "getTransRate failed".
    if (token == TOKEN_RECONRATE) {
        label = runOptions().isOEMqarn ? "TransRate" : "ReconRate";
        failText = "get" + label + " failed";
    } else if (token == TOKEN_RESTOREHOTSPAREONINSERTION) {
        char text[200] = {0};
        std::snprintf(text, sizeof text, "restore%sOnInsertion", Resource::getInstance()->STR_OBJ_SPARE);
        label = text;
    }

    // Checked after the label is final, so a refusal row carries it, and before the read, so the
    // value of an unsupported property is not requested.
    switch (row->cap) {
    case Cap::None:
        break;
    case Cap::Jbod:
        if (!ctrlInfoBit(tzCtrlInfo, kAdapterOperations2, kSupportJbodBit)) {
            refused(label, Resource::getInstance()->getCliMessage(120));
            return true;
        }
        break;
    case Cap::ThermalPoll:
        if (!adpP->isSupportThermalPollInterval()) {
            refused(label, "Controller does not support ThermalPollInterval");
            return true;
        }
        break;
    case Cap::NvmeThermalPoll:
        if (!adpP->isSupportNVMeThermalPollInterval()) {
            // Unlike the other refusals this one passes 255, so its row takes the failure shape.
            refused(label, "Controller does not support NVMe ThermalPollInterval", 255);
            return true;
        }
        break;
    }

    U32 value = 0;
    int rc = row->read(adpP, &value);
    // retCode follows the latest read and returns to 0 on success, while partialErr stays set once
    // a row was refused or failed.
    retCode = static_cast<U8>(rc);
    if (rc != 0) {
        failed(label, rc, failText);
        return true;
    }
    shown(label, valueText(row->shape, value));
    return true;
}

// Two rows, both attempted: the detection mode and the exposure switch.
void SwCtPrCp::showBackplane() {
    // Indexed by the raw mode, so the entries must stay in the order 0 to 3 and the bound tested
    // below must match their number.
    static const char *const modes[] = {"auto detect logic of backplanes like SGPIO & i2c SEP",
                                        "disable auto detect SGPIO", "disable i2c SEP auto detect",
                                        "disable both auto detect"};
    U8 mode = 0;
    int rc = adpP->getautoDetectBackPlaneState(&mode);
    retCode = static_cast<U8>(rc);
    if (rc != 0) {
        failed("BackPlaneState", rc, "getautoDetectBackPlaneState failed");
    } else if (mode > 3) {
        // An unknown mode is listed with the properties in the failure shape.
        retCode = 255;
        // Formed here and not through failed, which would put the row in the error array and set
        // partialErr.
        json::Object row;
        formOpStat(ctrlID, 255, "BackPlaneState", "", row);
        arrSuccess.Insert(row);
    } else {
        shown("BackPlaneState", modes[mode]);
    }
    U8 expose = 0;
    rc = adpP->getExposeEnclDevicesState(&expose);
    retCode = static_cast<U8>(rc);
    if (rc != 0)
        failed("Expose Backplane", rc, "getExposeEnclDevicesState failed");
    else
        shown("Expose Backplane", expose == 1 ? "ON" : "OFF");
}

// Setup errors return at once with their own code. A full walk returns retCode, the status of the
// latest read, and reports refused or failed rows by passing 1 to handleOuput.
int SwCtPrCp::process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) {
    DEBUG_LOG(3, "Entering SwCtPrCp::process");
    Controller *controller = cpControllerPtr->getController();
    ctrlID = controller->getControllerId()->getDisplayId();

    // Cleared first so that bytes the command leaves unwritten read as capabilities that are not
    // there.
    std::memset(&tzCtrlInfo, 0, sizeof tzCtrlInfo);
    const U8 mbox[12] = {0};
    int code = ctrlAccess()->executeDcmd(controller, TZ_DCMD_CTRL_GET_INFO, mbox, reinterpret_cast<U8 *>(&tzCtrlInfo),
                                         static_cast<U32>(sizeof tzCtrlInfo));
    if (code != 0) {
        handleOuput(code, "Failed to get information from controller");
        return code;
    }
    raidManager = RaidManager::getInstance(controller);
    // A missing manager counts as -1, and a null adapter with code 0 is turned into -1 below, so
    // this exit cannot return 0.
    code = raidManager != nullptr ? raidManager->getAdapter(&adpP) : -1;
    if (code != 0 || adpP == nullptr) {
        code = code != 0 ? code : -1;
        handleOuput(code, "Failed to Communicate with the Controller");
        return code;
    }

    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObjectPtr);
    if (cmd == nullptr) {
        handleOuput(-1, "Un-supported command");
        return -1;
    }
    KeyValueAdapter keyValues(*cmd->getAttributeList());
    int attrCount = static_cast<int>(keyValues.count());
    int objCnt = static_cast<int>(keyValues.count(TOKEN_OBJ_CONTROLLER));
    int oem = 0;
    code = adpP->getOem(&oem);
    if (code != 0) {
        handleOuput(code, "getOem failed");
        return code;
    }
    // These options are not properties and are taken off the count. The walk below ends at the
    // reduced count, so it relies on controller objects coming first and these options last.
    for (U16 option : {static_cast<U16>(TOKEN_LOG_FILE), static_cast<U16>(TOKEN_TZONLY), static_cast<U16>(TOKEN_NOLOG)})
        if (keyValues.count(option) > 0)
            --attrCount;

    // Only controller objects remain, so no property was named: one controller plus nolog counts
    // 2, less 1, which equals objCnt.
    if (attrCount == objCnt)
        return showSummary(cpControllerPtr, keyValues);

    // With one controller, two properties and nolog the count is 4, reduced to 3, so indexes 1 and
    // 2 are visited.
    for (int counter = objCnt; counter < attrCount; ++counter) {
        KeyValue *kv = keyValues.get(static_cast<U32>(counter));
        U16 subtokenid = kv != nullptr ? kv->getKey() : 0;
        DEBUG_LOG(4, "SwCtPrCp::process subtokenid=%d", subtokenid);
        if (!showProperty(subtokenid))
            handleOuput(-1, "Un-supported command");
    }

    // Both arrays are placed only when they hold rows, so a request without failures leaves
    // arrStat as it was.
    if (!arrErr.Empty())
        arrStat = arrErr;
    if (!arrSuccess.Empty())
        objObj["Controller Properties"] = arrSuccess;
    if (printlegends && runOptions().isOEMqarn)
        objObj["Legacy Message"] = json::String(DunmarGetLegends());
    handleOuput(partialErr ? 1 : 0, tmpBuf);
    return retCode;
}
