#include "ITStopVdOpCp.h"

#include "ITUtils.h"
#include "KlvTokens.h"

ITStopVdOpCp *ITStopVdOpCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITStopVdOpCp() : nullptr;
}

ArrayList<unsigned short> *ITStopVdOpCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_STOP_VD_OPERATION);
    return list;
}
