#include "HIntent.h"

#include "FileOpen.h"

#include "Files.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <unistd.h>

namespace {

const QString kAttr = QStringLiteral("__attr");
const QString kValue = QStringLiteral("__value");

bool typedBool(const QString &text) {
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    return (ok && n > 0) || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString scalarText(const QVariant &v) {
    switch (v.userType()) {
    case QMetaType::Double:
        return CHIntent::numberText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return v.toString();
    }
}

// Reads on to the next start or end of an element; false at an error or the
// end of the text.
bool nextElementToken(QXmlStreamReader &reader) {
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() || reader.isEndElement())
            return true;
    }
    return false;
}

bool readToStart(QXmlStreamReader &reader) {
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            return true;
        if (reader.isEndElement())
            return false;
    }
    return false;
}

// Checks the nesting depth and, with no `tag` given, reads on to the next
// start of an element and takes its name; false when neither holds.
bool enterElement(QXmlStreamReader &reader, QString &tag, int depth) {
    if (depth > CHIntent::kMaxNesting)
        return false;
    if (tag.isEmpty()) {
        if (!readToStart(reader))
            return false;
        tag = reader.name().toString();
    }
    return true;
}

// The result of an element read: empty after an error; a top-level element
// with text only comes back as an anonymous record holding that text.
HSharedPtr finishElement(const HSharedPtr &parent, const QString &tag, HSharedPtr record, const QString &text,
                         bool error) {
    if (error)
        return HSharedPtr();
    if (!parent && !tag.isEmpty() && !record) {
        record = HSharedPtr(new CHIntent(QStringLiteral("anonymous")));
        record->setString(tag, text);
    }
    return record;
}

// Files the element just read (`record` or `text`) under `tag` in `parent`.
void fileIntoParent(const HSharedPtr &parent, const QString &tag, const HSharedPtr &record, const QString &text) {
    const int t = parent->getMemberType(tag);
    bool ok = false;
    if (t == 0) {
        if (record)
            parent->setHIntent(tag, record, false);
        else
            parent->setString(tag, text);
    } else if (t == QMetaType::QString) {
        const QString old = parent->getString(tag, ok);
        parent->removeMember(tag);
        parent->setStringList(tag, QStringList{old, text});
    } else if (t == QMetaType::QStringList) {
        parent->appendToStringList(tag, text);
    } else if (t == CHIntent::typeHSharedPtr()) {
        const HSharedPtr old = parent->getHIntent(tag, ok);
        parent->removeMember(tag);
        parent->setHIntentList(tag, HIntentList{old, record}, false);
    } else if (t == CHIntent::typeHIntentList()) {
        parent->appendToHIntentList(tag, record, false);
    }
}

} // namespace

// Writing ------------------------------------------------------------------------

QString CHIntent::toXml(const HSharedPtr &record, bool simpleForm) {
    QString out;
    if (!record)
        return out;
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    if (simpleForm)
        record->writeXmlElement(writer, QString());
    else
        record->writeTypedXml(writer);
    return out;
}

void CHIntent::writeXmlAttributes(QXmlStreamWriter &writer) const {
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        if (!it.key().contains(kAttr))
            continue;
        QString name = it.key();
        name.remove(kAttr);
        writer.writeAttribute(name, it.value()->toString());
    }
}

void CHIntent::writeXmlElement(QXmlStreamWriter &writer, const QString &tag) const {
    writer.writeStartElement(tag.isEmpty() ? m_className : tag);
    writeXmlAttributes(writer);
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        const QString &name = it.key();
        if (isStandardMember(name) || name.contains(kAttr))
            continue;
        const QVariant &v = *it.value();
        const int t = v.userType();
        if (t == QMetaType::QString && name.contains(kValue)) {
            writer.writeCharacters(v.toString());
        } else if (t == QMetaType::QString || t == QMetaType::LongLong || t == QMetaType::Double ||
                   t == QMetaType::Bool) {
            writer.writeTextElement(name, scalarText(v));
        } else if (t == QMetaType::QStringList) {
            for (const QString &s : v.toStringList()) {
                writer.writeStartElement(name);
                writer.writeCDATA(s);
                writer.writeEndElement();
            }
        } else if (t == typeIntList()) {
            for (qlonglong x : v.value<IntList>())
                writer.writeTextElement(name, QString::number(x));
        } else if (t == typeDoubleList()) {
            for (double x : v.value<DoubleList>())
                writer.writeTextElement(name, numberText(x));
        } else if (t == typeBoolList()) {
            for (bool x : v.value<BoolList>())
                writer.writeTextElement(name, x ? QStringLiteral("true") : QStringLiteral("false"));
        } else if (t == typeHSharedPtr()) {
            const HSharedPtr r = v.value<HSharedPtr>();
            if (r)
                r->writeXmlElement(writer, name);
        } else if (t == typeHIntentList()) {
            for (const HSharedPtr &r : v.value<HIntentList>())
                if (r)
                    r->writeXmlElement(writer, name);
        }
    }
    writer.writeEndElement();
}

void CHIntent::writeTypedXml(QXmlStreamWriter &writer) const {
    writer.writeStartElement(QStringLiteral("CHIntent"));
    writer.writeAttribute(QStringLiteral("CType"), m_className);
    for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it) {
        const QVariant &v = *it.value();
        if (!v.isValid())
            continue;
        const int t = v.userType();
        writer.writeStartElement(QStringLiteral("Member"));
        writer.writeAttribute(QStringLiteral("Name"), it.key());
        auto type = [&](const char *word) { writer.writeAttribute(QStringLiteral("Type"), QString::fromLatin1(word)); };
        if (t == QMetaType::LongLong) {
            type("LongLong");
            writer.writeCharacters(QString::number(v.toLongLong()));
        } else if (t == QMetaType::Bool) {
            type("Bool");
            writer.writeCharacters(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        } else if (t == QMetaType::Double) {
            type("Double");
            writer.writeCharacters(numberText(v.toDouble()));
        } else if (t == QMetaType::QString) {
            type("String");
            writer.writeCDATA(v.toString());
        } else if (t == QMetaType::QStringList) {
            type("StringList");
            for (const QString &s : v.toStringList()) {
                writer.writeStartElement(QStringLiteral("string"));
                writer.writeCDATA(s);
                writer.writeEndElement();
            }
        } else if (t == typeIntList()) {
            type("IntList");
            for (qlonglong x : v.value<IntList>())
                writer.writeTextElement(QStringLiteral("qlonglong"), QString::number(x));
        } else if (t == typeDoubleList()) {
            type("DoubleList");
            for (double x : v.value<DoubleList>())
                writer.writeTextElement(QStringLiteral("double"), numberText(x));
        } else if (t == typeBoolList()) {
            type("BoolList");
            for (bool x : v.value<BoolList>())
                writer.writeTextElement(QStringLiteral("bool"), x ? QStringLiteral("true") : QStringLiteral("false"));
        } else if (t == typeHIntentList()) {
            type("HIntentList");
            for (const HSharedPtr &r : v.value<HIntentList>())
                if (r)
                    r->writeTypedXml(writer);
        } else if (t == typeHSharedPtr()) {
            type("CHIntent");
            const HSharedPtr r = v.value<HSharedPtr>();
            if (r)
                r->writeTypedXml(writer);
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

// Reading ----------------------------------------------------------------------

HSharedPtr CHIntent::parseXmlFile(const QString &path) {
    if (path.isEmpty() || !kavri::files::exists(path))
        return HSharedPtr();
    // The files come from the engine's folders and the baseline image: only a
    // regular file is read, so a FIFO or device there is never waited on.
    std::string bytes;
    if (!kavri::platform::readInputFile(QFile::encodeName(path).toStdString(), 256u << 20, bytes))
        return HSharedPtr();
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    return readXmlDocument(reader, true);
}

HSharedPtr CHIntent::parseXml(const QString &text) {
    if (text.isEmpty())
        return HSharedPtr();
    QXmlStreamReader reader(text);
    return readXmlDocument(reader, true);
}

HSharedPtr CHIntent::parseTypedXml(const QString &text) {
    if (text.trimmed().isEmpty())
        return HSharedPtr();
    QXmlStreamReader reader(text);
    return readXmlDocument(reader, false);
}

HSharedPtr CHIntent::parseXmlIntoClasses(const QString &text) {
    if (text.isEmpty())
        return HSharedPtr();
    QXmlStreamReader reader(text);
    bool error = false;
    HSharedPtr r = readXmlIntoClasses(reader, QString(), HSharedPtr(), error, 0);
    return error ? HSharedPtr() : r;
}

HSharedPtr CHIntent::readXmlDocument(QXmlStreamReader &reader, bool simpleForm) {
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartDocument)
            break;
    }
    bool error = false;
    HSharedPtr r = simpleForm ? readXmlElement(reader, QString(), HSharedPtr(), error, 0)
                              : readTypedXml(reader, QString(), error, 0);
    return error ? HSharedPtr() : r;
}

HSharedPtr CHIntent::readXmlElement(QXmlStreamReader &reader, QString tag, const HSharedPtr &parent, bool &error,
                                    int depth) {
    if (!enterElement(reader, tag, depth)) {
        error = true;
        return HSharedPtr();
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    HSharedPtr record;
    QString text;
    for (;;) {
        reader.readNext();
        if (reader.hasError() || reader.atEnd()) {
            error = true;
            break;
        }
        if (reader.isStartElement()) {
            if (!record)
                record = HSharedPtr(new CHIntent(tag));
            // The child reads through its own end tag.
            readXmlElement(reader, reader.name().toString(), record, error, depth + 1);
            if (error)
                break;
        } else if (reader.isCharacters()) {
            text += reader.text();
        } else if (reader.isEndElement()) {
            if (!attributes.isEmpty()) {
                if (!record)
                    record = HSharedPtr(new CHIntent(tag));
                for (const QXmlStreamAttribute &a : attributes)
                    record->setString(a.name().toString() + kAttr, a.value().toString());
                if (!text.isEmpty())
                    record->setString(tag + kValue, text);
            }
            if (parent)
                fileIntoParent(parent, tag, record, text);
            break;
        }
    }
    return finishElement(parent, tag, record, text, error);
}

HSharedPtr CHIntent::readTypedXml(QXmlStreamReader &reader, QString tag, bool &error, int depth) {
    if (!enterElement(reader, tag, depth)) {
        error = true;
        return HSharedPtr();
    }
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString cls = attributes.hasAttribute(QStringLiteral("CType"))
                            ? attributes.value(QStringLiteral("CType")).toString()
                            : QStringLiteral("NULL");
    HSharedPtr record;
    const bool skip = attributes.hasAttribute(QStringLiteral("CType")) && cls == QLatin1String("NULL");
    if (!skip && tag == QLatin1String("CHIntent"))
        record = HSharedPtr(createInstance(cls, true));
    if (skip || !record) {
        reader.skipCurrentElement();
        if (reader.hasError())
            error = true;
        return HSharedPtr();
    }
    for (;;) {
        if (!nextElementToken(reader) || reader.hasError()) {
            error = true;
            break;
        }
        if (reader.isEndElement())
            break;
        if (reader.name() != QLatin1String("Member")) {
            reader.skipCurrentElement();
            continue;
        }
        const QXmlStreamAttributes a = reader.attributes();
        const QString name = a.value(QStringLiteral("Name")).toString();
        const QString type = a.value(QStringLiteral("Type")).toString();
        if (type == QLatin1String("StringList") || type == QLatin1String("IntList") ||
            type == QLatin1String("DoubleList") || type == QLatin1String("BoolList") ||
            type == QLatin1String("HIntentList")) {
            readTypedXmlList(reader, type, QStringLiteral("Member"), name, record, error, depth + 1);
        } else if (type == QLatin1String("CHIntent")) {
            if (readToStart(reader)) {
                HSharedPtr child = readTypedXml(reader, reader.name().toString(), error, depth + 1);
                if (child)
                    record->setHIntent(name, child, false);
                // On to the end of the Member element.
                while (!error && nextElementToken(reader) && !reader.isEndElement())
                    reader.skipCurrentElement();
            }
            if (reader.hasError() || reader.atEnd())
                error = true;
        } else {
            const QString text = reader.readElementText();
            bool ok = false;
            if (type == QLatin1String("Bool")) {
                record->setBool(name, typedBool(text));
            } else if (type == QLatin1String("Double")) {
                const double d = text.toDouble(&ok);
                if (ok)
                    record->setDouble(name, d);
            } else if (type == QLatin1String("LongLong")) {
                const qlonglong n = text.toLongLong(&ok, 10);
                if (ok)
                    record->setLongLong(name, n);
            } else if (type == QLatin1String("String")) {
                record->setString(name, text);
            }
        }
        if (error || reader.hasError()) {
            error = true;
            break;
        }
    }
    return error ? HSharedPtr() : record;
}

void CHIntent::readTypedXmlList(QXmlStreamReader &reader, const QString &typeWord, const QString &endTag,
                                const QString &memberName, const HSharedPtr &record, bool &error, int depth) {
    QStringList strings;
    IntList ints;
    DoubleList doubles;
    BoolList bools;
    HIntentList records;
    for (;;) {
        if (!nextElementToken(reader) || reader.hasError()) {
            error = true;
            return;
        }
        if (reader.isEndElement()) {
            if (reader.name() == endTag)
                break;
            continue;
        }
        const QString child = reader.name().toString();
        if (typeWord == QLatin1String("HIntentList")) {
            if (child == QLatin1String("CHIntent")) {
                HSharedPtr r = readTypedXml(reader, child, error, depth + 1);
                if (error)
                    return;
                if (r)
                    records.append(r);
            } else {
                reader.skipCurrentElement();
            }
            continue;
        }
        const QString text = reader.readElementText();
        if (reader.hasError()) {
            error = true;
            return;
        }
        bool ok = false;
        if (typeWord == QLatin1String("StringList") && child == QLatin1String("string")) {
            strings.append(text);
        } else if (typeWord == QLatin1String("IntList") && child == QLatin1String("qlonglong")) {
            const qlonglong n = text.toLongLong(&ok, 10);
            if (ok)
                ints.append(n);
        } else if (typeWord == QLatin1String("DoubleList") && child == QLatin1String("double")) {
            const double d = text.toDouble(&ok);
            if (ok)
                doubles.append(d);
        } else if (typeWord == QLatin1String("BoolList") && child == QLatin1String("bool")) {
            bools.append(typedBool(text));
        }
    }
    if (!record)
        return;
    if (typeWord == QLatin1String("StringList"))
        record->setStringList(memberName, strings);
    else if (typeWord == QLatin1String("IntList"))
        record->setIntList(memberName, ints);
    else if (typeWord == QLatin1String("DoubleList"))
        record->setDoubleList(memberName, doubles);
    else if (typeWord == QLatin1String("BoolList"))
        record->setBoolList(memberName, bools);
    else
        record->setHIntentList(memberName, records, false);
}

HSharedPtr CHIntent::readXmlIntoClasses(QXmlStreamReader &reader, QString tag, const HSharedPtr &parent, bool &error,
                                        int depth) {
    if (!enterElement(reader, tag, depth)) {
        error = true;
        return HSharedPtr();
    }
    HSharedPtr record;
    QString text;
    for (;;) {
        reader.readNext();
        if (reader.hasError() || reader.atEnd()) {
            error = true;
            break;
        }
        if (reader.isStartElement()) {
            if (!record)
                record = HSharedPtr(createInstance(tag, true));
            readXmlIntoClasses(reader, reader.name().toString(), record, error, depth + 1);
            if (error)
                break;
        } else if (reader.isCharacters()) {
            text = reader.text().toString();
        } else if (reader.isEndElement()) {
            if (!parent)
                break;
            const int t = parent->getMemberType(tag);
            bool ok = false;
            if (t == QMetaType::Bool) {
                parent->setBool(tag, typedBool(text));
            } else if (t == QMetaType::LongLong) {
                const qlonglong n = text.toLongLong(&ok, 10);
                if (ok)
                    parent->setLongLong(tag, n);
            } else if (t == QMetaType::Double) {
                const double d = text.toDouble(&ok);
                if (ok)
                    parent->setDouble(tag, d);
            } else if (t == typeIntList()) {
                const qlonglong n = text.toLongLong(&ok, 10);
                if (ok)
                    parent->appendToIntList(tag, n);
            } else if (t == typeDoubleList()) {
                const double d = text.toDouble(&ok);
                if (ok)
                    parent->appendToDoubleList(tag, d);
            } else if (t == typeBoolList()) {
                parent->appendToBoolList(tag, typedBool(text));
            } else {
                fileIntoParent(parent, tag, record, text);
            }
            break;
        }
    }
    return finishElement(parent, tag, record, text, error);
}

// Copying members ----------------------------------------------------------------

bool CHIntent::copyMembersTo(const HSharedPtr &target, const QStringList &excluded) const {
    if (!target)
        return false;
    bool any = false;
    for (const QString &name : getMemberNames()) {
        if (isStandardMember(name) || name.contains(kAttr) || excluded.contains(name))
            continue;
        any = true;
        const QVariant &v = *findMember(name);
        const int t = v.userType();
        if (t == QMetaType::Bool || t == QMetaType::LongLong || t == QMetaType::Double || t == QMetaType::QString ||
            t == QMetaType::QStringList || t == typeIntList() || t == typeDoubleList() || t == typeBoolList()) {
            bool ok = false;
            switch (t) {
            case QMetaType::Bool:
                target->setBool(name, getBool(name, ok));
                break;
            case QMetaType::LongLong:
                target->setLongLong(name, getLongLong(name, ok));
                break;
            case QMetaType::Double:
                target->setDouble(name, getDouble(name, ok));
                break;
            case QMetaType::QString:
                target->setString(name, getString(name, ok));
                break;
            case QMetaType::QStringList:
                target->setStringList(name, getStringList(name, ok));
                break;
            default:
                if (t == typeIntList())
                    target->setIntList(name, getIntList(name, ok));
                else if (t == typeDoubleList())
                    target->setDoubleList(name, getDoubleList(name, ok));
                else
                    target->setBoolList(name, getBoolList(name, ok));
            }
        } else if (t == typeHSharedPtr()) {
            bool ok = false;
            const HSharedPtr r = getHIntent(name, ok);
            if (r)
                target->setHIntent(name, r, true);
        } else if (t == typeHIntentList()) {
            bool ok = false;
            target->setHIntentList(name, getHIntentList(name, ok), true);
        }
    }
    return any;
}

bool CHIntent::copyMembers(const HSharedPtr &source, const HSharedPtr &target, const QStringList &excluded) {
    if (!source || !target)
        return false;
    return source->copyMembersTo(target, excluded);
}
