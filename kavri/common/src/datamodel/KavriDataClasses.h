#pragma once
// The tool's own persistent records: tool state, update settings with their
// nested option records, and the controller connection details.
#include "RecordClass.h"

// Version text of the tool and of its local store ("6.2.0." with the empty
// build field).
inline const QString kKavriCurrentVersion = QStringLiteral("6.2.0.");

KAVRI_RECORD_CLASS(CKavriData);
KAVRI_RECORD_CLASS(CKavriSettingsData);
KAVRI_RECORD_CLASS(CKavriOptionalComponents);
KAVRI_RECORD_CLASS(CKavriSchedule);
KAVRI_RECORD_CLASS(CKavriRebootOptions);
KAVRI_RECORD_CLASS(CKavriInstallationOptions);
KAVRI_RECORD_CLASS(CKavriZuvDetails);
