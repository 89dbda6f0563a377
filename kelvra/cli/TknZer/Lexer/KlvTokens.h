#pragma once
// Token codes (1-865) and processor ids (1-115).
#include "KlvCpIds.h"
#include "KlvTokenCodes.h"
