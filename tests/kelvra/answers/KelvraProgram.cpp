// The kelvra program's own main, under another name, for the runner that
// starts each command from one loaded copy (KelvraRunner.cpp).
#define main kelvraProgramMain
#include "../../../kelvra/cli/Ctm/main.cpp"
