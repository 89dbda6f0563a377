// zvreq: sends one request to the IT library (initialised first, shut down
// after) and prints the status and the data it returned, for checks from the
// shell against the simulated driver instances.
//   zvreq CMDTYPE CMD [CTRLID [DATASIZE [PARAMHEX]]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zvit.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zvreq CMDTYPE CMD [CTRLID [DATASIZE [PARAMHEX]]]\n");
        return 2;
    }
    auto number = [](const char *t) { return std::strtoul(t, nullptr, 0); };
    ZV_CTRL_LIST_T list;
    std::memset(&list, 0, sizeof list);
    ZV_LIB_CMD_PARAM_T init;
    std::memset(&init, 0, sizeof init);
    init.pData = &list;
    init.dataSize = sizeof list;
    U32 st = ProcessLibCommandIT(&init);
    std::printf("init=0x%x controllers=%u\n", st, list.count);
    for (U16 i = 0; i < list.count && i < ZV_MAX_CONTROLLERS; ++i)
        std::printf("ctrl[%u]=0x%08x\n", i, list.ctrlId[i]);
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = static_cast<U8>(number(argv[1]));
    req.cmd = static_cast<U8>(number(argv[2]));
    req.ctrlId = argc > 3 ? static_cast<U32>(number(argv[3])) : 0;
    std::vector<U8> data(argc > 4 ? number(argv[4]) : 0, 0);
    req.dataSize = static_cast<U32>(data.size());
    req.pData = data.empty() ? nullptr : data.data();
    if (argc > 5) {
        const char *h = argv[5];
        for (size_t i = 0; i < 8 && h[2 * i] && h[2 * i + 1]; ++i) {
            char b[3] = {h[2 * i], h[2 * i + 1], 0};
            req.cmdParam_1b[i] = static_cast<U8>(std::strtoul(b, nullptr, 16));
        }
    }
    st = ProcessLibCommandIT(&req);
    std::printf("status=0x%x\n", st);
    for (size_t i = 0; i < data.size(); ++i)
        std::printf("%s%02x", i % 32 == 0 ? (i ? "\n" : "") : "", data[i]);
    if (!data.empty())
        std::printf("\n");
    ZV_LIB_CMD_PARAM_T done;
    std::memset(&done, 0, sizeof done);
    done.cmd = ZV_EXIT_LIB;
    ProcessLibCommandIT(&done);
    return st == 0 ? 0 : 1;
}
