#pragma once
// Reading back what the tool kept: members of the controller's pages and of
// the local store's records by dotted path, and the value blocks of an
// exported settings file.
#include "TempRoot.h"
#include "ZuvSimFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <string>

namespace e2eflow {

inline const char *kToolPage = "/redfish/v1/systems/1/qarnkavri/";
inline const char *kSettingsPage = "/redfish/v1/systems/1/qarnkavri/settings/";
inline const char *kInventoryPage = "/redfish/v1/systems/1/qarnkavri/systeminventory/";

// The member at `path` ("RebootOptions.Action") of a JSON object text, as
// compact JSON ("\"Always\"", "300", "true"); "absent" when it is not there.
inline std::string memberAt(const std::string &json, const std::string &path) {
    QJsonValue v = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QString &part : QString::fromStdString(path).split(QLatin1Char('.'))) {
        if (!v.isObject() || !v.toObject().contains(part))
            return "absent";
        v = v.toObject().value(part);
    }
    if (v.isString())
        return "\"" + v.toString().toStdString() + "\"";
    if (v.isBool())
        return v.toBool() ? "true" : "false";
    if (v.isDouble())
        return std::to_string(static_cast<long long>(v.toDouble()));
    if (v.isNull())
        return "null";
    return QJsonDocument(v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument())
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

inline std::string pageBody(testsupport::ZuvSim &sim, const std::string &page) {
    std::string out;
    for (const auto &l : sim.command("redfish.svc.pagebody " + page))
        out += l;
    return out;
}

// The local store's record of a class ("CKavriData", "CKavriSettingsData",
// "CSystemInventory", "COrvoData").
inline std::string storedRecord(const testsupport::TempRoot &root, const std::string &className) {
    return root.exists("/opt/kavri/vital/" + className + ".json")
               ? root.readFile("/opt/kavri/vital/" + className + ".json")
               : std::string();
}

// The value line of block `key` (any case) of an exported settings file;
// "absent" when the file has no such block.
inline std::string exportedValue(const std::string &file, const std::string &key) {
    const std::string head = "[<" + key + ">]\n";
    const size_t at = QString::fromStdString(file).toUpper().toStdString().find(head);
    if (at == std::string::npos)
        return "absent";
    const size_t from = at + head.size();
    const size_t end = file.find('\n', from);
    return file.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

} // namespace e2eflow
