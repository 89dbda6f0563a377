#pragma once
// Entry points of the compiled-in IT and IR controller-access libraries.
#include "ZvLibCmd.h"

U32 ProcessLibCommandIT(ZV_LIB_CMD_PARAM_T *request);
U32 ProcessLibCommandIR3(ZV_LIB_CMD_PARAM_T *request);
