// The handler of a call to a pure virtual function, inside the program: the
// pure slots of the program's many abstract interfaces then point into the
// program itself, so the loader fills them without a symbol look-up each
// when the program starts. It does what the standard library's handler does.
#include <exception>
#include <unistd.h>

extern "C" void __cxa_pure_virtual() {
    static const char kMessage[] = "pure virtual method called\n";
    ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    std::terminate();
}
