// kelvra: command-line tool for RAID and HBA storage controllers.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "kelvra: command handling is not available in this build yet\n");
    return 1;
}
