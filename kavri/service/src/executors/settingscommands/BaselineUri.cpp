#include "BaselineUri.h"

#include "CGlobal.h"
#include "KavriServiceLinks.h"

namespace baselineuri {

bool splitUserInfo(const QString &uri, QString &masked, QString &userInfo) {
    masked = uri;
    userInfo.clear();
    const int scheme = uri.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return false;
    const int start = scheme + 3;
    const int at = CGlobal::uriUserInfoEnd(uri, start);
    if (at < start)
        return false;
    userInfo = uri.mid(start, at - start);
    masked = uri.left(start) + kMask + uri.mid(at);
    // Whatever this run logs of the URI is masked, whatever the password holds.
    CGlobal::noteSecretText(userInfo + QLatin1Char('@'));
    return true;
}

QString rebuild(const QString &stored, IControllerRestAccess *rest) {
    const QString marker = QLatin1String("://") + kMask + QLatin1Char('@');
    const int at = stored.indexOf(marker);
    if (at < 0 || !rest)
        return stored;
    QString userInfo;
    if (rest->loadBaselineUserInfo(userInfo) != 0 || userInfo.isEmpty())
        return stored;
    CGlobal::noteSecretText(userInfo + QLatin1Char('@'));
    return stored.left(at + 3) + userInfo + stored.mid(at + 3 + kMask.size());
}

} // namespace baselineuri
