#pragma once
// One simulated driver instance with its IOC: the management interface it
// declares, the IOC information and facts, configuration pages with current,
// NVRAM and default copies, flash images, and faults. Built from the scenario;
// page writes persist in the state file.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "MiniJson.h"

namespace esxisim {

using Bytes = std::vector<uint8_t>;

struct Entry { // one callback the driver declares
    uint32_t location = 1;
    uint8_t synchronous = 1;
    uint8_t numParams = 1;
    uint32_t sizes[4] = {0, 0, 0, 0};
    uint32_t types[4] = {0, 0, 0, 0};
    uint64_t id = 0;
};

struct Page {
    uint8_t type = 0; // page type; 0x0F for extended pages
    uint8_t ext = 0;  // extended page type
    uint8_t number = 0;
    uint32_t address = 0;
    uint8_t attr = 0x10; // attribute bits of PageType
    bool readOnly = false;
    Bytes current, nvram, dflt;
};

// A device of the topology model: an end device with its enclosure and slot.
struct Device {
    uint16_t handle = 0;
    uint64_t sas = 0;
    uint32_t deviceInfo = 0x401; // end device, SSP target
    uint16_t enclosure = 0;
    uint16_t slot = 0;
    uint8_t access = 0;
    uint8_t phy = 0, port = 0;
    uint16_t parent = 0;
    std::string connector;
    uint8_t type = 0; // peripheral device type
    bool inquiryFails = false;
    bool gone = false; // pulled: no page, no SCSI answer (esxisim_set_present)
    bool pcie = false; // served by PCIe device page 0 (sas is its WWID)
    std::string vendor = "SIMDISK", product = "SAS HDD", productRev; // productRev: INQUIRY bytes 32-35
    // Medium and link of a drive (SimIocDrives.cpp).
    std::vector<uint64_t> luns = {976773167}; // last LBA of each LUN
    uint32_t blockSize = 512;
    uint8_t exponent = 0;
    bool readCap16Fails = false, ssd = false, phyGiven = false;
    bool hostHidden = false; // the driver maps it to no target
    // Spoilt answers: the next-handle walk lists the device twice in a row
    // (the page after its own is its own once more), and its page by handle
    // is that of the device with this handle (-1: its own).
    bool listedTwice = false;
    mutable bool repeated = false;
    int32_t namesDevice = -1;
    uint8_t smpSasStatus = 0; // SAS status of this expander's SMP answers
    bool smpEmpty = false;    // answers SMP with no response data
    uint8_t attachedPhy = 0;  // its phy on the controller's link
    uint8_t linkRate = 0xAA;  // negotiated rate: logical nibble high, physical low
    uint8_t maxRate = 0x0B;   // hardware maximum physical rate of the drive's phys
    uint8_t sataCaps = 0x0E;  // low byte of the SATA capabilities word
    int locking = -1;         // byte 4 of the locking feature; -1 none
    bool securityRejected = false;
    uint8_t supportedRates = 0x0F, maxWidth = 4, width = 4, level = 0;
    uint16_t pciIds[4] = {0x7E51, 0x0011, 0x7E51, 0x0001};
    uint8_t revision = 1;
    // What PCIe device page 2 reports of the NVMe controller before its PCI ids.
    struct Nvme {
        uint8_t resetTimeout = 30;
        uint32_t maxTransfer = 0x00020000, capabilities = 0x00000005;
        uint16_t noiob = 0x0100, shutdownLatency = 0x0008;
    } nvme;
    // Topology (SimIocTopology.cpp): further links of a wide port or a second
    // path, and an expander's phy count (-1: REPORT GENERAL keeps its filler).
    struct Link {
        uint16_t parent = 0;
        uint8_t phy = 0, attachedPhy = 0;
    };
    std::vector<Link> links;
    int numPhys = -1;
    // Identity pages of a drive (SimIocDeviceVpd.cpp).
    std::vector<uint8_t> vpdPages;
    bool hasVpdPages = false;
    std::string unitSerial;
    // An enclosure's own device (SimIocEnclDevice.cpp): unit serial number,
    // expander PSoC version record, and whether it takes SET TIMESTAMP.
    std::string serial;
    Bytes psocVersion;
    bool takesTimestamp = false;
    // Microcode (SimIocMicrocode.cpp): WRITE BUFFER modes refused with CHECK CONDITION.
    std::vector<uint8_t> microcodeRefused;
    // What a SATA drive's IDENTIFY DEVICE and an NVMe drive's Identify
    // Controller answer carry: model, serial number, firmware revision
    // (SimIocDrives.cpp; empty: made from the product, SAS address and revision).
    std::string model, serialNumber, firmware;
};

struct Enclosure {
    uint16_t handle = 0;
    uint64_t logicalId = 0;
    uint16_t flags = 0;
    uint16_t slots = 8;
    uint16_t sep = 0;
    uint8_t level = 0, chassisSlot = 0;
    uint8_t position = 0;    // byte 0x20 of the page
    int64_t flagsLater = -1; // the flags from the second read of the page by handle on
    mutable unsigned byHandle = 0;
};

struct Fault {
    int after = 0; // matches let through before the fault acts
    int64_t callback = -1, function = -1, action = -1, pageType = -1, pageNumber = -1;
    int times = -1; // -1: always
    int err = 0;    // errno with rc -1
    int rc = 0;
    int64_t iocStatus = -1;
    uint32_t logInfo = 0;
    bool noReply = false;
    int64_t at = -1;      // only the instance's call of this number (from 0)
    int64_t address = -1; // only a configuration request for this page address
    int64_t device = -1;  // only a SCSI IO (or RAID SCSI IO) to this device handle
    int64_t cdb = -1;     // only a SCSI IO whose command has this operation code
    int64_t cdbPage = -1; // only a SCSI IO whose command asks this page (its CDB's byte 2)
    int64_t image = -1;   // only a FW UPLOAD of this image type
    int64_t istwi = -1;   // only an ISTWI exchange of this action (0x10 reserve, 0x01 read, 0x11 release)
    bool garbage = false; // served, then the data returned is all 0xFF
    int64_t cut = -1;     // served, then only this many bytes of the data returned
    // Served, then these bytes (offset, bytes) written over the data returned,
    // or over the reply frame with `reply`.
    std::vector<std::pair<uint32_t, Bytes>> edits;
    bool onReply = false;
    int64_t scsiStatus = -1;      // SCSI IO served, then answered with this bare SCSI status
    std::vector<uint8_t> sense;   // SCSI IO served, then CHECK CONDITION with this key, ASC, ASCQ
    bool descriptorSense = false; // that sense in descriptor format (0x72), else fixed (0x70)
};

// An IR volume and the physical disks of the IR configuration.
struct Volume {
    uint16_t handle = 0;
    uint8_t type = 0;  // 0 RAID 0, 1 RAID 1E, 2 RAID 1
    uint8_t state = 5; // optimal
    bool inactive = false;
    uint32_t statusFlags = 0; // running operations (consistency check 0x00080000)
    uint32_t settings = 0;
    uint64_t maxLba = 0;
    uint32_t stripe = 0;
    std::string name;
    std::vector<uint8_t> disks;           // physical disk numbers
    uint64_t indicator[4] = {0, 0, 0, 0}; // progress: flags (bit 32: given), total, remaining, elapsed seconds
};

struct PhysDisk {
    uint8_t num = 0;
    uint16_t devHandle = 0;
    uint8_t state = 7; // optimal; 4 hot spare
    uint8_t offlineReason = 0;
    uint32_t statusFlags = 0; // PhysDiskStatusFlags the scenario gives
    bool hotSpare = false;
    uint16_t foreignSpareOf = 0; // the inactive volume whose configuration holds it as a hot spare
};

// Everything a callback needs to run and to record.
struct Call {
    uint64_t id;
    std::vector<Bytes> params; // kernel copies of exactly the declared sizes
    std::string journal;       // fields added by the handler
    int rc = 0;
    int err = 0;
};

// An IR volume as its host sees it: the WWID its RAID volume page 1 holds
// and its target id.
struct HostVolume {
    uint16_t handle = 0;
    uint64_t wwid = 0;
    uint16_t target = 0;
};

class SimIoc {
public:
    bool load(const parvelsim::Json &j, std::string &why);
    uint32_t instance() const { return instance_; }
    const std::string &name() const { return name_; }
    const std::string &vendor() const { return vendor_; }
    uint32_t version() const { return version_; }
    const std::vector<Entry> &table() const { return table_; }
    bool beginFails() const { return beginFails_; }
    // Behind the legacy driver: no management interface; it answers on the
    // control device, at the port of its instance number.
    bool legacy() const { return legacy_; }
    const Entry *entry(uint64_t id) const;

    // Runs one kernel callback on the kernel copies of its parameters.
    void run(Call &call);

    // Persisted page copies: key -> bytes.
    void exportState(std::map<std::string, Bytes> &out) const;
    void importState(const std::map<std::string, Bytes> &in);
    bool dirty() const { return dirty_; }
    // A driver event record (200 bytes) arriving from the IOC; queued when its type is enabled.
    bool postEvent(const Bytes &record, std::string &journal);
    // A firmware log entry (48 bytes) appended to log page 0.
    bool postLogEntry(const Bytes &entry, std::string &journal);
    // Changes one byte of an SES processor's status elements, or has its next read refused.
    bool sesStatusByte(uint16_t handle, uint32_t offset, uint8_t value);
    bool sesRefuseNext(uint16_t handle, uint8_t key, uint8_t asc, uint32_t skip);
    // Changes the product revision a device reports in its INQUIRY data.
    bool setRevision(uint16_t handle, const std::string &revision);
    bool setPresent(uint16_t handle, bool present);
    void clearDirty() { dirty_ = false; }
    // Whether the IOC sits at this PCI location (its IOC information).
    bool atPci(uint32_t bus, uint32_t device, uint32_t function) const;
    // The active volumes of IR firmware, as the host sees their disks.
    std::vector<HostVolume> activeVolumes() const;

private:
    // IR firmware: the IR library's interface, integrated-RAID facts, IOC page 6,
    // volumes and hot spares with their pages, and RAID actions.
    void loadIr(const parvelsim::Json &j);
    bool raidPage(uint8_t type, uint8_t ext, uint8_t number, uint32_t address, Page &out) const;
    uint16_t raidAction(const Bytes &req, Bytes &reply, const uint8_t *dataOut, uint32_t outLen, std::string &j);
    void exportRaid(std::map<std::string, Bytes> &out) const;
    void importRaid(const std::map<std::string, Bytes> &in);
    uint8_t newPhysDisk(uint16_t devHandle);
    uint16_t freeVolumeHandle() const;
    const PhysDisk *physDisk(uint8_t num) const;
    PhysDisk *physDisk(uint8_t num) { return const_cast<PhysDisk *>(static_cast<const SimIoc *>(this)->physDisk(num)); }
    Volume *volume(uint16_t handle);
    void removeDisks(const std::vector<uint8_t> &nums);
    // FW DOWNLOAD segments into a staged image, TOOLBOX clean of the persistent pages.
    uint16_t firmwareMessage(int fn, const Bytes &req, const uint8_t *dataOut, uint32_t outLen, std::string &j);
    // SMP requests to expanders and SATA pass-through to drives (IR firmware).
    uint16_t passThrough(int fn, const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen, std::string &j);
    // REPORT GENERAL and DISCOVER of an IR expander (SimIocIrSmp.cpp); false for other functions.
    bool irSmp(const Device &exp, const Bytes &req, Bytes &reply, std::string &j);
    // VPD page 0x83 of a drive: one NAA designator from its SAS address.
    static Bytes vpd83(const Device &d);
    // Copies what fits of a command's data-in answer and sets the reply's
    // 16-bit transfer count.
    static void dataInReply(const Bytes &data, uint32_t length, uint8_t *reply, uint8_t *dataIn, uint32_t inLen);
    // Drives of the IR model (SimIocIrPd.cpp): capacity, media, compatibility attributes.
    struct IrDrive {
        uint64_t blocks = 0x800000; // 4 GiB of 512-byte blocks
        uint32_t blockSize = 512;
        bool ssd = false;
        uint8_t exponent = 0;
        uint32_t generic = 0, oem = 0;
    };
    std::map<uint16_t, IrDrive> irDrives_;
    void loadIrDrives(const parvelsim::Json &j);
    const IrDrive &irDrive(uint16_t handle) const;
    void physDiskSizes(Bytes &b, uint16_t devHandle, bool member) const;
    void physDiskFields(Bytes &b, const PhysDisk &d) const;
    bool physDiskByHandle(uint16_t devHandle, Bytes &b) const;
    bool irScsi(const Device &d, const uint8_t *cdb, uint8_t *dataIn, uint32_t inLen, uint32_t length, uint8_t *reply);
    uint16_t irDriveAction(uint8_t action, uint16_t volHandle, uint8_t diskNum, uint32_t adw, Bytes &reply,
                           const uint8_t *dataOut, uint32_t outLen, std::string &j);
    void indicatorReply(const Volume &v, Bytes &reply) const;
    uint16_t irSepRequest(const Bytes &req, Bytes &reply, std::string &j);
    bool ir_ = false;
    Bytes staged_;
    std::vector<Volume> volumes_;
    std::vector<PhysDisk> physDisks_;
    // RAID physical disk page 0 of a disk answered with the page of another
    // (number -> number): a page that names another member.
    std::map<uint8_t, uint8_t> physDiskAs_;
    struct FaultMatch {
        int function = -1, action = -1, pageType = -1, pageNumber = -1;
        int64_t address = -1, device = -1, cdb = -1, cdbPage = -1, image = -1, istwi = -1;
    };
    const Fault *matchFault(uint64_t cb, const FaultMatch &m);
    // The callbacks other than the ZMI pass-through.
    void callback(Call &c);
    // A fault's garbage or cut on the data a call returned.
    static void spoil(const Fault &f, uint8_t *data, uint32_t len);
    // A fault's bytes written over an answer, as far as it reaches.
    static void edit(const Fault &f, uint8_t *data, uint32_t len);
    void zmi(Call &call);
    void config(const Bytes &req, uint8_t *reply, uint32_t replyLen, uint8_t *dataIn, uint32_t inLen,
                const uint8_t *dataOut, uint32_t outLen, std::string &j, const Fault *f);
    Page *findPage(uint8_t t, uint8_t e, uint8_t n, uint32_t a);
    // Pages of the topology model (SAS device and enclosure pages).
    bool topologyPage(uint8_t ext, uint8_t number, uint32_t address, uint8_t action, Page &out) const;
    // Drive commands (capacity, LUNs, VPD pages, mode sense, security protocol),
    // the enclosure processor's slot status and the drive link pages (SimIocDrives.cpp).
    static void loadDrive(Device &d, const parvelsim::Json &j);
    static void loadDeviceVpd(Device &d, const parvelsim::Json &j);
    static bool deviceVpd(const Device &d, uint8_t page, Bytes &data);
    static bool psocBuffer(const Device &d, const uint8_t *cdb, Bytes &data);
    // IDENTIFY DEVICE of a SATA drive (512 bytes), and the identity texts of
    // an NVMe drive's Identify Controller answer written over `data`.
    static Bytes ataIdentify(const Device &d);
    static void nvmeIdentity(const Device &d, uint8_t *data, uint32_t len);
    bool driveCommand(const Device &d, const uint8_t *cdb, uint8_t lun, uint32_t length, uint8_t *reply,
                      uint8_t *dataIn, uint32_t inLen, uint8_t *sense, uint32_t senseLen, std::string &j);
    uint16_t sepRequest(const Bytes &req, Bytes &reply, std::string &j);
    bool drivePage(uint8_t ext, uint8_t number, uint32_t address, Page &out) const;
    uint32_t controllerPhys() const;
    static void pcieFields(const Device &d, Bytes &page0);
    static void loadLinks(Device &d, const parvelsim::Json &j);
    static void loadEnclDevice(Device &d, const parvelsim::Json &j);
    bool enclDeviceCommand(const Device &d, const uint8_t *cdb, uint32_t length, uint8_t *reply, uint8_t *dataIn,
                           uint32_t inLen, const uint8_t *dataOut, uint32_t outLen, std::string &j);
    // The device linked to phy `phy` of `parent` (0: the controller), and its phy on that link.
    const Device *linkedTo(uint16_t parent, uint8_t phy, uint8_t &attachedPhy) const;
    bool expanderPage0(uint32_t address, Bytes &b) const;
    bool expanderPage1(uint16_t handle, uint8_t phy, Bytes &b) const;
    std::map<uint32_t, uint32_t> slotStatus_; // enclosure handle << 16 | slot
    // SMP, SATA and NVMe pass-through of the IT firmware (SimIocPassThru.cpp).
    uint16_t itPassThrough(int fn, const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen,
                           const uint8_t *dataOut, uint32_t outLen, uint8_t *sense, uint32_t senseLen, std::string &j);
    // WRITE BUFFER and ATA DOWNLOAD MICROCODE received per device (SimIocMicrocode.cpp).
    // `control` is the request's control word, whose data direction the journal shows.
    bool microcodeCommand(const Device &d, const uint8_t *cdb, uint32_t control, const uint8_t *dataOut,
                          uint32_t outLen, uint32_t length, uint8_t *reply, uint8_t *sense, uint32_t senseLen,
                          std::string &j, uint16_t &status);
    void scsiIo(const Bytes &req, uint8_t *reply, uint32_t replyLen, uint8_t *dataIn, uint32_t inLen, uint8_t *sense,
                uint32_t senseLen, std::string &j, uint16_t &status, const uint8_t *dataOut = nullptr,
                uint32_t outLen = 0);
    // SES processors of SEP devices (SimIocSes.cpp).
public:
    struct Ses {
        std::vector<std::pair<uint8_t, uint8_t>> elements; // type, count: every subenclosure's, the primary's first
        std::vector<uint8_t> subTypes;                     // the number of those types per subenclosure
        uint8_t secondary = 0;
        uint8_t flags = 0; // byte 1 of the status page
        Bytes status, thresholds, addl;
        Bytes config;     // a raw Configuration page served as it stands, when given
        Bytes statusPage; // a raw Enclosure Status page served as it stands, when given
        std::vector<std::pair<uint8_t, uint8_t>> refuseOnce; // sense key, ASC of the next read
        uint32_t refuseSkip = 0;                             // reads let through before that
    };

private:
    std::map<uint16_t, Ses> ses_;
    void loadSes(uint16_t handle, const parvelsim::Json &j);
    bool sesCommand(uint16_t handle, const uint8_t *cdb, uint8_t *dataIn, uint32_t inLen, const uint8_t *dataOut,
                    uint32_t outLen, uint8_t *reply, uint8_t *sense, uint32_t senseLen, std::string &j);
    std::string pageKey(const Page &p) const;

    uint32_t instance_ = 0;
    uint32_t iocNumber_ = 0;
    std::string name_, vendor_;
    uint32_t version_ = 0;
    std::vector<Entry> table_;
    bool beginFails_ = false;
    bool legacy_ = false;
    Bytes iocInfo_ = Bytes(80), driverParams_ = Bytes(20), pciConfig_ = Bytes(268);
    Bytes facts_ = Bytes(68), portFacts_ = Bytes(28); // IOC FACTS and PORT FACTS replies
    std::vector<Page> pages_;
    std::vector<Device> devices_;
    std::vector<Enclosure> enclosures_;
    std::map<uint8_t, Bytes> images_;
    // Firmware download (SimIocFlash.cpp): chunks gathered per image type until the last segment.
    std::map<uint8_t, Bytes> downloads_;
    void fwDownload(const Bytes &req, const uint8_t *dataOut, uint32_t outLen, std::string &j, uint16_t &status);
    // Toolbox of the IT firmware (SimIocToolbox.cpp): ISTWI to the PSoC and its
    // bootloader, platform-security certificate operations.
    void loadToolbox(const parvelsim::Json &j);
    uint16_t toolbox(const Bytes &req, Bytes &reply, uint8_t *dataIn, uint32_t inLen, const uint8_t *dataOut,
                     uint32_t outLen, std::string &j);
    uint16_t bootloader(const uint8_t *packet, uint32_t length, std::string &j);
    struct Psoc {
        bool present = false, reserved = false;
        uint8_t partNumber[8] = {}, version[8] = {};
        uint32_t siliconId = 0;
        uint8_t siliconRev = 0;
        uint16_t firstRow = 0, lastRow = 0xFF;
        uint8_t checksumType = 0; // packet checksum: 0 byte sum, 1 CRC-16
        bool inBootloader = false;
        Bytes response;                 // the answer to the last command packet
        Bytes pending;                  // send-data pieces of the row being programmed
        std::map<uint32_t, Bytes> rows; // array << 16 | row -> data; kept in the state file
        uint8_t valid[2] = {0, 0};      // application status byte: 0 checksum good
        uint8_t active = 0;             // the active application
        // Fault switches: enter commands left unanswered, rows whose verify
        // answer is wrong, an application checksum reported invalid, no
        // application status command.
        uint32_t startFailures = 0;
        std::vector<uint32_t> badRows;
        bool appChecksumBad = false, noAppStatus = false;
    } psoc_;
    uint16_t psocChecksum(const uint8_t *p, size_t n) const;
    Bytes psocPacket(uint8_t status, const Bytes &data) const;
    void exportPsoc(std::map<std::string, Bytes> &out) const;
    void importPsoc(const std::map<std::string, Bytes> &in);

public:
    // Files kept beside the state file: name -> contents (the PSoC's programmed rows).
    void exportFiles(std::map<std::string, std::string> &out) const;

private:
    uint16_t csrLength_ = 0;
    std::vector<Fault> faults_;
    // The driver's diagnostic buffers and triggers (SimIocDiag.cpp).
    struct DiagBuffer {
        uint32_t uid = 0, size = 0;
        bool appOwned = false, released = false;
        uint16_t condition = 0; // release condition
        uint32_t triggerType = 0, triggerInfo[2] = {0, 0};
        Bytes recorded; // what the firmware wrote at the buffer's start
    };
    std::map<uint8_t, DiagBuffer> diag_;
    std::map<uint32_t, Bytes> triggers_;
    bool diagDynamic_ = false;
    std::vector<uint32_t> diagTriggerFails_;
    void loadDiag(const parvelsim::Json &j);
    void diagnostic(Call &c);
    void clearEventCounters(uint8_t operation, std::string &j);
    // PHY loopback (SimIocLoopback.cpp): error counters left on PHYs by operation 0x83.
    struct LoopbackErrors {
        uint8_t phy = 0;
        uint32_t counters[4] = {}; // invalid dword, running disparity, loss of sync, reset problem
    };
    std::vector<LoopbackErrors> loopback_;
    void loadLoopback(const parvelsim::Json &j);
    void phyLoopback(uint8_t operation, uint8_t phy, std::string &j);
    void exportDiag(std::map<std::string, Bytes> &out) const;
    void importDiag(const std::map<std::string, Bytes> &in);
    // The driver's event queue (SimIocEvents.cpp).
    void loadEvents(const parvelsim::Json &j);
    bool eventCallback(Call &c);
    uint16_t eventQueueSize_ = 200;
    uint32_t eventDepth_ = 200;
    uint32_t eventMask_[4] = {0, 0, 0, 0};
    std::deque<Bytes> events_;
    std::vector<int> fired_, seen_;
    // The main thread's calls run so far, and the number of the current one
    // (-1 for a call of another thread, which "at" never names).
    uint64_t calls_ = 0;
    int64_t call_ = -1;
    bool dirty_ = false;
};

// Whether the caller is the process's main thread, not a library's monitor
// or event thread (SimIoc.cpp).
bool onMainThread();

// The management interface the IR driver declares (SimIocIr.cpp).
std::vector<Entry> irTable();

// The active volumes of the IR controller at this PCI location (EsxiShim.cpp).
std::vector<HostVolume> volumesAt(uint32_t bus, uint32_t device, uint32_t function);

// One request on the legacy driver's control device to the instance at
// `port` (EsxiShim.cpp): callback `callbackId` of that instance run on
// `record`, the kernel's copy of the request's record, journalled with
// `request` (the ioctl code) and the state kept as for a management callback.
// The call's result, its errno in `err`; -1 with ENODEV when no legacy
// instance sits at the port.
int controlDeviceCall(uint32_t port, uint64_t callbackId, unsigned long request, Bytes &record, int &err);

// What the stand-in reads of a SATA pass-through request, and the reply of a
// command the drive carried out (SimIocPassThru.cpp).
struct SataRequest {
    uint16_t handle = 0, flags = 0;
    uint32_t dataLength = 0;
    uint8_t command = 0;
};
SataRequest sataRequest(const Bytes &req);
void sataGoodReply(Bytes &reply, uint32_t moved);

// Number from a JSON value: a number, or a text in any base ("0x5abc...").
uint64_t num(const parvelsim::Json *v, uint64_t dflt = 0);
void put(Bytes &b, size_t off, size_t width, uint64_t v);
// A little-endian number of `width` bytes.
uint64_t leValue(const uint8_t *p, size_t width);
// The lines of a text kept in the state file.
std::vector<std::string> textLines(const Bytes &text);
// The header of a page copy: number, type and attribute, length.
void setConfigHeader(Page &p, Bytes &b);
inline std::string hex(const uint8_t *p, size_t n) { return parvelsim::hexOf(p, n); }
using parvelsim::unhex;

} // namespace esxisim
