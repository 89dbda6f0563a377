#pragma once
// The system-level show commands: "show" (host and controller summary),
// "show ctrlcount", "show all" and "show file=".
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "ByteReader.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class PhysicalDevice;
struct DiscoveryFailure;

// Drive order of the "Need Attention" table: enclosure, then slot.
int sortPDs(PhysicalDevice **a, PhysicalDevice **b);

// Set by a caller just before it asks for a RAID controller's row.
extern bool ISdvn;

class ShowSystemCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(ShowSystemCp,
                    AnswerRests::onEveryRead(
                        "one row per controller, from that controller's reads only; a failed read fails its own row"))
    ShowSystemCp() {}
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~ShowSystemCp() override;

    static MWCliRootCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    static void getHeadline(json::Object &status);
    // `unknown`: the place of controllers whose numbers are unknown, or null.
    void PrintCtrlCount(U8 count, const DiscoveryFailure *unknown);
    U32 GetBasicSystemInfo(U8 count, json::Object &data);
    int getZVITVersion(char *out);
    int getZVIR3Version(char *out);
    void ShowSystemSummary(U8 count);
    std::string getCtrlLegends();
    U32 GetBasicCtrlInfo(int type, CpController *controller, json::Array &rows);
    U32 GetCtrlInfo(CpController *controller, json::Object &row);
    U32 GetITCtrlInfo(int type, CpController *controller, json::Object &row);
    int getITPciInfo(int type, U32 id, TZ_DRV_PCI_INFORMATION *pci);
    void ShwSystemOverview(CpController *controller, U8 count);
    U32 GetNAPdInfo(json::Object &needAttention);
    U32 GetPDInfo(CpController *controller, json::Array &rows);
    // A row for each controller its library lists whose discovery failed,
    // then for each one whose overview row could not be built; the status of
    // the first of them (0: none) and its description.
    int failedControllerRows(json::Array &rows, std::string &description);
    // No controller was found, not even one that failed.
    bool noWrappers() const { return cpControllerListPtr == nullptr || cpControllerListPtr->getCount() == 0; }

    // Image file inspection ("show file=").
    int ShowFirmwareImage(CpController *controller, ParsedObject *parsed);

private:
    // The status the answer fails with when a controller failed discovery.
    int failedStatus_ = 0;
    // The controllers whose overview row could not be built, or rests on a
    // read that failed: each is listed with its status, and the answer fails.
    struct RowFailure {
        U8 displayId;
        int status;
        std::string description; // "": the status's own text
    };
    std::vector<RowFailure> rowFailures_;
    // One recognised component header of a RAID image.
    struct FlashHdrInfo {
        U8 hdr[1084];
        size_t mem_location;
    };
    struct OpromTable {
        int opromType;
        bool opromPresent;
        char opromName[32];
        char opromVersion[32];
    };

    bool readFile2Buffer(const char *file_name);
    void getFlashHeadersInMem();
    bool isSignedFirmware() const;
    int CheckSignatureFields();
    bool EnvGet(size_t env, const char *name, std::string &value);
    void extractSBRPnPId(size_t sbrHeader);
    void listRaidImage();
    bool isITFirmware(U32 flashHeaders);
    int readITImageContents();
    int determineValidCompImageType(size_t header, U32 maxSize);
    int checkITNVDATASignature(U32 &nvdataVersion, U16 &vendor, U16 &device, U16 &subVendor, U16 &subDevice,
                               U64 regionOffset);
    bool isCompleteFlashImage(bool *flashLayout, bool determineTzIt);
    bool findFlashLayout(size_t &layout);
    // Firmware and package version of an image header or, for a signed file, a component header.
    void readFirmwareVersions(U64 header, bool component);
    void readFWVersionFromFlash(U64 regionOffset);
    void readNVDATAVersionFromFlash(U64 regionOffset);
    void readBIOSVersionFromFlash(U64 regionOffset, U64 regionSize);
    bool itTest(U64 header);
    void imageFailure(const char *text);
    // A read left the file, a length ran past it or a chain looped.
    bool badImage() const { return badImage_ || !img_.ok(); }

    std::vector<U8> file_buffer;
    kelvra::util::ByteReader img_;
    bool badImage_ = false;
    std::vector<FlashHdrInfo> FlashHeader;
    U32 TotalFlashHeaders = 0;
    std::string pnpId;
    bool bootBlockVerified = false;
    bool fwVerified = false;
    bool isValidFWChecksum = true;
    bool isFWPresent = false;
    bool isNVDATAPresent = false;
    bool isFlashImage = false;
    std::string fwVersion, nvdataVersion, fwPackageVersion;
    U32 nvdataVersionInt = 0;
    U16 vendorId = 0, deviceId = 0, subVendorId = 0, subDeviceId = 0;
    std::vector<OpromTable> opromData;

    ArrayList<CpController *> *cpControllerListPtr = nullptr;
    PhysicalDevice *pdPtrTmp = nullptr;
    // The number of controllers whose numbers are known; `unknown` gets the
    // last place of controllers whose numbers are not, or null.
    U8 knownControllers(const DiscoveryFailure *&unknown) const;
};
