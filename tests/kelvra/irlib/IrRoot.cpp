#include "IrRoot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

#include "EsxiSimScenario.h"

namespace irlib {

void IrRoot::SetUp() {
    // The ini file's page count outlives a library exit.
    parvelir::gMaxManPageCount = 11;
    root.mkdirs("/etc/vmware");
    root.mkdirs("/var/log");
    root.mkdirs("/esxisim");
    // What the library writes in its working directory stays in the root.
    root.mkdirs("/work");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    ASSERT_EQ(chdir(root.at("/work").c_str()), 0);
}

void IrRoot::TearDown() {
    if (inited_)
        exitLib();
    if (!cwd_.empty()) {
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }
}

std::vector<std::string> IrRoot::journal() const { return testsupport::simJournal(root); }

size_t IrRoot::count(const std::vector<std::string> &fields) const {
    return testsupport::simJournalCount(root, fields);
}

std::string IrRoot::debugLog() const { return testsupport::slurp(root.at("/work/parveldebugir-3.txt")); }

U32 IrRoot::send(U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size) {
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = cmdType;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.pData = data;
    req.dataSize = size;
    return ProcessLibCommandIR3(&req);
}

U32 IrRoot::init(ZV_CTRL_LIST_T &list) {
    U32 st = send(ZV_SYSTEM_CMD_TYPE, ZV_INIT_LIB, 0, &list, sizeof list);
    inited_ = true;
    return st;
}

void IrRoot::exitLib() {
    send(ZV_SYSTEM_CMD_TYPE, ZV_EXIT_LIB, 0, nullptr, 0);
    inited_ = false;
}

std::string irIoc(unsigned instance, const std::string &extra) {
    return testsupport::simIoc(instance, "\"kind\": \"ir\"" + (extra.empty() ? "" : ", " + extra));
}

std::string itIoc(unsigned instance, const std::string &extra) { return testsupport::simIoc(instance, extra); }

std::string instances(const std::vector<std::string> &iocs) { return testsupport::simInstances(iocs); }

std::string hexOf(const std::vector<U8> &bytes) {
    std::string s;
    char x[3];
    for (U8 v : bytes) {
        std::snprintf(x, sizeof x, "%02x", v);
        s += x;
    }
    return s;
}

std::string standardPages() {
    return R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 151], [16, 1, 3], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimIR 4000-8q"], [60, 16, "IR00112233"]]},
      {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]}
    ])";
}

std::string sasUnitPages(unsigned phys, const std::vector<unsigned> &disabled, unsigned sameHandle) {
    std::ostringstream s;
    s << R"("pages": [{"ext": 16, "number": 0, "length": )" << 16 + 20 * phys << R"(, "set": [[12, 1, )" << phys << "]";
    for (unsigned i = 0; i < phys; ++i) {
        const unsigned e = 16 + 20 * i;
        bool off = false;
        for (unsigned d : disabled)
            off = off || d == i;
        // Phy flags at byte 2, the controller phy's device information at 4.
        s << ", [" << e + 4 << ", 4, 16]";
        if (off)
            s << ", [" << e + 2 << ", 1, 8]";
    }
    s << "]}";
    for (unsigned i = 0; i < phys; ++i) {
        const unsigned handle = sameHandle ? sameHandle : 9 + i;
        s << R"(, {"ext": 19, "number": 0, "address": )" << i << R"(, "length": 32, "set": [[12, 2, )" << handle
          << "]]}";
    }
    s << "]";
    return s.str();
}

const char *const kTopology = R"("enclosures": [{"handle": 2, "flags": 1, "sep": 20}],
              "devices": [{"handle": 9, "sas": "0x5000000000001019", "enclosure": 2, "slot": 0},
                          {"handle": 10, "sas": "0x5000000000001020", "enclosure": 2, "slot": 1},
                          {"handle": 20, "sas": "0x5000000000001030", "deviceInfo": "0x4001", "enclosure": 2}],
              "volumes": [{"type": 2, "disks": [9, 10]}])";

const char *const kTwoPaths = R"("enclosures": [
                  {"handle": 2, "logicalId": "0x5000ccab00000001", "flags": 1, "sep": 20},
                  {"handle": 3, "logicalId": "0x5000ccab00000001", "flags": 1, "sep": 21}],
              "devices": [{"handle": 9, "sas": "0x5000000000000a01", "enclosure": 2, "slot": 0},
                          {"handle": 11, "sas": "0x5000000000000a02", "enclosure": 3, "slot": 0},
                          {"handle": 20, "sas": "0x5000000000002001", "deviceInfo": "0x4001", "type": 13,
                           "enclosure": 2, "slot": 7},
                          {"handle": 21, "sas": "0x5000000000002101", "deviceInfo": "0x4001", "type": 13,
                           "enclosure": 3, "slot": 7}])";

} // namespace irlib
