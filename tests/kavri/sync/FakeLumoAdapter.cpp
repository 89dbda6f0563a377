#include "FakeLumoAdapter.h"

#include "NamespaceModels.h"

#include <QFile>

namespace synctest {

namespace {
void assignKeepingName(CHIntent &out, const CHIntent &from) {
    const QString name = out.getClassName();
    out.assign(from);
    out.setClassName(name);
}
} // namespace

void FakeLumoAdapter::log(const QString &line) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    journal_ << line;
}

QString FakeLumoAdapter::nextEtag() {
    if (!forcedEtag.isEmpty())
        return forcedEtag;
    return QStringLiteral("W/\"%1\"").arg(++etagCounter_, 4, 16, QLatin1Char('a'));
}

void FakeLumoAdapter::setPage(const QString &page, const CHIntent &content, const QString &etag) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pages_[page] = HSharedPtr(new CHIntent(content));
    etags_[page] = etag.isEmpty() ? nextEtag() : etag;
}

HSharedPtr FakeLumoAdapter::page(const QString &page) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pages_.value(page);
}

QString FakeLumoAdapter::etagOf(const QString &page) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return etags_.value(page);
}

void FakeLumoAdapter::removePage(const QString &page) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pages_.remove(page);
    etags_.remove(page);
}

void FakeLumoAdapter::inject(const QString &operation, std::initializer_list<int> results) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (int r : results)
        results_[operation] << r;
}

int FakeLumoAdapter::injected(const QString &operation) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    QList<int> &list = results_[operation];
    return list.isEmpty() ? -1 : list.takeFirst();
}

void FakeLumoAdapter::setResource(const QString &uri, const CHIntent &content) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    resources_[uri] = HSharedPtr(new CHIntent(content));
}

HSharedPtr FakeLumoAdapter::resource(const QString &uri) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return resources_.value(uri);
}

QStringList FakeLumoAdapter::journal() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return journal_;
}

int FakeLumoAdapter::count(const QString &line) const { return journal().count(line); }

void FakeLumoAdapter::clearJournal() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    journal_.clear();
}

QMap<QString, QByteArray> FakeLumoAdapter::blobs() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return blobs_;
}

void FakeLumoAdapter::setBlob(const QString &key, const QByteArray &data) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    blobs_[key] = data;
}

bool FakeLumoAdapter::isRedfishGeneration() { return redfish; }

// validation: 0 none, 1 tool page, 2 settings page.
int FakeLumoAdapter::read(const QString &operation, const QString &page, CHIntent &out, QString &etag, int validation) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(operation);
    const int forced = injected(operation);
    if (forced > 0)
        return forced;
    const HSharedPtr content = pages_.value(page);
    if (!content)
        return 72;
    etag = etags_.value(page);
    if (validateReads && validation == 1 && !CQarnToolsNS(*content).validate())
        return 1;
    if (validateReads && validation == 2 && !CQarnToolsSettingsNS(*content).validate())
        return 1;
    assignKeepingName(out, *content);
    return 0;
}

int FakeLumoAdapter::put(const QString &operation, const QString &page, const CHIntent &content, QString &etag) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(operation);
    const int forced = injected(operation);
    if (forced > 0)
        return forced;
    pages_[page] = HSharedPtr(new CHIntent(content));
    etags_[page] = nextEtag();
    etag = etags_[page];
    return 0;
}

int FakeLumoAdapter::patch(const QString &operation, const QString &page, const CHIntent &model, const QString &member,
                           QString &etag) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(operation + QStringLiteral(" ") + member);
    const int forced = injected(operation);
    if (forced > 0)
        return forced;
    if (!model.hasMember(member))
        return 1;
    HSharedPtr &stored = pages_[page];
    if (!stored)
        return 72;
    HSharedPtr copy(new CHIntent(model));
    for (const QString &name : copy->getMemberNames())
        if (name != member)
            copy->removeMember(name);
    stored->removeMember(member);
    CHIntent::copyMembers(copy, stored, QStringList());
    etags_[page] = nextEtag();
    etag = etags_[page];
    return 0;
}

int FakeLumoAdapter::readKavriNamespace(CHIntent &out, QString &etag) {
    return read(QStringLiteral("readKavriNamespace"), QStringLiteral("tool"), out, etag, 1);
}
int FakeLumoAdapter::readKavriSettingsNamespace(CHIntent &out, QString &etag) {
    return read(QStringLiteral("readKavriSettingsNamespace"), QStringLiteral("settings"), out, etag, 2);
}
int FakeLumoAdapter::readSystemInventoryNamespace(CHIntent &out, QString &etag) {
    return read(QStringLiteral("readSystemInventoryNamespace"), QStringLiteral("inventory"), out, etag, 0);
}
int FakeLumoAdapter::readTaskSettingsNamespace(CHIntent &out, QString &etag) {
    return read(QStringLiteral("readTaskSettingsNamespace"), QStringLiteral("tasksettings"), out, etag, 0);
}
int FakeLumoAdapter::readBaselineSettingsNamespace(CHIntent &out, QString &etag) {
    return read(QStringLiteral("readBaselineSettingsNamespace"), QStringLiteral("appliance"), out, etag, 0);
}
int FakeLumoAdapter::readTaskQueueNamespace(CHIntent &out, QString &etag) {
    return read(QStringLiteral("readTaskQueueNamespace"), QStringLiteral("taskqueue"), out, etag, 0);
}

int FakeLumoAdapter::putKavriNamespace(CHIntent &page, QString &etag) {
    return put(QStringLiteral("putKavriNamespace"), QStringLiteral("tool"), page, etag);
}
int FakeLumoAdapter::putKavriSettingsNamespace(CHIntent &page, QString &etag) {
    return put(QStringLiteral("putKavriSettingsNamespace"), QStringLiteral("settings"), page, etag);
}
int FakeLumoAdapter::putSystemInventoryNamespace(CHIntent &page, QString &etag) {
    return put(QStringLiteral("putSystemInventoryNamespace"), QStringLiteral("inventory"), page, etag);
}
int FakeLumoAdapter::putOrvoTaskSettingsNamespace(CHIntent &page, QString &etag) {
    return put(QStringLiteral("putOrvoTaskSettingsNamespace"), QStringLiteral("orvotasksettings"), page, etag);
}
int FakeLumoAdapter::putTaskSettingsNamespace(CHIntent &page, QString &etag) {
    return put(QStringLiteral("putTaskSettingsNamespace"), QStringLiteral("tasksettings"), page, etag);
}

int FakeLumoAdapter::putKavriDefaults(CHIntent &page, QString &etag) {
    if (const HSharedPtr d = defaults.value(QStringLiteral("tool")))
        assignKeepingName(page, *d);
    return put(QStringLiteral("putKavriDefaults"), QStringLiteral("tool"), page, etag);
}
int FakeLumoAdapter::putKavriSettingsDefaults(CHIntent &page, QString &etag) {
    if (const HSharedPtr d = defaults.value(QStringLiteral("settings")))
        assignKeepingName(page, *d);
    return put(QStringLiteral("putKavriSettingsDefaults"), QStringLiteral("settings"), page, etag);
}
int FakeLumoAdapter::putSystemInventoryDefaults(CHIntent &page, QString &etag) {
    if (const HSharedPtr d = defaults.value(QStringLiteral("inventory")))
        assignKeepingName(page, *d);
    return put(QStringLiteral("putSystemInventoryDefaults"), QStringLiteral("inventory"), page, etag);
}

int FakeLumoAdapter::setKavriProperty(const CHIntent &model, const QString &member, int, QString &etag) {
    return patch(QStringLiteral("setKavriProperty"), QStringLiteral("tool"), model, member, etag);
}
int FakeLumoAdapter::setKavriSettingsProperty(const CHIntent &model, const QString &member, int, QString &etag) {
    return patch(QStringLiteral("setKavriSettingsProperty"), QStringLiteral("settings"), model, member, etag);
}
int FakeLumoAdapter::setBaselineSettingsProperty(const CHIntent &model, const QString &member, int, QString &etag) {
    return patch(QStringLiteral("setBaselineSettingsProperty"), QStringLiteral("appliance"), model, member, etag);
}
int FakeLumoAdapter::setTaskSettingsProperty(const CHIntent &model, const QString &member, int, QString &etag) {
    return patch(QStringLiteral("setTaskSettingsProperty"), QStringLiteral("tasksettings"), model, member, etag);
}

int FakeLumoAdapter::getResource(const QString &uri, QSharedPointer<CHIntent> &out, QString &) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(QStringLiteral("getResource ") + uri);
    const int forced = injected(QStringLiteral("getResource"));
    if (forced > 0)
        return forced;
    const HSharedPtr content = resources_.value(uri);
    if (!content)
        return 72;
    out = HSharedPtr(new CHIntent(*content));
    return 0;
}

int FakeLumoAdapter::putResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(QStringLiteral("putResource ") + uri);
    const int forced = injected(QStringLiteral("putResource"));
    if (forced > 0)
        return forced;
    resources_[uri] = HSharedPtr(new CHIntent(*body));
    return 0;
}

QString FakeLumoAdapter::getControllerDateTime(QString &) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(QStringLiteral("getControllerDateTime"));
    return dateTimes_.isEmpty() ? QString() : dateTimes_.size() == 1 ? dateTimes_.first() : dateTimes_.takeFirst();
}

int FakeLumoAdapter::performRestOperation(const QString &operation, const QString &uri, QByteArray &response, QString &,
                                          const CHIntent &) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(operation + QStringLiteral(" ") + uri);
    if (operation != kBlobOperation)
        return 1;
    const QStringList words = uri.split(QLatin1Char(' '));
    QString op;
    if (uri.startsWith(QLatin1String("--list")))
        op = QStringLiteral("list");
    else if (uri.startsWith(QLatin1String("--delete")))
        op = QStringLiteral("delete");
    else if (uri.startsWith(QLatin1String("--write")))
        op = QStringLiteral("write");
    const int forced = injected(QStringLiteral("blob ") + op);
    if (forced >= 0 && forced != 0)
        return forced;
    if (op == QLatin1String("list")) {
        for (const QString &key : blobs_.keys())
            response += key.toUtf8() + "\n";
        return 0;
    }
    const int keyAt = words.indexOf(QStringLiteral("--key"));
    if (keyAt < 0 || keyAt + 1 >= words.size())
        return 1;
    const QString key = words[keyAt + 1];
    if (op == QLatin1String("delete"))
        return blobs_.remove(key) > 0 ? 0 : 1;
    if (op == QLatin1String("write")) {
        const int fileAt = words.indexOf(QStringLiteral("-f"));
        if (fileAt < 0 || fileAt + 1 >= words.size())
            return 1;
        QFile file(words[fileAt + 1]);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        blobs_[key] = file.readAll();
        return 0;
    }
    return 1;
}

void FakeLumoAdapter::checkSecurityModeCredentials() { log(QStringLiteral("checkSecurityModeCredentials")); }
bool FakeLumoAdapter::isManagedByFerrow() { return ferrow; }
bool FakeLumoAdapter::isManagedByOrvanta() { return orvanta; }

int FakeLumoAdapter::getFirmwareVersion(int &generation, float &version, bool) {
    generation = 6;
    version = 1.5f;
    return 0;
}

int FakeLumoAdapter::checkFirmwareAtLeast() { return 0; }

int FakeLumoAdapter::registerProviderAndInitNamespaces(CQarnToolsNS &tool, CQarnToolsSettingsNS &settings,
                                                       CHIntent &inventory, bool) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log(QStringLiteral("registerProviderAndInitNamespaces"));
    ++registrations;
    registeredTool = HSharedPtr(new CHIntent(tool));
    registeredSettings = HSharedPtr(new CHIntent(settings));
    const int forced = injected(QStringLiteral("registerProviderAndInitNamespaces"));
    if (forced > 0)
        return forced;
    pages_[QStringLiteral("tool")] = HSharedPtr(new CHIntent(tool));
    etags_[QStringLiteral("tool")] = nextEtag();
    pages_[QStringLiteral("settings")] = HSharedPtr(new CHIntent(settings));
    etags_[QStringLiteral("settings")] = nextEtag();
    pages_[QStringLiteral("inventory")] = HSharedPtr(new CHIntent(inventory));
    etags_[QStringLiteral("inventory")] = nextEtag();
    return 0;
}

} // namespace synctest
