// The layouts the IT and IR stand-ins build their pages and frames from: each
// field follows the one before it, every layout fills its page or frame
// exactly, and the sizes and offsets the interface fixes are where they must be.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "IrPageLayout.h"
#include "ItPageLayout.h"
#include "SasPageLayout.h"

namespace {

using esxisim::layout::Field;
using esxisim::layout::Layout;

// Gathers the layouts of all three headers as pointers to the constants themselves, so a layout
// added to one of the arrays is checked without a change here.
std::vector<const Layout *> allLayouts() {
    std::vector<const Layout *> all(std::begin(esxisim::layout::kSasLayouts), std::end(esxisim::layout::kSasLayouts));
    all.insert(all.end(), std::begin(esxisim::layout::kItLayouts), std::end(esxisim::layout::kItLayouts));
    // This array holds the layouts themselves, not pointers like the two above. The loop variable
    // must stay a reference: the address of a copy would dangle after its turn.
    for (const Layout &l : esxisim::irlayout::kIrLayouts)
        all.push_back(&l);
    return all;
}

TEST(PageLayout, FieldsFollowOneAnotherAndFillThePage) {
    for (const Layout *l : allLayouts()) {
        SCOPED_TRACE(l->name);
        // Without a field the loop below would check nothing, and a layout of size 0 would pass.
        // Being fatal, this also ends the test for the layouts still to come.
        ASSERT_NE(l->begin, l->end);
        // The offset at which the next field has to start. In kExtHeader, PageNumber at 2 with
        // size 1 moves it to 3, where PageType starts; ExtPageType at 6 leaves it at 7, so one
        // more byte has to be described to reach the size of 8.
        uint32_t next = 0;
        std::set<std::string> names;
        for (const Field *f = l->begin; f != l->end; ++f) {
            // Equality rules out both a gap and an overlap with the field before.
            EXPECT_EQ(f->offset, next) << f->name;
            // An empty field would slip through the offset check, since it does not move the
            // expected offset on.
            EXPECT_GT(f->size, 0u) << f->name;
            // Fields are looked up by name, so two of one name in a layout could not be told
            // apart. insert() reports a repeat through second being false.
            EXPECT_TRUE(names.insert(f->name).second) << "twice: " << f->name;
            // Counting on from the field's own offset, not from the expected one, reports a single
            // shift once instead of at each field after it.
            next = f->offset + f->size;
        }
        // The last field must end where the layout ends; this catches a tail that was left out or
        // runs over.
        EXPECT_EQ(next, l->size);
    }
}

// The sizes of the pages and frames, and every offset of them the
// controller's interface names.
TEST(PageLayout, SizesAndOffsetsTheInterfaceFixes) {
    using namespace esxisim::layout;
    const struct {
        const Layout &layout;
        uint32_t size;
    } sizes[] = {
        {kExtHeader, 8},    {kSasDevice0, 56},  {kSasEnclosure0, 40}, {kSasExpander0, 60},  {kSasExpander1, 44},
        {kSasPhy0, 32},     {kSataRequest, 48}, {kSataReply, 48},     {kIocFactsReply, 68}, {kPortFactsReply, 28},
        {kPcieDevice0, 56}, {kPcieDevice2, 36}, {kLog0Head, 20},      {kLog0Entry, 48},
    };
    for (const auto &s : sizes)
        EXPECT_EQ(s.layout.size, s.size) << s.layout.name;
    // The walk over adjoining fields cannot see two neighbours of equal size changing places.
    // Flags at 20 and EnclosureHandle at 22 in kSasEnclosure0, both 2 bytes, could swap and still
    // fill the 40 bytes; the offsets listed here would then fail.
    const struct {
        const Layout &layout;
        const char *field;
        // Both count bytes: SASAddress of kSasDevice0 at 12 with size 8 ends at 20, where
        // ParentDevHandle begins.
        uint32_t offset, size;
    } fixed[] = {
        {kExtHeader, "PageNumber", 2, 1},
        {kExtHeader, "PageType", 3, 1},
        {kExtHeader, "ExtPageLength", 4, 2},
        {kExtHeader, "ExtPageType", 6, 1},
        {kSasDevice0, "SASAddress", 12, 8},
        {kSasDevice0, "ParentDevHandle", 20, 2},
        {kSasDevice0, "PhyNum", 22, 1},
        {kSasDevice0, "DevHandle", 24, 2},
        {kSasDevice0, "DeviceInfo", 28, 4},
        {kSasDevice0, "PhysicalPort", 34, 1},
        {kSasDevice0, "ConnectorName", 48, 4},
        {kSasEnclosure0, "EnclosureLogicalID", 12, 8},
        {kSasEnclosure0, "Flags", 20, 2},
        {kSasEnclosure0, "EnclosureHandle", 22, 2},
        {kSasEnclosure0, "NumSlots", 24, 2},
        {kSasEnclosure0, "ChassisSlot", 28, 1},
        {kSasEnclosure0, "EnclosureLevel", 29, 1},
        {kSasEnclosure0, "SEPDevHandle", 30, 2},
        {kSasEnclosure0, "Position", 32, 1},
        {kSasExpander0, "PhysicalPort", 8, 1},
        {kSasExpander0, "SASAddress", 12, 8},
        {kSasExpander0, "DevHandle", 24, 2},
        {kSasExpander0, "NumPhys", 32, 1},
        {kSasExpander1, "PhysicalPort", 8, 1},
        {kSasExpander1, "Phy", 13, 1},
        {kSasExpander1, "AttachedDevHandle", 18, 2},
        {kSasExpander1, "AttachedDeviceInfo", 24, 4},
        {kSasExpander1, "ExpanderDevHandle", 28, 2},
        {kSasExpander1, "NegotiatedLinkRate", 31, 1},
        {kSasExpander1, "PhyIdentifier", 32, 1},
        {kSasExpander1, "AttachedPhyIdentifier", 33, 1},
        {kSasPhy0, "AttachedDevHandle", 12, 2},
        {kSasPhy0, "AttachedPhyIdentifier", 14, 1},
        {kSasPhy0, "NegotiatedLinkRate", 28, 1},
        {kSataRequest, "DevHandle", 0, 2},
        {kSataRequest, "Function", 3, 1},
        {kSataRequest, "PassthroughFlags", 4, 2},
        {kSataRequest, "DataLength", 24, 4},
        {kSataRequest, "CommandFIS", 28, 20},
        {kSataReply, "SASStatus", 13, 1},
        {kSataReply, "IOCStatus", 14, 2},
        {kSataReply, "StatusFIS", 20, 20},
        {kIocFactsReply, "MsgVersion", 0, 2},
        {kIocFactsReply, "IOCExceptions", 12, 2},
        {kIocFactsReply, "MaxChainDepth", 20, 1},
        {kIocFactsReply, "RequestCredit", 24, 2},
        {kIocFactsReply, "ProductID", 26, 2},
        {kIocFactsReply, "IOCCapabilities", 28, 4},
        {kIocFactsReply, "FWVersion", 32, 4},
        {kIocFactsReply, "IOCRequestFrameSize", 36, 2},
        {kIocFactsReply, "IOCMaxChainSegmentSize", 38, 2},
        {kIocFactsReply, "MaxInitiators", 40, 2},
        {kIocFactsReply, "MaxTargets", 42, 2},
        {kIocFactsReply, "MaxSasExpanders", 44, 2},
        {kIocFactsReply, "MaxEnclosures", 46, 2},
        {kIocFactsReply, "HighPriorityCredit", 50, 2},
        {kIocFactsReply, "ReplyFrameSize", 54, 1},
        {kIocFactsReply, "MaxDevHandle", 56, 2},
        {kIocFactsReply, "MaxPersistentEntries", 58, 2},
        {kLog0Head, "NumLogEntries", 16, 2},
        {kLog0Entry, "TimeStamp", 0, 8},
        {kLog0Entry, "LogSequence", 12, 2},
        {kPcieDevice0, "WWID", 12, 8},
        {kPcieDevice0, "DevHandle", 24, 2},
        {kPcieDevice0, "PhysicalPort", 26, 1},
        {kPcieDevice0, "DeviceInfo", 28, 4},
        {kPcieDevice0, "SupportedLinkRates", 36, 1},
        {kPcieDevice0, "MaxPortWidth", 37, 1},
        {kPcieDevice0, "NegotiatedPortWidth", 38, 1},
        {kPcieDevice0, "NegotiatedLinkRate", 39, 1},
        {kPcieDevice0, "EnclosureLevel", 40, 1},
        {kPcieDevice0, "ConnectorName", 44, 4},
        {kPcieDevice2, "MaximumDataTransferSize", 12, 4},
        {kPcieDevice2, "Capabilities", 16, 4},
        {kPcieDevice2, "NOIOB", 20, 2},
        {kPcieDevice2, "ShutdownLatency", 22, 2},
        {kPcieDevice2, "VendorID", 24, 2},
        {kPcieDevice2, "DeviceID", 26, 2},
        {kPcieDevice2, "SubsystemVendorID", 28, 2},
        {kPcieDevice2, "SubsystemID", 30, 2},
        {kPcieDevice2, "RevisionID", 32, 1},
    };
    for (const auto &f : fixed) {
        // The lookup goes by the field's name, so renaming a field in a layout means renaming it
        // in this table too.
        const Field &got = field(f.layout, f.field);
        EXPECT_EQ(got.offset, f.offset) << f.layout.name << " " << f.field;
        EXPECT_EQ(got.size, f.size) << f.layout.name << " " << f.field;
    }
}

// A number fills its whole field, little-endian; bytes stop at its end.
TEST(PageLayout, WritesStayInsideTheirField) {
    using namespace esxisim::layout;
    // The value 0x1BB set next needs nine bits, but NegotiatedLinkRate has one byte, at 31. The
    // low byte BB belongs there, and the leftover 01 must not reach PhyIdentifier at 32.
    std::vector<uint8_t> b = blank(kSasExpander1);
    set(b, kSasExpander1, "NegotiatedLinkRate", 0x1BB);
    set(b, kSasExpander1, "ExpanderDevHandle", 0x1234);
    // The source is four bytes longer than StatusFIS, which covers bytes 20 to 39 of the reply.
    const uint8_t fis[24] = {1, 2, 3};
    std::vector<uint8_t> r = blank(kSataReply);
    setBytes(r, kSataReply, "StatusFIS", fis, sizeof fis);
    set(r, kSataReply, "TransferCount", 0xAABBCCDD);
    // Writing must not make the buffer grow: it keeps the 44 bytes of its layout.
    EXPECT_EQ(b.size(), 44u);
    EXPECT_EQ(b[31], 0xBB);
    EXPECT_EQ(b[32], 0x00);
    // A two-byte value goes through set() and get() unchanged, so both agree on the byte order.
    EXPECT_EQ(get(b.data(), b.size(), kSasExpander1, "ExpanderDevHandle"), 0x1234u);
    EXPECT_EQ(r[20], 1);
    EXPECT_EQ(r[40], 0x00);
    // All four bytes differ and the top bit is set, so a lost, swapped or sign-extended byte would
    // show.
    EXPECT_EQ(get(r.data(), r.size(), kSataReply, "TransferCount"), 0xAABBCCDDu);
    EXPECT_EQ(r.size(), 48u);
}

} // namespace
