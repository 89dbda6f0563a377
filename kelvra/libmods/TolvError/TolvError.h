#pragma once
// Last error number of the RAID object model; reading it clears it.
#include "TolvTypes.h"

class TolvError {
public:
    static void setErrorNumber(U32 errorNumber) { errorNumber_ = errorNumber; }
    static U32 getErrorNumber() {
        U32 n = errorNumber_;
        errorNumber_ = 0;
        return n;
    }

private:
    static U32 errorNumber_;
};

inline void SET_TOLVERROR(U32 code) { TolvError::setErrorNumber(code); }
inline U32 GET_TOLVERROR() { return TolvError::getErrorNumber(); }
