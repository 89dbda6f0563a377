#pragma once
// The set verb on virtual drives, EPD and JBOD volumes: one read-modify-write
// of the volume's properties per property attribute.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "json/elements.h"

class Adapter;
class CpController;
class KeyValue;
class KeyValueAdapter;
class VirtualDisk;

class SetVdPropCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(SetVdPropCp, AnswerRests::named())
    explicit SetVdPropCp(unsigned short) : isVD(false), isEPD(false) {}
    static SetVdPropCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    void crtDtldStatus(U8 ldNumber, const std::string &prop, const std::string &value, int retCode,
                       const std::string &opStat, json::Object &objStat);
    int validateIsVDorEPD(VirtualDisk *vd, bool isUserReqisVD, const char *operation, bool isAllTkn, U16 ldNumber,
                          bool isEPD);

private:
    // One property attribute on the current volume; false ends the command.
    bool property(KeyValueAdapter &kv, U16 key);
    // The property branches, one per key.
    bool setWriteCache(KeyValueAdapter &kv);
    bool setHostAccess(KeyValueAdapter &kv);
    bool setReadCache(KeyValueAdapter &kv);
    bool setIoPolicy(KeyValueAdapter &kv);
    bool setAccessPolicy(KeyValueAdapter &kv);
    bool setDriveCache(KeyValueAdapter &kv);
    bool setName(KeyValueAdapter &kv);
    bool setAutoBgi(KeyValueAdapter &kv);
    bool setSsdCaching(KeyValueAdapter &kv);
    bool setSecurity(KeyValueAdapter &kv);
    bool setVisibility(KeyValueAdapter &kv);
    bool setUnmap(KeyValueAdapter &kv);
    bool setBootDrive(KeyValueAdapter &kv);
    bool setDataProtection(KeyValueAdapter &kv);
    bool setCacheBypass(KeyValueAdapter &kv);
    bool setEmulationType(KeyValueAdapter &kv);
    void failRow(const std::string &prop, const std::string &value, int status, const std::string &fallback);
    void successRow(const std::string &prop, const std::string &value);
    // Setter result, end update and the closing row of a property; true
    // when the property was written.
    bool finish(int setStatus, const std::string &prop, const std::string &value, const std::string &setFallback,
                const std::string &endFallback);

    bool isVD;
    bool isEPD;
    // Run state of one command.
    bool partialErr_ = false;
    bool currentPolWT_ = false;
    int retVal_ = 0;
    // The result of a property that ends the command, and the end of one
    // volume's properties after a range refusal.
    int endStatus_ = -1;
    // Display number of the first SSD caching drive, 0xFF when there is none.
    U8 ssdID_ = 0xFF;
    bool skipVolume_ = false;
    // The property attribute at the loop index.
    KeyValue *attr_ = nullptr;
    std::string opStat_;
    std::string noun_;
    U32 ldNumber_ = 0;
    VirtualDisk *vdPtr_ = nullptr;
    Adapter *adpPtr_ = nullptr;
    // The row of the drive at hand, reset for each drive.
    json::Object objStat_;
    U8 cachePolicy_ = 0;
    // The controller's manufacturing defaults, read when an emulation type is set.
    U8 tzMfcDefaults_[80] = {};
};
