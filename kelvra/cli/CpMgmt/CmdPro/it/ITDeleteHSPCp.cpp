#include "ITDeleteHSPCp.h"

#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

ITDeleteHSPCp *ITDeleteHSPCp::create(unsigned short controllerType) {
    return ITUtils::servesItType(controllerType) ? new ITDeleteHSPCp() : nullptr;
}

ArrayList<unsigned short> *ITDeleteHSPCp::getSupportedTokenId() {
    return ITUtils::tokenIdList(TOKEN_CPID_DELETE_HSP_DRIVE);
}
