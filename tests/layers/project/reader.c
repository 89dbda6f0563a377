// Reads a size from the other group's header through an include path.
#include "wire.h"
int demo_packet_size(void) { return OTHER_PACKET_SIZE; }
