#pragma once
// One DCMD sent by a command processor itself, refused when its length on
// the wire would not fit the buffer given with it.
#include <cstddef>

#include "Controller.h"
#include "DcmdTable.h"
#include "DpParams.h"
#include "ZfiSend.h"

namespace cmddcmd {

// `length` 0: the opcode's own length. -1 without a controller or when the
// buffer is too small; otherwise the request's status.
inline int send(Controller *controller, U32 opcode, const DCMD_MBOX &mbox, void *buffer, size_t capacity,
                U32 length = 0) {
    if (!controller)
        return -1;
    U32 wire = zfi::dcmdDataLength(opcode, length);
    if (zfi::dcmdDirection(opcode) != ZFI_DIR_NONE && (wire == zfi::DCMD_LENGTH_UNLISTED || wire > capacity || !buffer))
        return -1;
    DcmdZfiDpParams req(opcode, mbox, buffer, length, 0, 0);
    return controller->execute(&req);
}

} // namespace cmddcmd
