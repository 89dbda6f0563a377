// The controller reports of the built program over controllers whose library
// ids do not fit in 8 bits, and a failed driver query told by the library's
// own status text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2EHelpers.h"

namespace {

using testsupport::TempRoot;

// Two controllers with the given library ids, each with its driver record;
// `top` adds members after the list.
std::string twoControllers(unsigned first, unsigned second, const std::string &top = "") {
    auto ctrl = [](unsigned id, const char *driver) {
        return "{\"id\": " + std::to_string(id) + ", \"pci\": {\"vendorId\": 4096, \"deviceId\": 4322, \"bus\": 59}, " +
               "\"info\": {\"productName\": \"SimRAID 4100\"}, \"driver\": {\"name\": \"" + driver +
               "\", \"version\": \"07.727.03.00\"}}";
    };
    return "{\"controllers\": [" + ctrl(first, "parveldrv") + ", " + ctrl(second, "parveldrv2") + "]" + top + "}";
}

TEST(LibraryIds, ReportsOfControllersWithWideIds) {
    const unsigned ids[][2] = {{1, 2}, {255, 256}, {4096, 4097}, {0x10000, 0x12345678}};
    for (const auto &pair : ids)
        for (const char *command : {"show all", "show"})
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(std::to_string(pair[c]) + " " + command);
                TempRoot root;
                fe::stageRaidLibrary(root, twoControllers(pair[0], pair[1]));
                std::vector<std::string> args = {"/c" + std::to_string(c)};
                for (const char *w : {"show", "all"})
                    if (std::string(command).find(w) != std::string::npos)
                        args.push_back(w);
                fe::Run r = fe::kelvra(root, args);
                EXPECT_EQ(r.r.exitCode, 0) << r.r.out;
                EXPECT_NE(r.r.out.find("Status = Success"), std::string::npos) << r.r.out;
                EXPECT_EQ(r.r.out.find("ErrCd"), std::string::npos) << r.r.out;
                EXPECT_NE(r.r.out.find(std::string("Driver Name = ") + (c == 0 ? "parveldrv\n" : "parveldrv2\n")),
                          std::string::npos)
                    << r.r.out;
                // The driver query names the whole library id.
                char ctrl[32];
                std::snprintf(ctrl, sizeof ctrl, "cmd=19\tctrl=0x%X\t", pair[c]);
                EXPECT_NE(testsupport::slurp(root.at("/parvelsim/journal.log")).find(ctrl), std::string::npos);
            }
}

// A driver query that the library refuses: the status keeps its value and
// its library text, never the firmware text of its low byte.
TEST(LibraryIds, LibraryStatusOfTheDriverQuery) {
    struct Case {
        unsigned status;
        const char *text;
    };
    const Case cases[] = {{0x800A, "Invalid controller"}, {0x8017, "Command failed by OS"}, {0x8099, "Invalid data"}};
    for (const Case &c : cases)
        for (const char *command : {"show all", "show"}) {
            SCOPED_TRACE(std::to_string(c.status) + " " + command);
            TempRoot root;
            fe::stageRaidLibrary(root,
                                 twoControllers(4096, 4097,
                                                R"(, "faults": [{"cmdType": 1, "cmd": 19, "ctrlId": 4097, "status": )" +
                                                    std::to_string(c.status) + "}]"));
            std::vector<std::string> args = {"/c1", "show"};
            if (std::string(command) == "show all")
                args.push_back("all");
            args.push_back("J");
            fe::Run r = fe::kelvra(root, args);
            EXPECT_NE(r.r.exitCode, 0) << r.r.out;
            EXPECT_EQ(fe::checkEnvelope(r.r.out, true), "");
            EXPECT_NE(r.r.out.find("&quot;Status&quot; : &quot;Failure&quot;"), std::string::npos) << r.r.out;
            EXPECT_NE(r.r.out.find("&quot;ErrCd&quot; : " + std::to_string(c.status)), std::string::npos) << r.r.out;
            EXPECT_NE(r.r.out.find(std::string("&quot;ErrMsg&quot; : &quot;") + c.text + "&quot;"), std::string::npos)
                << r.r.out;
        }
}

} // namespace
