// Drive locate of IT controllers: the library's locate requests turn the
// enclosure processor's identify bit of the drive's slot on or off.
#include <string>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

class ItLocate : public ItCmdRoot {
protected:
    void SetUp() override {
        ItCmdRoot::SetUp();
        controller(itPages() + itDrives());
    }
};

TEST_F(ItLocate, StartAndStop) {
    const struct {
        std::vector<std::string> args;
        const char *description;
        std::vector<std::string> slots; // slots whose status was written
        const char *identify;           // the slot status written (bit 0 kept)
    } cases[] = {
        {{"/c1/e2/s0", "start", "locate"}, "Start Drive Locate Succeeded", {"slot=0"}, "status=0x00020001"},
        {{"/c1/e2/s0", "stop", "locate"}, "Stop Drive Locate Succeeded", {"slot=0"}, "status=0x00000001"},
        // The enclosure's own device in slot 12 is passed over.
        {{"/c1/e2/sall", "start", "locate"}, "Start Drive Locate Succeeded", {"slot=0", "slot=1"}, "status=0x00020001"},
        {{"/c1/eall/sall", "stop", "locate"}, "Stop Drive Locate Succeeded", {"slot=0", "slot=1"}, "status=0x00000001"},
    };
    for (const auto &c : cases) {
        const size_t before = count({"sep=write"});
        testsupport::RunResult r = kelvra(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[1] << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), c.description) << r.out;
        EXPECT_EQ(count({"sep=write"}) - before, c.slots.size()) << r.out;
        for (const std::string &slot : c.slots)
            EXPECT_GE(count({"sep=write", slot, c.identify}), 1u) << slot << "\n" << r.out;
        EXPECT_EQ(count({"sep=write", "slot=12"}), 0u);
    }
}

TEST_F(ItLocate, OtherDriveOperationsRefused) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"/c1/e2/s0", "start", "rebuild"}, {"/c1/e2/s0", "stop", "initialization"}}) {
        testsupport::RunResult r = kelvra(args);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), "Unsupported command") << r.out;
    }
    EXPECT_EQ(count({"sep=write"}), 0u);
}

TEST_F(ItLocate, NoDrive) {
    testsupport::RunResult r = kelvra({"/c1/e2/s7", "start", "locate"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
    EXPECT_EQ(count({"sep=write"}), 0u);
    controller(itPages());
    r = kelvra({"/c1/eall/sall", "start", "locate"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "No drive found!") << r.out;
}

// All slots of all enclosures when the enclosures hold no drive: nothing to
// locate, and nothing failed.
TEST_F(ItLocate, EnclosuresWithoutDrives) {
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3}],
      "devices": [
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}])");
    for (const char *verb : {"start", "stop"}) {
        testsupport::RunResult r = kelvra({"/c1/eall/sall", verb, "locate"});
        EXPECT_EQ(r.exitCode, 0) << verb << "\n" << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Success") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"),
                  std::string(verb == std::string("start") ? "Start" : "Stop") + " Drive Locate Succeeded")
            << r.out;
    }
    EXPECT_EQ(count({"sep=write"}), 0u);
}

// The second of two drives fails: both get rows, the first stays located,
// and the command's status is the low eight bits of the second's, or 255
// when those are 0 (a failure all the same).
TEST_F(ItLocate, SecondDriveFails) {
    const struct {
        const char *iocStatus;
        int exitCode;
        const char *row; // the second drive's row
    } cases[] = {
        {"4", 4, "/c1/e2/s1 Failure 16388 -      \n"},     // 0x4004
        {"256", 255, "/c1/e2/s1 Failure 16640 -      \n"}, // 0x4100
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iocStatus);
        controller(itPages() + itDrives() + R"(, "faults": [{"function": 24, "after": 3, "times": 1, "iocStatus": )" +
                   c.iocStatus + "}]");
        const size_t located = count({"sep=write", "slot=0", "status=0x00020001", "ioc=0x0000"});
        testsupport::RunResult r = kelvra({"/c1/e2/s0,1", "start", "locate"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(valueOf(r.out, "Status"), "Failure") << r.out;
        EXPECT_EQ(valueOf(r.out, "Description"), "Start Drive Locate Failed.") << r.out;
        EXPECT_NE(r.out.find(std::string("/c1/e2/s0 Success     0 -      \n") + c.row), std::string::npos) << r.out;
        EXPECT_EQ(count({"sep=write", "slot=0", "status=0x00020001", "ioc=0x0000"}) - located, 1u);
    }
}

// A drive outside any managed enclosure (its enclosure has no processor)
// can't be located: its row carries the library's refusal and the command
// fails.
TEST_F(ItLocate, LibraryRefusal) {
    controller(itPages() + R"(,
      "enclosures": [{"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20, "level": 3},
                     {"handle": 3, "logicalId": "0x500A0B0C0D0E3F00", "flags": 0, "slots": 4}],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 11, "sas": "0x5000C5000000000B", "enclosure": 3, "slot": 3},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13,
         "vendor": "SIMENCL", "product": "SIM BACKPLANE", "ses": {"elements": [[23, 12], [2, 2], [3, 3], [4, 1]]}}])");
    testsupport::RunResult r = kelvra({"/c1/sall", "start", "locate"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(valueOf(r.out, "Description"), "Start Drive Locate Failed.") << r.out;
    EXPECT_NE(r.out.find("/c1/s3 Failure 33031 -"), std::string::npos) << r.out;
    EXPECT_EQ(count({"sep=write"}), 0u) << r.out;
}

} // namespace
} // namespace itcmds
