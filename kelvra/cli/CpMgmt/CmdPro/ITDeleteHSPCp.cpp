#include "ITDeleteHSPCp.h"

#include "ITUtils.h"
#include "KlvTokens.h"

ITDeleteHSPCp *ITDeleteHSPCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITDeleteHSPCp() : nullptr;
}

ArrayList<unsigned short> *ITDeleteHSPCp::getSupportedTokenId() {
    ArrayList<unsigned short> *list = new ArrayList<unsigned short>(4);
    list->add(TOKEN_CPID_DELETE_HSP_DRIVE);
    return list;
}
