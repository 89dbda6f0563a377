// kavri: update service and command-line tool.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <syslog.h>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    openlog("kavri", LOG_PID, LOG_DAEMON);
    setenv("LANG", "en_US.utf8", 1);
    std::fprintf(stderr, "kavri: the service and its commands are not available in this build yet\n");
    closelog();
    return 1;
}
