#pragma once
// "/cx db ..." of IT controllers: the host diagnostic buffers (trace and
// snapshot) the driver keeps for the firmware, and the triggers on which the
// firmware releases them.
#include <string>
#include <vector>

#include "ArList.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"
#include "ZvLibCmd.h"
#include "json/elements.h"

class KeyValueAdapter;

#pragma pack(push, 1)
struct ZV_DIAGNOSTIC_BUFFER_QUERY_EXT_T {
    U8 BufferType;
    U8 ExtendedType;
    U16 AppFlags;
    U32 DiagFlags;
    U32 ProductSpecific[23];
    U32 TotalBufferSize;
    U32 DriverAddedBufferSize;
    U32 UniqueId;
};
struct ZV_DIAGNOSTIC_BUFFER_EXTENDED_QUERY_EXT_T {
    U8 BufferType;
    U8 Reserved[3];
    U16 BufferReleasedCondition;
    U16 Reserved0;
    U32 TriggerType;
    U32 TriggerInfo[2];
    U32 UniqueId;
};
struct ZV_DIAGNOSTIC_BUFFER_REGISTER_EXT_T {
    U8 BufferType;
    U8 ExtendedType;
    U8 Reserved[2];
    U32 BufferSize;
    U32 DiagnosticFlags;
    U32 ProductSpecific[23];
    U32 UniqueId;
};
struct ZV_DIAGNOSTIC_BUFFER_READ_EXT_T {
    U8 BufferType;
    U8 Reserved[3];
    U32 UniqueId;
    U32 BufferSize;
    U8 *PtrDataBuffer;
};
struct ZV_DIAGNOSTIC_BUFFER_RELEASE_EXT_T {
    U8 BufferType;
    U8 Reserved[3];
    U32 UniqueId;
};
typedef ZV_DIAGNOSTIC_BUFFER_RELEASE_EXT_T ZV_DIAGNOSTIC_BUFFER_UNREGISTER_EXT_T;

// Trigger records: each kind holds at most this many entries.
const U32 ZV_MAX_TRIGGER_ENTRIES = 20;
struct ZV_MASTER_TRIGGER_DATA_EXT_T {
    U32 Data;
};
struct ZV_EVENT_TRIGGER_ENTRY_EXT_T {
    U16 EventValue;
    U16 LogEntryQualifier;
};
struct ZV_EVENT_TRIGGER_DATA_EXT_T {
    U32 NumEntries;
    ZV_EVENT_TRIGGER_ENTRY_EXT_T Entry[ZV_MAX_TRIGGER_ENTRIES];
};
struct ZV_ZMI_TRIGGER_ENTRY_EXT_T {
    U16 IOCStatus;
    U16 Reserved;
    U32 IOCLoginfo;
};
struct ZV_ZMI_TRIGGER_DATA_EXT_T {
    U32 NumEntries;
    ZV_ZMI_TRIGGER_ENTRY_EXT_T Entry[ZV_MAX_TRIGGER_ENTRIES];
};
struct ZV_SCSI_SENSE_TRIGGER_ENTRY_EXT_T {
    U8 ASCQ;
    U8 ASC;
    U8 SenseKey;
    U8 Reserved;
};
struct ZV_SCSI_SENSE_TRIGGER_DATA_EXT_T {
    U32 NumEntries;
    ZV_SCSI_SENSE_TRIGGER_ENTRY_EXT_T Entry[ZV_MAX_TRIGGER_ENTRIES];
};
struct ZV_DIAGNOSTIC_SEND_TRIGGER_EXT_T {
    U32 TriggerType;
    U32 TriggerAction;
    U32 BufferSize;
    U8 *PtrBuffer;
};
#pragma pack(pop)

class ITDiagBuf : public MWCliRootCp {
public:
    ITDiagBuf();
    ~ITDiagBuf() override;
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITDiagBuf *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    // Hexadecimal texts: 0 converted, 1 too long, 2 a character not allowed.
    static int convStrU8(const char *text, U8 *out);
    static int convStrU16(const char *text, U16 *out);
    static int convStrU32(const char *text, U32 *out);
    // "a:b" of two hexadecimal numbers; the second adds onto *second.
    static int convStr2U32s(const char *text, U32 *first, U32 *second);

    // The largest buffer the command reads: the host trace buffer's largest
    // setting (65535 KiB), above every size the command registers.
    static const U32 MAX_READ_SIZE = 65535u * 1024u;

private:
    int parseArguements(KeyValueAdapter &attrs);
    int parseTriggerValues(KeyValueAdapter &attrs);
    int queryDiagBuff(U32 ctrlId, int ctrlType, bool queryOnly);
    int registerDiagBuff(U32 ctrlId, int ctrlType);
    int readDiagBuff(U32 ctrlId, int ctrlType);
    int unregisterDiagBuff(U32 ctrlId, int ctrlType);
    int releaseDiagBuff(U32 ctrlId, int ctrlType);
    int sendBufferCmd(U32 ctrlId, int ctrlType, U8 cmd, void *record, U32 size);
    void formObject(const std::string &prop, const std::string &value);

    int sendTriggerCmd(U32 ctrlId, int ctrlType, U8 trigType, U8 triggerCmd, U16 pageSize, U8 *pageBuf);
    int getDiagTriggers(KeyValueAdapter &attrs, U32 ctrlId, int ctrlType);
    int setDiagTriggers(KeyValueAdapter &attrs, U32 ctrlId, int ctrlType);
    int clearDiagTriggers(KeyValueAdapter &attrs, U32 ctrlId, int ctrlType);
    // Adds the new entries of one kind in front of those on the controller.
    template <typename Record, typename Entry, typename Form>
    int addTriggers(U32 ctrlId, int ctrlType, U8 trigType, const std::vector<Entry> &fresh, const char *maxText,
                    const char *label, const char *arrayName, Form form, int &overall, bool &refused);
    void failure(const char *label, int status);

    static void formOperObject(json::Object &obj, const std::string &prop, const std::string &val, int status);
    static void formEventObject(json::Object &obj, U16 evtVal, U16 evtQual);
    static void formZMIObject(json::Object &obj, U16 iocStat, U32 iocLogInfo);
    static void formSCSIObject(json::Object &obj, U8 sense, U8 asc, U8 ascq);

    int diagType;
    U32 diagBufSize;
    U32 uniqID;
    U32 prodMask;
    U16 diagFlags;
    U32 plMask0, plMask1;
    U32 iopMask0, iopMask1;
    U32 irMask0, irMask1;
    U32 masterTrigEntry;
    std::vector<ZV_EVENT_TRIGGER_ENTRY_EXT_T> m_eventTrig;
    std::vector<ZV_ZMI_TRIGGER_ENTRY_EXT_T> m_zmiTrig;
    std::vector<ZV_SCSI_SENSE_TRIGGER_ENTRY_EXT_T> m_scsiTrig;
    std::string fileName;
    bool sizeGiven;
    json::Array arrSuccess;
};
