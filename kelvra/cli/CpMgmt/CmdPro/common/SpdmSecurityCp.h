#pragma once
// Platform-security (SPDM) certificate slots of a controller: slot status,
// the certificate signing request, the import of a chain, the invalidation
// of a slot and the read of its chain.
#include <string>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"
#include "TzStructs.h"

class Adapter;

class SpdmSecurityCp : public RaidDriveCp<SpdmSecurityCp, TOKEN_CPID_SPDM_SECURITY> {
public:
    KV_ANSWER_RESTS(
        SpdmSecurityCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and security records: every read it makes is one its rows rest on"))
    // The RAID firmware interface (7) and the compiled-in libraries (15).
    static SpdmSecurityCp *create(unsigned short controllerType) {
        return controllerType == 7 || controllerType == 15 ? new SpdmSecurityCp() : nullptr;
    }
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    // Page 50 (176 bytes) and security page 0 (4264 bytes) in the
    // controller's byte layout.
    enum { kPage50Len = 176, kSecurityPageLen = 4264, kChainLen = 4096, kSubjectLimit = 256 };

private:
    int getBasicSecurityInfo(CpController *cpController, CmdObject *cmd);
    int handleShowSlotStaus(CpController *cpController);
    int handleExportCSR(CpController *cpController);
    int handleImportCSR(CpController *cpController);
    int handleInvalidateSlot(CpController *cpController);
    int handleGetCSR(CpController *cpController);
    int validateAndReadSubject();
    U32 page32(const U8 *page, size_t at) const;
    // Requests through the controller's kind: the adapter of the firmware
    // interface, or the IT library.
    // `factsUnread`: the status of the IT controller's IOC facts the library
    // could not read, which the answer rests on (0 when read).
    bool platformSecSupported(U32 &factsUnread);
    int readPage50();
    int readSecurityPage0();
    int sendExport(TZ_CTRL_PSEC_CSR_REQ_RES &req);
    int sendImport(TZ_CTRL_PSEC_CER_CHAIN_REQ &req);
    int sendInvalidate(const TZ_CTRL_PSEC_SLOT_MGMT_REQ &req);
    std::string errorText(int status);
    // The answer of a change the controller was asked for.
    int answerChange(int status, const char *name);
    // A regular file of at most `limit` bytes; false with the answer given.
    bool readInput(const std::string &name, size_t limit, std::string &content, const char *unreadable,
                   const char *tooLarge, int &answer);

    int secPageRetVal = 0;
    U16 operation = 0;
    U8 slotGroup = 0, slot = 0;
    std::string fileName, subjectFile, subjectName, opStat;
    bool optSeal = false, optInavlidate = false, optForce = false;
    Adapter *adpPtr = nullptr;
    bool itLibrary = false; // an IT controller: its library controller id
    int itType = 0;
    U32 itCtrlId = 0;
    U8 extMfgPage50[kPage50Len] = {};
    U8 securityPage0[kSecurityPageLen] = {};
};
