#pragma once
// The front end's status report: CLI version, operating system, the
// controller (left out when every controller is addressed, unless
// `nameController`, or for 255), status and description. Always 0.
#include <string>

#include "TolvTypes.h"

int writeFrontEndStatus(int status, const std::string &description, U8 controller, bool nameController = false);
