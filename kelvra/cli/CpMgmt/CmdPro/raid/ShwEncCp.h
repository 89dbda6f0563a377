#pragma once
// "/cx/ex show [all | status [extended] | phyerrorcounters]": enclosure rows,
// detail sections, SES status tables and the connector names of enclosures.
#include <memory>
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "ArList.h"
#include "ExtEnclList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
class CpController;
class RaidManager;
namespace json {
class Object;
class Array;
} // namespace json

struct ENCL_INQUIRY_DATA {
    char VendorID[20];
    char ProdID[20];
    char ProdRevLevel[20];
    char VendorSpecific[30];
};

// The configuration page as read and the four values derived from it.
struct ENCL_CONFIG_T {
    U32 size;
    U32 vendorSpecificLen;
    U32 typeDsrptHdrLen;
    U32 typeDsrptTxtLen;
    U8 configPageBuffer[1008];
};

// One expander that carries an enclosure's SES device, as the topology walk
// found it.
struct SAS_ADDRESS_ENCLID_MAP {
    U64 sasAddr;
    U64 enclLogID;
    U16 enclId;
    U16 numPhys;
    U16 portNum;
    U8 zoningEnabled;
};

class ShowEncInfoCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        ShowEncInfoCp,
        AnswerRests::onEveryRead(
            "an enclosure's view shows its slots, drives and elements: every read is of an enclosure shown"))
    enum { kStatusBufferSize = 2048, kBasicHeader = 28, kExtHeader = 132, kExtTypes = 25, kMapEntries = 128 };

    explicit ShowEncInfoCp(unsigned short);
    ~ShowEncInfoCp() override {}
    static ShowEncInfoCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    int getListOfEncls(CpController *ctrl, json::Array &rows);
    int getEnclArrData(CLI_ENCL_INFO *encl, json::Array &rows, RaidManager *rm, CpController *ctrl);
    int getEnclObjData(CLI_ENCL_INFO *encl, json::Object &obj, RaidManager *rm, CpController *ctrl);
    static int getInquiryData(const TZ_PD_INFO *info, ENCL_INQUIRY_DATA *out);
    static void trimEndSpaces(char *text);
    static std::string getLegends();
    static std::string getLegends_phy();
    static std::string getLegendStatus();
    static void dtlErrStatus(U8 ctrl, U8 eid, int code, std::string text, json::Object &row);

    // SES pages and the status records (a 2048-byte buffer each).
    U32 GetEnclosurePages(U16 deviceId, U8 page, U16 alloc, U8 *out, CpController *ctrl);
    U32 FireEnclConfig(U16 deviceId, ENCL_CONFIG_T &cfg, CpController *ctrl);
    static U16 SESEnclGetElemOffset(const ENCL_CONFIG_T &cfg, U8 type, U8 index);
    U32 GetEnclStatusFunc(U16 deviceId, U32 size, U8 *record, CpController *ctrl);
    // `cfgOut`, when given, receives the configuration the record was read with.
    U32 GetEnclStatusExFunc(U16 deviceId, U32 size, U8 *record, CpController *ctrl, ENCL_CONFIG_T *cfgOut = nullptr);
    static void PrintEnclStatus(const U8 *record, U32 size, json::Object &obj);
    static void PrintEnclStatusEx(const U8 *record, U32 size, json::Object &obj);
    static void PrintEnclEleStatus(int code, json::Object &row);

    // Connector names of an enclosure.
    void getEnclosureConnecotorName(U16 deviceId, U8 subtype, U16 partner, std::string &connname, RaidManager *rm);
    void getConnectorname(U16 deviceId, U8 subtype, std::string &connname, RaidManager *rm);
    void getConnameAndPhyInfo(U8 port, U8 subtype, std::string &connname, RaidManager *rm);
    static U32 sortConName(const std::string &name1, const std::string &name2, std::string &connname);
    static int splitConnectorName(const std::string &name, int &start, int &end);
    bool isEnclDeviceInMultiPath(U16 deviceId, RaidManager *rm);

    // The enclosure section of the controller reports: "Enclosures",
    // "Enclosure LIST" and the legend, added to `obj` when there are rows.
    static int encInfoTable(CpController *ctrl, json::Object &obj);

    // The SAS fabric (ShwEncTopo.cpp): the drive list, the walk that
    // rebuilds the expander-to-enclosure map, port numbers of an expander,
    // PHY error counter rows, enclosure port names and SAS address texts.
    int getPDList(CpController *ctrl);
    int getTopology(CpController *ctrl);
    static int populatePortNumber(TZ_SAS_PHY_CONNECTIONS conns, U64 sasAddr, U8 ports[4]);
    static void extractPhyErrCounters(const U8 *resp, U32 *invalidDword, U32 *disparity, U32 *lossOfSync,
                                      U32 *resetProblem);
    static void ShwPhyErrCnt(U16 eid, int phy, U32 invalidDword, U32 disparity, U32 lossOfSync, U32 resetProblem,
                             json::Object &row);
    static U64 ExtractSASAddress(const U8 *bytes);
    // The expander of an enclosure (ShwEncExpander.cpp): its PHY count, 1 when
    // the page is not the additional element status page, 0xFF without adapter.
    U8 ExtractEnclData(PhysicalDevice *pdPtr, RaidManager *rm, U16 enclId, U64 &sasAddress);
    static int ConvertSASAddressToU64(const char *text, U64 *out);
    int getEnclosurePortName(U16 deviceId, std::string &name, CpController *ctrl);

private:
    // A failure row of the enclosure in the detailed status; -2.
    int failRow(U16 deviceId, int code, const std::string &text);
    // The failure row of a status the enclosure's pages gave (`fallback`
    // when the status has no text); -2.
    int pageFailRow(U16 deviceId, U32 status, const char *fallback);
    // A page of the enclosure (`page` names it) that contradicts its own
    // length or counts, `how`: noted as no answer; the status that says so.
    static U32 pageContradicts(U16 deviceId, const char *page, const std::string &how);
    // The Enclosure Status page into `page` (kStatusBufferSize bytes),
    // judged against the elements the Configuration page `cfg` counts.
    U32 readStatusPage(U16 deviceId, const ENCL_CONFIG_T &cfg, U8 *page, CpController *ctrl);
    // The enclosure's device record; -2 with its failure row when unreadable.
    int readEnclRecord(U16 deviceId, TZ_PD_INFO &info, RaidManager *rm);
    // The PHY error counters of the expanders of one enclosure.
    int phyErrorRows(CLI_ENCL_INFO *encl, RaidManager *rm, Adapter *adp, CpController *ctrl, json::Array &rows,
                     bool &failed);
    bool EnclShow;
    std::unique_ptr<SAS_ADDRESS_ENCLID_MAP[]> eMapPtr;
    int sasLoopCount = 0;
    std::vector<U8> m_pPdList;
};
