// The fixture only needs targets to link; no program is built.
void demo_nothing(void) {}
