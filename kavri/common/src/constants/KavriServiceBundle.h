#pragma once
// The service bundle: the base set and the seven sets that most units use.
#include "KavriBaseConstants.h"
#include "KavriDirectInstallerConstants.h"
#include "KavriRequestStates.h"
#include "KavriRestConstants.h"
#include "KavriRestToolCommands.h"
#include "KavriSchemaFileConstants.h"
#include "KavriTaskSettingsFileConstants.h"
#include "KavriUpdateResults.h"
