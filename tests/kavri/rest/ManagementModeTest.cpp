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

TEST_F(ManagementMode, CertificateLoginFlags) {
    model(6, 4);
    CLumoAdapter a(true);
    a.setControllerCredentials("admin", "adminpass");
    const char *uri = "/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/";
    struct Case {
        const char *control; // stand-in setting, or a scripted reply's count and body
        bool reply;
        int expected;
        bool login, strict;
    } cases[] = {
        {"off off", false, 0, false, false},
        {"on on", false, 0, true, true},
        {"off on", false, 0, false, true},
        // Unreadable replies leave both flags as they were.
        {"1 {broken", true, 1, true, false},
        {"3 no json at all", true, 23, true, false},
    };
    bool login = true, strict = false;
    for (const auto &c : cases) {
        if (c.reply)
            sim->command(std::string("redfish.svc.fail GET ") + uri + " 200 " + c.control);
        else
            sim->command(std::string("redfish.svc.certauth ") + c.control);
        EXPECT_EQ(a.getCertificateLoginFlags(login, strict), c.expected) << c.control;
        EXPECT_EQ(login, c.login) << c.control;
        EXPECT_EQ(strict, c.strict) << c.control;
        if (!c.reply) {
            // Keep the last pair for the unreadable cases.
            login = true;
            strict = false;
        }
    }
    EXPECT_TRUE(logHas("isCertificateLoginEnabled is - 0 and isStrictCACModeEnabled is - 1"));
}

TEST_F(ManagementMode, UnreadableRootIsNotManaged) {
    serviceRoot(",\"Manager\":[{\"ExternalManager\":\"Ferrow\"},{\"ExternalManager\":\"Dunmar Orvanta\"}]");
    sim->command("redfish.force 500 50");
    CLumoAdapter a(true);
    EXPECT_FALSE(a.isManagedByFerrow());
    EXPECT_FALSE(a.isManagedByOrvanta());
}

} // namespace
