#pragma once
// Library requests, configuration pages and report builders shared by the
// command processors of IT and IR controllers. Every request goes to the
// library of the controller type (15 IT, 16 IR) with the library controller
// id, never the display number.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ExtEnclList.h"
#include "TzStructs.h"
#include "ZvLibCmd.h"
#include "json/elements.h"

class Controller;
class ControllerId;
class CpController;
class MWCliRootCp;

// Inquiry texts of an enclosure (no terminators; the caller zero-fills it).
struct ENCL_INQUIRY_DATA {
    char VendorID[20];
    char ProdID[20];
    char ProdRevLevel[20];
    char VendorSpecific[30];
};

namespace ITUtils {

// Size of the drive-list record first asked for: header and 256 entries.
const U32 PD_LIST_BUFFER_SIZE = 6152;

// True for the controller types the IT processors serve (15 IT, 16 IR).
bool servesItType(unsigned short controllerType);
// The error lines of a failed driver query ("_GET_DRIVER_VER", "_GET_PCI_INFO").
void printDriverQueryError(const char *command, int status);

// Drive path with the display number: "/c%d/s%d" outside enclosures
// (enclosure id 0xFFFF), else "/c%d/e%d/s%d".
std::string pdPath(U16 enclDeviceId, U16 slot);
// The drive list read into a buffer of its full size, and its count.
// `found`: a walk that failed on its way gives the drives found before the
// failed step, with its status.
int readPdList(int ctrlType, U32 ctrlId, std::vector<U8> &list, U32 &count, bool found = false);
// The output of a drive selection that found nothing to act on (the
// selection's own non-zero result); `noDrive` is the status of "No drive found!".
int reportSelection(MWCliRootCp &cp, int rc, int noDrive);
// The same for a form that writes: a selection that could not read what it
// rests on (the drive or enclosure list, 125 and 126) refuses the write, and
// the answer fails with that read and its status.
int reportWriteSelection(MWCliRootCp &cp, int rc, int noDrive);
// A write form whose selection found no drive: "No drive found!" (-1), the
// answer failing with the read the selection could not make, if any.
int refuseUnselected(MWCliRootCp &cp, int rc);

// Controller type and library controller id of a command's controller;
// false when it is not an IT or IR controller.
bool ctrlOf(CpController *cpController, int &ctrlType, U32 &ctrlId);

// One request: fills the record's frame fields and returns the library status
// (0x800E when no library serves the type).
U32 sendRequest(int ctrlType, ZV_LIB_CMD_PARAM_T &req);
// One firmware command through the library's pass-through; `pageAction`
// sets the parameter the IR library needs for configuration-page actions.
U32 sendDcmd(int ctrlType, U32 ctrlId, U32 opCode, U8 flags, void *data, U32 length, bool pageAction);

int getZvCtrlInfo(int ctrlType, U32 ctrlId, TZ_CTRL_INFO *out);
// The whole drive list (a TZ_PD_LIST of every entry the library holds),
// asked again with room for all of them when the first record is too small.
// `found`, when given: on a failure, the list of the devices the library
// found before its walk failed (empty when it gave none).
int GetPdList(int ctrlType, U32 ctrlId, std::vector<U8> &out, std::vector<U8> *found = nullptr);
int getZvCtrlProp(int ctrlType, U32 ctrlId, TZ_CTRL_PROP *out);
int GetLdList(int ctrlType, U32 ctrlId, TZ_LD_LIST *out);
int getCtrlPciIds(int ctrlType, U32 ctrlId, TZ_DRV_PCI_INFORMATION &out);
int getDriverVersion(int ctrlType, U32 ctrlId, TZ_DRV_DRIVER_VERSION *out);
int zvResetCtrl(int ctrlType, U32 ctrlId);
int makeDriveOnline(int ctrlType, U32 ctrlId, U16 devId, U16 seqNum);
int makeDriveOffline(int ctrlType, U32 ctrlId, U16 devId, U16 seqNum);
// Whether the enclosure exists: its configuration read (2048 bytes, not kept).
int getEnclConfig(int ctrlType, U32 ctrlId, U16 enclDeviceId);

// Drive information, answered from the process-wide list unless forced.
int getPdInfo(int ctrlType, U32 ctrlId, U16 devId, TZ_PD_INFO *out, bool force);
// Drive information always asked anew (record zeroed first); prints
// "Invalid controller ID" or "Device ID not found" for those statuses.
int FirePDInfo(int ctrlType, TZ_PD_INFO *out, U16 deviceId, U32 ctrlId);
// Real-time trace request of the given kind into the caller's buffer.
int GetRTTDumpRequest(int ctrlType, U32 ctrlId, U8 rttCommandType, U8 *bufferData, U32 bufferSize);
// Records the status and its text on the processor; returns the status.
U32 SetErrorResponse(MWCliRootCp *processor, U32 retCode);
// No slot-to-device mapping exists: -1 for every input.
int GetDeviceIdFromSlot(U32 ctrlId, U16 slot);
// Replaces the process-wide drive-information list with an empty one.
void resetPdInfoList();

// Configuration pages through the firmware-command pass-through.
// Byte layouts of the page records (offsets within the page).
const U32 MAN0_SIZE = 76;
const U32 MAN5_SIZE = 32;
const U32 MAN11_SIZE = 92;
const U32 BIOS2_SIZE = 120;
const U32 IOC8_SIZE = 24;
const U32 PIOUNIT1_SIZE = 32;
const U32 SASIOUNIT1_SIZE = 32;

int GetManufacturingPage0(int ctrlType, U32 ctrlId, U8 *out /*76*/);
int GetManufacturingPage5(int ctrlType, U32 ctrlId, U8 *out /*32*/);
int getConfigPageBios2(int ctrlType, U32 ctrlId, U8 *out /*120*/);
int getIOCPage8(int ctrlType, U32 ctrlId, U8 *out /*24*/);
// Allocates the page for the caller (31 + 4 x length bytes, zero-filled).
int getPcieIoUnitPage1(int ctrlType, U32 ctrlId, std::vector<U8> &out);
int setPcieIoUnitPage1(int ctrlType, U32 ctrlId, const U8 *page /*32*/);
int getHTBInfo(int ctrlType, U32 ctrlId, int *maxSize, int *minSize, int *decSize);
int SetHTBInfo(int ctrlType, U32 ctrlId, int maxSize, int minSize, int decSize);

// Ethernet page 0 (an extended page, 156 bytes): the controller's
// management port. An address is four 32-bit words; IPv4 uses the first.
struct ZMI2_ETHERNET_IP_ADDR {
    U32 Word[4];
};
struct ZMI2_CONFIG_PAGE_ETHERNET_0 {
    U8 Header[8];
    char HostName[36];
    U8 NumInterfaces;
    U8 Reserved1[3];
    U32 Status;    // bit 0 enabled, bit 1 IPv6 addresses
    U8 MediaState; // bit 7 full duplex, bits 0-2 link speed
    U8 MacAddress[6];
    U8 Reserved2;
    ZMI2_ETHERNET_IP_ADDR IpAddress;
    ZMI2_ETHERNET_IP_ADDR SubnetMask;
    ZMI2_ETHERNET_IP_ADDR GatewayIpAddress;
    ZMI2_ETHERNET_IP_ADDR DNS1IpAddress;
    ZMI2_ETHERNET_IP_ADDR DNS2IpAddress;
    ZMI2_ETHERNET_IP_ADDR DhcpIpAddress;
};
static_assert(sizeof(ZMI2_CONFIG_PAGE_ETHERNET_0) == 156, "Ethernet page 0 size");
static_assert(offsetof(ZMI2_CONFIG_PAGE_ETHERNET_0, NumInterfaces) == 44, "Ethernet page 0 layout");
static_assert(offsetof(ZMI2_CONFIG_PAGE_ETHERNET_0, Status) == 48, "Ethernet page 0 layout");
static_assert(offsetof(ZMI2_CONFIG_PAGE_ETHERNET_0, MediaState) == 52, "Ethernet page 0 layout");
static_assert(offsetof(ZMI2_CONFIG_PAGE_ETHERNET_0, MacAddress) == 53, "Ethernet page 0 layout");
static_assert(offsetof(ZMI2_CONFIG_PAGE_ETHERNET_0, IpAddress) == 60, "Ethernet page 0 layout");
static_assert(offsetof(ZMI2_CONFIG_PAGE_ETHERNET_0, DhcpIpAddress) == 140, "Ethernet page 0 layout");
// Prints the page as text lines on standard output; returns 1.
int showEth(const ZMI2_CONFIG_PAGE_ETHERNET_0 *page);
// Reads Ethernet page 1 (non-volatile copy) and keeps nothing of it: no
// parsing, no write, the outputs untouched. Returns 0.
int parseAndProgramEth(int ctrlType, U32 ctrlId, U8 *data, U32 dataSize, U8 **outputData, U32 *outputSize);

// Platform-security pages, each read in one request at the size given (page
// 51 holds one measurement record, page 52 one version record as read).
const U32 MFG49_SIZE = 16;
const U32 MFG50_SIZE = 176;
const U32 MFG51_SIZE = 32;
const U32 MFG52_SIZE = 20;
const U32 SECURITY0_SIZE = 4264;
// Whether the controller supports platform security; `factsUnread`, when
// given, gets the status of its IOC facts that the library could not read
// (0 when it read them), which the answer rests on.
bool isPlatformSecSupported(int ctrlType, U32 ctrlId, U32 *factsUnread = nullptr);
int GetMfgExtPage49(int ctrlType, U32 ctrlId, U8 *out /*16*/);
int GetMfgExtPage50(int ctrlType, U32 ctrlId, U8 *out /*176*/);
int GetMfgExtPage51(int ctrlType, U32 ctrlId, U8 *out /*32*/);
int GetMfgExtPage52(int ctrlType, U32 ctrlId, U8 *out /*20*/);
// Security page 0 of one certificate slot (the non-volatile copy).
int getSecurityPage0(int ctrlType, U32 ctrlId, U8 slotGroupNo, U8 slotNo, U8 *out /*4264*/);
// The secure-boot members of the controller information (five keys).
int getSecureBootDetails(int ctrlType, U32 ctrlId, json::Object &objResp);
// Protocol, slots and algorithm records of pages 49-52 (seven keys).
int getPlatformSecurityDetails(int ctrlType, U32 ctrlId, json::Object &objResp);
// Certificate-slot commands; each returns the library status.
int setInvalidateSlot(int ctrlType, U32 ctrlId, TZ_CTRL_PSEC_SLOT_MGMT_REQ request);
int exportCSR(int ctrlType, U32 ctrlId, TZ_CTRL_PSEC_CSR_REQ_RES &request);
int importCSR(int ctrlType, U32 ctrlId, TZ_CTRL_PSEC_CER_CHAIN_REQ &request);

// The entries of a drive-list record, as many as it holds.
std::vector<TZ_PD_ADDRESS> pdListEntries(const std::vector<U8> &list);

// Status rows: a detailed status ("Ctrl", "Status", "ErrCd", "ErrMsg") and a
// property row ("Ctrl_Prop", "Value"; the failed form adds the status).
void crtDtldStatus(U8 adpDisplayId, int retCode, const std::string &opStat, json::Object &objStat);
void formOpStat(U8 adpDisplayId, int retCode, const std::string &key, const std::string &msg, json::Object &objStat);

// A page record (31-byte head, then the page) and its request.
const U32 PAGE_RECORD_HEAD = 31;
std::vector<U8> newPageRecord(U8 pageType, U8 extType, U8 number, U8 action, U32 pageBytes, U16 lengthWords);
int sendPageRecord(int ctrlType, U32 ctrlId, std::vector<U8> &record);
// A page read whole (header step, then the action given: 1 current, 6 NVRAM);
// -1 when the header step fails. Extended pages take page type 15. The
// header step has room for the header and a little of the page.
int readConfigPage(int ctrlType, U32 ctrlId, U8 pageType, U8 extType, U8 number, U8 action, std::vector<U8> &page,
                   U32 headerBytes = 36);
// A page of the given address read whole (header step, then the current
// page): -1 when the header step fails (its status in `headerStatus`), else
// the read's status.
int GetConfigPageByPagenum(int ctrlType, U32 ctrlId, U8 pageType, U8 extType, U8 number, U32 address,
                           std::vector<U8> &page, int *headerStatus = nullptr);
int GetSasIoUnitPage0(int ctrlType, U32 ctrlId, std::vector<U8> &page);
// SAS IO unit page 1 as stored (the non-volatile copy), every phy's entry:
// -1 when the header step fails, else the read's status.
int GetSasIoUnit1(int ctrlType, U32 ctrlId, std::vector<U8> &page);
int GetPcieIoUnitPage0(int ctrlType, U32 ctrlId, std::vector<U8> &page);
// Writes the page (NVRAM) at its own length.
int writeConfigPage(int ctrlType, U32 ctrlId, U8 pageType, U8 extType, U8 number, const std::vector<U8> &page);

// The enclosures of the controller as the command line lists them, partner
// enclosures folded into one entry when asked. `unlisted`: for a list
// without enclosures, the status of a read that left a device out, else 0.
int GetCLIEnclListFunc(int ctrlType, U32 ctrlId, std::vector<CLI_ENCL_INFO> &out, bool removePartner,
                       U32 *unlisted = nullptr);

// Text of a fixed character field: up to the first zero byte, at most n.
std::string fieldText(const void *field, size_t n);
// The version text of the last image component whose name begins with
// `prefix`; false when there is none.
bool lastComponent(const TZ_CTRL_INFO &info, const char *prefix, std::string &version);

// One drive row of the drive tables; isEncl set for an enclosure's own device.
int zvGetPdInfo(int ctrlType, U32 ctrlId, U16 deviceId, json::Object &objPd, bool &isEncl, U64 &enclLogicalId);
std::string getPdlegend();
std::string getPdLegends();
std::string getPhylegend();
std::string getLanelegend();
int getPdCountinEncl(int ctrlType, int ctrlId, U64 enclId, U64 &driveCount);

// Text helpers.
int CharToInt(char ch, int base);
bool isCharacterAlphaNum(U32 characterVal);
bool isStrAlphaNum(const char *str);
// Up to 16 hexadecimal digits after an optional 0x, split into two words.
bool ConvertHex(const char *str, U32 *low, U32 *high);
// Trailing white space removed in place; all white space becomes one blank.
void trimEndSpaces(char *stringPtr);

// SCSI and NVMe pass-through queries; each returns the library status.
// `intf` is the drive's interface code (2 SAS, 3 SATA, 5 NVMe).
int readInquiryData(int ctrlType, U32 ctrlId, U32 intf, U32 targetId, U8 *inquiryData /*128*/, U8 lunNo);
// Serial number, model and firmware revision of a SATA drive (68 bytes).
int getSATAPDRevision(int ctrlType, U32 ctrlId, U16 intf, U16 deviceId, U8 *sataPDInquiry);
int getVPDPage83(Controller *controller, int targetId, U8 *vpdPage /*128*/, U8 lunNo);
// The world-wide name text of the drive, left empty when it has none.
int getWWN(Controller *controller, TZ_PD_INFO pd, U8 *wwnBuffer, U8 lunNo);
// The first LUN that is a block device.
int GetPDLunInfo(int ctrlType, U32 ctrlId, U16 intf, U16 deviceId, U8 &lunNo);
int getNVMEIdentify(int ctrlType, U32 ctrlId, U16 devId, U8 *nvmeInquiryData /*4096*/);
// -1 for a CDB longer than 16 bytes (nothing sent).
int SendScsiPassThrough(int ctrlType, U32 ctrlId, U16 devId, U8 *buff, U32 dataLen, const U8 *cdb, U8 cdbLen, U8 cmd,
                        U8 dataDir);
int GetInquiryData(const TZ_PD_INFO *pdInfoPtr, ENCL_INQUIRY_DATA *inquiryData);
const U32 PSOC_VERSION_SIZE = 16;
// The controller's phy count from manufacturing page 5; -1 for any failure.
int retreiveNumPhys(ControllerId *controllerIdPtr, U8 *numPhys);
// The unit serial number (VPD page 0x80) into 255 bytes; empty on failure.
int readUnitSerialPage(int ctrlType, U32 ctrlId, U16 deviceId, char *serialNum, U8 lunNo);

// The unit serial number of an enclosure device (VPD page 0x80, when its
// page list names it) into 256 bytes: 0, -1 when not listed, or the status.
int getEnclSerialNum(U32 ctrlId, int ctrlType, U8 deviceId, char *buffer);
// The 16-byte PSoC version record of an enclosure's expander (READ BUFFER),
// zeroed first.
int getExpanderPsocVersion(U32 ctrlId, int ctrlType, U8 deviceId, U8 *buffer);
// A data-out command; the library status, and the device's SCSI status.
int scsiCommandStatus(int ctrlType, U32 ctrlId, U16 deviceId, const U8 *cdb, U8 cdbLen, const U8 *data, U32 dataLen,
                      U8 &scsiStatus);

// Connector tables (the record handed over on status 0) and names.
int getConnectors(int ctrlType, U32 ctrlId, std::unique_ptr<TZ_SAS_CONNECTORS> &out);
int getSASPhyConnections(int ctrlType, U32 ctrlId, std::unique_ptr<TZ_SAS_PHY_CONNECTIONS> &out);
int getPCIELaneConnections(int ctrlType, U32 ctrlId, std::unique_ptr<TZ_PCIE_LANE_CONNECTIONS> &out);
int getConnectorCount(int ctrlType, U32 ctrlId, int *connectorCount);
// -1 when the index is not below the connector count.
int getConnectorNameStr(int ctrlType, U32 ctrlId, U8 index, std::string &name);
int getNVMeMaxWidth(int width);
// 0 when the name holds two different numbers and nothing after them.
int splitConnectorName(const char *connectorName, int *startPhyNumber, int *endPhyNumber);
// The two names joined with " & " in order (texts of at most `room` bytes).
int sortConnectorName(const char *name1, const char *name2, char *connname, size_t room);
// The connectors of one port and its width, appended to connname.
int getConnectorName(int ctrlType, U32 ctrlId, const TZ_CTRL_INFO &ctrlInfo, const TZ_PD_INFO &pdInfo, U8 port,
                     char *connname, size_t room, bool isEnclosure);
// The connector text of a drive's paths; -1 without enclosures.
int getPDConnectorName(Controller *controller, const TZ_CTRL_INFO &ctrlInfo, const TZ_PD_INFO &pdInfo, char *connName,
                       size_t room);

// The controller's event log: sequence numbers (record zeroed first), the
// events from `seqNum` into a list of `dataSize` bytes, and the clear.
int GetEventSequenceInfo(int ctrlType, U32 ctrlId, TZ_EVT_LOG_INFO *out);
int GetEvents(int ctrlType, U32 ctrlId, TZ_EVT_LIST *out, U32 dataSize, U32 seqNum);
int zvCtrlDeleteEvents(int ctrlType, U32 ctrlId);
// The event-counter pages 250 of the SAS and PCIe IO units, copied whole on
// status 0; -1 when the request buffer cannot be had.
const U32 SASIOUNIT250_SIZE = 72;
const U32 PCIEIOUNIT250_SIZE = 64;
int GetConfigSasIoUnitPage250(int ctrlType, U32 ctrlId, U8 *out /*72*/);
int GetConfigPcieIoUnitPage250(int ctrlType, U32 ctrlId, U8 *out /*64*/);

// Daylight-saving offset of the local time zone, in seconds.
long long CalcdstInSec();
// Sequence number, time, code, class, locale and description of one event,
// then the head of its data block (text listing).
void DisplayEventTextInfo(TZ_EVT_DETAIL evtDetail);

// The detail report of one drive ("show all"), added to `detail`.
int zvPdInfoDetail(Controller *controller, json::Object &detail, U16 devId, std::string configId,
                   bool isDeviceEnclosure);

} // namespace ITUtils
