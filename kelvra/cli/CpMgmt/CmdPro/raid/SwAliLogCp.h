#pragma once
// "/cx show aliLog": one plain-text report of a RAID controller for problem
// analysis (host, controller, settings, battery, drives, logical drives,
// event history, terminal log).
#include <string>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class RaidManager;

class SwAliLogCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SwAliLogCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and log records: every read it makes is one its rows rest on"))
    SwAliLogCp();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~SwAliLogCp() override {}

    static SwAliLogCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int print(CpController *cpControllerPtr, U8 adapterDisplayId);
    // The sections of the report before the drive sections, and the last one.
    void printBanner(U8 adapterDisplayId);
    void printHostBlock();
    void printControllerBlock();
    void printHaBlock();
    void printControllerProperties();
    void printBatteryBlock();
    void printOnlineHistory(CpController *cpControllerPtr, U8 adapterDisplayId);
    void GetPresentTime();
    void GetOSVersion(int flag);
    void GetMemInfo();
    void GetDrvInfo();
    void GetProcessorInfo();
    int PrintPDInfo(CpController *cpControllerPtr, U8 adapterDisplayId);
    int SCSIReadDefect(CpController *cpControllerPtr, U16 deviceId);
    int PrintLDInfo(CpController *cpControllerPtr, U8 adapterDisplayId);
    int PrintLDDataReduSpaceInfo(CpController *cpControllerPtr, TZ_LD_INFO *ldInfo);
    int PrintPdInLdInfo(CpController *cpControllerPtr, U8 targetId);
    int PrintEventDetails(CpController *cpControllerPtr);

    // The time text of an event time stamp (calendar seconds since 2000, or
    // seconds since boot under a top byte of 0xFF).
    static int InterpretTimeFormat(U32 seconds, char *pTime);
    static int isLeap(int year);
    // The closing-line time text of a broken-down local time.
    static std::string presentTimeText(const struct tm &t);

private:
    // The first matching lines of the host-hardware listing.
    static std::string hostHardware(bool (*match)(const std::string &line));
    U16 blockSizeOfLd(U8 targetId);

    RaidManager *rmPtr;
    TZ_CTRL_INFO tzCtrlInfo_;
    TZ_TIME_STAMP tzCtrlTime_;
    U8 tzBbuStatus_[64];
    U8 tzBbuDesignInfo_[64];
};
