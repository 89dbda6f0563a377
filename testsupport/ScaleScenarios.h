#pragma once
// Configurations of a chosen size for the simulated controllers, shared by
// the scale tests and the show benchmarks: a RAID controller with many drives
// in drive groups, and an IT controller with many drives in enclosures.
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Files of a test root (path under the root, content).
using RootFiles = std::vector<std::pair<std::string, std::string>>;

// RAID controller 0 with `drives` online drives in two enclosures (252 and
// 251, 128 slots each) spread over `groups` drive groups of one RAID 0
// virtual drive each; a group of more than 32 drives is spanned over arrays
// of at most 32. With no group every drive is unconfigured good. With `mixed`
// every drive of an odd device id is a SATA drive.
std::string raidScaleScenario(int drives, int groups, bool mixed = false);
RootFiles raidScaleFiles(int drives, int groups, bool mixed = false);

// One IT controller with `drives` SAS disks in enclosures of 24 slots, each
// enclosure with its SES processor; the RAID library lists no controller, so
// the IT controller is /c0. With `mixed` every second drive (odd slots) is a
// SATA drive, and on the IT controller the last drive is an NVMe drive.
// With `expanders` each enclosure's drives and processor sit behind an
// expander of its own, the expanders in a chain from a wide port of the
// controller's phys 0-3.
std::string itScaleScenario(int drives, bool mixed = false, bool expanders = false);
RootFiles itScaleFiles(int drives, bool mixed = false, bool expanders = false);
// The same drives and enclosures behind an IR controller. With `volumes`
// (8 drives or more) the first two drives are a RAID 1 volume, the next three
// a RAID 1E volume and the two after them global hot spares.
std::string irScaleScenario(int drives, bool mixed = false, bool volumes = false, bool expanders = false);
RootFiles irScaleFiles(int drives, bool mixed = false, bool volumes = false, bool expanders = false);

// Folders a root needs beside the files: the IT library's host marker and
// log folder, the stand-ins' folders and the working folder.
std::vector<std::string> scaleFolders();

} // namespace testsupport
