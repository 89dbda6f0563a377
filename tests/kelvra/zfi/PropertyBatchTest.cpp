// Batched controller-property writes against the simulated firmware, which
// takes a property record only with its current sequence number.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ADataZfi.h"
#include "ZfiIds.h"
#include "SimRig.h"

namespace {

const char *kController = R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
  "properties": {"seqNum": 7, "patch": [[8, 1, 30], [11, 1, 30], [40, 1, 2]]}, "propertiesExt": true,
  "properties2": {"patch": [[0, 2, 300], [8, 2, 20]]}}]})";

class PropertyBatch : public SimRig {
protected:
    // The data bytes of the journal's property writes, in order.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        for (const std::string &l : journal())
            if (l.find("opcode=0x01020200") != std::string::npos) {
                size_t p = l.find("\tdata=");
                out.push_back(p == std::string::npos ? "" : l.substr(p + 6, l.find('\t', p + 1) - p - 6));
            }
        return out;
    }
    static std::string hexByte(U8 v) {
        static const char *d = "0123456789abcdef";
        return std::string{d[v >> 4], d[v & 15]};
    }
};

TEST_F(PropertyBatch, OneWriteWithOnlyTheChangedFields) {
    open(kController);
    AdapterDataZfi adp(controller(0), nullptr);
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    TZ_CTRL_PROP before = *adp.ctrlProp();
    U8 rebuild = 60, cc = 45;
    ASSERT_EQ(0, adp.setRebuildRate(&rebuild));
    ASSERT_EQ(0, adp.setccRate(&cc));
    ASSERT_EQ(0, adp.endCtlrPropUpdate());
    // A second end without a change sends nothing.
    ASSERT_EQ(0, adp.endCtlrPropUpdate());
    std::vector<std::string> w = writes();
    ASSERT_EQ(1u, w.size());
    ASSERT_EQ(128u, w[0].size());
    const U8 *b = reinterpret_cast<const U8 *>(&before);
    for (size_t k = 0; k < sizeof before; ++k) {
        U8 want = k == 8 ? 60 : k == 11 ? 45 : b[k];
        EXPECT_EQ(hexByte(want), w[0].substr(2 * k, 2)) << "byte " << k;
    }
    EXPECT_EQ("0700", w[0].substr(0, 4)); // the sequence number read
}

TEST_F(PropertyBatch, NextBatchUsesTheNumberTheFirmwareMovedTo) {
    open(kController);
    AdapterDataZfi adp(controller(0), nullptr);
    U8 rate = 50;
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    ASSERT_EQ(0, adp.setRebuildRate(&rate));
    ASSERT_EQ(0, adp.endCtlrPropUpdate());
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    U16 seq = 0;
    ASSERT_EQ(0, adp.getseqNum(&seq));
    EXPECT_EQ(8, seq);
    rate = 20;
    ASSERT_EQ(0, adp.setRebuildRate(&rate));
    EXPECT_EQ(0, adp.endCtlrPropUpdate());
    reopen();
    AdapterDataZfi fresh(controller(0), nullptr);
    U8 now = 0;
    ASSERT_EQ(0, fresh.getRebuildRate(&now));
    EXPECT_EQ(20, now);
    ASSERT_EQ(0, fresh.getseqNum(&seq));
    EXPECT_EQ(9, seq);
}

// A change another writer made in between is not overwritten: the stale
// number is refused and the refusal reported.
TEST_F(PropertyBatch, StaleSequenceNumberIsRefused) {
    open(kController);
    AdapterDataZfi first(controller(0), nullptr), second(controller(0), nullptr);
    ASSERT_EQ(0, first.beginCtlrPropUpdate());
    ASSERT_EQ(0, second.beginCtlrPropUpdate());
    U8 a = 11, b = 22;
    ASSERT_EQ(0, first.setbgiRate(&a));
    ASSERT_EQ(0, second.setbgiRate(&b));
    EXPECT_EQ(0, first.endCtlrPropUpdate());
    EXPECT_EQ(4, second.endCtlrPropUpdate());
    AdapterDataZfi check(controller(0), nullptr);
    U8 now = 0;
    ASSERT_EQ(0, check.getbgiRate(&now));
    EXPECT_EQ(11, now);
}

// The extended write carries the base half as it stands after an earlier
// base write, so it does not put the old base values back.
TEST_F(PropertyBatch, ExtendedWriteKeepsAnEarlierBaseChange) {
    open(kController);
    AdapterDataZfi adp(controller(0), nullptr);
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    U16 interval = 0;
    ASSERT_EQ(0, adp.getPredFailDAInterval(&interval));
    EXPECT_EQ(300, interval);
    U8 rate = 77;
    ASSERT_EQ(0, adp.setRebuildRate(&rate));
    ASSERT_EQ(0, adp.setPredFailDAInterval(600));
    ASSERT_EQ(0, adp.endCtlrPropUpdate());
    ASSERT_EQ(0, adp.endCtlrPropExtUpdate());
    reopen();
    AdapterDataZfi fresh(controller(0), nullptr);
    U8 now = 0;
    ASSERT_EQ(0, fresh.getRebuildRate(&now));
    EXPECT_EQ(77, now);
    ASSERT_EQ(0, fresh.getPredFailDAInterval(&interval));
    EXPECT_EQ(600, interval);
    U16 seq = 0;
    ASSERT_EQ(0, fresh.getseqNum(&seq));
    EXPECT_EQ(9, seq);
}

// The connector-mode list is written only once it is held and changed; an
// end before any read answers -1 and sends nothing.
TEST_F(PropertyBatch, MuxListWriteNeedsTheHeldList) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "muxes": [1, 3]}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    EXPECT_EQ(-1, adp.endMuxModeUpdate());
    EXPECT_EQ(0u, journalCount("opcode=0x07020100"));
    ASSERT_EQ(0, adp.beginMuxModeUpdate());
    EXPECT_EQ(0, adp.endMuxModeUpdate()); // nothing changed, nothing sent
    ASSERT_EQ(0, adp.setMuxMode(2, 1));
    EXPECT_EQ(0, adp.endMuxModeUpdate());
    EXPECT_EQ(0, adp.endMuxModeUpdate());
    EXPECT_EQ(1u, journalCount("opcode=0x07020200"));
    EXPECT_EQ(1u, journalCount("opcode=0x07020100"));
}

TEST_F(PropertyBatch, BiosDataGoesWithItsChecksum) {
    // Bytes 0-62 add up to 0x1FF before the change.
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "bios": {"patch": [[0, 2, 65535], [3, 1, 1]]}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    ASSERT_EQ(0, adp.beginBIOSDataUpdate());
    ASSERT_EQ(0, adp.endBIOSDataUpdate()); // nothing changed, nothing sent
    EXPECT_EQ(0u, journalCount("opcode=0x010C0200"));
    ASSERT_EQ(0, adp.setbiosStatus(0));
    ASSERT_EQ(0, adp.endBIOSDataUpdate());
    // doNotExpose 1 makes the sum 0x200: the checksum byte is 0x00.
    std::string data = "ffff0101" + std::string(118, '0') + "00";
    EXPECT_EQ(1u, journalCount("opcode=0x010C0200\tmbox=000000000000000000000000\tdir=1\tlen=64\tdataSize=36\tdata=" +
                               data + "\tstatus=0x0"));
    reopen();
    AdapterDataZfi fresh(controller(0), nullptr);
    U8 on = 1;
    ASSERT_EQ(0, fresh.getbiosStatus(&on));
    EXPECT_EQ(0, on);
}

// The accessors edit the held records only: a getter after a setter sees
// the edit, inverted and masked fields keep their neighbours.
TEST_F(PropertyBatch, AccessorsEditTheHeldRecords) {
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
      "properties": {"seqNum": 7, "patch": [[29, 1, 7], [32, 4, 134217728], [36, 2, 65535]]},
      "bios": {"patch": [[0, 2, 3], [3, 1, 2], [10, 1, 0]]},
      "mfcDefaults": {"patch": [[14, 1, 2]]}}]})");
    AdapterDataZfi adp(controller(0), nullptr);
    ASSERT_EQ(0, adp.beginCtlrPropUpdate());
    U8 rate = 61, got = 0;
    ASSERT_EQ(0, adp.setRebuildRate(&rate));
    ASSERT_EQ(0, adp.getRebuildRate(&got));
    EXPECT_EQ(61, got);
    EXPECT_EQ(0u, journalCount("opcode=0x01020200"));

    // Load balancing: 1 stores 0, 0 stores 1, anything else leaves the byte.
    struct Balance {
        U32 value;
        U8 stored;
    } balances[] = {{5, 7}, {1, 0}, {0, 1}, {5, 1}};
    for (const Balance &b : balances) {
        U32 v = b.value;
        ASSERT_EQ(0, adp.setLoadBalanceState(&v));
        EXPECT_EQ(b.stored, adp.ctrlProp()->loadBalanceMode) << b.value;
    }
    // Inverted switches.
    bool limit = false;
    ASSERT_EQ(0, adp.setLDRestriction(true));
    EXPECT_EQ(0u, adp.ctrlProp()->OnOffProperties & (1u << 27));
    ASSERT_EQ(0, adp.getLDRestriction(limit));
    EXPECT_TRUE(limit);
    U8 unmap = 0;
    ASSERT_EQ(0, adp.setScsiUnmap(1));
    EXPECT_EQ(0, adp.ctrlProp()->OnOffProperties2 & (1u << 5));
    ASSERT_EQ(0, adp.getScsiUnmap(&unmap));
    EXPECT_EQ(1, unmap);
    // Copy back: 0 disables it and both SMART switches, non-zero the reverse.
    for (U32 all : {0u, 3u}) {
        U32 v = all;
        ASSERT_EQ(0, adp.setAllCopyback(&v));
        U32 w = adp.ctrlProp()->OnOffProperties;
        EXPECT_EQ(all == 0 ? 1u : 0u, w & 1u) << all;
        EXPECT_EQ(all == 0 ? 0u : 1u, (w >> 1) & 1u) << all;
        EXPECT_EQ(all == 0 ? 0u : 1u, (w >> 5) & 1u) << all;
    }
    // The shared snapshot-space byte is the low byte of the second switches.
    ASSERT_EQ(0, adp.setDefaultViewSpace(7));
    ASSERT_EQ(0, adp.getAutoSnapshotSpace(&got));
    EXPECT_EQ(7, got);
    EXPECT_EQ(7, adp.ctrlProp()->OnOffProperties2 & 0xFF);
    // Three bits of the reference clock; the neighbours stay.
    U16 before = adp.ctrlProp()->OnOffProperties2;
    ASSERT_EQ(0, adp.setReferenceClockSetting(9));
    EXPECT_EQ((before & ~(7u << 9)) | (1u << 9), adp.ctrlProp()->OnOffProperties2);

    // BIOS data.
    ASSERT_EQ(0, adp.unsetBootVd());
    VdId *boot = reinterpret_cast<VdId *>(1);
    ASSERT_EQ(0, adp.getBootVdId(&boot));
    EXPECT_EQ(nullptr, boot);
    U16 pd = 0;
    ASSERT_EQ(0, adp.getBootPdDevId(&pd));
    EXPECT_EQ(0xFFFF, pd);
    ASSERT_EQ(0, adp.setbiosABS(0));
    ASSERT_EQ(0, adp.getbiosABS(&got));
    EXPECT_EQ(1, got);
    ASSERT_EQ(0, adp.setbiosSOEStatus(1));
    ASSERT_EQ(0, adp.getBIOSBootMode(&got));
    EXPECT_EQ(0, got);
    ASSERT_EQ(0, adp.getbiosSOEStatus(&got));
    EXPECT_EQ(0, got);

    // Manufacturing defaults: a write-cache value other than 0 or 1.
    got = 9;
    EXPECT_EQ(-1, adp.getDefaultWriteCacheBadBBU(&got));
    EXPECT_EQ(9, got);
    // Without the extended record its fields answer -1 and stay unwritten.
    U16 nvme = 77;
    EXPECT_EQ(-1, adp.getNVMeThermalPollInterval(&nvme));
    EXPECT_EQ(77, nvme);
    EXPECT_EQ(0u, journalCount("opcode=0x01020200"));
    ASSERT_EQ(0, adp.endCtlrPropUpdate());
    EXPECT_EQ(1u, journalCount("opcode=0x01020200"));
}

// The boot virtual drive of the BIOS data (target 3) is named without a
// sequence number (0xFFFF); a drive as boot device names no virtual drive.
TEST_F(PropertyBatch, BootVirtualDriveIdFromTheBiosData) {
    for (const char *patch : {"[[0, 2, 3], [8, 1, 0]]", "[[0, 2, 3], [8, 1, 1]]"}) {
        SCOPED_TRACE(patch);
        close();
        std::remove(root.at("/parvelsim/state.json").c_str());
        open(std::string(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322},
          "bios": {"patch": )") +
             patch + "}}]}");
        AdapterDataZfi adp(controller(0), nullptr);
        VdId *raw = nullptr;
        ASSERT_EQ(0, adp.getBootVdId(&raw));
        std::unique_ptr<VdId> id(raw);
        const VdIdZfi *zfi = dynamic_cast<VdIdZfi *>(raw);
        if (std::string(patch).find("[8, 1, 1]") != std::string::npos) {
            EXPECT_EQ(nullptr, raw);
            continue;
        }
        ASSERT_NE(nullptr, zfi);
        EXPECT_EQ(3, zfi->getTargetId());
        EXPECT_EQ(0xFFFF, zfi->getSeqNumber());
    }
}

} // namespace
