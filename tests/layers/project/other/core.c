// Its own group's headers are always there for it.
#include "names.h"
#include "wire.h"
int other_size(void) { return OTHER_PACKET_SIZE + (int)sizeof OTHER_NAME; }
