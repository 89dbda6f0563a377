// Controller maintenance and patrol-read control commands of the back end.
#include <cstring>

#include "ADataZfi.h"
#include "DebugLog.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

namespace {

int plain(Controller *controller, U32 opcode, const DCMD_MBOX &mbox, const char *name) {
    DEBUG_LOG(3, "Entering AdapterDataZfi::%s", name);
    int st = zfi::sendDcmd(controller, opcode, mbox, nullptr, 0);
    DEBUG_LOG(3, "Exiting AdapterDataZfi::%s retCode = %d", name, st);
    return st;
}

} // namespace

int AdapterDataZfi::setfactoryDefaults() {
    return plain(controllerPtr_, TZ_DCMD_CTRL_SET_FACTORY_DEFAULTS, zfi::mbox(), "setfactoryDefaults");
}

int AdapterDataZfi::downgrade() {
    return plain(controllerPtr_, TZ_DCMD_CTRL_DOWNGRADE_TZ_TO_iTZ, zfi::mbox(), "downgrade");
}

int AdapterDataZfi::startPr() { return plain(controllerPtr_, TZ_DCMD_CTRL_PR_START, zfi::mbox(), "startPr"); }

int AdapterDataZfi::stopPr() { return plain(controllerPtr_, TZ_DCMD_CTRL_PR_STOP, zfi::mbox(), "stopPr"); }

int AdapterDataZfi::suspendPr() {
    return plain(controllerPtr_, TZ_DCMD_CTRL_PR_SUSPEND_RESUME, zfi::mboxB0(0), "suspendPr");
}

int AdapterDataZfi::resumePr() {
    return plain(controllerPtr_, TZ_DCMD_CTRL_PR_SUSPEND_RESUME, zfi::mboxB0(1), "resumePr");
}
