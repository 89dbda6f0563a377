// The counter views of the drive status command: the controller's drive and
// slot error counters, the drives' own PHY counters, their SMART data.
#include <cstdio>
#include <cstring>
#include <memory>

#include "Controller.h"
#include "CpController.h"
#include "DpParams.h"
#include "RaidConfig.h"
#include "ShDrOpCp.h"
#include "TzDcmd.h"

namespace {

const U8 kIntfSas = 2;
const U8 kIntfSata = 3;
const size_t kPageLen = 512;
// The record is 4 bytes followed by 256 two-byte counters, 4 + 2 * 256 = 516, so even slot 255
// reads bytes 514 and 515, the last two.
const size_t kErrorStatsLen = 516;

// Reads a big-endian value: bytes 00 00 01 02 give 258. The casts come before the shifts so that a
// high first byte is not shifted into the sign of an int.
U32 be32(const U8 *p) {
    return (static_cast<U32>(p[0]) << 24) | (static_cast<U32>(p[1]) << 16) | (static_cast<U32>(p[2]) << 8) | p[3];
}

} // namespace

// Looks up the low 12 bits alone, so an identifier that still carries its length bits matches:
// 0x200A finds the entry 0x00A. The vendor bit is dropped the same way, so a caller has to test
// that bit first, as phyCounterView does.
const char *ShowDrvOpStatus::find_phy_desc(unsigned short id) {
    static const struct {
        unsigned short id;
        const char *text;
    } table[] = {
        {0x002, "Response for data FIS"},
        {0x003, "Response for device-to-host data FIS"},
        {0x004, "Response for host-to-device data FIS"},
        {0x005, "Response for non-data FIS"},
        {0x006, "Response for device-to-host non-data FIS"},
        {0x007, "Response for host-to-device non-data FIS"},
        {0x008, "Device-to-host non-data FIS retries"},
        {0x009, "Transition from drive PHYRDY to drive PHYRDYn"},
        {0x00A, "Signature device-to-host register FISes due to COMRESET"},
        {0x00B, "CRC errors within host-to-device FIS"},
        {0x00D, "Non CRC errors within host-to-device FIS"},
        {0x00F, "Response for host-to-device data FIS, CRC"},
        {0x010, "Response for host-to-device data FIS, non-CRC"},
        {0x012, "Response for host-to-device non-data FIS, CRC"},
        {0x013, "Response for host-to-device non-data FIS, non-CRC"},
        {0xC00, "PM: host-to-device non-data FIS, R_ERR(p) due to collision"},
        {0xC01, "PM: signature register - device-to-host FISes"},
        {0xC02, "PM: corrupts CRC propagation of device-to-host FISes"},
    };
    for (const auto &e : table)
        if (e.id == (id & 0xFFF))
            return e.text;
    return nullptr;
}

std::string ShowDrvOpStatus::getLegends() {
    return "PhyNO-Phy Number |InvalDwdCnt-Invalid Dword count\n"
           "RungDispartyErrCnt-Running Disparity error count \n"
           "LosOfDwrdSynCnt-Loss of Dword synchronization count | PhyResetPrbCnt-Phy reset problem count\n";
}

// Takes over the bays: the unique_ptr deletes each one at the end of its turn, so the pointers
// left in the list must not be used afterwards. A bay whose command fails gets no counter row,
// only its result row.
void ShowDrvOpStatus::reportMissingBays(CpController *cpController, ArrayList<EnclSlotId *> &bays,
                                        json::Array &counters, U8 &status) {
    for (U16 i = 0; i < bays.getCount(); ++i) {
        std::unique_ptr<EnclSlotId> bay(bays.get(i));
        const U16 encl = bay->getEnclId();
        const U8 slot = bay->getSlotNumber();
        std::string name = drvcmd::bayName(encl, slot);
        DCMD_MBOX m;
        std::memset(&m, 0, sizeof m);
        m.b[1] = 2;
        m.b[2] = slot;
        // The enclosure id goes in low byte first: 258 is stored as 2, then 1.
        m.b[4] = static_cast<U8>(encl);
        m.b[5] = static_cast<U8>(encl >> 8);
        std::vector<U8> stats(kErrorStatsLen, 0);
        DcmdZfiDpParams req(TZ_DCMD_PD_ERROR_STATS, m, stats.data(), static_cast<U32>(stats.size()), 0, 0);
        Controller *c = cpController->getController();
        // A missing controller counts as a failed command, so the bay is still reported through
        // resultRow.
        int r = c ? c->execute(&req) : -1;
        if (r == 0) {
            // The drive counter is a dash because only the slot's counter is taken from this
            // record. For slot 3 that is bytes 10 and 11, low byte first: 0x2C 0x01 gives 300.
            json::Object row;
            row["Drive"] = json::String(name);
            row["Error counter for Drive"] = json::String("-");
            // The slot number indexes the 256 counters of the record.
            row["Error counter for Slot"] = json::Number(stats[4 + 2u * slot] | (stats[5 + 2u * slot] << 8));
            counters.Insert(row);
        }
        resultRow(name, r, status);
    }
}

// Adds a counter row only when the read succeeds, but a status row in both cases. With several
// failing drives, status keeps the code of the last one.
void ShowDrvOpStatus::errorCounterView(PhysicalDevice *pd, const std::string &name, json::Array &counters, U8 &status) {
    int drive = 0, slot = 0;
    int r = pd->getCableDrvErrCounters(&drive, &slot);
    if (r == 0) {
        json::Object row;
        row["Drive"] = json::String(name);
        row["Error counter for Drive"] = json::Number(drive);
        row["Error counter for Slot"] = json::Number(slot);
        counters.Insert(row);
    }
    buildDrvCmdStatus(name.c_str(), "-", r);
    if (r != 0)
        status = static_cast<U8>(drvcmd::low8(r));
}

// A failure that concerns this drive alone becomes a status row and returns true, so the caller
// goes on to the next drive. The caller has already put Drive-ID into row, which is why the SAS
// rows carry it.
bool ShowDrvOpStatus::phyCounterView(PhysicalDevice *pd, const std::string &name, json::Object &row, bool &legend,
                                     U8 &status, int &answer) {
    // Starts at a value that is neither SAS nor SATA, so an interface that was not filled in ends
    // in the unsupported branch.
    U8 intf = 0;
    pd->getDeviceInterface(&intf);
    if (intf != kIntfSas && intf != kIntfSata) {
        buildDrvCmdStatus(name.c_str(), "phy error counters is not supported for the device", -1);
        status = 255;
        return true;
    }
    U8 *raw = nullptr;
    int r = pd->getDrvErrCounters(&raw);
    // Owns the array before the result is looked at, so every return below frees it, the failing
    // ones included.
    std::unique_ptr<U8[]> page(raw);
    if (r != 0) {
        buildDrvCmdStatus(name.c_str(), "failed reading drive phy error counters", r);
        status = 255;
        return true;
    }
    if (!page) {
        buildDrvCmdStatus(name.c_str(), "ResRepPhy is NULL", -1);
        status = 255;
        return true;
    }
    const U8 *p = page.get();
    if (intf == kIntfSata) {
        json::Object drive;
        json::Array details;
        // Entries from byte 4, each an identifier and its value; the walk
        // stops at an identifier of 0 or an entry beyond the page.
        for (size_t at = 4; at + 2 <= kPageLen;) {
            // Identifiers are little-endian. Bits 0 to 11 are the id, bits 12 to 14 the value's
            // length in 16-bit words, and bit 15 marks a vendor's own counter. 0x200A is id 0x00A
            // with a 4-byte value, so the walk moves on by 6 bytes.
            const U16 ident = static_cast<U16>(p[at] | (p[at + 1] << 8));
            if (ident == 0)
                break;
            const size_t len = 2u * ((ident >> 12) & 7);
            // Tested before the value is read, since a length of up to 14 bytes could run past the
            // page.
            if (at + 2 + len > kPageLen)
                break;
            const bool vendor = (ident >> 15) & 1;
            const U16 id = ident & 0xFFF;
            // The length field allows 14 bytes but a U64 holds 8. Bytes beyond the eighth are left
            // out, because shifting by 64 or more is undefined, while the walk still steps over
            // the full length.
            U64 value = 0;
            for (size_t k = 0; k < len && k < 8; ++k)
                value |= static_cast<U64>(p[at + 2 + k]) << (8 * k);
            // Vendor ids are not looked up, since the same number could match a standard
            // description that does not apply. They are listed under Details by number instead.
            const char *desc = vendor ? nullptr : find_phy_desc(id);
            char text[32];
            if (desc != nullptr) {
                std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
                drive[desc] = json::String(text);
            } else if (id != 1) {
                json::Object entry;
                char idText[16];
                std::snprintf(idText, sizeof idText, "0x%x", id);
                entry["ID"] = json::String(idText);
                entry["Vendor"] = json::Number(vendor ? 1 : 0);
                entry["Data Length"] = json::Number(static_cast<long>(len));
                std::snprintf(text, sizeof text, "%4ld", static_cast<long>(value));
                entry["Value"] = json::String(text);
                details.Insert(entry);
            }
            at += 2 + len;
        }
        if (!details.Empty())
            drive["Details"] = details;
        objObj[name] = drive;
        return true;
    }
    // The low six bits of the first byte are the page code. A page with another code ends the
    // whole command, not just this drive, because its bytes cannot be walked as phy descriptors.
    if ((p[0] & 0x3F) != 0x18) {
        answer = handleOuput(-1, "Could not find Protocol Specific Code");
        return false;
    }
    // Every parameter and phy descriptor is taken only where it lies wholly
    // within the page length and the bytes read.
    const size_t pageEnd = std::min<size_t>(kPageLen, 4 + ((static_cast<size_t>(p[2]) << 8) | p[3]));
    json::Array phys;
    // A parameter has a 4-byte header with its length in byte 3, and its descriptor count in byte
    // 7, hence the 8 bytes required here. With a page length of 104, pageEnd is 108; a parameter
    // at 4 with length 100 also ends at 108 and holds descriptors at 12 and 60.
    for (size_t at = 4; at + 8 <= pageEnd;) {
        const size_t paramEnd = at + 4 + p[at + 3];
        if (paramEnd > pageEnd)
            break;
        row["PortNum"] = json::Number((p[at] << 8) | p[at + 1]);
        const U8 count = p[at + 7];
        size_t d = at + 8;
        for (U8 k = 0; k < count; ++k) {
            // The order matters: the descriptor's length byte is read only once its header is
            // known to fit. The last test covers the counters, which end at d + 48 even if the
            // descriptor states a shorter length. A count larger than the space is cut short here.
            if (d + 4 > paramEnd || d + 4 + p[d + 3] > paramEnd || d + 48 > paramEnd)
                break;
            row["PhyNo"] = json::Number(p[d + 1]);
            row["InvalDwdCnt"] = json::Number(be32(p + d + 32));
            row["RungDispartyErrCnt"] = json::Number(be32(p + d + 36));
            row["LosOfDwrdSynCnt"] = json::Number(be32(p + d + 40));
            row["PhyResetPrbCnt"] = json::Number(be32(p + d + 44));
            phys.Insert(row);
            d += 4 + p[d + 3];
        }
        at = paramEnd;
    }
    // Only SAS rows use the abbreviated column names, so only they ask for the legend. The flag is
    // never cleared here, so one such drive is enough.
    if (!phys.Empty()) {
        objObj[name] = phys;
        legend = true;
    }
    return true;
}

void ShowDrvOpStatus::smartView(PhysicalDevice *pd, const std::string &name, U8 &status) {
    U8 intf = 0;
    pd->getDeviceInterface(&intf);
    // Keeps the title without an enclosure when no enclosure id is filled in.
    U16 encl = 0xFFFF;
    U8 slot = 0;
    pd->getEnclDeviceId(&encl);
    pd->getSlotNumber(&slot);
    char title[64];
    if (encl < 0xFFFF)
        std::snprintf(title, sizeof title, "Smart Data Info /c%d/e%d/s%d", getctrlId(), encl, slot);
    else
        std::snprintf(title, sizeof title, "Smart Data Info /c%d/s%d", getctrlId(), slot);
    U8 data[512] = {};
    int r = pd->PdSmartInfo(data, sizeof data, intf);
    if (r == 0) {
        std::string text;
        // Room for two digits, a space and the terminator; 512 bytes become 1536 characters.
        char b[4];
        for (U8 byte : data) {
            std::snprintf(b, sizeof b, "%02x ", byte);
            text += b;
        }
        objObj[title] = json::String(text, json::String::HexDump);
    }
    // Replaces the operation name that process set, once a drive has reached this view.
    OprStr = "Show Drive Smart Info";
    // Stays empty on success, so the status row then carries no text.
    char message[256] = {};
    if (r != 0) {
        getFWErrorMsg(static_cast<unsigned>(r), message, sizeof message);
        status = static_cast<U8>(drvcmd::low8(r));
    }
    buildDrvCmdStatus(name.c_str(), message, r);
}
