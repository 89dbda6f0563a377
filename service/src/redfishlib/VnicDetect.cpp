// Controller type from the Redfish service root over the virtual NIC. The
// Redfish layer owns this method; until it provides one, this weak
// definition stands in so that detection links.
#include "DetectZuv.h"
#include "redfish/RedfishClient.h"
#include "redfish/Vnic.h"

#include <QJsonDocument>
#include <QJsonObject>

__attribute__((weak)) int DetectZuvUsingVNIC(const qarnsrv::String &, int &type) {
    int rc = Zuv::VNIC::ReadyToUse();
    if (rc != 0)
        return rc;
    redfish::Client client(nullptr);
    rc = client.SetServerName("vnic:");
    if (rc != 0)
        return rc;
    qarnsrv::HttpResponse response;
    rc = client.Transaction("GET", "/redfish/v1", nullptr, nullptr, 0, &response);
    if (rc != 0)
        return rc;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(response.body));
    if (!doc.isObject())
        return -3;
    if (response.statusCode != 200)
        return -12;
    const QJsonValue prodgen = doc.object().value("Oem").toObject().value("Dunmar").toObject().value("Moniker").toObject().value("PRODGEN");
    if (!prodgen.isString())
        return -16;
    const QString text = prodgen.toString();
    int at = 0;
    while (at < text.size() && !text[at].isDigit())
        ++at;
    if (at == text.size())
        return -16;
    long number = 0;
    while (at < text.size() && text[at].isDigit() && number < 1000000)
        number = number * 10 + text[at++].digitValue();
    if (number >= 1 && number <= 7)
        type = (int)number;
    else if (number > 7)
        type = 101;
    return 0;
}
