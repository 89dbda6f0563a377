#pragma once
// Makes a baseline ISO visible to the host as controller virtual media.
#include <QString>
#include <QStringList>

class IBaselineMounter {
public:
    virtual ~IBaselineMounter() = default;
    // 0 mounted (mountPoints filled), 29 the virtual media is busy, any other
    // value a failed mount.
    virtual int mount(const QString &uri, QStringList &mountPoints, const QString &deviceType) = 0;
    // Unmounts a loop mount when there is one and ejects the media; 0 on success.
    virtual int dismount(const QString &deviceType) = 0;
    // Takes out the baseline `uri` when the virtual media still holds it from
    // a run of this tool that ended without finishing; 0 when it was there
    // and is ejected.
    virtual int ejectLeftover(const QString &uri, const QString &deviceType) {
        (void)uri;
        (void)deviceType;
        return 1;
    }
};
