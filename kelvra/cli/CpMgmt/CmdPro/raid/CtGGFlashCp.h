#pragma once
// "/cx download file=<path> fwtype=2 [ResetNow] [nosigchk] [noverchk]":
// writes a gas-gauge firmware image into the energy pack of a RAID
// controller, then the pack's VPD block that follows the firmware.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "ImageHandler.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class CpController;
namespace json {
class Object;
}

U32 genCrc32Seed(const U8 *data, U32 length, U32 seed);
U32 genCrc32(const U8 *data, U32 length);
// CRC of a component in memory, stored into its header's crc field.
U32 getFlashImageCrc(U8 *component, U32 length);

class CtGGFlashCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        CtGGFlashCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and battery gauge records: every read it makes is one its rows rest on"))
    explicit CtGGFlashCp(unsigned short);
    ~CtGGFlashCp() override;
    static CtGGFlashCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    void formOpStat(const std::string &name, const std::string &status, int errCd, json::Object &target,
                    const std::string &imageVersion, const std::string &moduleVersion);
    static void extractModuleVersion(const char *text, char *module, char *revision);
    int getGGDesign(CpController *ctrl);
    int updateGGvpd(const U8 *vpd, U32 length, CpController *ctrl);

    ImageHandler imgHandler;
    char GGVersion[10];
    char GGModuleVersion[10];
    char GGRevision[10];
    char FileVersion[10];
    char FileModuleVersion[10];
    char FileRevision[10];
};
