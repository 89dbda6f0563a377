/* Names the group for core.c and peek.c; sizeof gives 6. */
#define OTHER_NAME "other"
