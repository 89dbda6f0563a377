#pragma once
// The start command's side of the service's start report: listens, as this
// user, on a socket in a folder only root may change for the services
// started meanwhile, which say
// how their start goes (CGlobal::beginServiceStartReport), and tells when
// one runs or every one ended without running, for whatever reason, a
// killed or crashed one too (its report closed without an end).
#include <QString>

#include <sys/types.h>
#include <vector>

class ServiceStartWatch {
public:
    ServiceStartWatch() = default;
    ~ServiceStartWatch();
    ServiceStartWatch(const ServiceStartWatch &) = delete;
    ServiceStartWatch &operator=(const ServiceStartWatch &) = delete;

    // Listens for the services that start from now on; false, with `why`,
    // when its socket is another start's or cannot be made.
    bool listen(QString &why);

    enum class Outcome { None, Running, Ended };
    // What the services that reported have said so far: Running once one
    // runs, Ended once every one ended without running (`reason`: the
    // refusal or failure one gave, else that it ended and the log that holds
    // why), None otherwise, also while none reported or one gave way to
    // another service that is starting.
    Outcome look(QString &reason);

private:
    struct Reporter {
        int fd = -1;
        pid_t pid = 0;
        QByteArray received;
        QString log, end;
        bool another = false, runs = false, closed = false;
    };
    void read(Reporter &r);

    int m_fd = -1;
    // The socket made at the report's name.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::vector<Reporter> m_reporters;
};
