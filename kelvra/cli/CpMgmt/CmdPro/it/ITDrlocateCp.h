#pragma once
// "/cx[/ex]/sx start locate" and "stop locate" of IT and IR controllers.
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"

// The locate run shared by start and stop: each disk of the selection gets
// one library request.
class ITLocateBase : public MWCliRootCp {
protected:
    ITLocateBase(const char *operation, U8 request, const char *success)
        : operation_(operation), request_(request), success_(success) {}
    int runLocate(CpController *cpController, ParsedObject *parsedObject);

public:
    int pdlocate(int ctrlType, U32 ctrlId, U16 devId, U16 slot);

private:
    const char *operation_;
    U8 request_;
    const char *success_;
};

class ITDrlocateCp : public ITLocateBase {
public:
    ITDrlocateCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITDrlocateCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
};

// Registered before ITDrlocateCp, so it serves stop locate.
class ITStopDrCp : public ITLocateBase {
public:
    ITStopDrCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static ITStopDrCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
};
