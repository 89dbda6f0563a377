#include "ItRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "EsxiSimScenario.h"

namespace itlib {

void ItRoot::SetUp() {
    root.mkdirs("/etc/vmware");
    root.mkdirs("/var/log");
    root.mkdirs("/esxisim");
    // What the library writes in its working directory stays in the root.
    root.mkdirs("/work");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    cwd_ = here;
    ASSERT_EQ(chdir(root.at("/work").c_str()), 0);
    // Library parameters outlive an exit in the process: no monitor unless a test asks.
    ini("ENCLOSUREPOLLING=0\n");
}

void ItRoot::TearDown() {
    if (inited_)
        exitLib();
    if (!cwd_.empty()) {
        EXPECT_EQ(chdir(cwd_.c_str()), 0);
    }
}

std::vector<std::string> ItRoot::journal() const { return testsupport::simJournal(root); }

size_t ItRoot::count(const std::vector<std::string> &fields) const {
    return testsupport::simJournalCount(root, fields);
}

std::string ItRoot::debugLog() const { return testsupport::slurp(root.at("/var/log/parveldebugit.txt")); }

ZV_LIB_CMD_PARAM_T ItRoot::request(U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size) {
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = cmdType;
    req.cmd = cmd;
    req.ctrlId = ctrlId;
    req.pData = data;
    req.dataSize = size;
    return req;
}

U32 ItRoot::send(U8 cmdType, U8 cmd, U32 ctrlId, void *data, U32 size) {
    ZV_LIB_CMD_PARAM_T req = request(cmdType, cmd, ctrlId, data, size);
    return ProcessLibCommandIT(&req);
}

U32 ItRoot::registerAen(const std::vector<AenEntry> &entries, U32 (*callback)(void *), U8 *output, U32 dataSize) {
    U8 input[780] = {0};
    const U32 n = static_cast<U32>(entries.size());
    std::memcpy(input, &n, 4);
    for (size_t k = 0; k < entries.size() && 16 + 12 * k <= 772; ++k) {
        std::memcpy(input + 4 + 12 * k, &entries[k].ctrlId, 4);
        std::memcpy(input + 8 + 12 * k, &entries[k].classLocale, 4);
        std::memcpy(input + 12 + 12 * k, &entries[k].firstSeq, 4);
    }
    std::memcpy(input + 772, &callback, sizeof callback);
    ZV_LIB_CMD_PARAM_T req = request(ZV_SYSTEM_CMD_TYPE, ZV_REGISTER_AEN, 0, output, dataSize);
    req.pCmdParam = input;
    return ProcessLibCommandIT(&req);
}

U32 ItRoot::init(ZV_CTRL_LIST_T &list, U8 supportUnknown) {
    std::memset(&list, 0, sizeof list);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_SYSTEM_CMD_TYPE;
    req.cmd = ZV_INIT_LIB;
    req.cmdParam_1b[0] = supportUnknown;
    req.pData = &list;
    req.dataSize = sizeof list;
    U32 st = ProcessLibCommandIT(&req);
    inited_ = true;
    return st;
}

void ItRoot::exitLib() {
    send(ZV_SYSTEM_CMD_TYPE, ZV_EXIT_LIB, 0, nullptr, 0);
    inited_ = false;
}

U32 ItRoot::startIoc(const std::string &members) {
    scenario(instances({ioc(0, members)}));
    ZV_CTRL_LIST_T list;
    return init(list);
}

std::string ioc(unsigned instance, const std::string &extra) { return testsupport::simIoc(instance, extra); }

std::string instances(const std::vector<std::string> &iocs) { return testsupport::simInstances(iocs); }

std::string standardPages() {
    return R"("pages": [
      {"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 230], [16, 1, 0], [24, 2, 7000], [26, 2, 2]]},
      {"type": 9, "number": 0, "length": 76, "text": [[28, 16, "SimHBA 4200-16q"], [60, 16, "SP00112233"]]},
      {"type": 9, "number": 5, "length": 32, "set": [[4, 1, 8], [16, 8, "0x5ABCDEF000123456"]]}
    ])";
}

std::string zonedEnclosure(const std::string &moreEnclosures, const std::string &moreDevices) {
    return standardPages() + R"(,
      "enclosures": [
        {"handle": 1, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 20},
        {"handle": 2, "logicalId": "0x500A0B0C0D0E0F00", "flags": 1, "slots": 12, "sep": 22})" +
           moreEnclosures + R"(],
      "devices": [
        {"handle": 9, "sas": "0x5000C50000000009", "enclosure": 1, "slot": 0},
        {"handle": 10, "sas": "0x5000C5000000000A", "enclosure": 2, "slot": 4},
        {"handle": 20, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 1, "slot": 12, "deviceInfo": 16385, "type": 13},
        {"handle": 22, "sas": "0x500A0B0C0D0E0F3E", "enclosure": 2, "slot": 12, "deviceInfo": 16385, "type": 13})" +
           moreDevices + "]";
}

} // namespace itlib
