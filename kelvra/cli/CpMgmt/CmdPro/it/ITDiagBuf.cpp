#include "ITDiagBuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CmdObject.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"
#include "UserFile.h"

using namespace ITUtils;

namespace {

const int STATUS_NO_EXTENDED_QUERY = 0x8166;

// Application flags and release conditions reported by the driver.
enum : U16 {
    APP_OWNED = 0x1,
    APP_VALID_DATA = 0x2,
    APP_FW_ACCESS = 0x4,
    APP_DYNAMIC = 0x8,
    REL_RELEASED = 0x1,
    REL_BY_USER = 0x2,
    REL_BY_TRIGGER = 0x4,
    REL_BY_SYSFS = 0x8,
};

// Trace buffers above 128 KiB, snapshot buffers above 2 MiB, neither above 4 MiB.
const U32 TRACE_MIN_BAD = 0x1FFFF, SNAPSHOT_MIN_BAD = 0x1FFFFF, SIZE_MAX_GOOD = 0x4003FF;

// A hexadecimal digit's value, -1 for any other character.
int hexDigit(char c) {
    const int v = CharToInt(c, 16);
    return v < 16 ? v : -1;
}

// At most `digits` hexadecimal digits after an optional 0x.
int convHex(const char *text, unsigned digits, U32 &out) {
    U32 v = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    for (unsigned i = 0; i < digits; ++i) {
        if (text[i] == '\0') {
            out = v;
            return 0;
        }
        const int d = hexDigit(text[i]);
        if (d < 0)
            return 2;
        v = v << 4 | static_cast<U32>(d);
    }
    if (text[digits] != '\0')
        return 1;
    out = v;
    return 0;
}

std::string hexText(const char *format, U32 v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

json::Number hexNumber(long v) { return json::Number(v, json::Number::HexDump); }

const char *attrText(KeyValueAdapter &attrs, U16 key, U32 n = 0) {
    KeyValue *kv = attrs.get(key, n);
    return kv != nullptr ? kv->getstringref().c_str() : nullptr;
}

} // namespace

ITDiagBuf::ITDiagBuf()
    : diagType(0), diagBufSize(0), uniqID(0), prodMask(0), diagFlags(0), plMask0(0), plMask1(0), iopMask0(0),
      iopMask1(0), irMask0(0), irMask1(0), masterTrigEntry(0), sizeGiven(false) {}

ITDiagBuf::~ITDiagBuf() { arrSuccess.Clear(); }

ITDiagBuf *ITDiagBuf::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITDiagBuf() : nullptr;
}

ArrayList<unsigned short> *ITDiagBuf::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_DIAG_BUFF); }

int ITDiagBuf::convStrU8(const char *text, U8 *out) {
    U32 v = 0;
    const int rc = convHex(text, 2, v);
    if (rc == 0)
        *out = static_cast<U8>(v);
    return rc;
}

int ITDiagBuf::convStrU16(const char *text, U16 *out) {
    U32 v = 0;
    const int rc = convHex(text, 4, v);
    if (rc == 0)
        *out = static_cast<U16>(v);
    return rc;
}

int ITDiagBuf::convStrU32(const char *text, U32 *out) { return convHex(text, 8, *out); }

int ITDiagBuf::convStr2U32s(const char *text, U32 *first, U32 *second) {
    *first = 0;
    U32 *current = first;
    for (unsigned i = 0; text[i] != '\0'; ++i) {
        if (i == 17)
            return 1;
        if (text[i] == ':') {
            current = second;
            continue;
        }
        const int d = hexDigit(text[i]);
        if (d < 0)
            return 2;
        *current = *current << 4 | static_cast<U32>(d);
    }
    return 0;
}

int ITDiagBuf::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr || ctrlType == 16)
        return handleOuput(-1, "Un-supported Command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    int maxSize = 0, minSize = 0, decSize = 0;
    const int htb = getHTBInfo(ctrlType, ctrlId, &maxSize, &minSize, &decSize);
    if (htb != 0)
        return handleOuput(htb, "unable to retrieve host trace buffer");
    diagBufSize = static_cast<U32>(maxSize) * 1024u;
    if (parseArguements(attrs) != 0)
        return -1;

    int status = 0;
    std::string text;
    auto queried = [&](int (ITDiagBuf::*op)(U32, int), const char *done) {
        status = queryDiagBuff(ctrlId, ctrlType, false);
        if (status == 0)
            status = (this->*op)(ctrlId, ctrlType);
        if (status == 0)
            text = done;
    };
    if (attrs.count(TOKEN_DB_REGISTER) != 0) {
        // The registration goes also after a failed query: the library asks
        // the driver what is registered again.
        const FailureMark query;
        status = queryDiagBuff(ctrlId, ctrlType, true);
        if (status == 0 && (diagFlags & APP_DYNAMIC) == 0 && sizeGiven)
            return handleOuput(-1, "Application cannot register buffer with different size at run time.");
        query.answer();
        status = registerDiagBuff(ctrlId, ctrlType);
        if (status == 0)
            text = "Buffer successfully Registered.";
    } else if (attrs.count(TOKEN_DB_QUERY) != 0) {
        status = queryDiagBuff(ctrlId, ctrlType, false);
        if (status == 0)
            text = "Buffer successfully queried.";
    } else if (attrs.count(TOKEN_DB_READ) != 0) {
        queried(&ITDiagBuf::readDiagBuff, "Buffer successfully read.");
    } else if (attrs.count(TOKEN_DB_RELEASE) != 0) {
        queried(&ITDiagBuf::releaseDiagBuff, "Buffer successfully released.");
    } else if (attrs.count(TOKEN_DB_UNREGISTER) != 0) {
        queried(&ITDiagBuf::unregisterDiagBuff, "Buffer successfully unregistered.");
    } else if (attrs.count(TOKEN_GET) != 0) {
        status = getDiagTriggers(attrs, ctrlId, ctrlType);
        text = objObj.Empty() ? "No valid values found for Get Trigger" : "Get Trigger";
    } else if (attrs.count(TOKEN_DELETE) != 0) {
        status = clearDiagTriggers(attrs, ctrlId, ctrlType);
        text = "Delete Trigger";
    } else if (attrs.count(TOKEN_SET) != 0) {
        status = setDiagTriggers(attrs, ctrlId, ctrlType);
        text = "Set Trigger";
    }
    if (status != 0 && status != -1)
        text = getZVErrorString(status);
    DEBUG_LOG(INFO, "Exiting ITDiagBuf::process retCode=%d", status);
    return handleOuput(status, status == -1 ? "" : text);
}

int ITDiagBuf::parseArguements(KeyValueAdapter &attrs) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::parseArguements");
    diagType = attrs.count(TOKEN_TRACE) != 0 ? 0 : 1;
    if (const char *size = attrText(attrs, TOKEN_SIZE)) {
        sizeGiven = true;
        diagBufSize = static_cast<U32>(std::strtoll(size, nullptr, 10));
        const char *bad = nullptr;
        if (diagBufSize % 4 != 0)
            bad = "Size provided by user is not proper";
        else if (diagType == 0 && diagBufSize <= TRACE_MIN_BAD)
            bad = "Invalid size specified for Trace Buffer. Size should be greater than 128KB";
        else if (diagType == 1 && diagBufSize <= SNAPSHOT_MIN_BAD)
            bad = "Invalid size specified for Snapshot Buffer. Size should be greater than 2MB";
        else if (diagBufSize > SIZE_MAX_GOOD)
            bad = "User specified buffer size unsupported. Size should be less than 4MB";
        if (bad != nullptr)
            return handleOuput(-1, bad);
    }
    if (const char *t = attrText(attrs, TOKEN_PROD_MASK))
        if (convStrU32(t, &prodMask) != 0)
            return handleOuput(-1, "User specified Prod Mask is invalid");
    struct Pair {
        U16 token;
        U32 *first, *second;
        const char *bad;
    } const pairs[] = {
        {TOKEN_PL_MASK, &plMask0, &plMask1, "User specified PL Mask is invalid"},
        {TOKEN_IOP_MASK, &iopMask0, &iopMask1, "User specified IOP Mask is invalid"},
        {TOKEN_IR_MASK, &irMask0, &irMask1, "User specified IR Mask is invalid"},
    };
    for (const Pair &p : pairs)
        if (const char *t = attrText(attrs, p.token))
            if (convStr2U32s(t, p.first, p.second) != 0)
                return handleOuput(-1, p.bad);
    if (attrs.count(TOKEN_FILEPATH) != 0) {
        fileName = attrText(attrs, TOKEN_FILEPATH);
        if (fileName.empty())
            return handleOuput(-1, "File Name is not valid");
    }
    if (attrs.count(TOKEN_SET) != 0)
        return parseTriggerValues(attrs);
    return 0;
}

// The set values; entries of a kind are paired by position. Any number of
// entries is held here: the count is checked against the controller's room
// when the kind is set.
int ITDiagBuf::parseTriggerValues(KeyValueAdapter &attrs) {
    if (const char *t = attrText(attrs, TOKEN_MASTER)) {
        if (convStrU32(t, &masterTrigEntry) != 0)
            return handleOuput(-1, "User specified Master trigger entry is invalid");
        if (masterTrigEntry >= 16)
            return handleOuput(-1, "Invalid value provided for Master Trigger.");
    }
    auto text = [&](U16 key, U32 i) {
        const char *t = attrText(attrs, key, i);
        return t != nullptr ? t : "-";
    };
    if (attrs.count(TOKEN_EVENT) != 0 && attrs.count(TOKEN_EVENTLOGQUALIFIER) != 0)
        for (U32 i = 0; i < attrs.count(TOKEN_EVENTLOGQUALIFIER); ++i) {
            ZV_EVENT_TRIGGER_ENTRY_EXT_T e = {0, 0};
            if (convStrU16(text(TOKEN_EVENTLOGQUALIFIER, i), &e.LogEntryQualifier) != 0)
                return handleOuput(-1, "User specified Event Log qualifier is invalid");
            if (convStrU16(text(TOKEN_EVENTVALUE, i), &e.EventValue) != 0)
                return handleOuput(-1, "User specified Event Value is invalid");
            m_eventTrig.push_back(e);
        }
    if (attrs.count(TOKEN_ZMI) != 0 && attrs.count(TOKEN_LOGINFO) != 0)
        for (U32 i = 0; i < attrs.count(TOKEN_LOGINFO); ++i) {
            ZV_ZMI_TRIGGER_ENTRY_EXT_T e = {0, 0, 0};
            U16 logInfo = 0;
            if (convStrU16(text(TOKEN_LOGINFO, i), &logInfo) != 0)
                return handleOuput(-1, "User specified IOC LogInfo is invalid");
            e.IOCLoginfo = logInfo;
            if (convStrU16(text(TOKEN_IOCSTATUS, i), &e.IOCStatus) != 0)
                return handleOuput(-1, "User specified IOC Status is invalid");
            m_zmiTrig.push_back(e);
        }
    if (attrs.count(TOKEN_SCSI) != 0 && attrs.count(TOKEN_SENSEKEY) != 0)
        for (U32 i = 0; i < attrs.count(TOKEN_SENSEKEY); ++i) {
            ZV_SCSI_SENSE_TRIGGER_ENTRY_EXT_T e = {0, 0, 0, 0};
            if (convStrU8(text(TOKEN_SENSEKEY, i), &e.SenseKey) != 0)
                return handleOuput(-1, "User specified SCSI Senseky is invalid");
            if (convStrU8(text(TOKEN_ASC, i), &e.ASC) != 0)
                return handleOuput(-1, "User specified ASC is invalid");
            if (convStrU8(text(TOKEN_ASCQ, i), &e.ASCQ) != 0)
                return handleOuput(-1, "User specified ASCQ is invalid");
            m_scsiTrig.push_back(e);
        }
    return 0;
}

int ITDiagBuf::sendBufferCmd(U32 ctrlId, int ctrlType, U8 cmd, void *record, U32 size) {
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.dataSize = size;
    req.pData = record;
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    DEBUG_LOG(EVERYTHING, "ITDiagBuf request %u retCode=0x%x", cmd, st);
    return st;
}

void ITDiagBuf::formObject(const std::string &prop, const std::string &value) {
    json::Object o;
    o["Prop"] = json::String(prop);
    o["Value"] = json::String(value);
    arrSuccess.Insert(o);
}

int ITDiagBuf::queryDiagBuff(U32 ctrlId, int ctrlType, bool queryOnly) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::queryDiagBuff");
    ZV_DIAGNOSTIC_BUFFER_QUERY_EXT_T q;
    std::memset(&q, 0, sizeof q);
    q.BufferType = static_cast<U8>(diagType);
    int st = sendBufferCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_BUFFER_QUERY_EXT, &q, sizeof q);
    if (st == STATUS_NO_EXTENDED_QUERY)
        return 0;
    if (st != 0)
        return st;
    diagFlags = q.AppFlags;
    uniqID = q.UniqueId;
    // Before a register the size asked for (or the default) stays unless the
    // driver names the size it holds and none was asked for.
    if (!queryOnly || (!sizeGiven && q.TotalBufferSize != 0))
        diagBufSize = q.TotalBufferSize;
    if (queryOnly)
        return 0;
    if ((diagFlags & APP_VALID_DATA) == 0)
        return handleOuput(-1, "No buffer registered.");
    char line[96];
    if (q.BufferType == 0 || q.BufferType == 1) {
        std::snprintf(line, sizeof line,
                      q.BufferType == 0 ? "A %d KB trace buffer is currently registered"
                                        : "A %d KB snap shot buffer is currently registered \n",
                      static_cast<int>(q.TotalBufferSize >> 10));
        formObject("DB Query", line);
    }
    if (diagFlags & APP_OWNED)
        formObject("DB Query", "Buffer owned by an application.");
    formObject("DB Query", "Buffer contains valid data.");
    if (diagFlags & APP_DYNAMIC) {
        formObject("DB Query", "Driver supports Dynamic Buffer Allocation.");
        formObject("DB Query", "Application can register buffer with different size at run time.");
    } else {
        formObject("DB Query", "Driver does not support Dynamic Buffer Allocation.");
        formObject("DB Query", "Application cannot register buffer with different size at run time.");
    }
    st = 0;
    if (diagFlags & APP_FW_ACCESS) {
        formObject("DB Query", "Buffer being accessed by firmware.");
    } else {
        formObject("DB Query", "Buffer released by firmware.");
        ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT_T e;
        std::memset(&e, 0, sizeof e);
        e.BufferType = static_cast<U8>(diagType);
        e.UniqueId = uniqID;
        st = sendBufferCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT, &e, sizeof e);
        if (st == STATUS_NO_EXTENDED_QUERY)
            st = 0;
        else if (st == 0 && (e.BufferReleasedCondition & REL_RELEASED)) {
            const U16 cond = e.BufferReleasedCondition;
            if (cond & REL_BY_USER)
                formObject("DB Query", "Buffer released by user");
            if (cond & REL_BY_TRIGGER) {
                formObject("DB Query", "Buffer released because of trigger condition set by user");
                static const char *const names[] = {nullptr, "Trigger Master Entry Details",
                                                    "Trigger Event Entry Details", "Trigger SCSI Sense Entry Details",
                                                    "Trigger ZMI Entry Details"};
                if (e.TriggerType >= 1 && e.TriggerType <= 4) {
                    std::snprintf(line, sizeof line, "%s : %x ", names[e.TriggerType], e.TriggerInfo[0]);
                    formObject("DB Query", line);
                    if (e.TriggerType == 1 || e.TriggerType == 4) {
                        std::snprintf(line, sizeof line, "%s : %x ", names[e.TriggerType], e.TriggerInfo[1]);
                        formObject("DB Query", line);
                    }
                }
            } else {
                formObject("DB Query", "Buffer not released because of any trigger condition");
            }
            if (cond & REL_BY_SYSFS)
                formObject("DB Query", "Buffer released by user using Linux SysFs Interface");
        }
    }
    objObj["Diag Buffer"] = arrSuccess;
    return st;
}

int ITDiagBuf::registerDiagBuff(U32 ctrlId, int ctrlType) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::registerDiagBuff size=%u", diagBufSize);
    ZV_DIAGNOSTIC_BUFFER_REGISTER_EXT_T r;
    std::memset(&r, 0, sizeof r);
    r.BufferType = static_cast<U8>(diagType);
    r.BufferSize = diagBufSize;
    r.DiagnosticFlags = diagType == 1 ? 1 : 0;
    // The second value of each pair goes first.
    const U32 words[] = {prodMask, iopMask1, iopMask0, plMask1, plMask0, irMask1, irMask0};
    std::memcpy(r.ProductSpecific, words, sizeof words);
    return sendBufferCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_BUFFER_REGISTER_EXT, &r, sizeof r);
}

int ITDiagBuf::readDiagBuff(U32 ctrlId, int ctrlType) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::readDiagBuff size=%u", diagBufSize);
    if (diagBufSize > MAX_READ_SIZE)
        return handleOuput(-1, "Buffer size reported by the driver is not supported");
    std::vector<U8> data(diagBufSize, 0);
    ZV_DIAGNOSTIC_BUFFER_READ_EXT_T r;
    std::memset(&r, 0, sizeof r);
    r.BufferType = static_cast<U8>(diagType);
    r.UniqueId = uniqID;
    r.BufferSize = diagBufSize;
    r.PtrDataBuffer = data.empty() ? nullptr : data.data();
    const int st = sendBufferCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_BUFFER_READ_EXT, &r, sizeof r);
    if (st != 0)
        return st;
    // A refused name (a link, a special file) is said, not answered with an
    // empty text.
    ReplaceFile out;
    if (!out.open(fileName))
        return handleOuput(-1, "Failed to open the file");
    if (!out.write(data.data(), data.size()) || !out.commit())
        return handleOuput(-1, "Failed to write the file");
    return 0;
}

int ITDiagBuf::unregisterDiagBuff(U32 ctrlId, int ctrlType) {
    ZV_DIAGNOSTIC_BUFFER_UNREGISTER_EXT_T r;
    std::memset(&r, 0, sizeof r);
    r.BufferType = static_cast<U8>(diagType);
    r.UniqueId = uniqID;
    return sendBufferCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_BUFFER_UNREGISTER_EXT, &r, sizeof r);
}

int ITDiagBuf::releaseDiagBuff(U32 ctrlId, int ctrlType) {
    ZV_DIAGNOSTIC_BUFFER_RELEASE_EXT_T r;
    std::memset(&r, 0, sizeof r);
    r.BufferType = static_cast<U8>(diagType);
    r.UniqueId = uniqID;
    return sendBufferCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_BUFFER_RELEASE_EXT, &r, sizeof r);
}

// ---- triggers ----

void ITDiagBuf::formOperObject(json::Object &obj, const std::string &prop, const std::string &val, int status) {
    obj["Operation"] = json::String(prop);
    obj["Message"] = json::String(val);
    if (status != 0)
        obj["ErrorCode"] = hexNumber(status);
}

void ITDiagBuf::formEventObject(json::Object &obj, U16 evtVal, U16 evtQual) {
    obj["Event Value"] = hexNumber(evtVal);
    obj["Event Qualifier"] = hexNumber(evtQual);
}

void ITDiagBuf::formZMIObject(json::Object &obj, U16 iocStat, U32 iocLogInfo) {
    obj["IOC Status"] = hexNumber(iocStat);
    obj["IOC LogInfo"] = hexNumber(iocLogInfo & 0xFFFF);
}

void ITDiagBuf::formSCSIObject(json::Object &obj, U8 sense, U8 asc, U8 ascq) {
    obj["SenseKey"] = hexNumber(sense);
    obj["ASC"] = hexNumber(asc);
    obj["ASCQ"] = hexNumber(ascq);
}

int ITDiagBuf::sendTriggerCmd(U32 ctrlId, int ctrlType, U8 trigType, U8 triggerCmd, U16 pageSize, U8 *pageBuf) {
    ZV_DIAGNOSTIC_SEND_TRIGGER_EXT_T t;
    std::memset(&t, 0, sizeof t);
    t.TriggerType = trigType;
    t.TriggerAction = triggerCmd;
    if (pageSize != 0) {
        t.BufferSize = pageSize;
        t.PtrBuffer = pageBuf;
    }
    return sendBufferCmd(ctrlId, ctrlType, ZV_SEND_TRIGGER_EXT, &t, sizeof t);
}

void ITDiagBuf::failure(const char *label, int status) {
    json::Object o;
    formOperObject(o, label, getZVErrorString(status), status);
    arrStat.Insert(o);
}

namespace {

// The entries of a record as the controller reported them, at most the
// record's room.
template <typename Record>
U32 heldEntries(const Record &r) {
    return r.NumEntries < ZV_MAX_TRIGGER_ENTRIES ? r.NumEntries : ZV_MAX_TRIGGER_ENTRIES;
}

} // namespace

int ITDiagBuf::getDiagTriggers(KeyValueAdapter &attrs, U32 ctrlId, int ctrlType) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::getDiagTriggers");
    const bool all = attrs.count(TOKEN_ALL) != 0;
    int overall = 0;
    json::Object obj;
    auto get = [&](U8 type, void *rec, U16 size, const char *label) {
        std::memset(rec, 0, size);
        const int st =
            sendTriggerCmd(ctrlId, ctrlType, type, ZV_DIAGNOSTIC_ACTION_GET_TRIGGER, size, static_cast<U8 *>(rec));
        if (st != 0) {
            failure(label, st);
            overall = st;
        }
        return st == 0;
    };
    if (all || attrs.count(TOKEN_MASTER) != 0) {
        ZV_MASTER_TRIGGER_DATA_EXT_T m;
        if (get(ZV_DIAGNOSTIC_TRIGGER_TYPE_MASTER, &m, sizeof m, "Master Trigger")) {
            formOperObject(obj, "Master Trigger Value", hexText("0x%X ", m.Data), 0);
            json::Array arr;
            arr.Insert(obj);
            objObj["Master Trigger Information"] = arr;
        }
    }
    if (all || attrs.count(TOKEN_EVENT) != 0) {
        obj.Clear();
        ZV_EVENT_TRIGGER_DATA_EXT_T e;
        if (get(ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_EVENT, &e, sizeof e, "Event Trigger") && e.NumEntries != 0) {
            json::Array arr;
            for (U32 i = 0; i < heldEntries(e); ++i) {
                formEventObject(obj, e.Entry[i].EventValue, e.Entry[i].LogEntryQualifier);
                arr.Insert(obj);
            }
            objObj["Event Trigger Information"] = arr;
        }
    }
    if (all || attrs.count(TOKEN_ZMI) != 0) {
        obj.Clear();
        ZV_ZMI_TRIGGER_DATA_EXT_T z;
        if (get(ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_LOGINFO, &z, sizeof z, "API Trigger") && z.NumEntries != 0) {
            json::Array arr;
            for (U32 i = 0; i < heldEntries(z); ++i) {
                formZMIObject(obj, z.Entry[i].IOCStatus, z.Entry[i].IOCLoginfo);
                arr.Insert(obj);
            }
            objObj["ZMI Trigger Information"] = arr;
        }
    }
    if (all || attrs.count(TOKEN_SCSI) != 0) {
        obj.Clear();
        ZV_SCSI_SENSE_TRIGGER_DATA_EXT_T s;
        if (get(ZV_DIAGNOSTIC_TRIGGER_TYPE_SCSI_SENSE, &s, sizeof s, "SCSI Trigger") && s.NumEntries != 0) {
            json::Array arr;
            for (U32 i = 0; i < heldEntries(s); ++i) {
                formSCSIObject(obj, s.Entry[i].SenseKey, s.Entry[i].ASC, s.Entry[i].ASCQ);
                arr.Insert(obj);
            }
            objObj["SCSI Trigger Information"] = arr;
        }
    }
    return overall;
}

template <typename Record, typename Entry, typename Form>
int ITDiagBuf::addTriggers(U32 ctrlId, int ctrlType, U8 trigType, const std::vector<Entry> &fresh, const char *maxText,
                           const char *label, const char *arrayName, Form form, int &overall, bool &refused) {
    Record rec;
    std::memset(&rec, 0, sizeof rec);
    int st = sendTriggerCmd(ctrlId, ctrlType, trigType, ZV_DIAGNOSTIC_ACTION_GET_TRIGGER, sizeof rec,
                            reinterpret_cast<U8 *>(&rec));
    if (st != 0) {
        failure(label, st);
        overall = st;
        return st;
    }
    // Counts beyond the record's room, as reported or together with the new
    // entries, end in the kind's refusal.
    const U32 existing = rec.NumEntries;
    if (existing > ZV_MAX_TRIGGER_ENTRIES || fresh.size() + existing > ZV_MAX_TRIGGER_ENTRIES) {
        refused = true;
        return handleOuput(-1, maxText);
    }
    Record next;
    std::memset(&next, 0, sizeof next);
    for (size_t i = 0; i < fresh.size(); ++i)
        next.Entry[i] = fresh[i];
    for (U32 j = 0; j < existing; ++j)
        next.Entry[fresh.size() + j] = rec.Entry[j];
    next.NumEntries = static_cast<U32>(fresh.size()) + existing;
    st = sendTriggerCmd(ctrlId, ctrlType, trigType, ZV_DIAGNOSTIC_ACTION_SET_TRIGGER, sizeof next,
                        reinterpret_cast<U8 *>(&next));
    if (st != 0) {
        failure(label, st);
        overall = st;
        return st;
    }
    json::Object obj;
    json::Array arr;
    for (const Entry &e : fresh) {
        form(obj, e);
        arr.Insert(obj);
    }
    objObj[arrayName] = arr;
    return 0;
}

int ITDiagBuf::setDiagTriggers(KeyValueAdapter &attrs, U32 ctrlId, int ctrlType) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::setDiagTriggers");
    int overall = 0;
    bool refused = false;
    if (attrs.count(TOKEN_MASTER) != 0) {
        ZV_MASTER_TRIGGER_DATA_EXT_T m;
        m.Data = masterTrigEntry;
        const int st = sendTriggerCmd(ctrlId, ctrlType, ZV_DIAGNOSTIC_TRIGGER_TYPE_MASTER,
                                      ZV_DIAGNOSTIC_ACTION_SET_TRIGGER, sizeof m, reinterpret_cast<U8 *>(&m));
        if (st == 0) {
            json::Object obj;
            formOperObject(obj, "Master Trigger", hexText("0x%X", masterTrigEntry), 0);
            json::Array arr;
            arr.Insert(obj);
            objObj["Master Trigger Information"] = arr;
        } else {
            failure("Master Trigger", st);
            overall = st;
        }
    }
    if (attrs.count(TOKEN_EVENT) != 0) {
        addTriggers<ZV_EVENT_TRIGGER_DATA_EXT_T>(
            ctrlId, ctrlType, ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_EVENT, m_eventTrig,
            "Number of entries for Event trigger reached max count.", "Event Trigger", "Event Trigger Information",
            [](json::Object &o, const ZV_EVENT_TRIGGER_ENTRY_EXT_T &e) {
                formEventObject(o, e.EventValue, e.LogEntryQualifier);
            },
            overall, refused);
        if (refused)
            return -1;
    }
    if (attrs.count(TOKEN_ZMI) != 0) {
        addTriggers<ZV_ZMI_TRIGGER_DATA_EXT_T>(
            ctrlId, ctrlType, ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_LOGINFO, m_zmiTrig,
            "Number of entries for ZMI trigger reached max count.", "ZMI Trigger", "ZMI Trigger Information",
            [](json::Object &o, const ZV_ZMI_TRIGGER_ENTRY_EXT_T &e) { formZMIObject(o, e.IOCStatus, e.IOCLoginfo); },
            overall, refused);
        if (refused)
            return -1;
    }
    if (attrs.count(TOKEN_SCSI) != 0) {
        addTriggers<ZV_SCSI_SENSE_TRIGGER_DATA_EXT_T>(
            ctrlId, ctrlType, ZV_DIAGNOSTIC_TRIGGER_TYPE_SCSI_SENSE, m_scsiTrig,
            "Number of entries for SCSI trigger reached max count.", "SCSI Trigger", "SCSI Trigger Information",
            [](json::Object &o, const ZV_SCSI_SENSE_TRIGGER_ENTRY_EXT_T &e) {
                formSCSIObject(o, e.SenseKey, e.ASC, e.ASCQ);
            },
            overall, refused);
        if (refused)
            return -1;
    }
    return overall;
}

int ITDiagBuf::clearDiagTriggers(KeyValueAdapter &attrs, U32 ctrlId, int ctrlType) {
    DEBUG_LOG(INFO, "Entering ITDiagBuf::clearDiagTriggers");
    const bool all = attrs.count(TOKEN_ALL) != 0;
    struct Kind {
        U16 token;
        U8 type;
        U16 size;
        const char *label, *cleared;
    } const kinds[] = {
        {TOKEN_MASTER, ZV_DIAGNOSTIC_TRIGGER_TYPE_MASTER, sizeof(ZV_MASTER_TRIGGER_DATA_EXT_T), "Master Trigger",
         "Master Trigger successfully cleared."},
        {TOKEN_EVENT, ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_EVENT, sizeof(ZV_EVENT_TRIGGER_DATA_EXT_T), "Event Trigger",
         "Event Trigger successfully cleared."},
        {TOKEN_ZMI, ZV_DIAGNOSTIC_TRIGGER_TYPE_ZMI_LOGINFO, sizeof(ZV_ZMI_TRIGGER_DATA_EXT_T), "ZMI Trigger",
         "ZMI Trigger successfully cleared."},
        {TOKEN_SCSI, ZV_DIAGNOSTIC_TRIGGER_TYPE_SCSI_SENSE, sizeof(ZV_SCSI_SENSE_TRIGGER_DATA_EXT_T), "SCSI Trigger",
         "SCSI Trigger successfully cleared."},
    };
    int overall = 0;
    // Room for the largest record.
    U8 rec[sizeof(ZV_ZMI_TRIGGER_DATA_EXT_T)];
    json::Object obj;
    for (const Kind &k : kinds) {
        if (!all && attrs.count(k.token) == 0)
            continue;
        obj.Clear();
        std::memset(rec, 0, sizeof rec);
        const int st = sendTriggerCmd(ctrlId, ctrlType, k.type, ZV_DIAGNOSTIC_ACTION_CLEAR_TRIGGER, k.size, rec);
        if (st == 0) {
            formOperObject(obj, k.label, k.cleared, 0);
            arrSuccess.Insert(obj);
        } else {
            formOperObject(obj, k.label, getZVErrorString(st), st);
            arrStat.Insert(obj);
            overall = st;
        }
    }
    if (!arrSuccess.Empty())
        objObj["Trigger information"] = arrSuccess;
    return overall;
}
