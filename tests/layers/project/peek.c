// Reads a name from the other group's header by a relative name.
#include "other/names.h"
const char *demo_name(void) { return OTHER_NAME; }
