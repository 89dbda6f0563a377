// Loaded by the host abstraction tests.
extern "C" int ProcessLibCommand(void *) { return 42; }
