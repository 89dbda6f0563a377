#pragma once
// A text member of a controller page's own object: members of objects nested
// in it (the entries of AdditionalMessageIDs have a MessageID too) do not
// count, and members come in any order.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace kavritest {

inline std::string pageMember(const std::string &page, const char *name) {
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(page)).object();
    return object.value(QLatin1String(name)).toString().toStdString();
}

} // namespace kavritest
