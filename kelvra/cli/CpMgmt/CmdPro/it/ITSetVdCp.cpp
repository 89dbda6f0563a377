/*
 * Makes one volume the requested boot device of the controller, or removes it. process accepts the
 * command only with a bootdrive attribute, has selectVolumes turn the address into volume ids, and
 * allows a single volume. It then reads the volume's WWID and BIOS page 2, edits the form byte and
 * device field in a copy, and writes that copy back only if something changed. The outcome goes
 * into a drive status row and the closing message.
 */
#include "ITSetVdCp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CmdObject.h"
#include "DebugLog.h"
#include "ITStBootDevCp.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

namespace {

const U8 PAGE_TYPE_BIOS = 2;
// Requested boot device of BIOS page 2: form byte and device field.
const size_t REQ_FORM = 28, REQ_DEV = 32;
const U8 FORM_WWID = 5;

// The volume's WWID, kept by the library as 16 hexadecimal digits in page order.
U64 volumeWwid(const TZ_LD_INFO &ld) {
    // Each pair of digits becomes one byte, and the first pair lands in the lowest byte:
    // "0102030405060708" gives 0x0807060504030201. Copied to the page on a little-endian machine,
    // the bytes are 01 02 03 and so on, the order of the digits.
    U64 v = 0;
    for (int i = 0; i < 8; ++i) {
        char pair[3] = {static_cast<char>(ld.logicalVPDPage83[2 * i]),
                        static_cast<char>(ld.logicalVPDPage83[2 * i + 1]), 0};
        v |= U64(std::strtoul(pair, nullptr, 16) & 0xFF) << (8 * i);
    }
    return v;
}

} // namespace

ITSetVdCp *ITSetVdCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITSetVdCp() : nullptr;
}

ArrayList<unsigned short> *ITSetVdCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_SET_VD_PROPERTY); }

U8 ITSetVdCp::readLDMappingMode(U16 flags, int modePosition, int numModeBits) {
    return ITStBootDevCp::readMappingMode(flags, modePosition, numModeBits);
}

int ITSetVdCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITSetVdCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Un-supported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    if (attrs.count(TOKEN_BOOTDRIVE) == 0)
        return handleOuput(-1, "Un-supported command");
    // "bootdrive=off": the value of the bootdrive attribute.
    const bool off = attrs.get(TOKEN_BOOTDRIVE, 0) && attrs.get(TOKEN_BOOTDRIVE, 0)->getIntValue() == TOKEN_OFF;
    ArrayList<unsigned short> lds(4);
    int answer = 0;
    // When the selection fails, answer already holds the return value of the command.
    if (!selectVolumes(*this, cpController, cmd, lds, answer))
        return answer;
    // Status rows already present after the selection make the result -1, even if the volume below
    // is set successfully.
    int overall = arrStat.Empty() ? 0 : -1;
    if (lds.getCount() > 1)
        return handleOuput(-1, "Only one VD can be set/unset as Boot Drive.");
    if (lds.getCount() == 1) {
        const U8 target = static_cast<U8>(lds.get(0));
        TZ_LD_INFO ld;
        int st = getLdInfo(ctrlType, ctrlId, target, &ld);
        if (st != 0)
            return handleOuput(st, "");
        char row[64];
        std::snprintf(row, sizeof row, "/c%d/v%d", getctrlId(), target);
        // Read BIOS page 2, change the requested boot device, write it back.
        U8 page[BIOS2_SIZE] = {};
        st = getConfigPageBios2(ctrlType, ctrlId, page);
        if (st == 0) {
            // Only the first 112 bytes are edited and written back. Both fields lie inside them:
            // the form at offset 28 and the device at 32 to 39.
            std::vector<U8> out(page, page + 112);
            const U64 wwid = volumeWwid(ld);
            U64 current = 0;
            std::memcpy(&current, out.data() + REQ_DEV, 8);
            bool change = true;
            if (!off) {
                out[REQ_FORM] = FORM_WWID;
                std::memcpy(out.data() + REQ_DEV, &wwid, 8);
            } else if (out[REQ_FORM] == FORM_WWID && current == wwid) {
                // Form and WWID must both match this volume before they are cleared, so "off" on
                // one volume keeps a boot device that is another one. In that case nothing is
                // written and st stays 0, which counts as success.
                out[REQ_FORM] = 0;
                std::memset(out.data() + REQ_DEV, 0, 8);
            } else {
                change = false; // not the boot device: nothing to remove
            }
            if (change)
                st = writeConfigPage(ctrlType, ctrlId, PAGE_TYPE_BIOS, 0, 2, out);
        }
        if (st != 0) {
            overall = st;
            buildDrvCmdStatus(row, "Set Boot VD failed", st);
        } else {
            buildDrvCmdStatus(row, "-", 0);
        }
    }
    DEBUG_LOG(INFO, "Exiting ITSetVdCp::process retCode=%d", overall);
    return handleOuput(overall, overall == 0 ? "Please reboot the system for the changes to take effect." : "");
}
