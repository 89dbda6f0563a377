#pragma once
// Records that carry the keys of one controller page each. They are not
// persistent and are never registered; their members are whatever the
// controller access layer or the local store sets by name.
#include "RecordClass.h"

#define KAVRI_NAMESPACE_MODEL(Name, ...) KAVRI_RECORD_CLASS_WITH(Name, __VA_ARGS__)

// The tool's own page (mirrors CKavriData).
KAVRI_NAMESPACE_MODEL(CQarnToolsNS, bool validate() override;);
// The tool's settings page (mirrors CKavriSettingsData).
KAVRI_NAMESPACE_MODEL(CQarnToolsSettingsNS, bool validate() override;);
// The tool's systeminventory page (mirrors CSystemInventory).
KAVRI_NAMESPACE_MODEL(CQarnToolsSystemInventoryNS);
// The tool's task-settings page; every model is accepted.
KAVRI_NAMESPACE_MODEL(
    CTaskSettingsNS, bool validate() override { return true; });
// The appliance's OS-settings page (mirrors COrvoData).
KAVRI_NAMESPACE_MODEL(COperatingSystemSettingsNS);
// The appliance's task-settings page.
KAVRI_NAMESPACE_MODEL(COrvoTaskSettingsNS, bool validate() override;);
// A deploy-result page.
KAVRI_NAMESPACE_MODEL(CQarnToolsDeployResultNS);
