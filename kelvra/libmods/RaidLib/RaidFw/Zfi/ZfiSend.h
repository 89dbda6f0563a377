#pragma once
// Sending one DCMD of the back end through Controller::execute, refusing any
// whose wire length would not fit the buffer given with it.
#include <cstddef>
#include <cstring>

#include "ZfiFrame.h"

class Controller;

namespace zfi {

inline DCMD_MBOX mbox() {
    DCMD_MBOX m;
    std::memset(&m, 0, sizeof m);
    return m;
}
inline DCMD_MBOX mboxB0(U8 b0) {
    DCMD_MBOX m = mbox();
    m.b[0] = b0;
    return m;
}
inline DCMD_MBOX mboxS0(U16 s0) {
    DCMD_MBOX m = mbox();
    m.s[0] = s0;
    return m;
}
inline DCMD_MBOX mboxW0(U32 w0) {
    DCMD_MBOX m = mbox();
    m.w[0] = w0;
    return m;
}

// Sends `opcode` with `buffer` (room for `capacity` bytes) and the length
// `length` (0: the opcode's own). -1 when no controller is given or the
// length on the wire exceeds `capacity`; otherwise the request's status.
int sendDcmd(Controller *controller, U32 opcode, const DCMD_MBOX &mbox, void *buffer, size_t capacity, U32 length = 0);

// READ(10) of one block at `lba`.
inline void read10Cdb(U32 lba, U8 cdb[10]) {
    std::memset(cdb, 0, 10);
    cdb[0] = 0x28;
    cdb[2] = static_cast<U8>(lba >> 24);
    cdb[3] = static_cast<U8>(lba >> 16);
    cdb[4] = static_cast<U8>(lba >> 8);
    cdb[5] = static_cast<U8>(lba);
    cdb[8] = 1;
}

// The wire length of `opcode` for a caller length (0: the opcode's own).
U32 wireLength(U32 opcode, U32 length);

} // namespace zfi

namespace zfi {
// The same for an opcode of the private table (its own lengths and direction).
int sendPrivateDcmd(Controller *controller, U32 opcode, const DCMD_MBOX &mbox, void *buffer, size_t capacity,
                    U32 length = 0);
} // namespace zfi
