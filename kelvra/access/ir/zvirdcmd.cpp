// Firmware-interface commands the IR library answers itself: the
// configuration-page pass-through (read by the size table, read by header,
// write), manufacturing defaults, PHY connections and connectors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ByteReader.h"
#include "FailedReads.h"
#include "LibraryReads.h"
#include "zvir.h"

namespace parvelir {

using kelvra::util::ByteReader;

namespace {

// Offsets of the page-pass-through record; the page follows its 31-byte head.
enum : U32 {
    // Bytes 20 to 23 of the record are laid out like a page header, with length, number and type
    // in the last three. The page address is four little-endian bytes from 24.
    kCfgAction = 0,
    kCfgExtLength = 4,
    kCfgExtType = 6,
    kCfgPageLength = 21,
    kCfgPageNumber = 22,
    kCfgPageType = 23,
    kCfgPageAddress = 24,
    kCfgHead = 31,
    // The head and at least one byte of page. Checking for this first means that subtracting
    // kCfgHead from the transfer length cannot go below 1.
    kCfgMinimum = 32,
};

// Stores the low byte first, one byte at a time, so the target needs no alignment.
void put16(U8 *p, U16 v) {
    p[0] = static_cast<U8>(v);
    p[1] = static_cast<U8>(v >> 8);
}

U32 le32(const U8 *p) { return ByteReader(p, 4).le32(0); }

// The low four bits of the type byte are the page type and the high four its attribute, so 0x2F is
// an extended page as well as 0x0F. For an extended page the extended type says which one is
// meant.
bool extendedPage(const U8 *rec) { return (rec[kCfgPageType] & 0x0F) == 0x0F; }

// A page read (its header first) names the page of the record `rec`.
bool namesPage(const U8 *page, U32 length, const U8 *rec) {
    // The length is tested before the header bytes are touched. An ordinary page has a 4-byte
    // header, while the extended type at byte 6 needs the 8 bytes of an extended one. Attribute
    // bits are left out of the comparison.
    if (!page || length < 4 || page[2] != rec[kCfgPageNumber] || (page[3] & 0x0F) != (rec[kCfgPageType] & 0x0F))
        return false;
    return !extendedPage(rec) || (length >= 8 && page[6] == rec[kCfgExtType]);
}

// Builds the request from the fields of the caller's record. For reading a header alone the buffer
// may be null with length 0.
void pageRequest(ZV_IR_CMD_PARAM_T *icp, U32 ctrlId, const U8 *rec, U8 *buffer, U32 length) {
    InitConfigRequest(icp, ctrlId, rec[kCfgPageType], rec[kCfgPageNumber], rec[kCfgExtType],
                      le32(rec + kCfgPageAddress), buffer, length);
}

// May return null, so callers test the result before they use it.
const ZV_DCMD_INPUT_T *dcmdInput(const ZV_LIB_CMD_PARAM_T *request) {
    return static_cast<const ZV_DCMD_INPUT_T *>(request->pData);
}

// Reads a page whose size the library's table knows. The table decides whether the page is
// accepted and whether the caller has room, both before anything is sent to the controller.
U32 GetSASConfigPageFunc(ZV_LIB_CMD_PARAM_T *request) {
    DebugLog("GetSASConfigPageFunc: Entry\n");
    const ZV_DCMD_INPUT_T *in = dcmdInput(request);
    if (!in)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    if (in->dataTransferLength < kCfgMinimum)
        return ZV_ERR_INCORRECT_DATA_SIZE;
    U8 *rec = static_cast<U8 *>(in->pData);
    if (!rec) {
        DebugLog("GetSASConfigPageFunc: Input parameter to the command was invalid.");
        return ZV_ERR_INVALID_PARAMETER;
    }
    // What the caller's buffer has left for the page after the head: a transfer length of 159
    // leaves 128 bytes.
    const U32 room = in->dataTransferLength - kCfgHead;
    // The table is searched with a single type, which is the extended type for an extended page
    // and otherwise the base type without its attribute bits.
    const U8 type = extendedPage(rec) ? rec[kCfgExtType] : (rec[kCfgPageType] & 0x0F);
    const U32 size = getConfigurationPageSize(type, rec[kCfgPageNumber]);
    // Size 0 is the table's answer for a page it does not know.
    if (size == 0) {
        DebugLog("GetSASConfigPageFunc: Invalid configuration page requested. Page type = %x, Ext Page type = %x, "
                 "Page number = %x",
                 rec[kCfgPageType], rec[kCfgExtType], rec[kCfgPageNumber]);
        return ZV_ERR_INVALID_CONFIG_PAGE;
    }
    if (size > room) {
        DebugLog("GetSASConfigPageFunc: Insufficient data size");
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    PageBuf page(size);
    if (!page.p) {
        DebugLog("GetSASConfigPageFunc: Pointer to config page is null.");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    ZV_IR_CMD_PARAM_T icp;
    pageRequest(&icp, request->ctrlId, rec, page.p, page.len);
    const U32 st = GetConfigPage(&icp, 1, ReadKind::RestsOn);
    // GetConfigPage may leave a different buffer in the request, so the PageBuf takes the pointer
    // back before any return.
    page.p = icp.pData;
    if (st != 0) {
        DebugLog("GetSASConfigPageFunc: GetConfigPage failed. RetVal = %x", st);
        return st;
    }
    // The page read may be longer than the table says.
    if (icp.dataLen > room) {
        DebugLog("GetSASConfigPageFunc: Buffer Size smaller than the actual page Size \n");
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    // The length copied is that of the page as read, not the table's. The head of the record stays
    // as the caller sent it.
    std::memcpy(rec + kCfgHead, page.p, icp.dataLen);
    return 0;
}

// Handles any page by asking the controller for its header first, then carries out the action the
// record names: 0 for the header, 1 or 6 to read, 4 to write. The caller's length can shorten what
// is copied but never extend it past its buffer.
U32 ReadOrModifySASConfigPageFunc(ZV_LIB_CMD_PARAM_T *request) {
    DebugLog("GetSASConfigPageFunc: Entry\n");
    const ZV_DCMD_INPUT_T *in = dcmdInput(request);
    if (!in) {
        DebugLog("GetSASConfigPageFunc: Either plcp or pData was NULL");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    if (in->dataTransferLength < kCfgMinimum) {
        DebugLog("GetSASConfigPageFunc: dataTransferLength (%d) < TZ_SAS_CONFIG_PAGE (%d)\n",
                 static_cast<int>(in->dataTransferLength), static_cast<int>(kCfgMinimum));
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    U8 *rec = static_cast<U8 *>(in->pData);
    if (!rec) {
        DebugLog("GetSASConfigPageFunc: Input parameter to the command was NULL.\n");
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const bool ext = extendedPage(rec);
    ZV_IR_CMD_PARAM_T icp;
    // No buffer is attached yet, because the size is not known until the header has been read.
    pageRequest(&icp, request->ctrlId, rec, nullptr, 0);
    if (const U32 st = GetConfigPageSize(&icp, ReadKind::RestsOn)) {
        DebugLog("GetSASConfigPageFunc: Getting configuration page size failed. Page type = %x, Ext Page type = %x, "
                 "Page number = %x \n",
                 rec[kCfgPageType], rec[kCfgExtType], rec[kCfgPageNumber]);
        // The request answers an invalid page either way; a header read that
        // failed otherwise stays a failed read of the answer, with its own
        // status, so that no caller takes it for a page that is not there.
        if (st != kNoSuchPage) {
            char what[96];
            std::snprintf(what, sizeof what, "the header of configuration page %u.%u.%u (status 0x%X)",
                          rec[kCfgPageType], rec[kCfgExtType], rec[kCfgPageNumber], st);
            // The key is the hash of the text, so the same page failing again with the same status
            // gives the same key, while another page or status gives a different text.
            failedReads().note(std::hash<std::string>()(what), st, what);
        }
        return ZV_ERR_INVALID_CONFIG_PAGE;
    }
    const U32 pageSize = icp.dataLen;
    if (pageSize == 0) {
        DebugLog("GetSASConfigPageFunc: Invalid configuration page requested. Page type = %x, Ext Page type = %x, "
                 "Page number = %x\n",
                 rec[kCfgPageType], rec[kCfgExtType], rec[kCfgPageNumber]);
        return ZV_ERR_INVALID_CONFIG_PAGE;
    }
    PageBuf page(pageSize);
    if (!page.p) {
        DebugLog("GetSASConfigPageFunc: Memory alloc failed");
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    }
    // The caller's words, held to the room its record has for the page.
    const U32 room = in->dataTransferLength - kCfgHead;
    // The length is counted in 4-byte words, from the 16-bit field for an extended page and from
    // one byte otherwise. With room for 64 bytes, a length of 0 is taken as 16 words, and one of
    // 40 words, 160 bytes, is cut to 64.
    U32 words = ext ? ByteReader(rec, kCfgHead).le16(kCfgExtLength) : rec[kCfgPageLength];
    if (words == 0)
        words = room / 4;
    U32 requested = 4 * words;
    if (requested > room)
        requested = room;
    const U8 action = rec[kCfgAction];
    U32 st = 0;
    switch (action) {
    case 0: {
        DebugLog("GetSASConfigPageFunc: ZMI2_CONFIG_ACTION_PAGE_HEADER\n");
        st = GetConfigPageSize(&icp, ReadKind::RestsOn);
        DebugLog("GetSASConfigPageFunc: Buffer Size (0x%x) actual page Size (0x%x) \n", requested, icp.dataLen);
        if (st != 0) {
            DebugLog("rvali while ZMI2_CONFIG_ACTION_PAGE_HEADER is:%d\n", static_cast<int>(st));
            DebugLog("GetSASConfigPageFunc: GetConfigPage failed. rval:0x%x\n ", st);
            break;
        }
        // The extended length goes back in words: a page of 44 bytes is reported as 11.
        if (ext)
            put16(rec + kCfgExtLength, static_cast<U16>(icp.dataLen / 4));
        // The header sits in the request from byte 20. It is 4 bytes long, and fewer are copied if
        // the caller asked for fewer.
        std::memcpy(rec + kCfgHead, icp.zmiRequest + 20, requested < 4 ? requested : 4);
        break;
    }
    case 1:
    // The two reads differ only in the action passed on, with 6 reading the NVRAM copy.
    case 6: {
        DebugLog("The GetConfigPage Action = %d icp.dataLen 0x%x, pSasCfgPage->pageLength 0x%x\n", action, icp.dataLen,
                 rec[kCfgPageLength]);
        // The request was used for the header without a buffer, so it gets the page buffer and its
        // length before the read.
        icp.pData = page.p;
        icp.dataLen = page.len;
        st = GetConfigPage(&icp, action, ReadKind::RestsOn);
        page.p = icp.pData;
        if (st != 0) {
            DebugLog("GetSASConfigPageFunc: GetConfigPage failed. rval:0x%x \n", st);
            break;
        }
        // This is the full length of the page, even when the copy below is shorter, so the caller
        // can tell that it received a part.
        if (ext)
            put16(rec + kCfgExtLength, static_cast<U16>(icp.dataLen / 4));
        std::memcpy(rec + kCfgHead, page.p, requested < icp.dataLen ? requested : icp.dataLen);
        break;
    }
    case 4: {
        DebugLog("GetSASConfigPageFunc: sizeof(ZMI2_CONFIG_PAGE_MAN_0) %x, pageSize %x, pDcmdInput->dataTransferLength "
                 "%x reqPageLength 0x%x",
                 32u, pageSize, in->dataTransferLength, words);
        DebugLog("GetSASConfigPageFunc:pSasCfgPage->pageLength 0x%x\n", rec[kCfgPageLength]);
        DebugLog("GetSASConfigPageFunc:pSasCfgPage->extPageLength 0x%x\n",
                 ByteReader(rec, kCfgHead).le16(kCfgExtLength));
        // The NVRAM copy, overlaid with the caller's bytes, written whole; a
        // caller's page that covers it needs no copy, and without the copy
        // nothing is written.
        icp.pData = page.p;
        icp.dataLen = page.len;
        // For a page of 128 bytes and a caller's 64, bytes 64 to 127 come from the NVRAM copy.
        // Without that read they would be written from a buffer that never held the page.
        if (requested < pageSize) {
            st = GetConfigPage(&icp, 6, ReadKind::RestsOn);
            page.p = icp.pData;
            if (st != 0) {
                DebugLog("GetSASConfigPageFunc: NVRAM page read failed, nothing written. rval:0x%x\n", st);
                break;
            }
            // The bytes the caller did not give come from this page, so a wrong page as the base
            // would mix two pages in NVRAM.
            if (!namesPage(page.p, icp.dataLen, rec)) {
                DebugLog("GetSASConfigPageFunc: the NVRAM page read names another page, nothing written\n");
                failedReads().inconsistent("the configuration page read before its write names another page");
                st = TOLV_STATUS_INCONSISTENT_ANSWER;
                break;
            }
        }
        // Taken before dataLen is set again, so that the write covers the full page and not just
        // the caller's part.
        const U32 whole = icp.dataLen > page.len ? icp.dataLen : page.len;
        std::memcpy(page.p, rec + kCfgHead, requested < pageSize ? requested : pageSize);
        icp.dataLen = whole;
        // Action 4 writes the NVRAM copy, the same one that action 6 reads above.
        st = WriteConfigPage(&icp, 4);
        break;
    }
    default:
        break; // nothing is sent
    }
    return st;
}

// The data buffer of an emulated command and its length checks.
U8 *dcmdData(ZV_LIB_CMD_PARAM_T *request, U32 minimum, U32 *status) {
    const ZV_DCMD_INPUT_T *in = dcmdInput(request);
    // A null return is the sign of failure, with the reason in the status. The status is set on
    // success too, so callers may rely on it in either case.
    if (!in || !in->pData) {
        *status = ZV_ERR_INCORRECT_DATA_POINTER;
        return nullptr;
    }
    if (in->dataTransferLength < minimum) {
        *status = ZV_ERR_INCORRECT_DATA_SIZE;
        return nullptr;
    }
    *status = 0;
    return static_cast<U8 *>(in->pData);
}

U32 GetMFCDefaults(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *data = dcmdData(request, 76, &st);
    if (!data)
        return st;
    // An IT controller answers with zeros over the caller's whole transfer length, not just the 76
    // bytes required.
    if (IsCtrlIT(request->ctrlId)) {
        std::memset(data, 0, dcmdInput(request)->dataTransferLength);
        return 0;
    }
    PageBuf mfg10(104);
    if (!mfg10.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    st = ReadPage(request->ctrlId, &mfg10.p, &mfg10.len, 0x09, 0, 10, 0, ReadKind::RestsOn);
    const ByteReader r(mfg10.p, mfg10.len);
    // The flag counts only when the page was read and its OEM byte is not 0. It is bit 2 of the
    // flags, so 0x04 gives 1.
    if (st == 0 && r.u8(kMfg10Oem) != 0) {
        TZ_MFC_DEFAULTS *mfc = reinterpret_cast<TZ_MFC_DEFAULTS *>(data);
        mfc->treatR1EAsR10 = (r.le32(kMfg10Flags) >> 2) & 1;
        DebugLog("GetMFCDefaults: ctrlID:%d treatR1EAsR10:%d\n", static_cast<int>(request->ctrlId), mfc->treatR1EAsR10);
    }
    return st;
}

U32 GetPHYConnections(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    // The table is filled in place, so its full size is required before the data is cast to it.
    U8 *data = dcmdData(request, sizeof(TZ_SAS_PHY_CONNECTIONS), &st);
    if (!data)
        return st;
    return GetSASPhyConnection(request->ctrlId, reinterpret_cast<TZ_SAS_PHY_CONNECTIONS *>(data));
}

} // namespace

U32 GetManufacturingPage7(U32 ctrlId, PageBuf &page) {
    if (!page.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    ZV_IR_CMD_PARAM_T icp;
    InitConfigRequest(&icp, ctrlId, 0x09, 7, 0, 0, page.p, page.len);
    // Byte 21 of the request is the page length in 4-byte words: 16 words are 64 bytes, the size
    // of the buffers that this library's two callers pass.
    icp.zmiRequest[21] = 16;
    const U32 st = GetConfigPage(&icp, 1, ReadKind::RestsOn);
    // The pointer is taken back on failure too, as the read may have changed it.
    page.p = icp.pData;
    // The length is only ever raised. Man7ConnectorCount limits the entries by it, so a longer
    // page must show its real length or its later connectors would be passed over.
    if (st == 0 && icp.dataLen > page.len)
        page.len = icp.dataLen;
    return st;
}

U32 Man7ConnectorCount(const PageBuf &man7) {
    // 28-byte connector entries from offset 0x24, as many as the page holds.
    const U32 fit = man7.len > 0x24 ? (man7.len - 0x24) / 28 : 0;
    // The page's own count is held to the entries that fit: 64 bytes hold (64 - 36) / 28 = 1, so a
    // count of 4 is taken as 1, while 120 bytes hold 3.
    const U32 n = ByteReader(man7.p, man7.len).u8(32);
    return n < fit ? n : fit;
}

// Joins two pages for each PHY: the PHY page names the handle of the attached device, and the
// device page describes it. Entries are indexed by PHY number, so a PHY without a device leaves a
// gap and the others do not move up.
U32 GetSASPhyConnection(U32 ctrlId, TZ_SAS_PHY_CONNECTIONS *table) {
    PageBuf unit(36);
    if (!unit.p)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetSasIOUnitPage0(ctrlId, &unit.p, &unit.len);
    if (st != 0) {
        DebugLog("GetSASPhyConnection: GetSasIOUnitPage0 failed\n");
        return st;
    }
    U32 count = ByteReader(unit.p, unit.len).u8(12);
    // The table has 24 entries, so the count is cut before it is stored and used as the loop
    // limit.
    if (count > 24) {
        DebugLog("GetSASPhyConnection: %u PHYs, the table holds 24\n", count);
        count = 24;
    }
    table->count = count;
    for (U32 i = 0; i < count; ++i) {
        PageBuf phy(32), dev(56);
        if (!phy.p || !dev.p)
            return ZV_ERR_MEMORY_ALLOC_FAILED;
        // A PHY or device page that cannot be read is left zeroed: the PHY
        // shows no device, and its failure fails nothing.
        if (LibraryReads::answering([&] { return GetSASPhyPage0(ctrlId, i, &phy.p, &phy.len); }) != 0)
            std::memset(phy.p, 0, phy.len);
        const ByteReader p(phy.p, phy.len);
        // Uses the handle at offset 12 of the PHY page, which is 0 when that page was cleared
        // above.
        if (LibraryReads::answering([&] { return GetSASDevicePage0(ctrlId, p.le16(12), &dev.p, &dev.len); }) != 0)
            std::memset(dev.p, 0, dev.len);
        const ByteReader d(dev.p, dev.len);
        const U32 info = d.le32(28);
        const U32 type = info & 0x07;
        // Types 1 to 3 are attached devices. For any other value, including the 0 of a cleared
        // page, the entry is not written.
        if (type < 1 || type > 3)
            continue;
        TZ_SAS_PHY_CONNECTION &c = table->phy[i];
        c.sasAddr = d.le64(12);
        // Comes from the PHY page, while the other fields of the entry come from the device page.
        c.phyIdentifier = p.u8(14);
        c.deviceType = type;
        // Single bits of the device info word. For example 0x401 is device type 1 with bit 10 set,
        // an SSP target.
        c.deviceIsSata = (info >> 7) & 1;
        c.smpInitiator = (info >> 4) & 1;
        c.stpInitiator = (info >> 5) & 1;
        c.sspInitiator = (info >> 6) & 1;
        c.smpTarget = (info >> 8) & 1;
        c.stpTarget = (info >> 9) & 1;
        c.sspTarget = (info >> 10) & 1;
    }
    return 0;
}

U32 GetControllerConnectorInfo(U32 ctrlId, U8 *data) {
    if (!data)
        return ZV_ERR_INCORRECT_DATA_POINTER;
    // The whole table is cleared without knowing the caller's length, so the buffer must hold a
    // full TZ_SAS_CONNECTORS; SendDCMDPassthru checks this before it calls.
    std::memset(data, 0, sizeof(TZ_SAS_CONNECTORS));
    PageBuf man7(64);
    const U32 st = GetManufacturingPage7(ctrlId, man7);
    if (st != 0) {
        DebugLog("GetControllerConnectorInfo: Error getting Man page 7");
        return st;
    }
    TZ_SAS_CONNECTORS *t = reinterpret_cast<TZ_SAS_CONNECTORS *>(data);
    const ByteReader m(man7.p, man7.len);
    const U32 n = Man7ConnectorCount(man7);
    for (U32 i = 0; i < n; ++i) {
        const size_t e = 0x24 + 28 * static_cast<size_t>(i);
        const U8 r = m.u8(e + 21);
        // The range check also protects the table: r - 1 is used as an index into its eight slots.
        if (r < 1 || r > 8) {
            DebugLog("GetControllerConnectorInfo: Error Invalid ReceptacleID 0x%x for Ph 0x%x in Man Page 7 must be "
                     "between (1..%x)",
                     r, i, 8u);
            continue;
        }
        // Slots are chosen by receptacle, so entries naming the same one share a slot. Their PHY
        // bits add up, while location and name are those of the last entry.
        U8 *c = reinterpret_cast<U8 *>(&t->connectors[r - 1]);
        const U8 location = m.u8(e + 20);
        // Location 0x02 becomes 2 and 0x04 becomes 3; anything else is reported as 0.
        c[0] = location == 0x02 ? 2 : location == 0x04 ? 3 : 0;
        m.copy(e + 4, 16, c + 4);
        // The entry's index is its PHY number in a 16-bit mask over two bytes: entry 3 sets 0x08
        // in the first, entry 9 sets 0x02 in the second. Entries from 16 on have no bit.
        if (i < 8)
            c[1] = static_cast<U8>(c[1] | (1u << i));
        else if (i < 16)
            c[2] = static_cast<U8>(c[2] | (1u << (i - 8)));
    }
    // Moves the used slots to the front, keeping their order: receptacles 1, 3 and 6 end up in
    // slots 0, 1 and 2.
    U32 count = 0;
    for (U32 slot = 0; slot < 8; ++slot) {
        U8 *c = reinterpret_cast<U8 *>(&t->connectors[slot]);
        // A slot counts as used only if it has a PHY bit.
        if (!c[1] && !c[2])
            continue;
        // The target is always an earlier slot, already empty or moved away, so the copy
        // overwrites nothing still needed. The old slot is cleared so that no connector appears
        // twice.
        if (slot != count) {
            std::memcpy(&t->connectors[count], c, sizeof t->connectors[0]);
            std::memset(c, 0, sizeof t->connectors[0]);
        }
        ++count;
    }
    t->count = count;
    return 0;
}

U32 SendDCMDPassthru(ZV_LIB_CMD_PARAM_T *request) {
    DebugLog("plcp->dataSize:%d ZV_DCMD_INPUT_S :%d", request->dataSize, 36);
    // The 36 bytes of the command input are checked before any field of it, including the opcode,
    // is read.
    if (const U32 bad = CheckData(request, 36))
        return bad;
    const ZV_DCMD_INPUT_T *in = dcmdInput(request);
    DebugLog("SendDCMDPassthru Opcode: %x\n", in->opCode);
    switch (in->opCode) {
    case 0x07010000:
        return GetPHYConnections(request);
    case 0x010E0201:
        return GetMFCDefaults(request);
    case 0x01130200:
        return PrepareForPDFirmwareDownload(request);
    case 0x07030000:
        // GetControllerConnectorInfo receives only a pointer, so the length has to be checked
        // here.
        if (in->dataTransferLength < sizeof(TZ_SAS_CONNECTORS)) {
            DebugLog("GetControllerConnectorInfo: dataTransferLength (%d) < TZ_SAS_CONNECTORS (%d)",
                     static_cast<int>(in->dataTransferLength), static_cast<int>(sizeof(TZ_SAS_CONNECTORS)));
            return ZV_ERR_INCORRECT_DATA_SIZE;
        }
        return GetControllerConnectorInfo(request->ctrlId, static_cast<U8 *>(in->pData));
    case 0x07040000:
        // The first parameter byte chooses the way: 1 goes by the page's header and allows
        // writing, any other value goes by the size table and only reads.
        return request->cmdParam_1b[0] == 1 ? ReadOrModifySASConfigPageFunc(request) : GetSASConfigPageFunc(request);
    default:
        DebugLog("SendDCMDPassthru Default case.\n");
        return ZV_ERR_INVALID_CMD;
    }
}

} // namespace parvelir
