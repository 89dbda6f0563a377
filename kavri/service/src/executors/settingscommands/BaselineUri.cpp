#include "BaselineUri.h"

#include "CGlobal.h"
#include "KavriServiceLinks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace baselineuri {

namespace {

const QString kUris = QStringLiteral("uris");

// What the store keeps: whole URIs; a store of an earlier version keeps the
// user information of the one value whose mask follows the scheme.
struct Kept {
    QStringList uris;
    QString legacyUserInfo;
    ~Kept() {
        for (QString &u : uris)
            u.fill(QLatin1Char('\0'));
        legacyUserInfo.fill(QLatin1Char('\0'));
    }
};

bool load(IControllerRestAccess *rest, Kept &kept) {
    QString text;
    if (!rest || rest->loadBaselineUserInfo(text) != 0 || text.isEmpty())
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject() && doc.object().value(kUris).isArray()) {
        for (const QJsonValue &v : doc.object().value(kUris).toArray())
            if (v.isString())
                kept.uris << v.toString();
    } else {
        kept.legacyUserInfo = text;
    }
    text.fill(QLatin1Char('\0'));
    return true;
}

int save(IControllerRestAccess *rest, const QStringList &uris) {
    if (!rest)
        return 1;
    if (uris.isEmpty())
        return rest->saveBaselineUserInfo(QString());
    QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject{{kUris, QJsonArray::fromStringList(uris)}}).toJson(QJsonDocument::Compact));
    const int rc = rest->saveBaselineUserInfo(text);
    text.fill(QLatin1Char('\0'));
    return rc;
}

// The host (and port) a fetch of `uri` contacts: its authority ends at the
// first "/", "?" or "#" after the scheme, its user information at the last
// "@" of it.
QString hostOf(const QString &uri) {
    const int scheme = uri.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return QString();
    int end = scheme + 3;
    while (end < uri.size() && uri[end] != QLatin1Char('/') && uri[end] != QLatin1Char('?') &&
           uri[end] != QLatin1Char('#'))
        ++end;
    const int at = uri.lastIndexOf(QLatin1Char('@'), end - 1);
    const int start = at >= scheme + 3 ? at + 1 : scheme + 3;
    return uri.mid(start, end - start);
}

// The whole URI kept for a page value, or empty.
QString wholeUriFor(const QString &page, const Kept &kept) {
    for (const QString &uri : kept.uris) {
        QString stored;
        if (split(uri, stored) && stored == page)
            return uri;
    }
    const QString marker = QLatin1String("://") + kMask + QLatin1Char('@');
    const int at = page.indexOf(marker);
    if (kept.legacyUserInfo.isEmpty() || at < 0 || at != page.indexOf(QLatin1String("://")))
        return QString();
    CGlobal::noteSecretText(kept.legacyUserInfo + QLatin1Char('@'));
    const QString whole = page.left(at + 3) + kept.legacyUserInfo + page.mid(at + 3 + kMask.size());
    // The stored user information is never paired with another host.
    if (hostOf(whole).compare(hostOf(page), Qt::CaseInsensitive) != 0) {
        KAVRI_LOG(CLogger::Error,
                  QStringLiteral("The stored baseline credentials would name another host than the baseline URI; "
                                 "not used"));
        return QString();
    }
    return whole;
}

} // namespace

bool split(const QString &uri, QString &stored) {
    stored = uri;
    const int scheme = uri.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return false;
    const CGlobal::TextSpans spans = CGlobal::uriSecretSpans(uri, scheme + 3, false, false);
    // From the last, so the earlier positions hold; each "@" stays.
    for (int i = spans.size() - 1; i >= 0; --i) {
        const int from = spans[i].first, at = spans[i].second;
        // Whatever this run logs of the URI is masked, whatever the password holds.
        CGlobal::noteSecretText(uri.mid(from, at + 1 - from));
        stored.replace(from, at - from, kMask);
    }
    return !spans.isEmpty();
}

int remember(const QString &uri, const QString &page, IControllerRestAccess *rest) {
    QString stored;
    if (!split(uri, stored))
        return 0;
    Kept kept;
    load(rest, kept);
    QStringList next{uri};
    const QString current = wholeUriFor(page, kept);
    if (!current.isEmpty() && current != uri)
        next << current;
    const int rc = save(rest, next);
    for (QString &u : next)
        u.fill(QLatin1Char('\0'));
    return rc;
}

void keepOnlyFor(const QString &page, IControllerRestAccess *rest) {
    Kept kept;
    if (!load(rest, kept))
        return;
    QStringList next;
    const QString whole = wholeUriFor(page, kept);
    if (!whole.isEmpty())
        next << whole;
    if (kept.legacyUserInfo.isEmpty() && next == kept.uris)
        return;
    if (save(rest, next) != 0)
        KAVRI_LOG(CLogger::Error, QStringLiteral("Unable to drop the baseline credentials of earlier values"));
    for (QString &u : next)
        u.fill(QLatin1Char('\0'));
}

QString rebuild(const QString &stored, IControllerRestAccess *rest) {
    if (!stored.contains(kMask))
        return stored;
    Kept kept;
    if (!load(rest, kept))
        return stored;
    const QString whole = wholeUriFor(stored, kept);
    return whole.isEmpty() ? stored : whole;
}

} // namespace baselineuri
