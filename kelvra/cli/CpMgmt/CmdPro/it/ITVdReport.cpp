/*
 * Turns volume records into JSON for the table, the detailed view and the listing of foreign
 * configurations. The table reads each listed volume and passes it through zvGetLdInfo, which
 * works out the size and lets ldRow fill the shared columns; the detailed view starts from the
 * same row and adds member drives and properties. Foreign configurations arrive as one block of
 * bytes that is walked section by section, with ldRow used again for the volumes. In the table and
 * the detailed view a failed read does not discard the rows already built: they stay in the output
 * while the return value carries the error.
 */
#include "ITVdReport.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "DebugLog.h"
#include "FailedReads.h"
#include "ITUtils.h"
#include "ITVolUtils.h"
#include "StrFunc.h"

namespace ITUtils {

namespace {

// Cache-policy bits.
const U8 WRITE_BACK = 0x01, READ_AHEAD = 0x04, READ_ADAPTIVE = 0x08, BAD_BBU = 0x10, ALLOW_WRITE = 0x20,
         ALLOW_READ = 0x40;

// Codes other than 0, 1 and 2 read as "Optl", so a further state needs its own case here.
const char *stateText(U8 state) {
    switch (state) {
    case 0:
        return "OfLn";
    case 1:
        return "Pdgd";
    case 2:
        return "Dgrd";
    default:
        return "Optl";
    }
}

// Short forms of the codes that properties() spells out under "Access Policy": 2, 3 and 15 have
// names and the rest read as read-write. Keep the two in step.
const char *accessText(U8 access) {
    switch (access) {
    case 2:
        return "RO";
    case 3:
        return "B";
    case 15:
        return "HD";
    default:
        return "RW";
    }
}

// The longest name getRAIDLevel writes, such as "RAID1E", takes seven bytes with its terminator,
// so eight are enough. A longer name would need a larger array here.
std::string raidLevel(const TZ_LD_PARAMETERS &p) {
    char level[8];
    getRAIDLevel(p.PRL, p.RLQ, p.spanDepth, p.numDrives, level);
    return level;
}

// The members the table row and the foreign row share; `size` goes before
// "Name" when given.
void ldRow(const TZ_LD_CONFIG &ld, const std::string *size, json::Object &objVd, const char *who) {
    objVd["VD"] = json::String(std::to_string(ld.properties.ldRef.targetId));
    objVd["TYPE"] = json::String(raidLevel(ld.params));
    objVd["State"] = json::String(stateText(ld.params.state));
    DEBUG_LOG(INFO, "ITUtils::%s currentAccessPolicy=%d", who, ld.params.currentAccessPolicy);
    objVd["Access"] = json::String(accessText(ld.params.currentAccessPolicy));
    objVd["Consist"] = json::String(ld.params.isConsistent != 0 ? "Yes" : "No");
    objVd["Cache"] = json::String(ldCacheText(ld.properties.currentCachePolicy));
    if (size != nullptr)
        objVd["Size"] = json::String(*size);
    objVd["Name"] = json::String(fieldText(ld.properties.name, sizeof ld.properties.name));
}

// Adaptive read ahead needs both bits. The adaptive bit alone, 0x08, still reads as "No Read
// Ahead".
const char *readPolicy(U8 c) {
    if ((c & READ_AHEAD) != 0 && (c & READ_ADAPTIVE) != 0)
        return "Adaptive Read Ahead";
    return (c & READ_AHEAD) != 0 ? "Read Ahead" : "No Read Ahead";
}

const char *cachePolicy(U8 c) { return (c & (ALLOW_WRITE | ALLOW_READ)) != 0 ? "Cached IO" : "Direct IO"; }

// KiB of `blocks` blocks of `blockSize` bytes; 0 stands for 512.
U64 sizeInKiB(U64 blocks, U32 blockSize) {
    // Two 512-byte blocks make one KiB, so 2048 blocks give 1024. Other sizes are worked out for
    // whole groups of 1024 blocks and then for the rest, which keeps the product small: 2050
    // blocks of 520 bytes give 2 * 520 + 2 * 520 / 1024 = 1041.
    if (blockSize == 0 || blockSize == 512)
        return blocks / 2;
    // Block sizes that are no multiple of 1 KiB (520, 528) count their bytes.
    return blocks / 1024 * blockSize + blocks % 1024 * blockSize / 1024;
}

json::Object properties(const TZ_LD_INFO &info) {
    const TZ_LD_PROPERTIES &pr = info.ldConfig.properties;
    const TZ_LD_PARAMETERS &pa = info.ldConfig.params;
    const U8 d = pr.defaultCachePolicy, c = pr.currentCachePolicy;
    json::Object p;
    // 2 to the power of the code, in 512-byte blocks, as KiB.
    const unsigned long long strip = pa.stripeSize < 64 ? (1ULL << pa.stripeSize) / 2 : 0;
    // A code of 7 means 128 blocks and prints "64 KB". Codes of 64 and above print 0, because
    // shifting a 64-bit value that far is undefined.
    p["Strip Size"] = json::String(std::to_string(strip) + " KB");
    const U8 enc = pa.encryptionType;
    p["Encryption"] = json::String(enc == 0 ? "None" : enc == 1 ? "FDE" : enc == 2 ? "Controller Based" : "Unknown");
    p["Data Protection"] = json::String(pa.piType != 0 ? "Enabled" : "Disabled");
    p["Default Read Policy"] = json::String(readPolicy(d));
    // The bad-BBU bit counts only together with write-back; on its own it reads as "WriteThrough".
    p["Default Write Policy"] = json::String((d & WRITE_BACK) != 0 && (d & BAD_BBU) != 0 ? "Write caching ok if bad BBU"
                                             : (d & WRITE_BACK) != 0                     ? "WriteBack"
                                                                                         : "WriteThrough");
    p["Default Cache Policy"] = json::String(cachePolicy(d));
    p["Current Read Policy"] = json::String(readPolicy(c));
    p["Current Write Policy"] = json::String((c & WRITE_BACK) != 0 && (c & BAD_BBU) != 0 ? "Write caching ok if bad BBU"
                                             : (c & WRITE_BACK) != 0                     ? "Write  Back"
                                                                                         : "Write through");
    p["Current Cache Policy"] = json::String(cachePolicy(c));
    const U8 disk = pr.diskCachePolicy;
    p["Disk Cache Policy"] = json::String(disk == 0 ? "Disk's Default" : disk == 1 ? "Enabled" : "Disabled");
    const U8 ap = pa.currentAccessPolicy;
    p["Access Policy"] = json::String(ap == 3 ? "Blocked" : ap == 2 ? "Read Only" : ap == 15 ? "Hidden" : "Read Write");
    p["Background Initialization"] = json::String(pr.noBGI != 0 ? "Disabled" : "Enabled");
    // This is the raw block count, not scaled by the block size as the "Size" column is.
    p["Number of Blocks"] = json::String(std::to_string(info.size));
    p["Span Depth"] = json::String(std::to_string(pa.spanDepth));
    p["Number of Drives Per Span"] = json::String(std::to_string(pa.numDrives));
    return p;
}

// Stands in for a member that cannot be queried. The 65535 is 0xFFFF, the device id by which the
// configuration marks a missing drive.
json::Object missingDriveRow() {
    json::Object row;
    row["EID:Slt"] = json::String("-:-");
    row["DID"] = json::Number(65535);
    row["State"] = json::String("Missing");
    for (const char *k : {"DG", "Size", "Intf", "Med", "SED", "PI", "SeSz", "Model", "Sp"})
        row[k] = json::String("-");
    return row;
}

// Record sizes of a configuration record.
const size_t CONFIG_HEAD = 32, CONFIG_ARRAY = 288, CONFIG_LD = 256, CONFIG_SPARE = 40, ARRAY_DRIVES = 32;

} // namespace

// Names the level from `PRL`, the span depth and the drive count; `RLQ` is only logged.
// `raidLevel` needs at least seven bytes. Combinations without a name give "-".
void getRAIDLevel(U8 PRL, U8 RLQ, U8 spanDepth, U8 numDrvs, char *raidLevel) {
    DEBUG_LOG(EVERYTHING, "ITUtils::getRAIDLvl prl=%d rlq=%d spanDepth=%d numDrvs=%d", PRL, RLQ, spanDepth, numDrvs);
    const char *name = "-";
    // With two or more spans only levels 0 and 1 have names, so `PRL` 5 over two spans gives "-"
    // and not "RAID5".
    if (spanDepth >= 2) {
        name = PRL == 0 ? "RAID00" : PRL == 1 ? "RAID10" : "-";
    } else {
        switch (PRL) {
        case 0:
            name = "RAID0";
            break;
        case 1:
            name = "RAID1";
            break;
        case 5:
            name = "RAID5";
            break;
        case 6:
            name = "RAID6";
            break;
        case 17:
            // An odd drive count tells the two layouts apart: three drives give "RAID1E" and four
            // give "RAID10".
            name = numDrvs % 2 != 0 ? "RAID1E" : "RAID10";
            break;
        default:
            break;
        }
    }
    std::strcpy(raidLevel, name);
}

std::string getLdLegends() {
    return "VD=Virtual Drive|OfLn=OffLine|Pdgd=Partially Degraded|Dgrd=Degraded\n"
           "Optl=Optimal|RO=Read Only|RW=Read Write|Consist=Consistent|R=Read Ahead Always\n"
           "NR=No Read Ahead|WB=WriteBack|AWB=Always WriteBack|WT=WriteThrough|C=Cached IO\n"
           "D=Direct IO|Check Consistency\n";
}

// Joins the read, write and I/O codes without separators, in the order the legend explains them.
// 0x65 gives "RWBC", 0x75 adds the bad-BBU bit and gives "RAWBC", and 0 gives "NRWTD".
std::string ldCacheText(U8 c) {
    std::string s = (c & READ_AHEAD) != 0 ? "R" : "NR";
    s += (c & WRITE_BACK) != 0 ? ((c & BAD_BBU) != 0 ? "AWB" : "WB") : "WT";
    s += (c & ALLOW_WRITE) != 0 && (c & ALLOW_READ) != 0 ? "C" : "D";
    return s;
}

// Fills one table row. The status is that of the size conversion, and the row is filled whatever
// it is, so a caller has to look at the result as well as at `objVd`.
int zvGetLdInfo(int ctrlType, U32 ControllerId, TZ_LD_INFO ldInfo, json::Object &objVd) {
    DEBUG_LOG(INFO, "Entering ITUtils::zvGetLdInfo");
    const U8 target = ldInfo.ldConfig.properties.ldRef.targetId;
    // The volume record counts blocks without giving their size here, so the size is looked up
    // through the member drives. An answer of 0 is treated as 512 by sizeInKiB.
    const U32 blockSize = GetUserDataBlockSizeOfPdInLD(ctrlType, ControllerId, target);
    const U64 kib = sizeInKiB(ldInfo.size, blockSize);
    char sizeText[64];
    const int st = ConvertSizetoUnits(kib, sizeText);
    DEBUG_LOG(INFO, "ITUtils::zvGetLdInfo Size=%llx blockSizeOfVd=%d", static_cast<unsigned long long>(kib),
              static_cast<int>(blockSize));
    const std::string size = sizeText;
    ldRow(ldInfo.ldConfig, &size, objVd, "zvGetLdInfo");
    DEBUG_LOG(INFO, "Exiting ITUtils::zvGetLdInfo");
    return st;
}

// Builds the row, the drive list and the property block of one volume. An error from the row takes
// precedence in the result over one from the drives, and the properties are added in either case.
int zvLdInfoDetail(int ctrlType, U32 ControllerId, TZ_LD_INFO ldInfo, const std::string &vdStr,
                   json::Object &ldDataDetail) {
    DEBUG_LOG(INFO, "Entering ITUtils::zvLdInfoDetail vdStr=%s", vdStr.c_str());
    const U8 target = ldInfo.ldConfig.properties.ldRef.targetId;
    json::Object row;
    const int st = zvGetLdInfo(ctrlType, ControllerId, ldInfo, row);
    json::Array rows;
    rows.Insert(row);
    ldDataDetail[vdStr] = rows;
    // Holds when no drive could be listed. Otherwise the drive legend is stored under the same key
    // further down and takes its place.
    ldDataDetail["Legacy Message"] = json::String(getLdLegends());

    // Left uninitialised, and read only after getPDsInLd has returned 0; on failure `count`
    // becomes 0 and the loop does not look at it.
    ZV_PD_IN_LD_T list;
    // A drive list or a member drive that cannot be read fails the report;
    // the drives that could be read are still listed.
    int unread = getPDsInLd(ctrlType, ControllerId, target, &list);
    // The count is the library's: hold it to the ids the record has room for.
    const U32 count = unread != 0 ? 0 : list.count < 256 ? list.count : 256;
    json::Array drives;
    bool isEncl = false;
    U64 enclId = 0;
    for (U32 i = 0; i < count; ++i) {
        // A missing member has no device id: it has no row, and nothing
        // was read for it.
        if (list.deviceId[i] == 0xFFFF)
            continue;
        json::Object pd;
        const int rc = zvGetPdInfo(ctrlType, ControllerId, list.deviceId[i], pd, isEncl, enclId);
        // Keeps the first error, so a later drive's failure does not replace it.
        if (rc != 0 && unread == 0)
            unread = rc;
        // A failed query may still have filled part of the row. Such a row is listed, and one that
        // stayed empty is left out.
        if (!pd.Empty())
            drives.Insert(pd);
    }
    if (!drives.Empty()) {
        ldDataDetail["PDs for VD " + std::to_string(target)] = drives;
        ldDataDetail["Legacy Message"] = json::String(getPdLegends());
    }
    ldDataDetail["VD" + std::to_string(target) + " Properties"] = properties(ldInfo);
    DEBUG_LOG(INFO, "Exiting ITUtils::zvLdInfoDetail");
    return st != 0 ? st : unread;
}

// Lists the volumes of one controller. `who` appears only in the log lines, to tell the callers
// apart. Without volumes to show, `out` gets no keys at all, so a caller can test it for being
// empty.
int ldInfoTable(int ctrlType, U32 ctrlId, json::Object &out, const char *who) {
    DEBUG_LOG(INFO, "Entering %s::getLdInfoTable", who);
    TZ_LD_LIST list;
    std::memset(&list, 0, sizeof list);
    // Has to exist before GetLdList runs, because its answer() call below covers a failure of that
    // read.
    const FailureMark listRead;
    int st = GetLdList(ctrlType, ctrlId, &list);
    DEBUG_LOG(EVERYTHING, "%s::getLdInfoTable GetldList return with %d", who, st);
    // Firmware without integrated RAID has no volumes to list.
    if (st == ZV_ERR_INVALID_CMD) {
        listRead.answer();
        return 0;
    }
    // Other list errors all become -1; the library's own code is seen only in the log.
    if (st != 0)
        return -1;
    // The count is the library's: hold it to the entries the list has.
    const U32 count = list.ldCount < 256 ? list.ldCount : 256;
    int result = 0;
    json::Array rows;
    for (U32 i = 0; i < count; ++i) {
        const U8 target = list.ldList[i].ref.targetId;
        TZ_LD_INFO info;
        std::memset(&info, 0, sizeof info);
        st = getLdInfo(ctrlType, ctrlId, target, &info);
        DEBUG_LOG(EVERYTHING, "%s::getLdInfoTable  getLdInfo returned for targetID=%d retCode=%d ", who, target, st);
        // A volume that cannot be read is skipped and the rest are still listed. `result` ends up
        // with the code of the last failure, not the first.
        if (st != 0) {
            result = st;
            continue;
        }
        json::Object row;
        st = zvGetLdInfo(ctrlType, ctrlId, info, row);
        if (st != 0)
            result = st;
        rows.Insert(row);
    }
    if (!rows.Empty()) {
        // Counts the rows built, not the volumes reported: with five volumes and one failed read
        // it shows 4.
        out["Virtual Drives"] = json::Number(static_cast<long>(rows.Size()));
        out["VD LIST"] = rows;
        out["Legacy Message"] = json::String(getLdLegends());
    }
    DEBUG_LOG(INFO, "Exiting %s::getLdInfoTable", who);
    return result;
}

// Passes no size to ldRow, so a foreign row has no "Size" column. The result is 0 in every case.
int zvGetForeignLdConfig(int ctrlType, U32 ControllerId, const TZ_LD_CONFIG *ldConfig, json::Object &objVd) {
    (void)ctrlType;
    (void)ControllerId;
    DEBUG_LOG(INFO, "Entering ITUtils::zvGetForeignLdConfig");
    ldRow(*ldConfig, nullptr, objVd, "zvGetForeignLdConfig");
    DEBUG_LOG(INFO, "Exiting ITUtils::zvGetForeignLdConfig");
    return 0;
}

// Walks a record made of a 32-byte head, then arrays of 288 bytes, volumes of 256 and spares of
// 40. The counts in the head fix where each section starts: with two arrays and one volume, the
// volumes begin at 32 + 576 = 608 and the spares at 864.
void printForeignConfigData(int ctrlType, U32 ControllerId, const U8 *config, size_t size, json::Object &frgnData,
                            bool isAll) {
    DEBUG_LOG(INFO, "Entering ITUtils::printForeignConfigData");
    kelvra::util::ByteReader r(config, size);
    const U16 arrays = r.le16(4), lds = r.le16(8), spares = r.le16(12);
    DEBUG_LOG(INFO, "Array Count         : %d", arrays);
    DEBUG_LOG(INFO, "Logical Drive Count : %d", lds);
    json::Array drives, vds;
    bool isEncl = false;
    U64 enclId = 0;
    // A drive or spare whose information cannot be read keeps its place
    // with an empty row, which answers for that read.
    auto driveRow = [&](U16 deviceId, json::Object &row) {
        const FailureMark read;
        if (zvGetPdInfo(ctrlType, ControllerId, deviceId, row, isEncl, enclId) != 0)
            read.answer();
    };
    size_t at = CONFIG_HEAD;
    // The count comes from the record, so each entry must also fit within `size`. A record that
    // ends early yields the entries that are complete.
    for (U16 a = 0; a < arrays && at + CONFIG_ARRAY <= size; ++a, at += CONFIG_ARRAY) {
        TZ_ARRAY arr;
        // Copied into a local because a byte buffer gives no promise of the alignment the
        // structure needs.
        std::memcpy(&arr, config + at, sizeof arr);
        // The entry has room for 32 drives, so a larger count is held to that.
        for (U8 d = 0; d < arr.numDrives && d < ARRAY_DRIVES; ++d) {
            json::Object row;
            if (arr.pd[d].ref.deviceId == 0xFFFF)
                row = missingDriveRow();
            else
                driveRow(arr.pd[d].ref.deviceId, row);
            drives.Insert(row);
        }
    }
    // Worked out again from the counts, so the start does not depend on how far the loop above
    // got. If the arrays claim more than `size`, this lies past the end and no volume is read.
    at = CONFIG_HEAD + size_t(arrays) * CONFIG_ARRAY;
    for (U16 v = 0; v < lds && at + CONFIG_LD <= size; ++v, at += CONFIG_LD) {
        TZ_LD_CONFIG ld;
        std::memcpy(&ld, config + at, sizeof ld);
        json::Object row;
        zvGetForeignLdConfig(ctrlType, ControllerId, &ld, row);
        vds.Insert(row);
    }
    at = CONFIG_HEAD + size_t(arrays) * CONFIG_ARRAY + size_t(lds) * CONFIG_LD;
    for (U16 s = 0; s < spares && at + CONFIG_SPARE <= size; ++s, at += CONFIG_SPARE) {
        json::Object row;
        // A spare's device id is the first two bytes of its entry, low byte first.
        driveRow(r.le16(at), row);
        drives.Insert(row);
    }
    if (!vds.Empty()) {
        frgnData["Foreign VD List"] = vds;
        frgnData["Legacy Message"] = json::String(getLdLegends());
    }
    // Drive rows are built with or without `isAll`, which decides only whether they are stored.
    // When they are, their legend replaces the volume legend under the same key.
    if (!drives.Empty() && isAll) {
        frgnData["Foreign Drive List"] = drives;
        frgnData["Legacy Message"] = json::String(getPdlegend());
    }
    DEBUG_LOG(INFO, "Exiting ITUtils::printForeignConfigData");
}

// Reads the configuration with the command the caller chose and formats it only on success, so
// `frgnData` stays unchanged on failure. Drives that could not be queried while formatting do not
// affect the result.
int readForeignConfig(int ctrlType, U32 ControllerId, json::Object &frgnData, U8 cmd, bool isAll) {
    DEBUG_LOG(INFO, "Entering ITUtils::readForeignConfig isAll=%d", isAll);
    std::vector<U8> config;
    int st = readForeignConfigData(ctrlType, ControllerId, cmd, config);
    if (st == 0)
        printForeignConfigData(ctrlType, ControllerId, config.data(), config.size(), frgnData, isAll);
    DEBUG_LOG(INFO, "Exiting ITUtils::readForeignConfig retCode=%d ", st);
    return st;
}

} // namespace ITUtils
