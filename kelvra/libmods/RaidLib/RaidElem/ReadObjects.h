#pragma once
// The objects a row or a write about an element of the RAID model rests on
// (FailedReads.h): what its reads are about, without a request.
#include "FailedReads.h"

class PhysicalDevice;
class VirtualDisk;
class Array;
class DiskGroup;
class RaidManager;

namespace raidobj {

// A drive: its device (by the id the drive object was made with; any device
// when it has none), the drive list and the configuration that places it,
// and the enclosure the drive list places it in.
ReadObjects drive(PhysicalDevice *pd);
// A row or write of one drive: the drive, and every object but the other
// drives and enclosures (allButDevices).
ReadObjects driveAlone(PhysicalDevice *pd);
// A drive by its device id.
ReadObjects device(unsigned deviceId);
// An array: its reference, its members and its dedicated spares.
ReadObjects array(Array *a);
// The drives of an array: its members and dedicated spares.
ReadObjects arrayDrives(Array *a);
// A drive group: its arrays with their members and dedicated spares, and
// the virtual drives on them.
ReadObjects group(DiskGroup *dg);
// The drives of a drive group's arrays.
ReadObjects groupDrives(DiskGroup *dg);
// A virtual drive: itself, the virtual-drive list and the configuration, the
// controller's properties and schedules, and the arrays of its spans with
// their members and dedicated spares.
ReadObjects vd(VirtualDisk *vd);
// A row or write of one virtual drive: the virtual drive (vd) and the
// controller's records and lists, not the other virtual drives.
ReadObjects vdAlone(VirtualDisk *vd);
// A virtual drive by target id, with what `vd` gives when the model holds it.
ReadObjects vd(RaidManager *rm, unsigned targetId);
// An enclosure: its device and the enclosure list.
ReadObjects enclosure(unsigned deviceId);
// The drives the configuration places: every array's members and dedicated
// spares, and the global spares.
ReadObjects placedDrives(RaidManager *rm);
// Everything of the controller but its drives and enclosures: its records
// and lists, the virtual drives, arrays and the foreign configuration (a
// write that names no device).
ReadObjects allButDevices();
// `more` after `objects`.
void add(ReadObjects &objects, const ReadObjects &more);

} // namespace raidobj
