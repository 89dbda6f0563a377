/* Defines the flag, zero at start, that flags.c declares extern. */
int demo_flag = 0;
