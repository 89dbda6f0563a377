// The virtual-drive list as the controller reports it: every drive of a full
// list is shown, and a configuration that cannot be read is a failure, never
// an empty success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2EHelpers.h"
#include "KelvraWithSims.h"
#include "VdFixture.h"

namespace {

using testsupport::occurrences;
using testsupport::TempRoot;

// One controller with a two-drive array holding `count` RAID 0 drives of
// 1000 blocks each, target ids 0 up; `top` adds members after the list.
std::string manyVds(unsigned count, const std::string &top = "") {
    std::string vds;
    for (unsigned i = 0; i < count; ++i)
        vds += std::string(i ? ",\n" : "") + "{\"targetId\": " + std::to_string(i) + ", \"name\": \"v" +
               std::to_string(i) +
               "\", \"raid\": 0, \"drivesPerSpan\": 2, \"spans\": [{\"start\": " + std::to_string(i * 1000) +
               ", \"blocks\": 1000, \"array\": 0}]}";
    return R"({"controllers": [{"id": 4096,
  "enclosures": [{"deviceId": 252, "slotCount": 4}],
  "drives": [{"deviceId": 10, "enclDeviceId": 252, "slot": 0, "state": "Online", "size": 2000000},
             {"deviceId": 11, "enclDeviceId": 252, "slot": 1, "state": "Online", "size": 2000000}],
  "arrays": [{"ref": 0, "size": 2000000, "drives": [10, 11]}],
  "vds": [)" +
           vds + "]}]" + top + "}";
}

std::vector<std::string> words(const std::string &command) { return vdtest::words(command); }

TEST(VdList, EveryDriveOfTheListIsShown) {
    struct Case {
        unsigned vds;
        bool listed; // false: more than the list can hold, a failure
    };
    const Case cases[] = {{239, true}, {240, true}, {241, true}, {255, true}, {256, true}, {257, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vds);
        TempRoot root;
        fe::stageRaidLibrary(root, manyVds(c.vds));
        fe::Run text = fe::kelvra(root, words("/c0/vall show"));
        fe::Run json = fe::kelvra(root, words("/c0/vall show J"));
        EXPECT_EQ(fe::checkEnvelope(json.r.out, true), "");
        if (c.listed) {
            EXPECT_EQ(text.r.exitCode, 0) << text.r.out;
            EXPECT_NE(text.r.out.find("Status = Success"), std::string::npos) << text.r.out;
            EXPECT_EQ(occurrences(text.r.out, " RAID0 Optl "), c.vds);
            EXPECT_NE(text.r.out.find("0/" + std::to_string(c.vds - 1) + " "), std::string::npos);
            EXPECT_EQ(json.r.exitCode, 0);
            EXPECT_EQ(occurrences(json.r.out, "&quot;DG/VD&quot;"), c.vds);
        } else {
            EXPECT_NE(text.r.exitCode, 0) << text.r.out;
            EXPECT_NE(text.r.out.find("Status = Failure"), std::string::npos) << text.r.out;
            EXPECT_EQ(text.r.out.find("Success"), std::string::npos) << text.r.out;
            EXPECT_NE(json.r.exitCode, 0);
            EXPECT_NE(json.r.out.find("&quot;Status&quot; : &quot;Failure&quot;"), std::string::npos) << json.r.out;
        }
    }
}

// The controller's configuration read (0x04010000) answers a failure: the
// commands over all virtual drives fail with the status's text.
TEST(VdList, FailedConfigurationReadIsAFailure) {
    struct Fault {
        unsigned status;
        const char *description;
    };
    const Fault faults[] = {{3, "invalid arguments "},
                            // A library status has no firmware text.
                            {0x8017, "Incomplete configuration data received"}};
    const char *const commands[] = {"/c0/vall show", "/c0/vall del force", "/c0/vall set wrcache=wt",
                                    "/c0/vall show all"};
    for (const Fault &f : faults)
        for (const char *command : commands)
            for (const char *format : {"", " J"}) {
                SCOPED_TRACE(std::string(command) + format + " status " + std::to_string(f.status));
                TempRoot root;
                fe::stageRaidLibrary(root, manyVds(2, R"(, "faults": [{"opcode": 67174400, "status": )" +
                                                          std::to_string(f.status) + "}]"));
                fe::Run r = fe::kelvra(root, words(std::string(command) + format));
                EXPECT_NE(r.r.exitCode, 0) << r.r.out;
                EXPECT_EQ(r.r.out.find("Success"), std::string::npos) << r.r.out;
                EXPECT_EQ(r.r.out.find("have been configured"), std::string::npos) << r.r.out;
                if (*format) {
                    EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "");
                    EXPECT_NE(r.r.out.find("&quot;Status&quot; : &quot;Failure&quot;"), std::string::npos);
                    EXPECT_NE(r.r.out.find(std::string("&quot;Description&quot; : &quot;") + f.description + "&quot;"),
                              std::string::npos)
                        << r.r.out;
                } else {
                    EXPECT_NE(vdtest::body(r.r.out).find(std::string(vdtest::kFailureHead) + f.description + "\n"),
                              std::string::npos)
                        << r.r.out;
                }
                // Nothing was deleted or changed.
                EXPECT_EQ(occurrences(testsupport::slurp(root.at("/parvelsim/journal.log")), "opcode=0x0309"), 0u);
            }
}

} // namespace
