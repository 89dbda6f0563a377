// Controller time, virtual media, resources by URI, management mode and
// security state.
#include "CLumoAdapter.h"
#include "CRedfishLib.h"
#include "LumoLog.h"

namespace {
HIntentList membersOf(const HSharedPtr &record, const char *name) {
    bool found = false;
    HIntentList list = record->getHIntentList(name, found);
    if (!found && record->convertToList(name))
        list = record->getHIntentList(name, found);
    return found ? list : HIntentList();
}

QString odataId(const HSharedPtr &record) {
    bool found = false;
    return record ? record->getString("@odata.id", found) : QString();
}
} // namespace

QString CLumoAdapter::getControllerDateTime(QString &etag) {
    QSharedPointer<CHIntent> record;
    const int rc = getResourceRecord(m_datetimeuri, record, etag);
    if (rc != 0 || !record) {
        LUMO_LOG(CLogger::Info, "Unable to get ZUV Time at this moment.");
        return QString();
    }
    bool found = false;
    return record->getString("DateTime", found);
}

int CLumoAdapter::getResource(const QString &uri, QSharedPointer<CHIntent> &out, QString &etag) {
    return getResourceRecord(uri, out, etag);
}

int CLumoAdapter::patchResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag) {
    QByteArray response;
    const CHIntent copy = body ? CHIntent(*body) : CHIntent();
    return performRestOperation(RestOp::Patch, uri, response, etag, copy);
}

int CLumoAdapter::putResource(const QSharedPointer<CHIntent> &body, const QString &uri, QString &etag) {
    QByteArray response;
    const CHIntent copy = body ? CHIntent(*body) : CHIntent();
    return performRestOperation(RestOp::Put, uri, response, etag, copy);
}

bool CLumoAdapter::testConnection(QString &etag) {
    QSharedPointer<CHIntent> record;
    return getResourceRecord(m_managersuri, record, etag) == 0;
}

int CLumoAdapter::deleteSession(QString &) { return 1; }

int CLumoAdapter::getVirtualMediaUri(QString &uri, const QString &mediaType) {
    if (m_virtualmediafound) {
        uri = m_virtualmediauri;
        return 0;
    }
    QString etag;
    QSharedPointer<CHIntent> managers;
    const int rc = getResourceRecord(m_managersuri, managers, etag);
    if (rc != 0)
        return rc;
    for (const HSharedPtr &m : membersOf(managers, "Members")) {
        QSharedPointer<CHIntent> manager;
        if (odataId(m).isEmpty() || getResourceRecord(odataId(m), manager, etag) != 0)
            continue;
        bool found = false;
        const HSharedPtr media = manager->getHIntent("VirtualMedia", found);
        QSharedPointer<CHIntent> collection;
        if (!found || odataId(media).isEmpty() || getResourceRecord(odataId(media), collection, etag) != 0)
            continue;
        for (const HSharedPtr &d : membersOf(collection, "Members")) {
            QSharedPointer<CHIntent> device;
            if (odataId(d).isEmpty() || getResourceRecord(odataId(d), device, etag) != 0)
                continue;
            const QStringList types = device->getStringList("MediaTypes", found);
            if (found && types.contains(mediaType, Qt::CaseInsensitive)) {
                m_virtualmediauri = odataId(d);
                m_virtualmediafound = true;
                uri = m_virtualmediauri;
                return 0;
            }
        }
    }
    return 1;
}

bool CLumoAdapter::getVirtualMediaStatus(const QString &mediaType, QString &etag) {
    QString uri;
    const int rc = getVirtualMediaUri(uri, mediaType);
    LUMO_LOG(CLogger::Info, QString("Virtual Media path:%1").arg(uri));
    if (rc != 0) {
        LUMO_LOG(CLogger::Info, "Unable to get Virtual Media path");
        return false;
    }
    QSharedPointer<CHIntent> device;
    const int grc = getResourceRecord(uri, device, etag);
    if (grc != 0) {
        LUMO_LOG(CLogger::Info, QString("GET REST call error code = %1 for %2").arg(grc).arg(uri));
        return false;
    }
    bool found = false;
    const bool inserted = device->getBool("Inserted", found);
    LUMO_LOG(CLogger::Info, QString("Zuv Virtual media is mounted :%1").arg(inserted ? "YES" : "NO"));
    return inserted;
}

int CLumoAdapter::insertVirtualMedia(const QString &imageUrl, const QString &mediaType, QString &etag) {
    QString uri;
    const int rc = getVirtualMediaUri(uri, mediaType);
    LUMO_LOG(CLogger::Info, QString("Virtual Media path:%1").arg(uri));
    if (rc != 0) {
        LUMO_LOG(CLogger::Info, "Not able to retreive the virtual media path");
        return 1;
    }
    CHIntent body;
    body.setString("Image", imageUrl);
    if (mediaType.compare("DVD", Qt::CaseInsensitive) == 0) {
        HSharedPtr inner(new CHIntent());
        inner->setBool("BootOnNextServerReset", false);
        HSharedPtr oem(new CHIntent());
        oem->setHIntent(m_oemkey, inner, true);
        body.setHIntent("Oem", oem, true);
    }
    QByteArray response;
    const int prc = performRestOperation(RestOp::Patch, uri, response, etag, body);
    if (prc == 21 && qstringFromBytes(response).contains("Maximum number of connections are already established"))
        return 29;
    return prc;
}

int CLumoAdapter::ejectVirtualMedia(const QString &mediaType) {
    QString uri;
    const int rc = getVirtualMediaUri(uri, mediaType);
    LUMO_LOG(CLogger::Info, QString("Virtual Media path:%1").arg(uri));
    if (rc != 0) {
        LUMO_LOG(CLogger::Info, "Not able to retreive the virtual media path");
        return 1;
    }
    const HSharedPtr body = CHIntent::parseJson(QStringLiteral("{\"Image\": null}"));
    if (!body) {
        LUMO_LOG(CLogger::Info, "json hintent is null");
        return 1;
    }
    QByteArray response;
    QString etag;
    const int prc = performRestOperation(RestOp::Patch, uri, response, etag, *body);
    LUMO_LOG(CLogger::Info, QString("ret:%1").arg(prc));
    return prc;
}

static bool managedBy(CLumoAdapter &adapter, const QString &marker, const QString &message) {
    QString etag;
    QSharedPointer<CHIntent> root;
    if (adapter.getResourceRecord(QStringLiteral("/redfish/v1/"), root, etag) != 0 || !root)
        return false;
    bool found = false;
    const HSharedPtr oem = root->getHIntent("Oem", found);
    if (!found || !oem)
        return false;
    const HSharedPtr vendor = oem->getHIntent("Dunmar", found);
    if (!found || !vendor)
        return false;
    const HIntentList managers = vendor->getHIntentList("Manager", found);
    if (!found)
        return false;
    bool matched = false;
    for (const HSharedPtr &m : managers) {
        bool has = false;
        const QString name = m ? m->getString("ExternalManager", has) : QString();
        if (has && name.contains(marker, Qt::CaseInsensitive)) {
            LUMO_LOG(CLogger::Info, message);
            matched = true;
        }
    }
    return matched;
}

bool CLumoAdapter::isManagedByFerrow() { return managedBy(*this, "Ferrow", "Server Managed by Ferrow"); }

bool CLumoAdapter::isManagedByOrvanta() { return managedBy(*this, "Dunmar Orvanta", "Server Managed by Orvanta"); }

int CLumoAdapter::restSecurityState(QString &state) {
    QString etag;
    QSharedPointer<CHIntent> record;
    const int rc = getResourceRecord(QStringLiteral("/redfish/v1/Managers/1/SecurityService/"), record, etag);
    if (rc != 0)
        return rc;
    bool found = false;
    const QString value = record->getString("SecurityState", found);
    if (!found)
        return 0;
    for (const char *known : {"SecureStandard", "FIPS", "CNSA"}) {
        if (value.contains(known, Qt::CaseInsensitive)) {
            state = known;
            LUMO_LOG(CLogger::Info, QString("Zuv is in %1 mode").arg(known));
            return 0;
        }
    }
    LUMO_LOG(CLogger::Info, "Zuv type could not be detected. Security State in Zuv is unknown");
    return 0;
}

int CLumoAdapter::getSecurityState(QString &state) {
    if (!detectControllerType(true)) {
        LUMO_LOG(CLogger::Error, "Zuv version could not be detected. Failed to determine security state.");
        return 1;
    }
    if (isControllerType7())
        return restSecurityState(state);
    if (lockRest() != 0) {
        LUMO_LOG(CLogger::Error, "Unable to lock zuvrest.lock");
        return 1;
    }
    if (!m_redfishlib)
        createRedfishLib();
    if (!m_redfishlib) {
        LUMO_LOG(CLogger::Info, "Failed to initialize m_redfishlib object");
        unlockRest();
        return 1;
    }
    const bool unknown = m_redfishlib->getSecurityState(state);
    unlockRest();
    return unknown ? 1 : 0;
}
