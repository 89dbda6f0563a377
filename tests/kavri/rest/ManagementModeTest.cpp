// Management-mode markers read from the controller's service root, set in
// the stand-in through its resource control.
#include "CLumoAdapter.h"
#include "RestFixture.h"

using resttest::RestTest;

namespace {

class ManagementMode : public RestTest {
protected:
    void serviceRoot(const std::string &oemExtra) {
        sim->command("redfish.resource /redfish/v1 {\"@odata.id\":\"/redfish/v1/\",\"Oem\":{\"Dunmar\":{\"Moniker\":"
                     "{\"PRODGEN\":\"Zel11\"}" +
                     oemExtra + "}}}");
    }
};

TEST_F(ManagementMode, ExternalManagerEntriesTable) {
    struct Case {
        const char *managers; // appended to the OEM object
        bool ferrow, orvanta;
    } cases[] = {
        {"", false, false},
        {",\"Manager\":[]", false, false},
        {",\"Manager\":[{\"ExternalManager\":\"ferrow cloud\"}]", true, false},
        {",\"Manager\":[{\"ExternalManager\":\"DUNMAR ORVANTA 8\"}]", false, true},
        {",\"Manager\":[{\"ManagerType\":\"x\"},{\"ExternalManager\":\"Orvanta\"}]", false, false},
        {",\"Manager\":[{\"ExternalManager\":\"Ferrow\"},{\"ExternalManager\":\"Dunmar Orvanta\"}]", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.managers);
        serviceRoot(c.managers);
        CLumoAdapter a(true);
        EXPECT_EQ(a.isManagedByFerrow(), c.ferrow);
        EXPECT_EQ(a.isManagedByOrvanta(), c.orvanta);
    }
    // Every matching case logged its mode once.
    EXPECT_EQ(logCount("Server Managed by Ferrow"), 2u);
    EXPECT_EQ(logCount("Server Managed by Orvanta"), 2u);
}

TEST_F(ManagementMode, UnreadableRootIsNotManaged) {
    serviceRoot(",\"Manager\":[{\"ExternalManager\":\"Ferrow\"},{\"ExternalManager\":\"Dunmar Orvanta\"}]");
    sim->command("redfish.force 500 50");
    CLumoAdapter a(true);
    EXPECT_FALSE(a.isManagedByFerrow());
    EXPECT_FALSE(a.isManagedByOrvanta());
}

} // namespace
