// Where a drive's enclosure sits and which controller connector carries it,
// through the drive back end over the simulated firmware.
#include <memory>
#include <string>

#include "RaidConfig.h"
#include "SimRig.h"

namespace {

// Controller 0 supports enclosure enumeration and partner ids, controller 1
// enumeration only, controller 2 neither.
const char *const kScenario = R"({"controllers": [
  {"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"patch": [[1504, 4, 18874368]]},
   "connectors": [{"name": "C0.0", "location": 2}, {"name": "C1.0", "location": 3}],
   "enclosures": [
     {"deviceId": 252, "enclPosition": 3, "partner": 253, "paths": [{"sasAddr": 1001, "connector": 1, "port": 0}]},
     {"deviceId": 253, "enclPosition": 4, "patch": [[193, 1, 1]],
      "paths": [{"sasAddr": 1002, "connector": 0, "port": 0}, {"sasAddr": 1003, "connector": 1, "port": 1}]},
     {"deviceId": 254, "enclPosition": 5, "paths": [{"sasAddr": 1004, "connector": 5, "port": 2}]},
     {"deviceId": 250, "enclPosition": 6, "pathCount": 0, "paths": [{"connector": 255}, {"connector": 1}]}],
   "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 1000},
              {"deviceId": 21, "slot": 1, "state": "UGood", "size": 1000},
              {"deviceId": 22, "enclDeviceId": 254, "slot": 2, "state": "UGood", "size": 1000},
              {"deviceId": 23, "enclDeviceId": 253, "slot": 3, "state": "UGood", "size": 1000},
              {"deviceId": 30, "enclDeviceId": 31, "slot": 4, "state": "UGood", "size": 1000},
              {"deviceId": 31, "enclDeviceId": 30, "slot": 5, "state": "UGood", "size": 1000}]},
  {"id": 4097, "pci": {"vendorId": 4096, "deviceId": 4322}, "info": {"patch": [[1504, 4, 2097152]]},
   "connectors": [{"name": "C0.0", "location": 2}, {"name": "C1.0", "location": 3}],
   "enclosures": [{"deviceId": 250, "enclPosition": 6, "partner": 251, "pathCount": 0,
                   "paths": [{"connector": 255}, {"connector": 1}]}],
   "drives": [{"deviceId": 20, "enclDeviceId": 250, "slot": 0, "state": "UGood", "size": 1000}]},
  {"id": 4098, "pci": {"vendorId": 4096, "deviceId": 4322},
   "connectors": [{"name": "C0.0", "location": 2}],
   "enclosures": [{"deviceId": 252, "enclPosition": 3, "paths": [{"sasAddr": 1001, "connector": 0, "port": 0}]}],
   "drives": [{"deviceId": 20, "enclDeviceId": 252, "slot": 0, "state": "UGood", "size": 1000}]}]})";

// A row holds the expected answers for one device. The numeric fields are int although the calls
// fill U8 or U16 values, so that -1 can mark a refusal without clashing with 0xFF and 0xFFFF,
// which some rows expect as successful answers.
struct EnclCase {
    const char *name;
    // ctrl is the index given to manager(), device the id given to getPd(). Enclosures go through
    // getPd() as well: 252 is an enclosure, 20 a drive in it.
    U16 ctrl, device;
    bool inEnclosure;
    int position; // -1: refused; asked without and with the backplane flag
    // Differs from position where a drive's enclosure is on no connector of the controller. Drive
    // 22 sits in enclosure 254 on connector 5 of a controller with two connectors: without the
    // flag the call is refused, with it the answer is 5.
    int backplanePosition;
    int connector;        // -1: refused
    const char *connName; // null: refused
    int location;         // -1: refused
    int partner;          // -1: refused
};

class EnclPosition : public SimRig {};

TEST_F(EnclPosition, PositionConnectorAndPartner) {
    // Drive 23 shows how a row follows from the scenario: its enclosure 253 has position 4, the
    // first path (connector 0) is broken, so the second path's connector 1 counts, and with it the
    // name C1.0 and location 3.
    const EnclCase cases[] = {
        {"drive in an enclosure", 0, 20, true, 3, 3, 1, "C1.0", 3, 0xFFFF},
        {"the enclosure itself", 0, 252, true, 3, 3, 1, "C1.0", 3, 253},
        {"first path broken: the second one counts", 0, 253, true, 4, 4, 1, "C1.0", 3, 0xFFFF},
        {"drive on the enclosure with a broken path", 0, 23, true, 4, 4, 1, "C1.0", 3, 0xFFFF},
        {"in no enclosure", 0, 21, false, -1, -1, -1, nullptr, -1, 0xFFFF},
        {"enclosure on no connector of this controller", 0, 22, false, -1, 5, -1, nullptr, -1, 0xFFFF},
        {"the enclosure on an unused connector itself", 0, 254, true, 5, 5, 5, "", 0, 0xFFFF},
        // No working path: the name falls back to the record's second
        // connector when partner ids are supported, else to connector 0.
        {"enclosure without paths, partner ids", 0, 250, true, 6, 6, 0xFF, "C1.0", -1, 0xFFFF},
        {"enclosure without paths, no partner ids", 1, 250, true, 6, 6, 0xFF, "C0.0", -1, -1},
        {"drive there: its enclosure is on no connector", 1, 20, false, -1, 6, -1, nullptr, -1, -1},
        // Two drives naming each other as enclosure: neither answers for the other.
        {"drives naming each other", 0, 30, true, -1, -1, -1, nullptr, -1, 0xFFFF},
        {"no enclosure enumeration", 2, 20, true, -1, -1, -1, nullptr, -1, -1},
        {"its enclosure, no enumeration", 2, 252, true, -1, -1, -1, nullptr, -1, -1},
    };
    // One rig serves the whole table, so the calls made per row must leave the controllers as they
    // found them.
    open(kScenario);
    for (const EnclCase &c : cases) {
        SCOPED_TRACE(c.name);
        RaidManager *rm = manager(c.ctrl);
        ASSERT_NE(nullptr, rm);
        PhysicalDevice *pd = rm->getPd(c.device);
        ASSERT_NE(nullptr, pd);
        // Being in an enclosure does not promise a position: on controller 2 this is true while
        // the calls below are refused.
        EXPECT_EQ(c.inEnclosure, pd->isPdInEnclosure());
        // 0xEE is no row's position, so a call that returns 0 without writing the value fails the
        // comparison.
        U8 position = 0xEE;
        EXPECT_EQ(c.position >= 0 ? 0 : -1, pd->getEnclosurePosition(&position, false));
        if (c.position >= 0) {
            EXPECT_EQ(c.position, position);
        }
        // Set back so that the first call's answer cannot pass for the second's.
        position = 0xEE;
        EXPECT_EQ(c.backplanePosition >= 0 ? 0 : -1, pd->getEnclosurePosition(&position, true));
        if (c.backplanePosition >= 0) {
            EXPECT_EQ(c.backplanePosition, position);
        }
        U8 connector = 0xFF;
        EXPECT_EQ(c.connector >= 0 ? 0 : -1, pd->getEnclosureConnectorIndex(&connector, false));
        if (c.connector >= 0) {
            EXPECT_EQ(c.connector, connector);
        }
        std::string *name = nullptr;
        const int named = pd->getEnclosureConnectorName(&name, false);
        // The test frees the string it is handed. Ownership is taken before the first assertion,
        // because ASSERT_NE below may leave the function early; name stays usable as a plain
        // pointer.
        std::unique_ptr<std::string> owned(name);
        if (c.connName != nullptr) {
            EXPECT_EQ(0, named);
            ASSERT_NE(nullptr, name);
            EXPECT_EQ(c.connName, *name);
        } else {
            EXPECT_EQ(-1, named);
        }
        U8 location = 0xEE;
        EXPECT_EQ(c.location >= 0 ? 0 : -1, pd->getEnclosureConnectorLocation(&location));
        // 0 is an expected location here, so the test is for >= 0, not for non-zero.
        if (c.location >= 0) {
            EXPECT_EQ(c.location, location);
        }
        U16 partner = 0;
        // 0xFFFF comes back with success on controller 0 for a device without a partner.
        // Controller 1 refuses even for enclosure 250, whose record names partner 251, because
        // partner ids are not supported there.
        EXPECT_EQ(c.partner >= 0 ? 0 : -1, pd->getEnclPartnerDevId(&partner));
        if (c.partner >= 0) {
            EXPECT_EQ(c.partner, partner);
        }
    }
}

} // namespace
