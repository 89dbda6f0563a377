#include "SmbiosScope.h"

#include "Smbios.h"
#include "redfish/Vnic.h"

namespace redfishtest {

SmbiosScope::~SmbiosScope() {
    Zuv::VNIC::SetSmbiosRecordLookup(nullptr);
    GetSMBIOS().Unload();
}

} // namespace redfishtest
