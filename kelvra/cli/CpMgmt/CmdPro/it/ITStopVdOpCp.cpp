/*
 * Offers the stop side of the consistency check, creating the command only for served controller
 * types; runCc does the work.
 */
#include "ITStopVdOpCp.h"

#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

ITStopVdOpCp *ITStopVdOpCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITStopVdOpCp() : nullptr;
}

ArrayList<unsigned short> *ITStopVdOpCp::getSupportedTokenId() {
    return ITUtils::tokenIdList(TOKEN_CPID_STOP_VD_OPERATION);
}
