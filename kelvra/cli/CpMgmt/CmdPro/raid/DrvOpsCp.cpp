/*
 * Carries out start, stop, pause and resume commands on the drives a command selects and records a
 * result or refusal row for them. Each flow calls beginCommand first, because rmPtr_ is used only
 * after that has succeeded, then selects the drives and works through them one at a time; a
 * refused drive normally leaves its row and the loop goes on. A start passes each drive through
 * queryValidity and startOperation, which share a StartRun for the command and a DriveRun for the
 * drive, while stop, pause and resume do everything in one loop body. Initialization and erase of
 * an EPD go to its volume instead of the drive. The running status is handed to handleOuput at the
 * end.
 */
#include "DrvOpsCp.h"

#include <cstdio>
#include <cstring>

#include "AdapterData.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "KlvTokens.h"
#include "RaidConfig.h"
#include "RaidManager.h"
#include "Resource.h"
#include "VdData.h"
#include "ReadObjects.h"

namespace {

// Masks for PD_PROGRESS::active, 0x04, 0x10 and 0x40. Each is one bit, so test them with & and not
// by comparing the whole field.
const U32 kActiveClear = 1u << 2;
const U32 kActiveErase = 1u << 4;
const U32 kActiveSanitize = 1u << 6;

// Operation chosen by the option tokens; the first present wins.
enum class StartOp { None, Locate, Sanitize, Rebuild, Init, Copyback, SecureErase, Security, Erase, SpinDown, SpinUp };

// The options in the order they are tested, with the operation names.
const struct {
    U16 token;
    StartOp op;
    // First text for OprStr. Sanitize, erase and security replace it once a drive reaches their
    // own step.
    const char *name;
} kStartOps[] = {
    {TOKEN_LOCATE, StartOp::Locate, "Start Drive Locate"},
    {TOKEN_SANITIZE, StartOp::Sanitize, "Drive Sanitize"},
    {TOKEN_REBUILD, StartOp::Rebuild, "Start Drive Rebuild"},
    {TOKEN_INITIALIZATION, StartOp::Init, "Start Drive Initialization"},
    {TOKEN_INIT, StartOp::Init, "Start Drive Initialization"},
    {TOKEN_COPYBACK, StartOp::Copyback, "Start Drive Copyback"},
    {TOKEN_SECUREERASE, StartOp::SecureErase, "Drive Secure Erase"},
    {TOKEN_SECURITY, StartOp::Security, ""},
    {TOKEN_ERASE, StartOp::Erase, "Drive Erase"},
    {TOKEN_SPINDOWN, StartOp::SpinDown, "Spin Down Drive"},
    {TOKEN_SPINUP, StartOp::SpinUp, "Spin Up Drive"},
};

// Table order decides when several options are present: with both TOKEN_REBUILD and TOKEN_ERASE
// the answer is Rebuild. `name` is set on both paths and points to a string literal, so it stays
// valid after the return.
StartOp startOpOf(KeyValueAdapter &kv, const char **name) {
    for (const auto &o : kStartOps)
        if (drvcmd::has(kv, o.token)) {
            *name = o.name;
            return o.op;
        }
    *name = "";
    return StartOp::None;
}

// Turns the erase option into the type code that startSecureErase receives. The first option
// present wins, and 255 means that none was given, which startErase refuses before anything is
// sent.
U8 eraseType(KeyValueAdapter &kv, PhysicalDevice *pd) {
    using drvcmd::has;
    if (has(kv, TOKEN_SIMPLE))
        return 0;
    if (has(kv, TOKEN_NORMAL))
        return 1;
    if (has(kv, TOKEN_THOROUGH))
        return 2;
    if (has(kv, TOKEN_STANDARD))
        return 0x80;
    if (has(kv, TOKEN_THREE_PASS))
        return 0x81;
    if (has(kv, TOKEN_CRYPTO)) {
        // Starts at 0, so the drive gets code 0x82 only when the query reports media type 1, and
        // code 3 otherwise.
        U8 media = 0;
        pd->getPhyDeviceType(&media);
        return media == 1 ? 0x82 : 3;
    }
    return 255;
}

} // namespace

// What one start command knows for all its drives.
struct StartDrvOps::StartRun {
    // Borrowed from a local of process(), so a StartRun must not outlive that call.
    KeyValueAdapter *kv = nullptr;
    // May stay null; the steps that use it test it first.
    Adapter *adp = nullptr;
    U32 sanitizeExt = 0, sanitize = 0;
    // Overwrite count sent when the command names none.
    U8 count = 1;
    U8 pattern[4] = {0, 0, 0, 0};
    StartOp op = StartOp::None;
    bool force = false;
    // Command status so far, 0 or the low 8 bits of a failure; refuseRow sets it to 255.
    U8 status = 0;
    U16 driveCount = 0;
    int answer = 0; // the command's answer when a drive ends it
};

// One drive of the loop.
struct StartDrvOps::DriveRun {
    PhysicalDevice *pd = nullptr;
    std::string name;
    // Not 0 for an EPD. Its volume is then looked up in `vd`, which can still be null afterwards.
    U32 epd = 0;
    VirtualDisk *vd = nullptr;
    // Starts true so that operations without a query in queryValidity pass its final test.
    bool valid = true;
    int result = 0;
};

int StartDrvOps::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering StartDrvOps::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (cmd == nullptr)
        return answer;
    StartRun run;
    rmPtr_->getAdapter(&run.adp);
    KeyValueAdapter kv(*cmd->getAttributeList());
    run.kv = &kv;
    // The sanitize options are checked before any drive is selected, so a bad parameter ends the
    // command before a drive has been touched.
    if (drvcmd::has(kv, TOKEN_SANITIZE) && !checkSanitizeOptions(run))
        return run.answer;
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    // Rows already in arrStat at this point make the command start as failed, even if every drive
    // handled below succeeds.
    run.status = arrStat.Empty() ? 0 : 255;
    if (drives.getCount() == 0)
        return handleOuput(-1, "No drives found\n");
    const char *opName = "";
    run.op = startOpOf(kv, &opName);
    OprStr = opName;
    run.force = drvcmd::has(kv, TOKEN_FORCE);
    run.driveCount = drives.getCount();

    for (U16 i = 0; i < drives.getCount(); ++i) {
        // Built anew for each drive, so no volume, validity flag or result carries over from the
        // drive before.
        DriveRun d;
        d.pd = drives.get(i);
        // The drive's writes and row rest on its own reads.
        const WriteRestsOn rests(raidobj::driveAlone(d.pd));
        d.name = drvcmd::driveName(d.pd);
        d.pd->isPdEpd(&d.epd);
        if (d.epd != 0)
            d.pd->getPdVdConfig(&d.vd);
        Outcome o = queryValidity(run, d);
        // Row from the first step means "go on". Spin down and up were already sent there;
        // startOperation has no case for them and leaves d.result as it is.
        if (o == Outcome::Row)
            o = startOperation(run, d);
        // handleOuput has already been called for this outcome, so calling it again below would
        // answer the command twice.
        if (o == Outcome::EndCommand)
            return run.answer;
        if (o == Outcome::EndLoop)
            break;
        // A Refused drive has its row already and must not get a second one here.
        if (o == Outcome::Row)
            resultRow(d.name, d.result, run.status);
    }
    return handleOuput(run.status, "");
}

// The sanitize support of the controller and the overwrite parameters;
// false when the command ends.
bool StartDrvOps::checkSanitizeOptions(StartRun &run) {
    using drvcmd::has;
    KeyValueAdapter &kv = *run.kv;
    // Without an adapter both support values stay 0, and the command is answered as unsupported.
    if (run.adp != nullptr) {
        run.adp->IsSanitizeSupported(&run.sanitize);
        run.adp->isSanitizeExtSupported(&run.sanitizeExt);
    }
    if (run.sanitize == 0 && run.sanitizeExt == 0) {
        handleOuput(-1, "Sanitize is not supported on this controller.");
        run.answer = -1;
        return false;
    }
    // Count, invert and patterns matter only to an overwrite; for other sanitize types they are
    // not examined at all.
    if (!has(kv, TOKEN_OVERWRITE))
        return true;
    if (run.sanitizeExt == 0 &&
        (has(kv, TOKEN_OVERWRITECOUNT) || has(kv, TOKEN_INVERT) || has(kv, TOKEN_ERASEPATTERN_A))) {
        run.answer = handleOuput(-1, "Sanitize overwrite with inputParams is not supported.");
        return false;
    }
    if (has(kv, TOKEN_OVERWRITECOUNT)) {
        // Checked as typed: a larger number is never cut into the range.
        const unsigned long long count = drvcmd::typed(kv, TOKEN_OVERWRITECOUNT);
        // The limit of 31 is what fits the five count bits startSanitize packs. The test comes
        // before the cast because 287, for example, would become 31 in a U8 and pass.
        if (count > 31) {
            run.answer = handleOuput(-1, "Valid range for Sanitize overwrite count is from 0 to 31.");
            return false;
        }
        run.count = static_cast<U8>(count);
    }
    const U16 tokens[4] = {TOKEN_ERASEPATTERN_A, TOKEN_ERASEPATTERN_B, TOKEN_ERASEPATTERN_C, TOKEN_ERASEPATTERN_D};
    const char *const tooLong[4] = {"Erase pattern-A exceeds 8 bits", "Erase pattern-B exceeds 8 bits",
                                    "Erase pattern-C exceeds 8 bits", "Erase pattern D exceeds 8 bits"};
    const char *const invalid[4] = {"Invalid binary pattern A", "Invalid binary pattern B", "Invalid binary pattern C",
                                    "Invalid binary pattern D"};
    // The first bad pattern ends the command with its own text. A pattern not given keeps its 0
    // from StartRun.
    for (int p = 0; p < 4; ++p) {
        if (!has(kv, tokens[p]))
            continue;
        int r = drvcmd::bitPattern(drvcmd::value(kv, tokens[p]), &run.pattern[p]);
        if (r == 1 || r == 2) {
            run.answer = handleOuput(-1, r == 1 ? tooLong[p] : invalid[p]);
            return false;
        }
    }
    return true;
}

// Writes the row and returns Refused in one step, so a caller can return the result directly and
// process() adds no further row.
StartDrvOps::Outcome StartDrvOps::refuseDrive(StartRun &run, const DriveRun &d, const char *text) {
    refuseRow(d.name, text, run.status);
    return Outcome::Refused;
}

// An operation that destroys data refuses a drive whose progress record
// cannot be read, or on which it already runs (`active`).
StartDrvOps::Outcome StartDrvOps::refuseWhileRunning(StartRun &run, DriveRun &d, U32 active, const char *text) {
    PD_PROGRESS progress;
    std::memset(&progress, 0, sizeof progress);
    if (d.pd->getProgress(&progress) != 0)
        return refuseDrive(run, d, "Operation not allowed.");
    // Only the bit passed in is tested, so another operation running on the drive does not cause a
    // refusal here.
    if (progress.active & active)
        return refuseDrive(run, d, text);
    return Outcome::Row;
}

// The operation's validity query; spin down and up are sent here.
StartDrvOps::Outcome StartDrvOps::queryValidity(StartRun &run, DriveRun &d) {
    PhysicalDevice *pd = d.pd;
    // The operation rests on its validity query: one that cannot be read
    // refuses the drive with its status, and nothing is sent.
    const FailureMark query;
    // Stays 0 for operations that have no query in this switch.
    int q = 0;
    switch (run.op) {
    case StartOp::Locate:
        q = pd->isPdValidToLocate(&d.valid);
        break;
    case StartOp::Rebuild:
        q = pd->isPdValidToStartRebuild(&d.valid);
        break;
    case StartOp::Init:
        // An EPD without its volume has nothing to initialize.
        if (d.epd == 0)
            q = pd->isPdValidToClear(&d.valid);
        else if (d.vd == nullptr)
            d.valid = false;
        else
            q = d.vd->isVdValidToStartInit(&d.valid);
        break;
    case StartOp::Copyback:
        q = pd->isCopyBackAllowedToStart(&d.valid);
        break;
    case StartOp::SpinDown:
        // Sent in this step, with the outcome kept in d.result. Its failure is reported by
        // resultRow in process() and not as a failed query.
        d.result = pd->prepareForRemoval();
        break;
    case StartOp::SpinUp:
        d.result = pd->undoPrepareForRemoval();
        break;
    case StartOp::None:
        // No known option was found. This depends on the command and not on the drive, so it ends
        // at the first drive.
        run.answer = handleOuput(-1, "Un-supported command");
        return Outcome::EndCommand;
    // Sanitize, secure erase and erase make their own checks in startOperation, next to the
    // command they send.
    default:
        break;
    }
    if (run.op != StartOp::SpinDown && run.op != StartOp::SpinUp && queryFailed(query, d.name, q, run.status))
        return Outcome::Refused;
    if (!d.valid)
        return refuseDrive(run, d, "Operation not allowed.");
    return Outcome::Row;
}

// Expects queryValidity to have returned Row for this drive; the initialization case relies on
// that for a volume that is not null.
StartDrvOps::Outcome StartDrvOps::startOperation(StartRun &run, DriveRun &d) {
    PhysicalDevice *pd = d.pd;
    switch (run.op) {
    case StartOp::Locate:
        d.result = pd->startLocate(0);
        break;
    case StartOp::Sanitize:
        return startSanitize(run, d);
    case StartOp::Rebuild:
        d.result = pd->startRebuild();
        break;
    case StartOp::Init:
        // A plain drive is cleared, an EPD gets a full initialization of its volume. `force` skips
        // the look for a user partition, so the volume's blocks are not read at all then.
        if (d.epd == 0)
            d.result = pd->startClear();
        else if (const char *refusal =
                     run.force ? nullptr : drvcmd::jbodOsRefusal(d.vd, "JBOD has OS/FS,use 'force' option."))
            return refuseDrive(run, d, refusal);
        else
            d.result = d.vd->startFullInit();
        break;
    case StartOp::Copyback:
        return startCopyback(run, d);
    case StartOp::SecureErase:
        return startSecureErase(run, d);
    case StartOp::Security:
        OprStr = Resource::getInstance()->getCliMessage(106);
        // Nothing is sent to the drive; its row repeats the command status reached so far.
        d.result = run.status;
        break;
    case StartOp::Erase:
        return startErase(run, d);
    default:
        break;
    }
    return Outcome::Row;
}

StartDrvOps::Outcome StartDrvOps::startSanitize(StartRun &run, DriveRun &d) {
    using drvcmd::has;
    KeyValueAdapter &kv = *run.kv;
    PhysicalDevice *pd = d.pd;
    OprStr = "Start Drive Sanitize";
    bool ause = has(kv, TOKEN_AUSE);
    // Checked before the type and flags are worked out, so a drive whose progress cannot be read
    // is never sent a sanitize.
    const Outcome running = refuseWhileRunning(run, d, kActiveSanitize, "Drive Sanitize is in progress.");
    if (running != Outcome::Row)
        return running;
    // Overwrite wins over crypto erase, and crypto erase over block erase, when several are given.
    U8 type = has(kv, TOKEN_OVERWRITE)     ? 0x42
              : has(kv, TOKEN_CRYPTOERASE) ? 0x41
              : has(kv, TOKEN_BLOCKERASE)  ? 0x44
                                           : 255;
    // The plain call takes only the type and `ause`. checkSanitizeOptions has already refused an
    // overwrite count, invert or pattern A for a controller that has to use it.
    if (run.sanitizeExt == 0) {
        d.result = pd->startSanitize(type, ause);
    } else {
        U8 flags = ause ? 1 : 0;
        if (type == 0x42) {
            // Flag layout: bit 0 is `ause`, bits 1 to 5 the count, bit 6 invert. A count of 3 with
            // `ause` and invert gives 1 | 6 | 0x40 = 0x47. The count and invert bits are set for
            // an overwrite only.
            flags = static_cast<U8>(flags | ((run.count & 0x1F) << 1));
            if (has(kv, TOKEN_INVERT))
                flags |= 0x40;
        }
        const U8 *p = run.pattern;
        d.result = pd->startSanitizeExt(type, flags, p[0], p[1], p[2], p[3]);
    }
    return Outcome::Row;
}

// The copyback target named by the command; a missing one ends the loop.
StartDrvOps::Outcome StartDrvOps::startCopyback(StartRun &run, DriveRun &d) {
    // The command names a single target, so only one source drive is accepted. With more, nothing
    // is started on any of them.
    if (run.driveCount > 1) {
        run.answer = handleOuput(-1, "Invalid Drive Count");
        return Outcome::EndCommand;
    }
    // The target as typed: a number beyond its field names no drive, never
    // the drive its cut value would name.
    const unsigned long long encl = drvcmd::typed(*run.kv, TOKEN_ENCDEVID);
    const unsigned long long slot = drvcmd::typed(*run.kv, TOKEN_PD);
    PhysicalDevice *target = nullptr;
    // Both numbers must fit before the casts. Slot 260 would otherwise become slot 4 and the
    // copyback would overwrite the wrong drive.
    if (encl <= 0xFFFF && slot <= 0xFF) {
        EnclSlotId where(static_cast<U16>(encl), static_cast<U8>(slot));
        target = rmPtr_->getPd(&where);
    }
    if (target == nullptr) {
        // The longest text, with two 20-digit numbers and an 11-character controller number, takes
        // 73 characters and fits.
        char text[96];
        // 0xFFFF stands for a drive without enclosure, so the text leaves out the "/e" part as
        // driveName does.
        if (encl != 0xFFFF)
            std::snprintf(text, sizeof text, "Drive /c%d/e%llu/s%llu not found", getctrlId(), encl, slot);
        else
            std::snprintf(text, sizeof text, "Drive /c%d/s%llu not found!", getctrlId(), slot);
        // The outcome of refuseDrive is dropped on purpose: its row is kept, but EndLoop is
        // returned so that process() leaves the loop and still reports the status.
        refuseDrive(run, d, text);
        return Outcome::EndLoop;
    }
    d.result = d.pd->startCopyBack(target);
    return Outcome::Row;
}

// Instant secure erase: reprovisioning, or the recovery of a drive locked
// by a foreign key.
StartDrvOps::Outcome StartDrvOps::startSecureErase(StartRun &run, DriveRun &d) {
    PhysicalDevice *pd = d.pd;
    // All false at first, so a flag that no query sets leads towards the refusal at the end and
    // not towards an erase.
    bool reprov = false, foreignKey = false, locked = false, security = false;
    pd->isReprovisionAllowed(&reprov);
    // Reprovisioning is tried first; the foreign key path is looked at only when the drive does
    // not allow it.
    if (reprov) {
        if (!run.force)
            return refuseDrive(run, d, "Causes data loss. Use 'force' option to confirm.");
        d.result = pd->pdReprovision();
        return Outcome::Row;
    }
    pd->isLockedByForeignKey(&foreignKey);
    if (run.adp != nullptr)
        run.adp->isSecurityEnabled(&security);
    pd->isLocked(&locked);
    // All three must hold: the drive is locked, the key is foreign, and security is enabled on the
    // controller. Without an adapter `security` stays false and recovery is refused.
    if (foreignKey && security && locked) {
        if (!run.force)
            return refuseDrive(run, d, "Causes data loss. Use 'force' option to confirm.");
        d.result = pd->RecoverLocked();
        return Outcome::Row;
    }
    return refuseDrive(run, d, "Secure erase is not allowed on this drive.");
}

StartDrvOps::Outcome StartDrvOps::startErase(StartRun &run, DriveRun &d) {
    using drvcmd::has;
    KeyValueAdapter &kv = *run.kv;
    PhysicalDevice *pd = d.pd;
    VirtualDisk *vd = d.vd;
    OprStr = "Start Drive Erase";
    const Outcome running = refuseWhileRunning(run, d, kActiveErase, "Drive erase is in progress.");
    if (running != Outcome::Row)
        return running;
    // The erase rests on its allowed-operations query (the volume's for an
    // EPD): one that cannot be read refuses the drive with its status, and
    // nothing is sent.
    const FailureMark query;
    // An EPD without a volume makes no query, so `allowed` stays false and the drive is refused
    // below. The startSecureErase call at the end relies on this when it uses `vd` without a test.
    bool allowed = false;
    const int q = d.epd == 0      ? pd->isPdValidToStartErase(&allowed)
                  : vd != nullptr ? vd->isVdValidToStartErase(&allowed)
                                  : 0;
    if (queryFailed(query, d.name, q, run.status))
        return Outcome::Refused;
    if (!allowed)
        return refuseDrive(run, d, "Start Drive erase is not allowed.");
    U8 type = eraseType(kv, pd);
    if (type == 255)
        return refuseDrive(run, d, "Invalid erase option.");
    U8 a = 0, b = 0;
    int pa = has(kv, TOKEN_ERASEPATTERN_A) ? drvcmd::bitPattern(drvcmd::value(kv, TOKEN_ERASEPATTERN_A), &a) : 0;
    // Pattern B is read only when A was good, so with two bad patterns the refusal is about A. A
    // pattern not given is sent as 0.
    int pb =
        pa == 0 && has(kv, TOKEN_ERASEPATTERN_B) ? drvcmd::bitPattern(drvcmd::value(kv, TOKEN_ERASEPATTERN_B), &b) : 0;
    if (pa != 0 || pb != 0) {
        int bad = pa != 0 ? pa : pb;
        return refuseDrive(run, d,
                           bad == 1 ? "Erase pattern exceeds 8 bits."
                                    : (pa != 0 ? "Invalid binary pattern A" : "Invalid binary pattern B"));
    }
    d.result = d.epd != 0 ? vd->startSecureErase(type, 0, a, b) : pd->startSecureErase(type, a, b);
    return Outcome::Row;
}

// The option is tested again for each drive in the order of the chain below, and only the first
// one present is acted on.
int StopDrvOps::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering StopDrvOps::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (cmd == nullptr)
        return answer;
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    // As in a start, rows left before the loop keep the command from ending with 0.
    U8 status = arrStat.Empty() ? 0 : 255;
    if (drives.getCount() == 0)
        return handleOuput(-1, "No drives found\n");
    KeyValueAdapter kv(*cmd->getAttributeList());
    using drvcmd::has;
    for (U16 i = 0; i < drives.getCount(); ++i) {
        PhysicalDevice *pd = drives.get(i);
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        std::string name = drvcmd::driveName(pd);
        U32 epd = 0;
        pd->isPdEpd(&epd);
        VirtualDisk *vd = nullptr;
        if (epd != 0)
            pd->getPdVdConfig(&vd);
        // The operation rests on its validity query: one that cannot be
        // read refuses the drive with its status, and nothing is sent.
        const FailureMark query;
        bool valid = true;
        int result = 0;
        PD_PROGRESS progress;
        std::memset(&progress, 0, sizeof progress);
        if (has(kv, TOKEN_LOCATE)) {
            OprStr = "Stop Drive Locate";
            // Stopping a locate asks the same validity query as starting one.
            if (queryFailed(query, name, pd->isPdValidToLocate(&valid), status))
                continue;
            if (!valid) {
                refuseRow(name, "Operation not allowed.", status);
                continue;
            }
            result = pd->stopLocate();
        } else if (has(kv, TOKEN_REBUILD)) {
            OprStr = "Stop Drive Rebuild";
            if (queryFailed(query, name, pd->isPdValidToStopRebuild(&valid), status))
                continue;
            if (!valid) {
                refuseRow(name, "Operation not allowed.", status);
                continue;
            }
            result = pd->abortRebuild();
        } else if (has(kv, TOKEN_INITIALIZATION)) {
            OprStr = "Stop Drive Initialization";
            bool running = false;
            if (epd == 0) {
                // A progress record that cannot be read counts as not running, so the drive is
                // refused and no abort is sent. The clear bit is tested because startClear is what
                // initializes a plain drive.
                running = pd->getProgress(&progress) == 0 && (progress.active & kActiveClear) != 0;
            } else if (vd != nullptr) {
                vd->isFGIInProgress(&running);
            }
            // Also catches an EPD without a volume, since `running` is still false for it. The
            // abortInit call below therefore has a volume.
            if (!running) {
                refuseRow(name, "Drive initialization is not in progress.", status);
                continue;
            }
            result = epd == 0 ? pd->abortClear() : vd->abortInit();
        } else if (has(kv, TOKEN_COPYBACK)) {
            OprStr = "Stop Drive Copyback";
            if (queryFailed(query, name, pd->isCopyBackAllowedToStop(&valid), status))
                continue;
            if (!valid) {
                refuseRow(name, "Operation not allowed.", status);
                continue;
            }
            result = pd->abortCopyBack();
        } else if (has(kv, TOKEN_ERASE)) {
            OprStr = "Stop Drive Erase";
            bool running = false;
            if (epd == 0)
                running = pd->getProgress(&progress) == 0 && (progress.active & kActiveErase) != 0;
            else if (vd != nullptr)
                vd->isERASEInProgress(&running);
            // Keeps an EPD without a volume away from the stopSecureErase call below, in the same
            // way as for initialization.
            if (!running) {
                refuseRow(name, "Drive erase is not in progress.", status);
                continue;
            }
            // Only a plain drive is asked whether the erase may be stopped; for a volume, an erase
            // in progress is enough.
            if (epd == 0) {
                if (queryFailed(query, name, pd->isPdValidToStopErase(&valid), status))
                    continue;
                if (!valid) {
                    refuseRow(name, "Stop Drive erase is not allowed.", status);
                    continue;
                }
            }
            result = epd == 0 ? pd->stopSecureErase() : vd->stopSecureErase();
        } else {
            // Ends the whole command at the first drive, without a row, because the missing option
            // is the same for all drives.
            return handleOuput(-1, "Un-supported command");
        }
        resultRow(name, result, status);
    }
    return handleOuput(status, "");
}

// Asks the controller for support before any drive is selected, then checks and changes each
// drive. `resume` selects the query, the command and the texts together, so a new branch has to
// cover both values.
int SuspendResumeDrvOps::run(CpController *cpController, ParsedObject *parsedObject, bool resume) {
    DEBUG_LOG(3, resume ? "Entering ResumeDrvOps::process" : "Entering PauseDrvOps::process");
    int answer = 0;
    CmdObject *cmd = beginCommand(cpController, parsedObject, "Memory Allocation Failed", answer);
    if (cmd == nullptr)
        return answer;
    Adapter *adp = nullptr;
    bool capable = false;
    int q = rmPtr_->getAdapter(&adp);
    // A call that reports success but gives no adapter is turned into a failure, which keeps the
    // next query from using a null pointer.
    if (q == 0 && adp == nullptr)
        q = -1;
    if (q == 0)
        q = adp->isSuspendResumeBGOpsSupported(capable);
    char text[96];
    if (q != 0) {
        std::snprintf(text, sizeof text, "On Controller %d, Failed to get allowed operations!", getctrlId());
        // Resume answers -1 for any failure here, while pause passes on the status of the failed
        // call.
        return handleOuput(resume ? -1 : q, text);
    }
    if (!capable) {
        std::snprintf(text, sizeof text,
                      resume ? "On Controller %d, Resume background operations is not allowed"
                             : "On Controller %d, Pause background operations is not allowed!",
                      getctrlId());
        return handleOuput(-1, text);
    }
    drvcmd::DriveList drives(4);
    if (!selectDrives(cpController, cmd, drives, answer))
        return answer;
    U8 status = arrStat.Empty() ? 0 : 255;
    KeyValueAdapter kv(*cmd->getAttributeList());
    // Rebuild wins when both options are present. With neither, the loop does not run and the
    // command ends with the starting status.
    const bool rebuild = drvcmd::has(kv, TOKEN_REBUILD);
    const bool copyback = !rebuild && drvcmd::has(kv, TOKEN_COPYBACK);
    for (U16 i = 0; i < drives.getCount() && (rebuild || copyback); ++i) {
        PhysicalDevice *pd = drives.get(i);
        const WriteRestsOn rests(raidobj::driveAlone(pd));
        std::string name = drvcmd::driveName(pd);
        bool allowed = false;
        int r;
        if (rebuild) {
            OprStr = resume ? "Resume Drive Rebuild" : "Pause Drive Rebuild";
            r = resume ? pd->isRebuildResumeAllowed(allowed) : pd->isRebuildSuspendAllowed(allowed);
        } else {
            OprStr = resume ? "Resume Drive Copyback" : "Pause Drive Copyback";
            r = resume ? pd->isCopyBackResumeAllowed(allowed) : pd->isCopyBackSuspendAllowed(allowed);
        }
        if (r != 0) {
            // The command status becomes 255 while the row keeps the code `r`, so the row still
            // shows which failure it was.
            status = 255;
            char fw[256] = {};
            if (resume)
                std::snprintf(fw, sizeof fw, "%s", getfwerrordescription(r).c_str());
            else
                getFWErrorMsg(static_cast<unsigned>(r), fw, sizeof fw);
            buildDrvCmdStatus(name.c_str(), fw, r);
            continue;
        }
        if (!allowed) {
            // Refused by the drive's state: this row carries 255 as its code, unlike refuseRow,
            // which writes -1.
            status = 255;
            const char *what = rebuild
                                   ? (resume ? "Resume Rebuild is not allowed." : "Pause Rebuild is not allowed.")
                                   : (resume ? "Resume Copyback is not allowed." : "Pause Copyback is not allowed.");
            buildDrvCmdStatus(name.c_str(), what, status);
            continue;
        }
        // Reached only when the matching query succeeded and allowed the change, so exactly one of
        // the four commands is sent per drive.
        int result = rebuild ? (resume ? pd->resumeRebuild() : pd->suspendRebuild())
                             : (resume ? pd->resumeCopyBack() : pd->suspendCopyBack());
        resultRow(name, result, status);
    }
    return handleOuput(status, "");
}
