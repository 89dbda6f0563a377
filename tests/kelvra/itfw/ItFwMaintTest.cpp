// Version comparison, image upload, flash erase and restart of IT and IR
// controllers through the real program and library against sim/esxi.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EsxiSimScenario.h"
#include "ItCmdRoot.h"
#include "ItFwImage.h"

namespace itcmds {
namespace {

using itlib::Fw;

// Each test sets up a fresh simulated controller with start(), drives the program through run(),
// then checks both its output and the requests the simulator wrote to its journal.
class ItFwMaint : public ItCmdRoot {
protected:
    // An IT controller running firmware 05.00.01.00; `more`: further members,
    // `images`: further flash images.
    void start(const std::string &more = "", const std::string &images = "", bool ir = false) {
        // Old state and journal entries would leak into the next case of a loop; tests that
        // compare exact request counts after start() depend on both being cleared here.
        std::remove(root.at("/esxisim/state.json").c_str());
        root.writeFile("/esxisim/journal.log", "");
        Fw f;
        f.major = 5;
        f.size = 4096;
        const std::vector<U8> img = f.build();
        // The image list is opened here with the firmware as type 1 and closed after `images`. So
        // `images` must be empty or begin with a comma and hold whole objects, and `more`, which
        // follows the closing bracket, must begin with a comma as well.
        const std::string members = itPages() + R"(, "facts": {"msgVersion": 518}, "images": [{"type": 1, "size": )" +
                                    std::to_string(img.size()) + R"(, "hex": ")" + itlib::hexOf(img) + R"("})" +
                                    images + "]" + more;
        scenario(itlib::instances({testsupport::simIoc(0, (ir ? "\"kind\": \"ir\", " : "") + members)}));
    }
    testsupport::RunResult run(const std::vector<std::string> &args) {
        testsupport::RunResult r = kelvra(args);
        // A sanitizer report on stderr fails whichever test made the run. EXPECT is needed because
        // gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        return r;
    }
};

TEST_F(ItFwMaint, Compare) {
    // The ssid rows give the same pair with and without the 0x prefix and in either letter case,
    // so 0x1B58:0x2 and 1b58:2 must both match.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string description;
        int exitCode;
    } cases[] = {
        {"firmware", {"firmware", "ver=05.00.01.00"}, "Firmware Version check SUCCESSFUL.", 0},
        {"firmware differs", {"firmware", "ver=05.00.01.01"}, "Firmware Version check FAILED.", 255},
        {"bios without a component", {"bios", "ver=01.00.00.00"}, "BIOS Image Component not found.", 255},
        {"ssid", {"ssid", "ver=0x1B58:0x2"}, "Current adapter verified for SSVID:SSDID.", 0},
        {"ssid without prefix", {"ssid", "ver=1b58:2"}, "Current adapter verified for SSVID:SSDID.", 0},
        {"ssid differs", {"ssid", "ver=1B58:3"}, "SSVID:SSDID Version check Failed", 255},
        {"fwprodid on IT", {"fwprodid", "ver=0x2221"}, "Un-supported Command", 255},
    };
    // One start serves all the cases, so the journal gathers the requests of the whole loop for
    // the count after it.
    start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"/c1", "compare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::RunResult r = run(args);
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    }
    // Function 0x12 is the image upload. None may ask for image 0, which shows that fwprodid is
    // refused on IT before the current image is read.
    EXPECT_EQ(count({"fn=0x12", "image=0"}), 0u);
}

// The firmware product id is read from the uploaded current image (IR only).
TEST_F(ItFwMaint, CompareProductIdOnIr) {
    std::vector<U8> head(64, 0);
    // The product id is stored low byte first: 0x34 at 34 and 0x12 at 35 read as 0x1234.
    head[34] = 0x34;
    head[35] = 0x12;
    const std::string images = R"(, {"type": 0, "size": 64, "hex": ")" + itlib::hexOf(head) + R"("})";
    // Both 0x1234 and 1234 must match, so digits without a prefix count as hexadecimal.
    const struct {
        const char *ver;
        std::string description;
    } cases[] = {
        {"0x1234", "Firmware Product ID Version check SUCCESSFUL."},
        {"1234", "Firmware Product ID Version check SUCCESSFUL."},
        {"0x1235", "Firmware Product ID Version check FAILED."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ver);
        start("", images, true);
        testsupport::RunResult r = run({"/c1", "compare", "fwprodid", std::string("ver=") + c.ver});
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
    }
    // Without the image the length request already fails.
    start("", "", true);
    // The value asked for is the one that matched above, so only the absent image can cause the
    // failure.
    testsupport::RunResult r = run({"/c1", "compare", "fwprodid", "ver=0x1234"});
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
}

TEST_F(ItFwMaint, Restart) {
    start();
    testsupport::RunResult r = run({"/c1", "restart", "J"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The expected text has no blanks even inside its strings, because it is compared with the
    // compacted output.
    EXPECT_NE(
        compactJson(r.out).find(
            R"("Status":"Success","Description":"ResetControllersuccessful","DetailedStatus":[{"Ctrl":1,"Property":"AdapterRestart","Value":0}])"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(count({"reset=1"}), 1u);
}

TEST_F(ItFwMaint, RestartRefused) {
    // Callback 22 answers EIO, so the reset is refused by the driver side and not by the program's
    // own checks.
    start(R"(, "faults": [{"callback": 22, "errno": "EIO"}])");
    testsupport::RunResult r = run({"/c1", "restart", "J"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    const std::string j = compactJson(r.out);
    // In the raw string, \n is a backslash and an n, the JSON escape of a newline. The brace right
    // after the description shows that the object ends there.
    EXPECT_NE(j.find(R"("Status":"Failure","Description":"ResetControllerfailed\n"})"), std::string::npos) << r.out;
    EXPECT_EQ(j.find("DetailedStatus"), std::string::npos) << r.out;
}

TEST_F(ItFwMaint, Erase) {
    // `cleans` is the number of 0x17 requests expected. A refused erase still counts 1, since the
    // request is sent and answered with an error (function 23 is 0x17), while an unsupported
    // option must send none.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string faults;
        std::string description;
        size_t cleans;
    } cases[] = {
        {"persistent pages",
         {"perconfpage"},
         "",
         "PERCONFPAGE Erase Successful. Please reset the controller for the changes to take effect.",
         1},
        {"persistent pages refused",
         {"perconfpage"},
         R"(, "faults": [{"callback": 27, "function": 23, "iocStatus": 2}])",
         "Erase operation Failed",
         1},
        {"nvsram", {"nvsram"}, "", "Unsupported erase option", 0},
        {"fwbackup", {"fwbackup"}, "", "Unsupported erase option", 0},
        {"bootservices", {"bootservices"}, "", "Unsupported erase option", 0},
        {"mpb", {"mpb"}, "", "Unsupported erase option", 0},
        {"all", {"all"}, "", "Unsupported erase option", 0},
        {"all but manufacturing pages", {"all", "excludemfg"}, "", "Unsupported erase option", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.faults);
        std::vector<std::string> args = {"/c1", "erase"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testsupport::RunResult r = run(args);
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        // The exit code follows from the description: only a text containing "Successful" expects
        // 0.
        EXPECT_EQ(r.exitCode, c.description.find("Successful") != std::string::npos ? 0 : 255) << r.out;
        EXPECT_EQ(count({"fn=0x17"}), c.cleans);
        // The flag value is checked only where a request was sent without a fault.
        if (c.faults.empty() && c.cleans) {
            EXPECT_EQ(count({"fn=0x17", "clean=0x20000000"}), 1u);
        }
    }
}

TEST_F(ItFwMaint, UploadWritesTheWholeImageOrNothing) {
    // The bytes are i * 13 modulo 256, so byte 20 is 260 - 256 = 4. The pattern repeats only every
    // 256 bytes, which exposes most misplaced pieces, and it includes zero bytes that would cut a
    // text copy short.
    std::vector<U8> bios(3000);
    for (size_t i = 0; i < bios.size(); ++i)
        bios[i] = static_cast<U8>(i * 13);
    const std::string images = R"(, {"type": 2, "size": 3000, "hex": ")" + itlib::hexOf(bios) + R"("})";
    const std::string file = root.at("/work/up.bin");
    const struct {
        const char *what;
        std::string more; // further members (faults)
        std::string images;
        std::string description;
        std::string content; // the file afterwards
    } cases[] = {
        {"bios", "", images, "Upload BIOS Success ", std::string(bios.begin(), bios.end())},
        // The log-information bit alone is no failure.
        {"log information", R"(, "faults": [{"function": 18, "iocStatus": 32768}])", images, "Upload BIOS Success ",
         std::string(bios.begin(), bios.end())},
        {"absent image keeps the old file", "", "", "Failed to upload the image \n", "old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start(c.more, c.images);
        // The old content tells a file left alone from one that was replaced, emptied or removed.
        root.writeFile("/work/up.bin", "old");
        testsupport::RunResult r = run({"/c1", "get", "bios", "file=" + file, "J"});
        // JSON output shows a final newline as backslash and n, so the expected text is changed to
        // match; the blank before it stays.
        std::string want = c.description;
        if (want.back() == '\n')
            want = want.substr(0, want.size() - 1) + "\\n";
        EXPECT_NE(r.out.find("Description&quot; : &quot;" + want + "&quot;"), std::string::npos) << r.out;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing 3000 binary bytes.
        EXPECT_TRUE(root.readFile("/work/up.bin") == c.content);
    }
    // A link at the name is not followed: the program stops, the target stays.
    start("", images);
    root.writeFile("/work/victim", "keep");
    // The loop left a regular file at this name, and symlink() fails if the name exists.
    std::remove(file.c_str());
    ASSERT_EQ(symlink(root.at("/work/victim").c_str(), file.c_str()), 0);
    testsupport::RunResult r = run({"/c1", "get", "bios", "file=" + file});
    // The exit code is 1 here, not the 255 of a command that reports a failure.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to create temporary file '" + file + "'\n"), std::string::npos) << r.err;
    EXPECT_EQ(root.readFile("/work/victim"), "keep");
}

} // namespace
} // namespace itcmds
