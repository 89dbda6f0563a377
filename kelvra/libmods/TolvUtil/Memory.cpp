/*
 * Routes the global new and delete operators, including the array, sized and nothrow forms,
 * through one malloc and free pair.
 */
#include "Memory.h"

#include <cstdio>
#include <cstdlib>
#include <new>

unsigned char __do_out_of_memory_print__ = 1;

void *__donew__(size_t size) {
    // malloc(0) may return null, which would be taken for exhausted memory and end the process, so
    // one byte is requested instead.
    void *mem = std::malloc(size == 0 ? 1 : size);
    if (mem == nullptr && __do_out_of_memory_print__ != 0) {
        std::puts("Not enough memory to continue.\n");
        std::exit(1);
    }
    return mem;
}

void __dodelete__(void *mem) {
    if (mem != nullptr)
        std::free(mem);
}

void *operator new(size_t size) { return __donew__(size); }
void *operator new[](size_t size) { return __donew__(size); }
// While the print flag is nonzero, the nothrow forms exit on failure as well; null comes back only
// when it is 0.
void *operator new(size_t size, const std::nothrow_t &) noexcept { return __donew__(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return __donew__(size); }
void operator delete(void *mem) noexcept { __dodelete__(mem); }
void operator delete[](void *mem) noexcept { __dodelete__(mem); }
void operator delete(void *mem, size_t) noexcept { __dodelete__(mem); }
void operator delete[](void *mem, size_t) noexcept { __dodelete__(mem); }
void operator delete(void *mem, const std::nothrow_t &) noexcept { __dodelete__(mem); }
void operator delete[](void *mem, const std::nothrow_t &) noexcept { __dodelete__(mem); }
