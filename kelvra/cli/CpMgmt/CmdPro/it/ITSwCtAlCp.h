/*
 * Declares a controller report command on top of MWCliRootCp, entered through the process
 * override. The section getters share one shape: controller type and id come in, results go into a
 * json::Object passed by reference, and an int comes back.
 */
#pragma once
// "/cx show all" of IT and IR controllers: the identity, capability,
// security, enclosure and drive sections of the controller report.
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class ITSwCtAlCp : public MWCliRootCp {
public:
    explicit ITSwCtAlCp(unsigned short controllerType);
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITSwCtAlCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int getBasicCtrlInfo(int ctrlType, U32 ctrlId, json::Object &section);
    int getVersion(int ctrlType, U32 ctrlId, json::Object &section);
    int getBusInfo(int ctrlType, U32 ctrlId, json::Object &section);
    int getPendingImages(int ctrlType, U32 ctrlId, json::Object &section);
    int getStatus(int ctrlType, U32 ctrlId, json::Object &section);
    int getSupportedAdpOperations(int ctrlType, U32 ctrlId, json::Object &section);
    int getHwConfig(int ctrlType, U32 ctrlId, json::Object &section);
    int getBootInfo(int ctrlType, U32 ctrlId, json::Object &section);
    int getCtrlCapabilities(int ctrlType, U32 ctrlId, json::Object &section);
    int getEnclList(int ctrlType, U32 ctrlId, json::Object &response);
    // Takes the CpController as well as the type and id, unlike the other section getters.
    int getPDallInfo(int ctrlType, U32 ctrlId, json::Object &objPd, CpController *controller);
    int getLdInfoTable(int ctrlType, U32 ctrlId);
    // This getter and getPciInfo hand back a raw driver structure through a pointer rather than
    // JSON, so the caller provides the storage.
    int getDriverInfo(int ctrlType, U32 ctrlId, TZ_DRV_DRIVER_VERSION *out);
    int getPciInfo(int ctrlType, U32 ctrlId, TZ_DRV_PCI_INFORMATION *out);

private:
    bool phyflag;
};
