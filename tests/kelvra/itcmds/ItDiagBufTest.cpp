// "/cx db register|query|read|release|unregister" of an IT controller through
// the real program, the IT library and the simulated driver's diagnostic
// buffers; each command is its own process, the driver's buffers persist.
#include <sys/stat.h>
#include <unistd.h>

#include "ItCmdRoot.h"

namespace itcmds {
namespace {

// Each db call is a new process whose result stays in last, which json and the exit code checks
// read; registered and count look at the journal instead. So a test can tell what the user was
// told from what reached the driver.
class ItDiagBuf : public ItCmdRoot {
protected:
    // Trace and snapshot buffers supported; the host trace buffer's largest
    // size is 1024 KiB (the default size).
    void start(const std::string &diag = "", const std::string &more = "") {
        // The members are joined as plain text, so a non-empty more must end with a comma and a
        // space, as the faults cases do.
        std::string extra = R"("facts": {"capabilities": 24}, )" + more;
        if (!diag.empty())
            extra += R"("diag": )" + diag + ", ";
        controller(extra + itPages());
        // Buffers and journal lines outlive a process, so both files are reset here. A test that
        // calls start for each case has no buffer or count left from the case before.
        root.writeFile("/esxisim/state.json", "{}");
        root.writeFile("/esxisim/journal.log", "");
    }
    testsupport::RunResult db(std::vector<std::string> args) {
        // {"query", "type=trace"} runs as /c1 db query type=trace J; the J asks for the JSON that
        // json compacts.
        args.insert(args.begin(), {"/c1", "db"});
        args.push_back("J");
        last = kelvra(args);
        return last;
    }
    std::string json() const { return compactJson(last.out); }
    // The register line's size and product-specific words, or "" for none.
    std::string registered() const {
        for (const std::string &l : journal())
            if (l.find("diag=register") != std::string::npos) {
                // The offsets 5 and 3 skip "size=" and "ps=", so size=131072 and ps=0,0,0,0,0,0,0
                // give "131072 0,0,0,0,0,0,0". A field that ends the line has no tab after it; the
                // length is then huge and substr stops at the end of the line.
                const size_t s = l.find("size="), p = l.find("ps=");
                return l.substr(s + 5, l.find('\t', s) - s - 5) + " " + l.substr(p + 3, l.find('\t', p) - p - 3);
            }
        return "";
    }
    testsupport::RunResult last;
};

// One registration and its outcome. The description is searched for inside the compact JSON, so
// the start of a message, such as Buffersuccessfully, is enough.
struct RegisterCase {
    const char *name;
    const char *diag; // the driver's buffers
    const char *type;
    std::vector<std::string> args;
    const char *description; // compact JSON text
    int exitCode;
    // The seven words are the product mask, then two each for the IOP, PL and IR masks:
    // prodmask=ff gives ff,0,0,0,0,0,0.
    const char *sent;      // "size words" of the register request, "" for none
    const char *more = ""; // more of the controller (its faults)
};

// Each row is checked on both sides, the answer to the user and the request to the driver. A
// refused row has an empty sent text, so a refusal that still registered a buffer would fail.
TEST_F(ItDiagBuf, RegisterSizesAndMasks) {
    const char *dynamic = R"({"dynamic": true})";
    // A trace buffer (type 0) that exists before the command runs; without a size option its
    // 2097152 bytes replace the default of 1048576.
    const char *held = R"({"dynamic": true, "buffers": [{"type": 0, "size": 2097152}]})";
    // Sizes are tried on both sides of each limit: 131072 (128 * 1024) passes for trace and 131068
    // does not. The refused size is still a multiple of 4, so the minimum alone refuses it. At the
    // top, 4195324 (4 MiB + 1020) passes and 4195328 (4 MiB + 1024) does not, while 4194306 leaves
    // a remainder of 2. The minimum applies to a size the user gives: the masks row registers a
    // snapshot at the default 1048576, below 2 MiB.
    const RegisterCase cases[] = {
        {"default size", "", "trace", {}, "BuffersuccessfullyRegistered.", 0, "1048576 0,0,0,0,0,0,0"},
        {"trace at 128 KiB",
         dynamic,
         "trace",
         {"size=131072"},
         "BuffersuccessfullyRegistered.",
         0,
         "131072 0,0,0,0,0,0,0"},
        {"trace below 128 KiB",
         dynamic,
         "trace",
         {"size=131068"},
         "InvalidsizespecifiedforTraceBuffer.Sizeshouldbegreaterthan128KB",
         255,
         ""},
        {"snapshot at 2 MiB",
         dynamic,
         "snapshot",
         {"size=2097152"},
         "BuffersuccessfullyRegistered.",
         0,
         "2097152 0,0,0,0,0,0,0"},
        {"snapshot below 2 MiB",
         dynamic,
         "snapshot",
         {"size=2097148"},
         "InvalidsizespecifiedforSnapshotBuffer.Sizeshouldbegreaterthan2MB",
         255,
         ""},
        {"4 MiB", dynamic, "trace", {"size=4194304"}, "BuffersuccessfullyRegistered.", 0, "4194304 0,0,0,0,0,0,0"},
        {"largest", dynamic, "trace", {"size=4195324"}, "BuffersuccessfullyRegistered.", 0, "4195324 0,0,0,0,0,0,0"},
        {"above the largest",
         dynamic,
         "trace",
         {"size=4195328"},
         "Userspecifiedbuffersizeunsupported.Sizeshouldbelessthan4MB",
         255,
         ""},
        {"not a multiple of 4", dynamic, "trace", {"size=4194306"}, "Sizeprovidedbyuserisnotproper", 255, ""},
        {"fixed-size driver refuses a size",
         "",
         "trace",
         {"size=262144"},
         "Applicationcannotregisterbufferwithdifferentsizeatruntime.",
         255,
         ""},
        {"dynamic driver takes the size asked for",
         dynamic,
         "trace",
         {"size=262144"},
         "BuffersuccessfullyRegistered.",
         0,
         "262144 0,0,0,0,0,0,0"},
        {"a held buffer keeps its size",
         held,
         "trace",
         {},
         "BuffersuccessfullyRegistered.",
         0,
         "2097152 0,0,0,0,0,0,0"},
        // The driver cannot change the size of a buffer it holds: the
        // library refuses, nothing is registered.
        {"a held buffer of another size", held, "trace", {"size=262144"}, "Invalidbufferparameter", 255, ""},
        {"product mask", "", "trace", {"prodmask=ff"}, "Buffersuccessfully", 0, "1048576 ff,0,0,0,0,0,0"},
        {"product mask with prefix", "", "trace", {"prodmask=0xFF"}, "Buffersuccessfully", 0, "1048576 ff,0,0,0,0,0,0"},
        {"product mask of nine digits", "", "trace", {"prodmask=123456789"}, "UserspecifiedProdMaskisinvalid", 255, ""},
        {"product mask not hexadecimal", "", "trace", {"prodmask=0x12g"}, "UserspecifiedProdMaskisinvalid", 255, ""},
        // The second value of each pair goes first.
        {"masks",
         "",
         "snapshot",
         {"iopmask=a:b", "plmask=1:2", "irmask=3:4"},
         "Buffersuccessfully",
         0,
         "1048576 0,b,a,2,1,4,3"},
        {"PL mask too long", "", "trace", {"plmask=123456789:123456789"}, "UserspecifiedPLMaskisinvalid", 255, ""},
        {"IOP mask not hexadecimal", "", "trace", {"iopmask=1:x"}, "UserspecifiedIOPMaskisinvalid", 255, ""},
        // The registration goes also after a failed query: the library's own
        // query decides by the unique id it gives back, which a failed one
        // leaves at the default id, a buffer held of another size.
        {"the command's query failing",
         "",
         "trace",
         {},
         "BuffersuccessfullyRegistered.",
         0,
         "1048576 0,0,0,0,0,0,0",
         R"("faults": [{"callback": 33, "errno": "EIO", "times": 1}], )"},
        {"the library's query failing",
         "",
         "trace",
         {},
         "Invalidbufferparameter",
         255,
         "",
         R"("faults": [{"callback": 33, "errno": "EIO", "after": 1, "times": 1}], )"},
        {"every query failing",
         "",
         "trace",
         {},
         "Invalidbufferparameter",
         255,
         "",
         R"("faults": [{"callback": 33, "errno": "EIO"}], )"},
        // The buffer types the controller has are those of its IOC facts: facts
        // that never answer refuse the registration with their status (a
        // status without a text of its own), the controller served.
        {"the IOC facts never answering",
         "",
         "trace",
         {},
         "\"Status\":\"Failure\",\"Description\":\"Invaliddata\"",
         255,
         "",
         R"("faults": [{"function": 3, "iocStatus": 4}], )"},
    };
    for (const RegisterCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.diag, c.more);
        std::vector<std::string> args = {"register", std::string("type=") + c.type};
        args.insert(args.end(), c.args.begin(), c.args.end());
        db(args);
        EXPECT_NE(json().find(c.description), std::string::npos) << json();
        EXPECT_EQ(last.exitCode, c.exitCode) << json();
        EXPECT_EQ(registered(), c.sent);
    }
}

// Calls controller directly because start sets both the capabilities and the pages. The first half
// has the capabilities but no trace buffer page, the second has the pages but no capabilities.
TEST_F(ItDiagBuf, RefusedBeforeAnyBufferRequest) {
    // No trace buffer page: the default size cannot be had.
    controller(R"("facts": {"capabilities": 24}, )" + itlib::standardPages());
    db({"register", "type=trace"});
    EXPECT_NE(json().find("unabletoretrievehosttracebuffer"), std::string::npos) << json();
    EXPECT_EQ(last.exitCode, 255);
    EXPECT_EQ(count({"diag="}), 0u);
    // A controller whose driver keeps no buffers of the type.
    controller(itPages());
    db({"query", "type=snapshot"});
    EXPECT_NE(json().find(R"("Description":"Invalidbuffertype")"), std::string::npos) << json();
    EXPECT_EQ(last.exitCode, 255);
}

// An open list ending in a comma: each use adds the remaining lines and the closing bracket.
const char *const kFixedSizeHeld = R"(["A1024KBtracebufferiscurrentlyregistered","Bufferownedbyanapplication.",)"
                                   R"("Buffercontainsvaliddata.","DriverdoesnotsupportDynamicBufferAllocation.",)"
                                   R"("Applicationcannotregisterbufferwithdifferentsizeatruntime.",)";

// The "Value" texts of the "Diag Buffer" lines, compact.
std::string lines(const std::string &json) {
    // Rebuilds the values as a JSON array in output order; with no such line the result is [].
    std::string out = "[";
    for (size_t at = json.find(R"({"Prop":"DBQuery","Value":")"); at != std::string::npos;
         at = json.find(R"({"Prop":"DBQuery","Value":")", at + 1)) {
        // 27 is the length of the searched text up to and including the quote that opens the
        // value, so it must change together with that text. Escapes in the value are copied as
        // they stand.
        const size_t from = at + 27;
        out +=
            (out.size() > 1 ? "," : "") + std::string("\"") + json.substr(from, json.find("\"}", from) - from) + "\"";
    }
    return out + "]";
}

// Runs one buffer through its life after a single start, so each step needs the driver state left
// by the step before, and each count covers the journal from the start of the test.
TEST_F(ItDiagBuf, LifeOfABuffer) {
    start();
    db({"query", "type=trace"});
    EXPECT_NE(json().find(R"("Description":"Nobufferregistered.")"), std::string::npos) << json();
    EXPECT_EQ(last.exitCode, 255);
    db({"read", "type=trace", "file=trace.bin"});
    EXPECT_NE(json().find("Nobufferregistered."), std::string::npos) << json();
    EXPECT_FALSE(root.exists("/work/trace.bin"));
    EXPECT_EQ(count({"diag=read"}), 0u);

    db({"register", "type=trace"});
    ASSERT_EQ(last.exitCode, 0) << json();
    db({"query", "type=trace"});
    EXPECT_NE(json().find(R"("Description":"Buffersuccessfullyqueried.")"), std::string::npos) << json();
    EXPECT_EQ(lines(json()), std::string(kFixedSizeHeld) + R"("Bufferbeingaccessedbyfirmware."])");
    // A query of a buffer that is not yet released sends no extquery request.
    EXPECT_EQ(count({"diag=extquery"}), 0u);

    db({"read", "type=trace", "file=trace.bin"});
    EXPECT_NE(json().find(R"("Description":"Buffersuccessfullyread.")"), std::string::npos) << json();
    const std::string data = testsupport::slurp(root.at("/work/trace.bin"));
    ASSERT_EQ(data.size(), 1048576u);
    // The simulated buffer holds i * 7 modulo 256 at byte i. The indexes cover both ends and the
    // join between the first two reads of 65536 bytes: byte 65535 is 249 and byte 65536 is 0.
    for (size_t i : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(1048575)})
        EXPECT_EQ(static_cast<unsigned char>(data[i]), static_cast<unsigned char>(i * 7)) << i;
    EXPECT_EQ(count({"diag=read", "bytes=65536"}), 16u);

    db({"release", "type=trace"});
    EXPECT_NE(json().find(R"("Description":"Buffersuccessfullyreleased.")"), std::string::npos) << json();
    // Release here and unregister below must name the buffer by the same unique id.
    EXPECT_EQ(count({"diag=release", "uid=0xabcdef00"}), 1u);
    db({"query", "type=trace"});
    EXPECT_EQ(lines(json()), std::string(kFixedSizeHeld) + R"("Bufferreleasedbyfirmware.","Bufferreleasedbyuser",)"
                                                           R"("Buffernotreleasedbecauseofanytriggercondition"])");

    // A released buffer is still registered, as the query above shows; it takes the unregister for
    // a query to find none.
    db({"unregister", "type=trace"});
    EXPECT_NE(json().find(R"("Description":"Buffersuccessfullyunregistered.")"), std::string::npos) << json();
    EXPECT_EQ(count({"diag=unregister", "uid=0xabcdef00"}), 1u);
    db({"query", "type=trace"});
    EXPECT_NE(json().find("Nobufferregistered."), std::string::npos) << json();
    db({"release", "type=trace"});
    EXPECT_NE(json().find("Nobufferregistered."), std::string::npos) << json();
    // Still the one release from before: the refused one sent nothing to the driver.
    EXPECT_EQ(count({"diag=release"}), 1u);
}

struct QueryCase {
    const char *name;
    const char *diag;
    const char *more; // further controller members
    // The lines after the shared head, with the closing bracket; a lone bracket means that the
    // head is the whole answer.
    const char *lines;
};

TEST_F(ItDiagBuf, ReleasedBuffersAsReported) {
    // In a raw string \n is a backslash and an n, which is how the line break stands in the JSON
    // text that lines copies.
    const char *head = R"(["A2048KBsnapshotbufferiscurrentlyregistered\n","Buffercontainsvaliddata.",)"
                       R"("DriversupportsDynamicBufferAllocation.",)"
                       R"("Applicationcanregisterbufferwithdifferentsizeatruntime.","Bufferreleasedbyfirmware.",)";
    // The first trigger number picks the kind and the others are its values, shown in hexadecimal:
    // [1, 15, 171] gives two master lines, f and ab, and [2, 4660] gives one event line, 1234. The
    // last row's buffer was released by the user, but with those driver parameters no reason
    // follows the head.
    const QueryCase cases[] = {
        {"by a master trigger",
         R"({"dynamic": true, "buffers": [{"type": 1, "size": 2097152, "released": "trigger", "trigger": [1, 15, 171]}]})",
         "",
         R"("Bufferreleasedbecauseoftriggerconditionsetbyuser","TriggerMasterEntryDetails:f",)"
         R"("TriggerMasterEntryDetails:ab"])"},
        {"by an event trigger",
         R"({"dynamic": true, "buffers": [{"type": 1, "size": 2097152, "released": "trigger", "trigger": [2, 4660]}]})",
         "", R"("Bufferreleasedbecauseoftriggerconditionsetbyuser","TriggerEventEntryDetails:1234"])"},
        {"by a sense trigger",
         R"({"dynamic": true, "buffers": [{"type": 1, "size": 2097152, "released": "trigger", "trigger": [3, 3]}]})",
         "", R"("Bufferreleasedbecauseoftriggerconditionsetbyuser","TriggerSCSISenseEntryDetails:3"])"},
        {"by a log-info trigger",
         R"({"dynamic": true, "buffers": [{"type": 1, "size": 2097152, "released": "trigger", "trigger": [4, 74, 8]}]})",
         "",
         R"("Bufferreleasedbecauseoftriggerconditionsetbyuser","TriggerZMIEntryDetails:4a",)"
         R"("TriggerZMIEntryDetails:8"])"},
        {"through the host interface",
         R"({"dynamic": true, "buffers": [{"type": 1, "size": 2097152, "released": "sysfs"}]})", "",
         R"("Buffernotreleasedbecauseofanytriggercondition","BufferreleasedbyuserusingLinuxSysFsInterface"])"},
        {"a driver without the release query",
         R"({"dynamic": true, "buffers": [{"type": 1, "size": 2097152, "released": "user"}]})",
         R"("driverParams": {"flags": 1}, )", "]"},
    };
    for (const QueryCase &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.diag, c.more);
        db({"query", "type=snapshot"});
        EXPECT_EQ(last.exitCode, 0) << json();
        std::string want = std::string(head) + c.lines;
        // The head ends in a comma, so a case with a lone bracket gives ",]". Those two characters
        // become "]" to match lines, which writes no trailing comma.
        if (want.size() > 2 && want.substr(want.size() - 2) == ",]")
            want = want.substr(0, want.size() - 2) + "]";
        EXPECT_EQ(lines(json()), want);
        EXPECT_NE(json().find("Buffersuccessfullyqueried."), std::string::npos) << json();
    }
}

TEST_F(ItDiagBuf, ReadWritesTheRecordedBytesThroughANewFile) {
    // The recorded hex is the ASCII text TRACE, which replaces the first five bytes of the usual
    // pattern.
    start(R"({"buffers": [{"type": 0, "size": 131072, "recorded": "5452414345"}]})");
    root.writeFile("/work/old.bin", "previous contents");
    db({"read", "type=trace", "file=old.bin"});
    ASSERT_EQ(last.exitCode, 0) << json();
    const std::string data = testsupport::slurp(root.at("/work/old.bin"));
    ASSERT_EQ(data.size(), 131072u);
    EXPECT_EQ(data.substr(0, 5), "TRACE");
    // After the recorded bytes the pattern goes on by index: 5 * 7 = 35.
    EXPECT_EQ(static_cast<unsigned char>(data[5]), 35u);

    // A link at the name is not followed: the file it names stays as it was.
    root.writeFile("/work/victim", "keep");
    ASSERT_EQ(symlink(root.at("/work/victim").c_str(), root.at("/work/link.bin").c_str()), 0);
    db({"read", "type=trace", "file=link.bin"});
    EXPECT_EQ(last.exitCode, 255);
    EXPECT_EQ(testsupport::slurp(root.at("/work/victim")), "keep");

    // A size beyond the largest buffer is not read.
    start(R"({"buffers": [{"type": 0, "size": 67108864}]})");
    db({"read", "type=trace", "file=big.bin"});
    EXPECT_NE(json().find("Buffersizereportedbythedriverisnotsupported"), std::string::npos) << json();
    EXPECT_EQ(last.exitCode, 255);
    // This count relies on the second start having emptied the journal, since the successful read
    // above logged requests of its own.
    EXPECT_EQ(count({"diag=read"}), 0u);
    EXPECT_FALSE(root.exists("/work/big.bin"));
}

} // namespace
} // namespace itcmds
