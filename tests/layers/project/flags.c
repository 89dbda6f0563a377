// Reads a flag that a higher layer defines, without linking that layer.
extern int demo_flag;
int demo_flag_is_set(void) { return demo_flag != 0; }
