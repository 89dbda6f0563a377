#pragma once
// The process's allocation routines: a failed allocation prints
// "Not enough memory to continue.\n" (and puts' own line end) and exits with 1.
#include <cstddef>

extern unsigned char __do_out_of_memory_print__;
void *__donew__(size_t size);
void __dodelete__(void *mem);
