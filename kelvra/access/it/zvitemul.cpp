// Firmware commands of the RAID family answered for IT controllers from
// their configuration pages: connectors, PHY and PCIe lane connections, the
// out-of-band state, the PHY loopback, manufacturing defaults and
// drive-firmware preparation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "KlvSeams.h"
#include "LibraryReads.h"
#include "zvit.h"

namespace parvelit {

using kelvra::util::ByteReader;

namespace {

using Bytes = std::vector<U8>;

enum : U32 { kMaxConnections = 24, kInvalidLoopbackTime = 0x8037 };

// Manufacturing page 7: the receptacle id of connector entry i, or 0 when the entry is missing.
U8 receptacleOf(const Bytes &man7, U32 i) {
    const size_t e = 36 + 28 * static_cast<size_t>(i);
    return i < man7[32] && e + 28 <= man7.size() ? man7[e + 21] : 0;
}

U32 readMan7(U32 ctrlId, Bytes &out) {
    U32 st = ReadConfigPageInto(ctrlId, 9, 0, 7, 64, 0, out);
    if (st == 0) {
        const size_t room = out.size() > 36 ? (out.size() - 36) / 28 : 0;
        if (out[32] > room)
            out[32] = static_cast<U8>(room);
    }
    return st;
}

// The data buffer of a firmware command and its length checks.
U8 *dcmdData(ZV_LIB_CMD_PARAM_T *request, U32 minimum, const char *fn, const char *structure, U32 *status,
             const char *nullText = "%s: [pDcmdInput->pData] is NULL") {
    ZV_DCMD_INPUT_T *in = static_cast<ZV_DCMD_INPUT_T *>(request->pData);
    if (!in->pData) {
        DebugLog(8, nullText, fn);
        *status = ZV_ERR_INCORRECT_DATA_POINTER;
        return nullptr;
    }
    if (in->dataTransferLength < minimum) {
        DebugLog(8, "%s: dataTransferLength (0x%x) < %s (0x%lx)", fn, in->dataTransferLength, structure,
                 static_cast<unsigned long>(minimum));
        *status = ZV_ERR_INCORRECT_DATA_SIZE;
        return nullptr;
    }
    *status = 0;
    return static_cast<U8 *>(in->pData);
}

U32 GetPhyConnections(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *data = dcmdData(request, sizeof(TZ_SAS_PHY_CONNECTIONS), __func__, "TZ_SAS_PHY_CONNECTIONS", &st);
    if (!data)
        return st;
    st = GetSASPhyConnection(request->ctrlId, reinterpret_cast<TZ_SAS_PHY_CONNECTIONS *>(data), 0);
    if (st == 0)
        DebugLog(2, "%s: Successfully retrieved phyconnections", __func__);
    return st;
}

U32 GetControllerConnectorInfo(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *data = dcmdData(request, sizeof(TZ_SAS_CONNECTORS), __func__, "TZ_SAS_CONNECTORS", &st,
                        "%s: [pSASConnectors] is NULL");
    if (!data)
        return st;
    std::memset(data, 0, sizeof(TZ_SAS_CONNECTORS));
    Bytes man7;
    st = readMan7(request->ctrlId, man7);
    if (st != 0) {
        DebugLog(8, "%s: GetManufacturingPage7 failed 0x%x", __func__, st);
        return st;
    }
    U8 connectors[8][20] = {};
    for (U32 i = 0; i < man7[32]; ++i) {
        const size_t e = 36 + 28 * static_cast<size_t>(i);
        const U8 r = man7[e + 21];
        if (r < 1 || r > 8) {
            DebugLog(8, "%s: Error Invalid ReceptacleID 0x%x for Ph 0x%x in Man Page 7 must be between (1..%x)",
                     __func__, r, i, 8u);
            continue;
        }
        U8 *c = connectors[r - 1];
        const U8 location = man7[e + 20];
        c[0] = location == 2 ? 2 : location == 4 ? 3 : 0;
        std::memcpy(c + 4, &man7[e + 4], 16);
        if (i < 8)
            c[1] = static_cast<U8>(c[1] | (1u << i));
        else if (i < 16)
            c[2] = static_cast<U8>(c[2] | (1u << (i - 8)));
    }
    U32 count = 0;
    for (U32 c = 0; c < 8; ++c) {
        DebugLog(2, "%s: receptacleID:quadPhyMap[0]:quadPhyMap[1]:connectorName %d:%d:%d:%.16s", __func__, c + 1,
                 connectors[c][1], connectors[c][2], reinterpret_cast<const char *>(connectors[c] + 4));
        if (connectors[c][1] || connectors[c][2])
            std::memcpy(data + 8 + 20 * count++, connectors[c], 20);
    }
    st32(data, count);
    return 0;
}

U8 laneRate(U8 rate) {
    switch (rate) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    case 5:
        return 8;
    default:
        return 0;
    }
}

U32 GetCtrlPcieConfigLaneConnectionInfo(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *data = dcmdData(request, sizeof(TZ_PCIE_LANE_CONNECTIONS), __func__, "TZ_PCIE_LANE_CONNECTIONS", &st);
    if (!data)
        return st;
    std::memset(data, 0, sizeof(TZ_PCIE_LANE_CONNECTIONS));
    if (!GetCtrl(&gZVSystemIT, request->ctrlId)) {
        DebugLog(8, "%s: Error: Invalid ctrlId 0x%x", __func__, request->ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    const U32 ctrlId = request->ctrlId;
    Bytes p0, p1, man7;
    st = ReadConfigPageInto(ctrlId, 0x0F, 0x1B, 0, 36, 0, p0);
    if (st != 0) {
        DebugLog(8, "%s: GetPcieIOUnitPage0 failed 0x%x", __func__, st);
        return st;
    }
    st = ReadConfigPageInto(ctrlId, 0x0F, 0x1B, 1, 32, 0, p1);
    if (st != 0) {
        DebugLog(8, "%s: GetPcieIOUnitPage1 failed 0x%x", __func__, st);
        return st;
    }
    const U32 manSt = readMan7(ctrlId, man7);
    const ByteReader r0(p0.data(), p0.size()), r1(p1.data(), p1.size());
    U32 count = r0.u8(12);
    if (count > kMaxConnections) {
        DebugLog(4, "%s: 0x%x lanes, the table holds 0x%x", __func__, count, kMaxConnections);
        count = kMaxConnections;
    }
    TZ_PCIE_LANE_CONNECTIONS *t = reinterpret_cast<TZ_PCIE_LANE_CONNECTIONS *>(data);
    t->count = count;
    for (U32 i = 0; i < count; ++i) {
        const size_t e0 = 16 + 20 * static_cast<size_t>(i), e1 = 16 + 12 * static_cast<size_t>(i);
        // A lane whose device page cannot be read is shown without a device;
        // the other lanes answer.
        Bytes dev(56, 0);
        if (r0.le16(e0 + 8) != 0 && LibraryReads::answering([&] {
                                        return ReadConfigPageInto(ctrlId, 0x0F, 0x1D, 0, 56,
                                                                  0x20000000u + r0.le16(e0 + 8), dev);
                                    }) != 0)
            dev.assign(56, 0);
        const ByteReader d(dev.data(), dev.size());
        TZ_PCIE_LANE_CONNECTION &lane = t->lane[i];
        lane.wwid = d.le64(12);
        lane.deviceType = d.le32(28) & 0x0F;
        const U8 control = r1.u8(e1 + 7) & 0xF0;
        lane.laneSpeedControl = control == 0x20   ? 1
                                : control == 0x30 ? 2
                                : control == 0x40 ? 4
                                : control == 0x50 ? 8
                                                  : 0;
        const U8 clk = r1.u8(e1 + 5) & 0x03;
        lane.currentClkMode = clk == 0 ? 1 : clk == 1 ? 2 : clk == 2 ? 3 : 0;
        lane.currentSpeed = laneRate(r0.u8(e0 + 3) & 0x0F);
        lane.pcieLinkNumber = r0.u8(e0) & 0x3F;
        lane.linkNumberValid = (r0.u8(e0 + 2) & 0x08) ? 0 : 1;
        lane.disabled = 0;
        lane.supportedLaneSpeed = 0x0F;
        lane.laneIdentifier = 0xFFFF;
        lane.connectorIndex = manSt == 0 ? static_cast<U8>(receptacleOf(man7, i) - 1) : 0xFF;
        DebugLog(2, "%s: laneIndex: 0x%x, lane->connectorIndex: 0x%x", __func__, i, lane.connectorIndex);
    }
    return manSt;
}

U32 GetOOBStatus(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *data = dcmdData(request, 4, __func__, "ZFI_REG_STATE", &st, "%s: Input parameter to the command was NULL.");
    if (!data)
        return st;
    st32(data, 0);
    Bytes dev;
    const LibraryReads::Mark read;
    st = ReadConfigPageInto(request->ctrlId, 0x0F, 0x12, 0, 56, 0xFFFF, dev);
    if (st == 0xF0001) {
        // The controller's answer: it is not ready.
        read.answer();
        st32(data, 11);
        DebugLog(2, "%s: Controller is not ready,controller state: 0x%x", __func__, 11u);
        return 0;
    }
    if (st == 0) {
        st32(data, 12);
        DebugLog(2, "%s: Controller is operational, controller state: 0x%x", __func__, 12u);
        return 0;
    }
    DebugLog(8, "%s: Controller might have reset,controller state: 0x%x", __func__, 0u);
    return st;
}

U32 GetMFCDefaults(ZV_LIB_CMD_PARAM_T *request) {
    U32 st = 0;
    U8 *data = dcmdData(request, 76, __func__, "TZ_MFC_DEFAULTS", &st);
    if (!data)
        return st;
    std::memset(data, 0, 76);
    return ZV_ERR_INVALID_CMD;
}

// IO-unit control on one PHY; the reply's masked IOC status in *masked.
U32 ioUnitControl(U32 ctrlId, U8 operation, U8 phy, U32 *masked) {
    U8 reply[28] = {};
    const U32 st = DoIoUnitControlRequestResponse(phy, ctrlId, operation, reply);
    *masked = ByteReader(reply, sizeof reply).le16(14) & 0x7FFFu;
    return st;
}

U32 StartPhyLoopbackTest(ZV_LIB_CMD_PARAM_T *request) {
    ZV_DCMD_INPUT_T *in = static_cast<ZV_DCMD_INPUT_T *>(request->pData);
    if (!in->pData) {
        DebugLog(8, "%s: Error: pData is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    const U32 ctrlId = request->ctrlId;
    if (!GetCtrl(&gZVSystemIT, ctrlId)) {
        DebugLog(8, "%s: Error: Invalid ctrlId 0x%x", __func__, ctrlId);
        return ZV_ERR_INVALID_CTRL;
    }
    U16 seconds = 0;
    std::memcpy(&seconds, &in->mbox, 2);
    if (seconds > 180) {
        DebugLog(8, "%s: Error: invalid time is provided for phy loop back - 0x%x", __func__, seconds);
        return kInvalidLoopbackTime;
    }
    seconds = std::max<U16>(seconds, 2);
    Bytes man5;
    U32 st = ReadConfigPageInto(ctrlId, 9, 0, 5, 32, 0, man5);
    if (st != 0) {
        DebugLog(8, "%s: GetManufacturingPage5 failed rval 0x%x", __func__, st);
        return st;
    }
    const U32 n = man5[4];
    const U32 needed = 72 + 24 * std::max<U32>(n, 1);
    if (in->dataTransferLength < needed) {
        DebugLog(8, "%s: Error: Invalid Input Size 0x%x", __func__, in->dataTransferLength);
        return ZV_ERR_INCORRECT_DATA_SIZE;
    }
    U8 *data = static_cast<U8 *>(in->pData);
    U8 *details = data + 72;
    for (U32 i = 0; i < n; ++i) {
        U32 masked = 0;
        st = ioUnitControl(ctrlId, 8, static_cast<U8>(i), &masked);
        if (st != 0)
            return st;
        details[24 * i + 1] = masked ? 6 : 0;
        if (masked)
            DebugLog(8, "%s: maskedIOCStatus Failed for clear error log maskedIOCStatus 0x%x phy 0x%x", __func__,
                     masked, i);
    }
    U32 masked = 0, startFailure = 0;
    st = ioUnitControl(ctrlId, 0x83, 0, &masked);
    if (st != 0)
        return st;
    if (masked == 8) {
        DebugLog(4, "%s: loopback start busy (maskedIOCStatus 0x%x), retrying in 10 seconds", __func__, masked);
        kelvra::seams::sleepMs(10000);
        st = ioUnitControl(ctrlId, 0x83, 0, &masked);
        if (st != 0)
            return st;
    }
    if (masked) {
        startFailure = masked | 0x4000;
        DebugLog(8, "%s: loopback start failed maskedIOCStatus 0x%x", __func__, masked);
    }
    kelvra::seams::sleepMs(1000LL * seconds);
    Bytes unit;
    st = ReadConfigPageInto(ctrlId, 0x0F, 0x10, 0, 496, 0, unit);
    if (st != 0) {
        DebugLog(8, "%s: GetSasIOUnitPage0 failed rval 0x%x", __func__, st);
        return st;
    }
    const ByteReader u(unit.data(), unit.size());
    const U32 phys = std::min<U32>({n, u.u8(12), kMaxConnections});
    bool failed = false;
    for (U32 i = 0; i < phys; ++i) {
        U8 *d = details + 24 * i;
        const size_t e = 16 + 20 * static_cast<size_t>(i);
        if (u.u8(e + 2) == 8) {
            d[0] |= 1;
            d[1] = 1;
            failed = true;
            continue;
        }
        Bytes page1;
        st = ReadConfigPageInto(ctrlId, 0x0F, 0x13, 1, 28, i, page1);
        if (st != 0) {
            DebugLog(8, "%s: GetSASPhyPage1 failed rval 0x%x phy 0x%x", __func__, st, i);
            return st;
        }
        const ByteReader p(page1.data(), page1.size());
        d[0] &= static_cast<U8>(~1u);
        const U8 rate = u.u8(e + 3) & 0x0F;
        st16(d + 2, rate);
        for (size_t k = 0; k < 4; ++k)
            st32(d + 4 + 4 * k, p.le32(12 + 4 * k));
        const bool passed = p.le32(12) == 0 && p.le32(16) == 0 && rate == 0x0B;
        if (d[1] == 0 && !passed) {
            d[1] = rate == 0x0B ? 4 : 2;
            failed = true;
        }
    }
    data[69] = static_cast<U8>(phys);
    data[68] = startFailure ? static_cast<U8>(startFailure & 0xFF) : failed ? 5 : 0;
    return 0;
}

// SAS IO unit page 1 as the download's preparation reads and writes it:
// its fields and one PHY entry.
const U32 kSasIoUnitPage1Length = 32;

U32 PrepareForPDFirmwareDownload(ZV_LIB_CMD_PARAM_T *request) {
    ZV_DCMD_INPUT_T *in = static_cast<ZV_DCMD_INPUT_T *>(request->pData);
    if (!in->pData) {
        DebugLog(8, "%s: Error: pData is NULL", __func__);
        return ZV_ERR_INCORRECT_DATA_POINTER;
    }
    CZVCtrl *ctrl = GetCtrl(&gZVSystemIT, request->ctrlId);
    if (!ctrl)
        return ZV_ERR_INVALID_CTRL;
    U16 deviceId = 0;
    std::memcpy(&deviceId, &in->mbox, 2);
    WaitAndGetReadAccess(&gZVCacheInfo, 0);
    const ItPdInfo *pd = GetPdInfoByDeviceId(&ctrl->cache, deviceId);
    const int physDiskNum = pd ? pd->physDiskNum : -1;
    StopAccess(&gZVCacheInfo, 0);
    if (physDiskNum < 0)
        return ZV_ERR_DEVICE_NOT_FOUND;
    DebugLog(2, "%s: physDiskNum 0x%x", __func__, static_cast<unsigned>(physDiskNum));
    U8 *page = static_cast<U8 *>(std::calloc(1, kSasIoUnitPage1Length));
    if (!page)
        return ZV_ERR_MEMORY_ALLOC_FAILED;
    U32 st = GetSasIOUnitPage1(request->ctrlId, &page);
    // The page goes back whole: one shorter than what is written back
    // (its length in bytes 4-5, in words) is no base for the write.
    const U32 says = 4u * static_cast<U32>(page[4] | (page[5] << 8));
    if (st == 0 && says < kSasIoUnitPage1Length) {
        char what[96];
        std::snprintf(what, sizeof what, "SAS IO unit page 1 answers with %u bytes of its %u", says,
                      kSasIoUnitPage1Length);
        DebugLog(8, "%s: %s, nothing written", __func__, what);
        failedReads().inconsistent(what, true);
        st = TOLV_STATUS_INCONSISTENT_ANSWER;
    }
    if (st != 0) {
        DebugLog(8, "%s: GetSasIOUnitPage1 failed rval 0x%x", __func__, st);
    } else if (page[18] == 0 || page[19] == 0) {
        st = SetIOUnitPage1(request->ctrlId, page);
        if (st != 0)
            DebugLog(8, "%s: SetIOUnitPage1 failed rval 0x%x", __func__, st);
    }
    std::free(page);
    return st;
}

} // namespace

U32 GetSASPhyConnection(U32 ctrlId, TZ_SAS_PHY_CONNECTIONS *table, U8 countFromIoUnit) {
    DebugLog(1, "%s: Enter", __func__);
    Bytes unit, man5, man7;
    U32 st = ReadConfigPageInto(ctrlId, 0x0F, 0x10, 0, 36, 0, unit);
    if (st != 0) {
        DebugLog(8, "%s: GetSasIOUnitPage0 failed rval 0x%x", __func__, st);
        return st;
    }
    DebugHexDump(2, "SasIOUnitPage0: ", unit.data(), static_cast<U32>(unit.size()));
    U32 n = unit[12];
    if (!countFromIoUnit) {
        st = ReadConfigPageInto(ctrlId, 9, 0, 5, 32, 0, man5);
        if (st != 0) {
            DebugLog(8, "%s: GetManufacturingPage5 failed rval 0x%x", __func__, st);
            return st;
        }
        n = man5[4];
    }
    st = readMan7(ctrlId, man7);
    if (st != 0)
        return st;
    if (n > kMaxConnections) {
        DebugLog(4, "%s: 0x%x phys, the table holds 0x%x", __func__, n, kMaxConnections);
        n = kMaxConnections;
    }
    table->count = n;
    const ByteReader u(unit.data(), unit.size());
    for (U32 i = 0; i < n; ++i) {
        Bytes phy, dev;
        if (ReadConfigPageInto(ctrlId, 0x0F, 0x13, 0, 32, i, phy) != 0)
            continue;
        DebugHexDump(2, "SASPhyPage0: ", phy.data(), static_cast<U32>(phy.size()));
        const ByteReader p(phy.data(), phy.size());
        if (ReadConfigPageInto(ctrlId, 0x0F, 0x12, 0, 56, 0x20000000u + p.le16(12), dev) != 0)
            continue;
        const ByteReader d(dev.data(), dev.size());
        const U32 info = d.le32(28);
        const U32 type = info & 7;
        if (type < 1 || type > 3)
            continue;
        TZ_SAS_PHY_CONNECTION &c = table->phy[i];
        c.deviceType = type;
        c.sasAddr = d.le64(12);
        c.phyIdentifier = p.u8(14);
        c.deviceIsSata = (info >> 7) & 1;
        c.smpInitiator = (info >> 4) & 1;
        c.stpInitiator = (info >> 5) & 1;
        c.sspInitiator = (info >> 6) & 1;
        c.smpTarget = (info >> 8) & 1;
        c.stpTarget = (info >> 9) & 1;
        c.sspTarget = (info >> 10) & 1;
        c.connectorIndex = static_cast<U8>(receptacleOf(man7, i) - 1);
        const size_t e = 16 + 20 * static_cast<size_t>(i);
        c.sasPortNumber = u.u8(e) & 0x3F;
        c.sasPortNumberValid = (u.u8(e + 1) & 0x08) ? 0 : 1;
        DebugLog(2, "%s: count: 0x%x, connectorIndex: 0x%x, sasPortNumber: 0x%x, sasPortNumberValid: 0x%x", __func__, i,
                 c.connectorIndex, c.sasPortNumber, c.sasPortNumberValid);
    }
    return 0;
}

U32 GetPCIeLaneConnection(U32 ctrlId, TZ_PCIE_LANE_CONNECTIONS *table) {
    DebugLog(1, "%s: Enter", __func__);
    Bytes unit, man7;
    U32 st = ReadConfigPageInto(ctrlId, 0x0F, 0x1B, 0, 36, 0, unit);
    if (st != 0) {
        DebugLog(8, "%s: GetPcieIOUnitPage0 failed rval 0x%x", __func__, st);
        return st;
    }
    st = readMan7(ctrlId, man7);
    if (st != 0) {
        DebugLog(8, "%s: GetManufacturingPage7 failed rval 0x%x", __func__, st);
        return st;
    }
    const ByteReader u(unit.data(), unit.size());
    U32 count = u.u8(12);
    if (count > kMaxConnections) {
        DebugLog(4, "%s: 0x%x lanes, the table holds 0x%x", __func__, count, kMaxConnections);
        count = kMaxConnections;
    }
    table->count = count;
    for (U32 i = 0; i < count; ++i) {
        const size_t e = 16 + 20 * static_cast<size_t>(i);
        const U16 h = u.le16(e + 8);
        Bytes dev;
        if (h == 0 || ReadConfigPageInto(ctrlId, 0x0F, 0x1D, 0, 56, 0x20000000u + h, dev) != 0)
            continue;
        const ByteReader d(dev.data(), dev.size());
        const U32 type = d.le32(28) & 0x0F;
        if (type != 1 && type != 3)
            continue;
        TZ_PCIE_LANE_CONNECTION &lane = table->lane[i];
        lane.deviceType = type;
        lane.wwid = d.le64(12);
        lane.laneIdentifier = 0xFFFF;
        lane.linkNumberValid = (u.u8(e + 2) & 0x08) ? 0 : 1;
        lane.pcieLinkNumber = u.u8(e) & 0x3F;
        lane.connectorIndex = static_cast<U8>(receptacleOf(man7, i) - 1);
        DebugLog(2, "%s: count: 0x%x, lane->connectorIndex: 0x%x", __func__, i, lane.connectorIndex);
    }
    return 0;
}

// The emulated firmware commands; false when the opcode is not one of them.
U32 SendDCMDEmulation(ZV_LIB_CMD_PARAM_T *request, U32 *status) {
    const ZV_DCMD_INPUT_T *in = static_cast<const ZV_DCMD_INPUT_T *>(request->pData);
    switch (in->opCode) {
    case 0x010E0201:
        *status = GetMFCDefaults(request);
        return 1;
    case 0x01120600:
        *status = StartPhyLoopbackTest(request);
        return 1;
    case 0x01130200:
        *status = PrepareForPDFirmwareDownload(request);
        return 1;
    case 0x07010000:
        *status = GetPhyConnections(request);
        return 1;
    case 0x07030000:
        *status = GetControllerConnectorInfo(request);
        return 1;
    case 0x0B010000:
        *status = GetOOBStatus(request);
        return 1;
    case 0x0C010000:
        *status = GetCtrlPcieConfigLaneConnectionInfo(request);
        return 1;
    case 0x01300100:
        *status = ExportCSR(request->ctrlId, request);
        return 1;
    case 0x01300200:
        *status = ImportCertificateChain(request->ctrlId, request);
        return 1;
    case 0x01300300:
        *status = SlotManagement(request->ctrlId, request);
        return 1;
    default:
        return 0;
    }
}

} // namespace parvelit
