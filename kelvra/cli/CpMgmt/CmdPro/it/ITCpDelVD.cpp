/*
 * Deletes chosen volumes one by one, or clears the whole configuration. Unless force is given,
 * both ways first ask whether a volume carries an operating system or file system. Single deletes
 * report a status row per volume and carry on after most failures, while the clear is all or
 * nothing. process stores the force option in isForce, which process_vall reads.
 */
#include "ITCpDelVD.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

ITCpDelVD *ITCpDelVD::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITCpDelVD() : nullptr;
}

ArrayList<unsigned short> *ITCpDelVD::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_DEL_VD); }

int ITCpDelVD::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITCpDelVD::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    TZ_CTRL_INFO info;
    if (!ctrlHoldsVolumes(*this, ctrlType, ctrlId, info))
        return -1;
    // Must be set before process_vall is called, which takes the option from the member and not
    // from an argument.
    isForce = attrs.count(TOKEN_FORCE) > 0;
    if (attrs.count(TOKEN_CONFIG) > 0)
        return process_vall(ctrlType, ctrlId);
    ArrayList<unsigned short> lds(4);
    int answer = 0;
    if (!selectVolumes(*this, cpController, cmd, lds, answer))
        return answer;
    // Entries already in arrStat make the command fail as a whole, even if every delete below
    // succeeds.
    int overall = arrStat.Empty() ? 0 : -1;
    for (U16 i = 0; i < lds.getCount(); ++i) {
        const U8 target = static_cast<U8>(lds.get(i));
        char row[64];
        std::snprintf(row, sizeof row, "/c%d/v%d", getctrlId(), target);
        std::vector<DriveMapEntry> map;
        int st = getLdDistributionList(ctrlType, ctrlId, map, true, target);
        if (st != 0) {
            overall = st;
            buildDrvCmdStatus(row, "Failed to get VD boot information", -1);
            continue;
        }
        if (!isForce) {
            bool hasOs = false;
            for (const DriveMapEntry &e : map) {
                // The map may list other volumes too; those entries say nothing about this target.
                if (e.ldNumber != target)
                    continue;
                st = getLdPartitionInfo(ctrlType, ctrlId, e.osDriveNumber, e.ldNumber, hasOs);
                // Unlike the row failures around it, this ends the command, so the remaining
                // volumes are not tried.
                if (st != 0)
                    return handleOuput(st, "getting partition infor failed");
                if (hasOs)
                    break;
            }
            if (hasOs) {
                buildDrvCmdStatus(row, "VD has OS/FS, use 'force' option", -1);
                overall = -1;
                continue;
            }
        }
        TZ_LD_INFO ld;
        st = getLdInfo(ctrlType, ctrlId, target, &ld);
        if (st != 0) {
            buildDrvCmdStatus(row, "Failed to get VD information", st);
            overall = st;
            continue;
        }
        // The sequence number comes from the volume information read just above, which is why a
        // failed read skips the delete.
        st = deleteLD(ctrlType, ctrlId, target, ld.ldConfig.properties.ldRef.seqNum);
        if (st != 0)
            overall = st;
        // The last failing status becomes the overall result; a later success does not reset it.
        buildDrvCmdStatus(row, st == 0 ? "-" : "Failed to Delete VD", st);
    }
    DEBUG_LOG(INFO, "Exiting ITCpDelVD::process retCode=%d", overall);
    return handleOuput(overall, overall == 0 ? "VD Delete successful" : "");
}

int ITCpDelVD::process_vall(int ctrlType, U32 ctrlId) {
    std::vector<U8> list(sizeof(TZ_LD_LIST), 0);
    int st = GetLdList(ctrlType, ctrlId, reinterpret_cast<TZ_LD_LIST *>(list.data()));
    if (st != 0)
        return handleOuput(st, "Configuration clear failed");
    // The list starts with its count as a 32-bit little-endian number.
    const U32 count = kelvra::util::ByteReader(list.data(), list.size()).le32(0);
    if (count == 0)
        return handleOuput(0, "No VD is Configured");
    if (!isForce) {
        std::vector<DriveMapEntry> map;
        st = getLdDistributionList(ctrlType, ctrlId, map, false, 0);
        if (st != 0)
            return handleOuput(st, "Getting VD Distribution failed");
        // Every mapped volume is checked before anything is cleared, because the clear cannot
        // spare a single one. One hit refuses the whole command.
        for (const DriveMapEntry &e : map) {
            bool hasOs = false;
            st = getLdPartitionInfo(ctrlType, ctrlId, e.osDriveNumber, e.ldNumber, hasOs);
            if (st != 0)
                return handleOuput(st, "getting partition infor failed");
            if (hasOs)
                return handleOuput(-1, "Some of the VD's has OS/FS, use 'force' option");
        }
    }
    st = clearConfiguration(ctrlType, ctrlId);
    if (st != 0)
        return handleOuput(st, getZVErrorString(st));
    return handleOuput(0, "Configuration cleared successfully");
}
