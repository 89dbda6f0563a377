#include "ITForeignCp.h"

#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CmdObject.h"
#include "DebugLog.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "KlvTokens.h"

using namespace ITUtils;

namespace {

const size_t HEADER = 32, ARRAY = 288, LD = 256, SPARE = 40;

std::string raidLevel(U8 prl, U8 spanDepth, U8 numDrives) {
    if (spanDepth >= 2)
        return prl == 0 ? "RAID00" : prl == 1 ? "RAID10" : "-";
    switch (prl) {
    case 0:
        return "RAID0";
    case 1:
        return "RAID1";
    case 5:
        return "RAID5";
    case 6:
        return "RAID6";
    case 17:
        return numDrives % 2 != 0 ? "RAID1E" : "RAID10";
    default:
        return "-";
    }
}

std::string cacheText(U8 c) {
    std::string s = (c & 0x04) != 0 ? "R" : "NR";
    s += (c & 0x01) != 0 ? ((c & 0x10) != 0 ? "AWB" : "WB") : "WT";
    s += (c & 0x60) == 0x60 ? "C" : "D";
    return s;
}

const char *const kLdLegend =
    "VD=Virtual Drive|OfLn=OffLine|Pdgd=Partially Degraded|Dgrd=Degraded\nOptl=Optimal|RO=Read Only|RW=Read "
    "Write|Consist=Consistent|R=Read Ahead Always\nNR=No Read Ahead|WB=WriteBack|AWB=Always "
    "WriteBack|WT=WriteThrough|C=Cached "
    "IO\nD=Direct IO|Check Consistency\n";

json::Object foreignLdRow(const TZ_LD_CONFIG &ld) {
    json::Object row;
    row["VD"] = json::String(std::to_string(ld.properties.ldRef.targetId));
    row["TYPE"] = json::String(raidLevel(ld.params.PRL, ld.params.spanDepth, ld.params.numDrives));
    const U8 st = ld.params.state;
    row["State"] = json::String(st == 0 ? "OfLn" : st == 1 ? "Pdgd" : st == 2 ? "Dgrd" : "Optl");
    const U8 ap = ld.params.currentAccessPolicy;
    row["Access"] = json::String(ap == 2 ? "RO" : ap == 3 ? "B" : ap == 15 ? "HD" : "RW");
    row["Consist"] = json::String(ld.params.isConsistent != 0 ? "Yes" : "No");
    row["Cache"] = json::String(cacheText(ld.properties.currentCachePolicy));
    row["Name"] = json::String(fieldText(ld.properties.name, sizeof ld.properties.name));
    return row;
}

json::Object missingRow() {
    json::Object row;
    row["EID:Slt"] = json::String("-:-");
    row["DID"] = json::Number(65535);
    row["State"] = json::String("Missing");
    for (const char *k : {"DG", "Size", "Intf", "Med", "SED", "PI", "SeSz", "Model", "Sp"})
        row[k] = json::String("-");
    return row;
}

// Renders the record; counts that describe more than the buffer holds are
// cut to what it holds.
void printForeignConfigData(int ctrlType, U32 ctrlId, const std::vector<U8> &rec, json::Object &out, bool all) {
    DEBUG_LOG(INFO, "Entering ITUtils::printForeignConfigData");
    kelvra::util::ByteReader r(rec.data(), rec.size());
    const U16 arrays = r.le16(4), lds = r.le16(8), spares = r.le16(12);
    DEBUG_LOG(INFO, "Array Count         : %d", arrays);
    DEBUG_LOG(INFO, "Logical Drive Count : %d", lds);
    json::Array drives, vds;
    bool isEncl = false;
    U64 enclId = 0;
    size_t at = HEADER;
    for (U16 a = 0; a < arrays && at + ARRAY <= rec.size(); ++a, at += ARRAY) {
        TZ_ARRAY arr;
        std::memcpy(&arr, rec.data() + at, sizeof arr);
        for (U8 d = 0; d < arr.numDrives && d < 32; ++d) {
            json::Object row;
            if (arr.pd[d].ref.deviceId == 0xFFFF)
                row = missingRow();
            else
                zvGetPdInfo(ctrlType, ctrlId, arr.pd[d].ref.deviceId, row, isEncl, enclId);
            drives.Insert(row);
        }
    }
    at = HEADER + size_t(arrays) * ARRAY;
    for (U16 v = 0; v < lds && at + LD <= rec.size(); ++v, at += LD) {
        TZ_LD_CONFIG ld;
        std::memcpy(&ld, rec.data() + at, sizeof ld);
        vds.Insert(foreignLdRow(ld));
    }
    at = HEADER + size_t(arrays) * ARRAY + size_t(lds) * LD;
    for (U16 s = 0; s < spares && at + SPARE <= rec.size(); ++s, at += SPARE) {
        json::Object row;
        zvGetPdInfo(ctrlType, ctrlId, r.le16(at), row, isEncl, enclId);
        drives.Insert(row);
    }
    if (!vds.Empty()) {
        out["Foreign VD List"] = vds;
        out["Legacy Message"] = json::String(kLdLegend);
    }
    if (!drives.Empty() && all) {
        out["Foreign Drive List"] = drives;
        out["Legacy Message"] = json::String(getPdlegend());
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::printForeignConfigData");
}

} // namespace

ITForeignCp::ITForeignCp() : fcCount(0), isAll(false) { std::memset(&frnGuid, 0, sizeof frnGuid); }

ITForeignCp *ITForeignCp::create(unsigned short controllerType) {
    return servesItType(controllerType) ? new ITForeignCp() : nullptr;
}

ArrayList<unsigned short> *ITForeignCp::getSupportedTokenId() { return tokenIdList(TOKEN_CPID_FOREIGN); }

int ITForeignCp::returnStatus(int retCode, const std::string &opStat) {
    std::string desc = opStat;
    if (retCode != 0) {
        const std::string lib = getZVErrorString(retCode);
        if (!lib.empty())
            desc = lib;
        else if (desc.empty())
            desc = "Operation on foreign configuration failed";
    } else if (desc.empty()) {
        desc = "Operation on foreign configuration Succeeded";
    }
    setError(retCode, desc);
    return retCode;
}

int ITForeignCp::readForeignConfig(int ctrlType, U32 ctrlId, U8 cmd, bool all) {
    DEBUG_LOG(INFO, "Entering ITUtils::readForeignConfig isAll=%d", all);
    std::vector<U8> rec;
    const int st = readForeignConfigData(ctrlType, ctrlId, cmd, rec);
    if (st == 0)
        printForeignConfigData(ctrlType, ctrlId, rec, objObj, all);
    DEBUG_LOG(INFO, "Exiting ITUtils::readForeignConfig retCode=%d ", st);
    return st;
}

int ITForeignCp::process_show(int ctrlType, U32 ctrlId) {
    const int st = readForeignConfig(ctrlType, ctrlId, ZV_READ_FOREIGN_CONFIG, isAll);
    return st != 0 ? returnStatus(st, "Foreign show failed") : returnStatus(0, "");
}

int ITForeignCp::process_importPreview(int ctrlType, U32 ctrlId) {
    const int st = readForeignConfig(ctrlType, ctrlId, ZV_READ_CONFIG_AFTER_IMPORT, false);
    return st != 0 ? returnStatus(st, "Foreign preview failed") : returnStatus(0, "");
}

int ITForeignCp::process_del(int ctrlType, U32 ctrlId) {
    // The scan's count is the library's: hold it to the list it fills.
    const U32 n = frnGuid.count < 8 ? frnGuid.count : 8;
    for (U32 i = 0; i < n; ++i) {
        const int st = clearForeignCfg(ctrlType, ctrlId, static_cast<U8>(i));
        if (st != 0)
            return returnStatus(st, "Foreign delete failed");
    }
    return 0;
}

int ITForeignCp::process_import(int ctrlType, U32 ctrlId) {
    const U32 n = frnGuid.count < 8 ? frnGuid.count : 8;
    for (U32 i = 0; i < n; ++i) {
        const int st = importForeignCfg(ctrlType, ctrlId, static_cast<U8>(i));
        if (st != 0)
            return returnStatus(st, "Foreign import failed");
    }
    return 0;
}

int ITForeignCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(INFO, "Entering ITForeignCp::process");
    int ctrlType = 0;
    U32 ctrlId = 0;
    CmdObject *cmd = itCommand(cpController, parsedObject, ctrlType, ctrlId);
    if (cmd == nullptr)
        return handleOuput(-1, "Unsupported command");
    KeyValueAdapter attrs(*cmd->getAttributeList());
    TZ_CTRL_INFO info;
    if (!ctrlHoldsVolumes(*this, ctrlType, ctrlId, info))
        return -1;
    int st = getForeignCfgCount(ctrlType, ctrlId, fcCount, &frnGuid);
    if (st != 0)
        return returnStatus(st, "");
    if (fcCount == 0)
        return returnStatus(0, "Couldn't find any foreign Configuration");
    isAll = attrs.count(TOKEN_ALL) > 0;
    int rc = 0;
    if (attrs.count(TOKEN_SHOW) > 0)
        rc = process_show(ctrlType, ctrlId);
    else if (attrs.count(TOKEN_DEL) > 0 || attrs.count(TOKEN_DELETE) > 0) // both spellings delete
        rc = process_del(ctrlType, ctrlId);
    else if (attrs.count(TOKEN_PREVIEW) > 0)
        rc = process_importPreview(ctrlType, ctrlId);
    else if (attrs.count(TOKEN_IMPORT) > 0)
        rc = process_import(ctrlType, ctrlId);
    DEBUG_LOG(INFO, "Exiting ITForeignCp::process retCode=%d", rc);
    return rc == 0 ? returnStatus(0, "") : rc;
}
