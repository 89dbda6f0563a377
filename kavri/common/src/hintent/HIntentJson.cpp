#include "HIntent.h"
#include "StoreLog.h"

#include <json/json.h>

#include "Entries.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "CGlobal.h"
#include "FileOpen.h"
#include "Paths.h"

namespace {

constexpr const char *kVitalDir = "/opt/kavri/vital/";
// A record file is small; a larger one is no record of the tool.
constexpr size_t kMaxMetadataBytes = 64u << 20;

// Raised inside the converter when the text nests deeper than we accept.
struct TooDeep {};

HSharedPtr convertObject(const Json::Value &value, const QString &className, int depth);

void setArray(CHIntent &record, const QString &name, const Json::Value &array, int depth) {
    HIntentList records;
    QStringList texts;
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        const Json::Value &e = array[i];
        if (e.isObject() || e.isNull()) {
            HSharedPtr r = convertObject(e, name, depth + 1);
            if (r)
                records.append(r);
        } else if (e.isBool()) {
            texts.append(e.asBool() ? QStringLiteral("true") : QStringLiteral("false"));
        } else if (e.isString()) {
            texts.append(QString::fromUtf8(e.asCString()));
        } else if (e.isNumeric()) {
            texts.append(QString::fromStdString(e.asString()));
        } else {
            // A nested array has no text form.
            throw std::runtime_error("array inside array");
        }
    }
    if (records.size() > texts.size())
        record.setHIntentList(name, records, false);
    else
        record.setStringList(name, texts);
}

HSharedPtr convertObject(const Json::Value &value, const QString &className, int depth) {
    if (value.isNull() || !value.isObject())
        return HSharedPtr();
    if (depth > CHIntent::kMaxNesting)
        throw TooDeep();
    HSharedPtr record(CHIntent::createInstance(className, true));
    for (const std::string &key : value.getMemberNames()) {
        const QString name = QString::fromUtf8(key.data(), static_cast<int>(key.size()));
        if (name.isEmpty())
            continue;
        const Json::Value &v = value[key];
        switch (v.type()) {
        case Json::nullValue:
            record->setString(name, QStringLiteral("null"));
            break;
        case Json::intValue:
        case Json::uintValue:
            if (v.isInt() || v.isUInt())
                record->setLongLong(name,
                                    v.isInt() ? static_cast<qlonglong>(v.asInt()) : static_cast<qlonglong>(v.asUInt()));
            else
                record->setDouble(name, v.asDouble());
            break;
        case Json::realValue:
            record->setDouble(name, v.asDouble());
            break;
        case Json::stringValue: {
            const char *b = nullptr;
            const char *e = nullptr;
            v.getString(&b, &e);
            record->setString(name, QString::fromUtf8(b, static_cast<int>(e - b)));
            break;
        }
        case Json::booleanValue:
            record->setBool(name, v.asBool());
            break;
        case Json::objectValue: {
            HSharedPtr child = convertObject(v, name, depth + 1);
            if (child)
                record->setHIntent(name, child, false);
            break;
        }
        case Json::arrayValue:
            setArray(*record, name, v, depth);
            break;
        }
    }
    return record;
}

// Parses as the old reader does (comments allowed, any top value). Returns
// false when the text does not parse; `root` keeps what was built.
bool readJson(const QByteArray &utf8, Json::Value &root) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = true;
    builder["strictRoot"] = false;
    builder["failIfExtra"] = false;
    builder["stackLimit"] = 1000;
    try {
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        return reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &root, &errors);
    } catch (const std::exception &) {
        root = Json::Value();
        return false;
    }
}

HSharedPtr safeConvert(const Json::Value &value, const QString &className) {
    try {
        return convertObject(value, className, 0);
    } catch (const TooDeep &) {
        return HSharedPtr();
    } catch (const std::exception &) {
        return HSharedPtr();
    }
}

QString jsonName(const QString &name) { return CHIntent::escapeJsonString(name); }

} // namespace

QString CHIntent::numberText(double value) { return QString::number(value, 'g', 6); }

QString CHIntent::escapeJsonString(const QString &text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString CHIntent::writeJsonMember(const QString &name, const QVariant &v) const {
    const int t = v.userType();
    const QString key = QLatin1Char('"') + jsonName(name) + QLatin1String("\":");
    auto joined = [](const QStringList &items) {
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    };
    switch (t) {
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            return key + QLatin1String("null");
        return key + QLatin1Char('"') + escapeJsonString(s) + QLatin1Char('"');
    }
    case QMetaType::LongLong:
        return key + QString::number(v.toLongLong());
    case QMetaType::Double:
        return key + numberText(v.toDouble());
    case QMetaType::Bool:
        return key + (v.toBool() ? QLatin1String("true") : QLatin1String("false"));
    case QMetaType::QStringList: {
        QStringList items;
        for (const QString &s : v.toStringList())
            items.append(QLatin1Char('"') + escapeJsonString(s) + QLatin1Char('"'));
        return key + joined(items);
    }
    default:
        break;
    }
    if (t == typeHSharedPtr()) {
        HSharedPtr r = v.value<HSharedPtr>();
        return r ? key + r->writeJson() : QString();
    }
    QStringList items;
    if (t == typeIntList()) {
        for (qlonglong x : v.value<IntList>())
            items.append(QString::number(x));
    } else if (t == typeDoubleList()) {
        for (double x : v.value<DoubleList>())
            items.append(numberText(x));
    } else if (t == typeBoolList()) {
        for (bool x : v.value<BoolList>())
            items.append(x ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (t == typeHIntentList()) {
        for (const HSharedPtr &r : v.value<HIntentList>())
            if (r)
                items.append(r->writeJson());
    } else {
        return QString();
    }
    return key + joined(items);
}

QString CHIntent::writeJson() const {
    QStringList parts;
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        if (isStandardMember(it.key()))
            continue;
        const QString text = writeJsonMember(it.key(), *it.value());
        if (!text.isEmpty())
            parts.append(text);
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

HSharedPtr CHIntent::convertJsonObject(const Json::Value &value, const QString &className) {
    return safeConvert(value, className);
}

HSharedPtr CHIntent::fromJsonValue(const Json::Value &value) { return safeConvert(value, QStringLiteral("anonymous")); }

HSharedPtr CHIntent::parseJson(const QString &text) {
    if (text.isEmpty())
        return HSharedPtr();
    Json::Value root;
    if (!readJson(text.toUtf8(), root))
        return HSharedPtr();
    if (!root.isObject() || root.empty())
        return HSharedPtr();
    return safeConvert(root, QStringLiteral("anonymous"));
}

// Metadata files -----------------------------------------------------------

QString CHIntent::metadataPath(const QString &className) {
    if (!isIdentifier(className))
        return QString();
    return QString::fromStdString(kavri::platform::hostPath(kVitalDir)) + className + QLatin1String(".json");
}

HSharedPtr CHIntent::loadMetadataFile(const QString &className, bool &ok, bool whole) {
    ok = false;
    const QString path = metadataPath(className);
    if (path.isEmpty())
        return HSharedPtr();
    // Never through a link, never waiting on a FIFO, never a file another
    // user put there or may change: such a file is refused, not read as empty.
    std::string problem, bytes;
    const int fd = kavri::platform::openOwnInputFile(QFile::encodeName(path).toStdString(), problem);
    if (fd < 0) {
        if (!problem.empty()) {
            int error = 0;
            storeLogInfo(metadataFileRefusal(className, error), __FILE__, __LINE__);
        }
        return HSharedPtr();
    }
    if (!kavri::platform::readOpenFile(fd, kMaxMetadataBytes, bytes))
        return HSharedPtr();
    HSharedPtr r = recordFromMetadataBytes(QByteArray::fromStdString(bytes), whole);
    ok = !r.isNull();
    return r;
}

HSharedPtr CHIntent::recordFromMetadataBytes(const QByteArray &bytes, bool whole) {
    if (bytes.isEmpty())
        return HSharedPtr();
    // Decode as the locale codec does (UTF-8, byte-order mark honoured).
    const QString text = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"))->toUnicode(bytes);
    Json::Value root;
    // Unless `whole`, a damaged file still gives what was read before the damage.
    if (!readJson(text.toUtf8(), root) && whole)
        return HSharedPtr();
    if (!root.isObject())
        return HSharedPtr();
    return safeConvert(root, QStringLiteral("anonymous"));
}

void CHIntent::writeMetadataFile(const HSharedPtr &record, const QString &className, bool &ok) {
    ok = false;
    if (!record)
        return;
    const QByteArray data = record->writeJson().toUtf8();
    const QString path = metadataPath(className);
    if (path.isEmpty())
        return;
    storeLogInfo(QStringLiteral("Writing to Metadata in File: %1").arg(path), __FILE__, __LINE__);
    const QString refusal = CGlobal::holdStoreFolder();
    if (!refusal.isEmpty()) {
        storeLogInfo(refusal, __FILE__, __LINE__);
        return;
    }
    // Replaced whole, so that a reader or a crash never sees a half-written file.
    ok = kavri::platform::writeFileAtomically(QFile::encodeName(path).toStdString(), data.toStdString(), 0600);
}

bool CHIntent::removeMetadataFile(const QString &className) {
    const QString path = metadataPath(className);
    if (path.isEmpty())
        return false;
    // The entry goes as it stands (a link itself, never what it leads to);
    // its mode is not touched.
    struct stat st {};
    const std::string name = QFile::encodeName(path).toStdString();
    if (!kavri::platform::statusOf(name, st))
        return errno == ENOENT;
    return !S_ISDIR(st.st_mode) && kavri::platform::removeFile(name);
}
