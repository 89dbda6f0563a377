#include "DpmStatCp.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "AdapterData.h"
#include "DebugLog.h"
#include "KlvTokens.h"
#include "RaidManager.h"
#include "Resource.h"
#include "FailedReads.h"
#include "ReadObjects.h"

namespace {

bool isLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// "EID:Slt" of a drive: a blank stands for no enclosure.
std::string eidSlot(PhysicalDevice *pd) {
    U16 encl = 0xFFFF;
    U8 slot = 0;
    pd->getEnclDeviceId(&encl);
    pd->getSlotNumber(&slot);
    char text[24];
    if (encl == 0xFFFF)
        std::snprintf(text, sizeof text, " :%d", slot);
    else
        std::snprintf(text, sizeof text, "%d:%d", encl, slot);
    return text;
}

// The row's drive columns, then the drive's statistics summary.
int driveSummary(PhysicalDevice *pd, json::Object &row, TZ_DPM_SUMMARY_EXT &sum) {
    U16 id = 0;
    pd->getDeviceId(&id);
    row["EID:Slt"] = json::String(eidSlot(pd));
    row["DID"] = json::Number(id);
    std::memset(&sum, 0, sizeof sum);
    return pd->getDpmDataSum(4, &sum);
}

std::string boundText(const TZ_DPM_HIST_TABLE_INFO &b) {
    static const char *const units[] = {"ns", "us", "ms", "s"};
    char text[32];
    std::snprintf(text, sizeof text, "%d %s", static_cast<int>(b.value), b.unit < 4 ? units[b.unit] : "");
    return text;
}

} // namespace

int DpmStatCp::InterpretTimeFormat(unsigned int seconds, TZ_TIME_STAMP *stamp) {
    unsigned days = seconds / 86400, rest = seconds % 86400;
    stamp->hour = static_cast<U8>(rest / 3600);
    stamp->min = static_cast<U8>((rest % 3600) / 60);
    stamp->sec = static_cast<U8>(rest % 60);
    unsigned year = 2000;
    while (days >= 365) {
        if (days == 365 && isLeap(year))
            break;
        days -= isLeap(year) ? 366 : 365;
        ++year;
    }
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned month = 0;
    for (; month < 11; ++month) {
        unsigned len = lengths[month] + (month == 1 && isLeap(year) ? 1 : 0);
        if (days < len)
            break;
        days -= len;
    }
    stamp->year = static_cast<U16>(year);
    stamp->month = static_cast<U8>(month + 1);
    stamp->day = static_cast<U8>(days + 1);
    return 0;
}

std::string DpmStatCp::getLegendsEXT() {
    return "EID=Enclosure Device ID| Slt=Slot No/Drive Bay No| DID=Device ID| SR=Sectors Read| SW=Sectors written\n"
           "FUA=Force Unit Access| SW-FUA= Sectors written with FUA| RC=Read Commands|WC=Write Commands\n"
           "WC-FUA=Write Commands with FUA| FC=Flush Commands";
}

std::string DpmStatCp::getLegendsRA() {
    return "EID=Enclosure Device ID| Slt=Slot No/Drive Bay No| DID=Device ID|IOPs=IO per second\n"
           "Xfer Rate=Transfer Rate|Read RT=Average Read Response Time| us=micro seconds\n"
           "Write RT=Average Write Response Time|Total RT=Average Total Response Time";
}

void DpmStatCp::formOpStat(int retCode, const std::string &key, const std::string &msg, json::Object &row) {
    row["Ctrl"] = json::Number(ctrlID);
    if (retCode != 0) {
        row["Status"] = json::String("Failed");
        row["Method"] = json::String(key);
        row["ErrCd"] = json::Number(retCode);
        row["ErrMsg"] = json::String(msg);
    } else {
        row["Method"] = json::String(key);
        row["Status"] = json::String(msg);
    }
}

int DpmStatCp::displayDpmEXTData(PhysicalDevice *pd, json::Object &row) {
    TZ_DPM_SUMMARY_EXT sum;
    int st = driveSummary(pd, row, sum);
    if (st != 0)
        return st;
    auto big = [](U64 v) { return json::RealNumber(v, json::RealNumber::NoDecimal); };
    const TZ_DPM_TOTALS_EXT &t = sum.totals;
    const bool noCounts = t.numRead == 4294967295ull;
    row["SR"] = big(t.sectorsRead);
    row["SW"] = big(t.sectorsWritten);
    row["SW-FUA"] = big(t.sectorsWrittenFua);
    if (noCounts) {
        row["RC"] = json::String("-");
        row["WC"] = json::String("-");
        row["WC-FUA"] = json::String("-");
    } else {
        row["RC"] = big(t.numRead);
        row["WC"] = big(t.numWrite);
        row["WC-FUA"] = big(t.numWriteFua);
    }
    row["FC"] = big(t.numFlush);
    printLegendsEXT = true;
    return 0;
}

int DpmStatCp::displayDpmRAData(PhysicalDevice *pd, unsigned int tUnits, json::Object &row) {
    (void)tUnits;
    TZ_DPM_SUMMARY_EXT sum;
    int st = driveSummary(pd, row, sum);
    if (st != 0)
        return st;
    const TZ_DPM_RUNAVG_EXT &a = sum.runAvg;
    auto text = [](U32 v) {
        char b[16];
        std::snprintf(b, sizeof b, "%d", static_cast<int>(v));
        return json::String(b);
    };
    row["IOPs"] = json::Number(a.iops);
    row["QueueDepth"] = json::Number(a.posted);
    row["XferRate(KB/s)"] = text(a.kBps);
    row["Read RT(us)"] = text(a.tRespRead);
    row["Write RT(us)"] = text(a.tRespWrite);
    row["Total RT(us)"] = text(a.tResp);
    printLegendsRA = true;
    return 0;
}

int DpmStatCp::displayDpmLCTData(PhysicalDevice *pd, unsigned int tUnits, unsigned short cmdCount, json::Array &rows) {
    // No records kept, or no timer rate to turn ticks into time: nothing
    // to show, and no request whose length would exceed the buffer.
    if (cmdCount == 0 || tUnits == 0) {
        rows = json::Array();
        return 0;
    }
    std::vector<TZ_DPM_DATA_EX_EXT> records(cmdCount);
    int st = pd->getDpmDataLCT(records.data(), cmdCount);
    if (st != 0)
        return st;
    rows = json::Array();
    for (const TZ_DPM_DATA_EX_EXT &r : records) {
        const TZ_DPM_DATA_EXT &b = r.baseInfo;
        const U64 ticks = b.tEnd - b.tStart;
        const U64 us = static_cast<U64>(static_cast<double>(ticks) * 1000.0 * 1000.0 / tUnits);
        if (us == 0)
            continue;
        json::Object row;
        TZ_TIME_STAMP ts;
        std::memset(&ts, 0, sizeof ts);
        InterpretTimeFormat(b.localTime, &ts);
        char text[64];
        if (b.localTime == 0) {
            row["Date"] = json::String("-");
            row["Time"] = json::String("-");
        } else {
            std::snprintf(text, sizeof text, "%02d-%02d-%02d", ts.day, ts.month, ts.year);
            row["Date"] = json::String(text);
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", ts.hour, ts.min, ts.sec);
            row["Time"] = json::String(text);
        }
        std::snprintf(msgStr, sizeof msgStr, "%lld", static_cast<long long>(us));
        row["Response Time(us)"] = json::String(msgStr);
        std::string cdb;
        for (int k = 0; k < 16; ++k) {
            std::snprintf(text, sizeof text, "%02x ", r.cmdBytes[k]);
            cdb += text;
        }
        row["CDB/ATA Task File(hex)"] = json::String(cdb);
        rows.Insert(row);
    }
    return 0;
}

int DpmStatCp::displayDpmHISTData(PhysicalDevice *pd, const TZ_DPM_HIST_TABLE_INFO *histInfo, json::Array &rows) {
    std::vector<U64> counts(100, 0);
    int st = pd->getDpmHistDataSum(counts.data());
    if (st != 0)
        return st;
    rows = json::Array();
    for (int i = 1; i <= 99; ++i) {
        if (counts[i] == 0)
            continue;
        json::Object row;
        row["Bin"] = json::Number(i);
        std::string range;
        if (i <= 9)
            range = boundText(histInfo[i]);
        else if (i <= 98)
            range = boundText(histInfo[i]) + " <= Response Time < " + boundText(histInfo[i + 1]);
        else
            range = "Response Time => " + boundText(histInfo[99]);
        row["Response Time"] = json::String(range);
        row["IO Count"] = json::Number(static_cast<long>(counts[i]));
        rows.Insert(row);
    }
    return 0;
}

int DpmStatCp::process(CpController *cpController, ParsedObject *parsedObject) {
    DEBUG_LOG(3, "Entering DpmStatCp::process");
    errMsg.clear();
    ctrlID = getctrlId();
    CmdObject *cmd = dynamic_cast<CmdObject *>(parsedObject);
    if (cmd == nullptr)
        return handleOuput(-1, "");
    const U16 verb = cmd->getTokenId();
    KeyValueAdapter kv(*cmd->getAttributeList());
    Adapter *adp = nullptr;
    RaidManager *rm = manager(cpController);
    int st = rm != nullptr ? rm->getAdapter(&adp) : -1;
    const char *noCtrl = Resource::getInstance()->getCliMessage(61);
    if (st != 0 || adp == nullptr) {
        std::snprintf(msgStr, sizeof msgStr, "%s", noCtrl ? noCtrl : "");
        return handleOuput(st != 0 ? st : -1, msgStr);
    }
    std::unique_ptr<TZ_CTRL_INFO> info(new TZ_CTRL_INFO);
    std::memset(info.get(), 0, sizeof *info);
    if ((st = adp->getControllerInfo(info.get())) != 0) {
        std::snprintf(msgStr, sizeof msgStr, "%s", noCtrl ? noCtrl : "");
        return handleOuput(st, msgStr);
    }
    if (((info->adapterOperations5 >> 28) & 1) == 0)
        return handleOuput(-1, "DPM Feature is not supported");

    KeyValue *typeOpt = kv.get(TOKEN_RAID_TYPE, 0);
    const U32 type = typeOpt != nullptr ? static_cast<U32>(*typeOpt) : 0;
    bool failed = false;
    json::Object dpm;
    auto fileResult = [&](int r, const std::string &method) {
        json::Object row;
        if (r == 0) {
            formOpStat(0, method, "Success", row);
            arrSuccess.Insert(row);
        } else {
            errMsg = getfwerrordescription(r);
            formOpStat(r, method, errMsg, row);
            arrErr.Insert(row);
            failed = true;
        }
    };
    if (verb == TOKEN_START || verb == TOKEN_STOP) {
        const bool start = verb == TOKEN_START;
        fileResult(adp->setDPMState(start ? 1 : 0, 0), start ? "Start DPM" : "Stop DPM");
    } else if (verb == TOKEN_DELETE) {
        const char *word = "All DPM Information";
        U8 mask = 30;
        switch (type) {
        case TOKEN_DPM_LCT:
            word = "Long Time Commands";
            mask = 2;
            break;
        case TOKEN_DPM_HIST:
            word = "Histogram";
            mask = 4;
            break;
        case TOKEN_RA:
            word = "Running Average";
            mask = 8;
            break;
        case TOKEN_DPM_EXT:
            word = "Extended DPM Information";
            mask = 16;
            break;
        default:
            break;
        }
        int r = adp->setDPMState(2, mask);
        std::memset(msgStr, 0, sizeof msgStr);
        std::snprintf(msgStr, sizeof msgStr, "Delete %s", word);
        fileResult(r, msgStr);
    } else if (verb == TOKEN_SHOW) {
        json::Array rows;
        std::unique_ptr<TZ_DPM_CFG_EXT> cfg(new TZ_DPM_CFG_EXT);
        std::memset(cfg.get(), 0, sizeof *cfg);
        U8 state = 0;
        if ((st = adp->getDPMCfg(&state, cfg.get())) != 0) {
            errMsg = getfwerrordescription(st);
            return handleOuput(st, errMsg);
        }
        dpm["Performance Monitor"] = json::String(cfg->started ? "ON" : "OFF");
        if (type == TOKEN_DPM_LCT)
            dpm["Max latency commands saved"] = json::Number(cfg->longCmds);
        drvcmd::DriveList drives(4);
        if (extractDriveList(cpController, cmd, &drives, nullptr) != 0)
            return handleOuput(-1, "No drive found!");
        json::Object row;
        for (U16 i = 0; i < drives.getCount(); ++i) {
            PhysicalDevice *pd = drives.get(i);
            if (pd == nullptr)
                return handleOuput(-1, "pdPtr is NULL");
            // The drive's writes and row rest on its own reads.
            const WriteRestsOn rests(raidobj::driveAlone(pd));
            // A drive whose information cannot be read is named by the
            // place the drive list gives it.
            char label[80];
            std::snprintf(label, sizeof label, "Drive %s", drvcmd::driveName(pd).c_str());
            int r = 0;
            const char *viewName = nullptr;
            if (type == TOKEN_RA) {
                viewName = "Running Average";
                if ((r = displayDpmRAData(pd, cfg->tUnits, row)) == 0)
                    rows.Insert(row);
            } else if (type == TOKEN_DPM_EXT) {
                viewName = "Extended DPM Information";
                if ((r = displayDpmEXTData(pd, row)) == 0)
                    rows.Insert(row);
            } else if (type == TOKEN_DPM_HIST) {
                viewName = "Histogram";
                if ((r = displayDpmHISTData(pd, cfg->histInfo, rows)) == 0 && !rows.Empty())
                    dpm[label] = rows;
            } else if (type == TOKEN_DPM_LCT) {
                viewName = "Long Time Commands";
                if ((r = displayDpmLCTData(pd, cfg->tUnits, cfg->longCmds, rows)) == 0 && !rows.Empty())
                    dpm[label] = rows;
            } else {
                continue;
            }
            if (r != 0) {
                errMsg = getfwerrordescription(r);
                buildDrvCmdStatus(label, viewName, r);
                failed = true;
            }
        }
        if (type == TOKEN_RA || type == TOKEN_DPM_EXT)
            dpm["Details"] = rows;
    }
    if (!dpm.Empty())
        objObj["DPM"] = dpm;
    if (!arrErr.Empty())
        objObj["Detailed Status"] = arrErr;
    if (!arrSuccess.Empty())
        objObj["DPM"] = arrSuccess;
    if (printLegendsEXT)
        objObj["Legacy Message"] = json::String(getLegendsEXT());
    else if (printLegendsRA)
        objObj["Legacy Message"] = json::String(getLegendsRA());
    return handleOuput(failed ? 1 : 0, errMsg);
}
