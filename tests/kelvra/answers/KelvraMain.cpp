// kelvra's main, built into a test under the name the runner calls it by
// (KelvraRunner.h): the program's own start of a command, nothing copied.
#define main kelvraMain
#include "../../../kelvra/cli/Ctm/main.cpp"
