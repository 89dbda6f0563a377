// The kelvra program with the stand-ins: the IR controllers of the compiled-in
// library are listed beside the RAID library's and the IT library's.
#include <unistd.h>

#include "IrRoot.h"
#include "RunProgram.h"

namespace irlib {
namespace {

class IrProgram : public IrRoot {};

size_t occurrences(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

TEST_F(IrProgram, ShowListsIrControllersBesideItAndRaidOnes) {
    root.mkdirs("/opt/kelvra/lib64");
    ASSERT_EQ(
        symlink((testsupport::libDir() + "/libparvel.so").c_str(), root.at("/opt/kelvra/lib64/libparvel.so").c_str()),
        0);
    root.writeFile("/parvelsim/scenario.json",
                   R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322, "bus": 59}}]})");
    scenario(instances({itIoc(0, standardPages()), irIoc(1, standardPages()), irIoc(2, standardPages())}));
    root.mkdirs("/work");
    testsupport::RunOptions opts;
    opts.env = root.env();
    opts.cwd = root.at("/work");
    opts.timeoutMs = 60000;
    testsupport::RunResult r = testsupport::runProgram(testsupport::binDir() + "/kelvra", {"/call", "show", "J"}, opts);
    EXPECT_EQ(r.signal, 0);
    // One status per controller: the RAID controller, the IT controller and both IR controllers.
    EXPECT_EQ(occurrences(r.out, "&quot;Status&quot; : &quot;Failure&quot;"), 4u) << r.out;
    EXPECT_NE(r.out.find("&quot;Controller&quot; : 3,"), std::string::npos) << r.out;
    EXPECT_EQ(count({"inst=1", "init=ok"}), 1u);
    EXPECT_EQ(count({"inst=2", "init=ok"}), 1u);
    // The IR library read IOC page 6 of both IR controllers.
    EXPECT_GE(count({"inst=1", "fn=0x04", "page=0x01.6"}), 2u);
    EXPECT_GE(count({"inst=2", "fn=0x04", "page=0x01.6"}), 2u);
    // Both libraries are shut down at the end of the command.
    EXPECT_EQ(count({"inst=0", "destroy=ok"}), 1u);
    EXPECT_EQ(count({"inst=1", "destroy=ok"}), 1u);
    EXPECT_EQ(count({"inst=2", "destroy=ok"}), 1u);
}

// The entry is a defined symbol of the program, not the weak reference alone.
TEST(IrLinked, ProgramDefinesTheEntry) {
    testsupport::RunResult r =
        testsupport::runProgram("/usr/bin/nm", {"--defined-only", testsupport::binDir() + "/kelvra"}, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" T _Z20ProcessLibCommandIR3P18ZV_LIB_CMD_PARAM_T\n"), std::string::npos);
}

} // namespace
} // namespace irlib
