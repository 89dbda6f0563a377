#pragma once
// Persistent records of the last run's inventory and of the values the
// management appliance set for this server.
#include "RecordClass.h"

KAVRI_RECORD_CLASS(CSystemInventory);
KAVRI_RECORD_CLASS(CFailedDependencyComponents);
KAVRI_RECORD_CLASS(CComponentInventory);
KAVRI_RECORD_CLASS(COrvoData);
KAVRI_RECORD_CLASS(COrvoInstallState);
KAVRI_RECORD_CLASS(COrvoInstallSchedule);
