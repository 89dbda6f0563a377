#include "ZfiSend.h"

#include "Controller.h"
#include "DcmdTable.h"
#include "DebugLog.h"
#include "DpParams.h"

namespace zfi {

U32 wireLength(U32 opcode, U32 length) { return dcmdDataLength(opcode, length); }

int sendDcmd(Controller *controller, U32 opcode, const DCMD_MBOX &mbox, void *buffer, size_t capacity, U32 length) {
    if (!controller)
        return -1;
    U32 wire = wireLength(opcode, length);
    if (dcmdDirection(opcode) != ZFI_DIR_NONE && (wire == DCMD_LENGTH_UNLISTED || wire > capacity || !buffer)) {
        DEBUG_LOG(2, "zfi::sendDcmd opcode=0x%08X refused: wire length %u, buffer %zu", opcode, wire, capacity);
        return -1;
    }
    DcmdZfiDpParams req(opcode, mbox, buffer, length, 0, 0);
    return controller->execute(&req);
}

} // namespace zfi

namespace zfi {

int sendPrivateDcmd(Controller *controller, U32 opcode, const DCMD_MBOX &mbox, void *buffer, size_t capacity,
                    U32 length) {
    if (!controller)
        return -1;
    U32 wire = dcmdPrivateDataLength(opcode, length);
    if (dcmdPrivateDirection(opcode) != ZFI_DIR_NONE && (wire == DCMD_LENGTH_UNLISTED || wire > capacity || !buffer)) {
        DEBUG_LOG(2, "zfi::sendPrivateDcmd opcode=0x%08X refused: wire length %u, buffer %zu", opcode, wire, capacity);
        return -1;
    }
    DcmdZfiDpPrvParams req(opcode, mbox, buffer, length, 0, 0);
    return controller->execute(&req);
}

} // namespace zfi
