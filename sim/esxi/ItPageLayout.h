#pragma once
// Layouts of the pages only the IT firmware serves: the PCIe device pages.
#include "SasPageLayout.h"

namespace esxisim {
namespace layout {

// PCIe device page 0 (extended type 0x1D, number 0).
inline constexpr Field kPcieDevice0Fields[] = {
    {"Header", 0, 8},
    {"Slot", 8, 2},
    {"EnclosureHandle", 10, 2},
    {"WWID", 12, 8},
    {"ParentDevHandle", 20, 2},
    {"PortNum", 22, 1},
    {"AccessStatus", 23, 1},
    {"DevHandle", 24, 2},
    {"PhysicalPort", 26, 1},
    {"Reserved1", 27, 1},
    {"DeviceInfo", 28, 4},
    {"Flags", 32, 4},
    {"SupportedLinkRates", 36, 1},
    {"MaxPortWidth", 37, 1},
    {"NegotiatedPortWidth", 38, 1},
    {"NegotiatedLinkRate", 39, 1},
    {"EnclosureLevel", 40, 1},
    {"Reserved2", 41, 1},
    {"Reserved3", 42, 2},
    {"ConnectorName", 44, 4},
    {"Reserved4", 48, 4},
    {"Reserved5", 52, 4},
};
inline constexpr Layout kPcieDevice0{"PCIe device page 0", 56, kPcieDevice0Fields, std::end(kPcieDevice0Fields)};

// PCIe device page 2 (extended type 0x1D, number 2): what the NVMe
// controller behind the device reports, and its PCI ids.
inline constexpr Field kPcieDevice2Fields[] = {
    {"Header", 0, 8},
    {"DevHandle", 8, 2},
    {"ControllerResetTO", 10, 1},
    {"Reserved1", 11, 1},
    {"MaximumDataTransferSize", 12, 4},
    {"Capabilities", 16, 4},
    {"NOIOB", 20, 2},
    {"ShutdownLatency", 22, 2},
    {"VendorID", 24, 2},
    {"DeviceID", 26, 2},
    {"SubsystemVendorID", 28, 2},
    {"SubsystemID", 30, 2},
    {"RevisionID", 32, 1},
    {"Reserved2", 33, 3},
};
inline constexpr Layout kPcieDevice2{"PCIe device page 2", 36, kPcieDevice2Fields, std::end(kPcieDevice2Fields)};

inline constexpr const Layout *kItLayouts[] = {&kPcieDevice0, &kPcieDevice2};

} // namespace layout
} // namespace esxisim
