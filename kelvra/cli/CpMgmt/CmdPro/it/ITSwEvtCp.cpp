/*
 * Shows or deletes the event log and the event counters of one controller. process() refuses
 * option mixes it does not serve, then picks one action by command token and option and turns a
 * non-zero status into a failure row. Events are fetched in batches through one raw buffer and
 * printed as they arrive. Counters come from two configuration pages and are gathered as JSON
 * arrays in objObj, one array for each page.
 */
#include "ITSwEvtCp.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"
#include "SwEvtCp.h"

using namespace ITUtils;

namespace {

// The list buffer is an 8-byte head, whose first word is the event count, then records 256 bytes
// apart. Event i starts at 8 + 256 * i, so event 2 is at byte 520.
const U32 EVENT_SIZE = 256;
const U32 LIST_HEAD = 8;

struct Counter {
    U16 bit;
    const char *name;
};
// Counters follow the flags word and its reserved half, one word each, in
// the order of their flag bits.
const size_t COUNTERS_OFFSET = 12;
// The place in this table, not the bit value, gives the counter's offset, so entries must stay in
// page order. The discovery counter has index 2 and is read at 12 + 4 * 2 = 20, whether or not the
// bits before it are set.
const Counter kSasCounters[] = {
    {0x001, "Power Performance Change Counter"},
    {0x002, "SAS Device Status Change Event Counter"},
    {0x004, "SAS Discovery Event Counter"},
    {0x008, "SAS Initiator Status Change Event Counter"},
    {0x010, "SAS Initiator Table Overflow Event Counter"},
    {0x020, "SAS Topology Change List Event Counter"},
    {0x040, "Enclosure Device Status Change Event Counter"},
    {0x080, "SAS Phy Event Counter"},
    {0x100, "SAS Discovery Error Event Counter"},
};
const Counter kPcieCounters[] = {
    {0x1, "PCIe Device Status Change Event Counter"},
    {0x2, "PCIe topology Change List Event Counter"},
    {0x4, "PCIe Link Event Counter"},
};

} // namespace

// Returns null for a type other than 15, so the result has to be tested before use.
ITSwEvtCp *ITSwEvtCp::create(unsigned short controllerType) { return controllerType == 15 ? new ITSwEvtCp() : nullptr; }

ArrayList<unsigned short> *ITSwEvtCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_CTRL_EVNT_INFO); }

void ITSwEvtCp::formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                           json::Object &objStat) {
    SwEvtCp::formOpStat(adpDisplayId, retCode, key, msg, objStat);
}

// Clears the object first because displayEventsCounters() reuses one row object for all its
// counters.
void ITSwEvtCp::formPropOpStat(const std::string &key, U32 val, json::Object &objStat) {
    objStat.Clear();
    objStat["Ctrl_Prop"] = json::String(key);
    objStat["Value"] = json::Number(static_cast<long>(val));
}

int ITSwEvtCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITSwEvtCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported Command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    // Everything that can be refused is settled before the first request goes out, so a refused
    // command changes nothing on the controller.
    bool refused = false;
    for (U16 t : {TOKEN_CCINCON, TOKEN_FILTER, TOKEN_HARD, TOKEN_EVENTLOG_INFO, TOKEN_FILEPATH})
        refused = refused || attrs.count(t) != 0;
    refused = refused || (ctrlType == 16 && attrs.count(TOKEN_EVENT_COUNTERS) != 0);
    refused = refused || (attrs.count(TOKEN_EVENTS) != 0 && attrs.count(TOKEN_RAID_TYPE) != 0);
    if (refused)
        return handleOuput(-1, "Un-supported Command");
    // The type option carries a token number as text. Without the option the value stays 0, which
    // selects both the SAS and the PCIe counters.
    int evtType = 0;
    if (KeyValue *kv = attrs.get(TOKEN_RAID_TYPE, 0))
        evtType = std::atoi(kv->getstringref().c_str());
    const bool all = evtType == 0, sas = all || evtType == TOKEN_SAS, pcie = all || evtType == TOKEN_PCIE;

    int status = 0;
    std::string name;
    if (parsedObject->getTokenId() == TOKEN_DELETE) {
        if (attrs.count(TOKEN_EVENTS) != 0) {
            name = "Delete Events";
            status = zvCtrlDeleteEvents(ctrlType, ctrlId);
        } else if (attrs.count(TOKEN_EVENT_COUNTERS) != 0) {
            name = "Delete Event Counters";
            // A failed clear of either kind fails the command.
            if (sas)
                status = zvCtrlDeleteEventCounters(cpController, 4, 0);
            if (pcie) {
                // Kept apart from status so that a PCIe clear that succeeds does not hide a failed
                // SAS clear. When both fail, the PCIe status is the one reported.
                const int st = zvCtrlDeleteEventCounters(cpController, 5, 0);
                if (st != 0)
                    status = st;
            }
        }
        // An empty name means that neither the events nor the counters were asked for, so there is
        // no action to report.
        if (status == 0 && !name.empty()) {
            json::Object row;
            formOpStat(getctrlId(), 0, name, name, row);
            json::Array arr;
            arr.Insert(row);
            objObj["Controller Properties"] = arr;
        }
    } else if (parsedObject->getTokenId() == TOKEN_SHOW) {
        if (attrs.count(TOKEN_EVENTS) != 0) {
            name = "Show Events";
            status = displayCtrlEvents(ctrlType, ctrlId);
        } else if (attrs.count(TOKEN_EVENT_COUNTERS) != 0) {
            name = "Show Event Counters";
            status = displayEventsCounters(ctrlType, ctrlId, evtType);
        }
    }
    if (status != 0) {
        json::Object row;
        formOpStat(getctrlId(), status, name, getZVErrorString(status), row);
        arrStat.Insert(row);
    }
    DEBUG_LOG(INFO, "Exiting ITSwEvtCp::process retCode=%d", status);
    return handleOuput(status != 0 ? 1 : 0, "");
}

// Walks the log from the oldest sequence number in batches of up to 32 and prints each event at
// once. Events already printed stay on the screen when a later batch fails and its status is
// returned.
int ITSwEvtCp::displayCtrlEvents(int ctrlType, U32 ctrlId) {
    DEBUG_LOG(INFO, "Entering ITSwEvtCp::displayCtrlEvents");
    TZ_EVT_LOG_INFO info;
    int st = GetEventSequenceInfo(ctrlType, ctrlId, &info);
    if (st != 0)
        return st;
    // Equal sequence numbers are an empty log or a log of one event: the
    // event read tells them apart.
    const bool single = info.newestSeqNum == info.oldestSeqNum;
    // Both ends count, hence the + 1: numbers 100 to 169 are 70 events, read as batches of 32, 32
    // and 6.
    int remaining = static_cast<int>(info.newestSeqNum - info.oldestSeqNum + 1);
    U32 start = info.oldestSeqNum;
    std::vector<U8> buffer(LIST_HEAD + EVENTS_PER_BATCH * EVENT_SIZE, 0);
    U32 shown = 0;
    while (remaining > 0) {
        // Without this a short answer would leave records of the preceding batch in the buffer.
        std::fill(buffer.begin(), buffer.end(), 0);
        const U32 wanted =
            remaining > static_cast<int>(EVENTS_PER_BATCH) ? EVENTS_PER_BATCH : static_cast<U32>(remaining);
        const U32 size = (wanted - 1) * EVENT_SIZE + LIST_HEAD + EVENT_SIZE;
        // The first word works both ways: it carries the number of events wanted to the library
        // and is read back below as the number returned.
        std::memcpy(buffer.data(), &wanted, 4);
        st = GetEvents(ctrlType, ctrlId, reinterpret_cast<TZ_EVT_LIST *>(buffer.data()), size, start);
        if (st != 0)
            return st;
        U32 count = 0;
        std::memcpy(&count, buffer.data(), 4);
        // No more events than were asked for and the buffer holds.
        if (count > wanted)
            count = wanted;
        for (U32 i = 0; i < count; ++i) {
            TZ_EVT_DETAIL evt;
            std::memcpy(&evt, buffer.data() + LIST_HEAD + i * EVENT_SIZE, sizeof evt);
            DisplayEventTextInfo(evt);
        }
        shown += count;
        // Both steps use the full batch size, whatever count came back. This bounds the loop: 70
        // goes to 38, 6 and -26, so three requests are made even if one of them returns nothing.
        remaining -= static_cast<int>(EVENTS_PER_BATCH);
        start += EVENTS_PER_BATCH;
    }
    if (single && shown == 0)
        handleOuput(0, "No events logged");
    return 0;
}

int ITSwEvtCp::displayEventsCounters(int ctrlType, U32 ctrlId, int evtType) {
    DEBUG_LOG(INFO, "Entering ITSwEvtCp::displayEventsCounters evtType=%d", evtType);
    int st = 0;
    auto list = [&](const U8 *page, size_t size, const Counter *counters, size_t n, const char *arrayName) {
        kelvra::util::ByteReader r(page, size);
        const U16 flags = r.le16(8);
        json::Array arr;
        json::Object row;
        for (size_t i = 0; i < n; ++i)
            if (flags & counters[i].bit) {
                formPropOpStat(counters[i].name, r.le32(COUNTERS_OFFSET + 4 * i), row);
                arr.Insert(row);
            }
        // A page with none of its counter bits set adds no array, so the output has no empty
        // section.
        if (!arr.Empty())
            objObj[arrayName] = arr;
    };
    if (evtType == 0 || evtType == TOKEN_SAS) {
        U8 page[SASIOUNIT250_SIZE];
        std::memset(page, 0, sizeof page);
        st = GetConfigSasIoUnitPage250(ctrlType, ctrlId, page);
        if (st == 0)
            list(page, sizeof page, kSasCounters, sizeof kSasCounters / sizeof kSasCounters[0], "SAS Event Counters");
    }
    if (evtType == 0 || evtType == TOKEN_PCIE) {
        U8 page[PCIEIOUNIT250_SIZE];
        std::memset(page, 0, sizeof page);
        st = GetConfigPcieIoUnitPage250(ctrlType, ctrlId, page);
        if (st == 0)
            list(page, sizeof page, kPcieCounters, sizeof kPcieCounters / sizeof kPcieCounters[0],
                 "PCIe Event Counters");
    }
    return st;
}

// Finds the controller itself from cpController and returns -1 when there is none. The first
// parameter byte selects what is cleared: process() passes 4 for the SAS counters and 5 for the
// PCIe ones, with phy 0 both times.
int ITSwEvtCp::zvCtrlDeleteEventCounters(CpController *cpController, U8 delOperation, U8 phyNo) {
    int ctrlType = 0;
    U32 ctrlId = 0;
    if (!ctrlOf(cpController, ctrlType, ctrlId))
        return -1;
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_PHY_LINK_RESET;
    req.ctrlId = ctrlId;
    req.cmdParam_1b[0] = delOperation;
    req.cmdParam_1b[1] = phyNo;
    const int st = static_cast<int>(sendRequest(ctrlType, req));
    DEBUG_LOG(INFO, "ITSwEvtCp::zvCtrlDeleteEventCounters operation=%u retCode=0x%x", delOperation, st);
    return st;
}

void ITSwEvtCp::rtrim(char *text) { SwEvtCp::rtrim(text); }
void ITSwEvtCp::ltrim(char *text) { SwEvtCp::ltrim(text); }
void ITSwEvtCp::trim(char *text) { SwEvtCp::trim(text); }
