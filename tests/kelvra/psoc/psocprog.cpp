// psocprog: programs the PSoC behind one IT controller from an image file
// with kelvra's PSoC programming, through the real IT library, and prints
// the result.
//   psocprog CTRLID FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "DataProvider.h"
#include "DebugLog.h"
#include "PsocHandler.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: psocprog CTRLID FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "psocprog: cannot open %s\n", argv[2]);
        return 2;
    }
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DebugFileLogger::getInstance();
    const unsigned int ctrlId = static_cast<unsigned int>(std::strtoul(argv[1], nullptr, 0));
    const int rc = PSOCProgramming(ctrlId, image.empty() ? nullptr : image.data(), image.size());
    std::printf("PSOCProgramming=%d\n", rc);
    // Shut the library down as the program does before it exits.
    if (ParvelItDp *dp = ParvelItDp::getInstance(15)) {
        ZV_LIB_CMD_PARAM_T done;
        std::memset(&done, 0, sizeof done);
        done.cmdType = ZV_SYSTEM_CMD_TYPE;
        done.cmd = ZV_EXIT_LIB;
        dp->processLibCommand(&done);
    }
    DebugFileLogger::destroyInstance();
    return 0;
}
