#include "ConditionParser.h"

#include <cstdio>

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

bool isIdentChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_';
}

bool isJoinToken(const QString &t) {
    return t == QLatin1String("AND") || t == QLatin1String("OR") || t == QLatin1String("(") || t == QLatin1String(")");
}

QString literalOf(const QString &value) {
    QString v = value.mid(1, value.size() - 2);
    v.replace(QLatin1String("%20"), QLatin1String(" "));
    return v;
}

} // namespace

QChar CConditionParser::peek(int k) const {
    const int i = m_position + k;
    return i >= 0 && i < m_input.size() ? m_input.at(i) : QChar();
}

QChar CConditionParser::take() {
    if (m_position + 1 >= m_input.size())
        return QChar();
    return m_input.at(++m_position);
}

bool CConditionParser::skipBlanks() {
    bool any = false;
    while (isBlank(peek(1))) {
        take();
        any = true;
    }
    return any;
}

void CConditionParser::raise(const char *text) const {
    const QString shown = m_position < 0 ? m_input : m_input.left(m_position);
    throw CParserException(QString::fromLatin1(text) + shown);
}

void CConditionParser::readIdentChars(const char *error) {
    bool any = false;
    while (isIdentChar(peek(1))) {
        m_output += take();
        any = true;
    }
    if (!any)
        raise(error);
}

void CConditionParser::readIdentifier() { readIdentChars("Error parsing ident at "); }

void CConditionParser::readOperator() {
    const QChar a = peek(1);
    const QChar b = peek(2);
    if (a == QLatin1Char('<') && b != QLatin1Char('=') && b != QLatin1Char('>')) {
        m_output += take();
        return;
    }
    if (a == QLatin1Char('>') && b != QLatin1Char('=')) {
        m_output += take();
        return;
    }
    if (a == QLatin1Char('=')) {
        m_output += take();
        if (peek(1) == QLatin1Char('='))
            m_output += take();
        return;
    }
    if ((a == QLatin1Char('<') && b == QLatin1Char('=')) || (a == QLatin1Char('>') && b == QLatin1Char('=')) ||
        (a == QLatin1Char('!') && b == QLatin1Char('=')) || (a == QLatin1Char('<') && b == QLatin1Char('>'))) {
        m_output += take();
        m_output += take();
        return;
    }
    const char *word = "like";
    for (int i = 0; i < 4; ++i) {
        if (peek(1).toLower() != QLatin1Char(word[i]))
            raise("Error parsing operator at ");
        m_output += take();
    }
}

void CConditionParser::readValue() {
    if (peek(1) == QLatin1Char('{')) {
        take();
        m_output += QLatin1Char('"');
        int count = 0;
        while (!peek(1).isNull() && peek(1) != QLatin1Char('{') && peek(1) != QLatin1Char('}')) {
            const QChar c = take();
            if (c == QLatin1Char(' '))
                m_output += QLatin1String("%20");
            else
                m_output += c;
            ++count;
        }
        if (count > 0 && peek(1) == QLatin1Char('}')) {
            take();
            m_output += QLatin1Char('"');
            return;
        }
    }
    readIdentChars("Error parsing ident/value at ");
}

QString CConditionParser::parse() {
    try {
        for (;;) {
            for (;;) {
                bool paren = false;
                if (peek(1) == QLatin1Char('(')) {
                    take();
                    m_output += QLatin1String("( ");
                    ++m_depth;
                    paren = true;
                }
                const bool blanks = skipBlanks();
                if (!paren && !blanks)
                    break;
            }
            skipBlanks();
            readIdentifier();
            skipBlanks();
            m_output += QLatin1String("|$|");
            readOperator();
            m_output += QLatin1String("|$|");
            skipBlanks();
            readValue();

            bool blankBefore = false;
            for (;;) {
                bool paren = false;
                if (peek(1) == QLatin1Char(')')) {
                    m_output += QLatin1String(" )");
                    if (--m_depth < 0)
                        raise("Error parsing, additional parenthese  ");
                    take();
                    paren = true;
                }
                const bool blanks = skipBlanks();
                if (!paren && !blanks)
                    break;
                blankBefore = blanks;
            }
            if (blankBefore)
                m_output += QLatin1Char(' ');

            const QChar c = peek(1);
            if (c.isNull()) {
                if (m_depth != 0)
                    raise("Error parsing, expecting a ) at ");
                return m_output;
            }
            auto need = [&](char letter) {
                if (peek(1).toUpper() != QLatin1Char(letter))
                    raise("Error parsing string operator at ");
                take();
                m_output += QLatin1Char(letter);
            };
            if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
                need('A');
                need('N');
                need('D');
            } else if (c == QLatin1Char('O') || c == QLatin1Char('o')) {
                need('O');
                need('R');
            } else {
                raise("Error parsing string operator at ");
            }
            if (!blankBefore || !skipBlanks())
                raise("Error parsing, expecting a space at ");
            m_output += QLatin1Char(' ');
        }
    } catch (const CParserException &e) {
        std::printf("%s\n", e.message().toUtf8().constData());
        return QString();
    }
}

// Translations -----------------------------------------------------------------

bool translateCondition(const CHIntent &prototype, const QString &condition, CSqlText &where) {
    where = CSqlText();
    if (condition.isEmpty())
        return false;
    const QString parsed = CConditionParser(condition).parse();
    if (parsed.isEmpty())
        return false;
    QString text;
    QVariantList params;
    for (const QString &token : parsed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (isJoinToken(token)) {
            text += QLatin1Char(' ') + token + QLatin1Char(' ');
            continue;
        }
        const QStringList parts = token.split(QLatin1String("|$|"));
        if (parts.size() < 3)
            return false;
        const QString left = prototype.columnName(parts.at(0));
        const QString &value = parts.at(2);
        QString right;
        if (value.startsWith(QLatin1Char('"'))) {
            right = QStringLiteral("?");
            params.append(QVariant(literalOf(value)));
        } else {
            right = prototype.columnName(value);
        }
        if (left.isEmpty() || right.isEmpty())
            return false;
        text += left + QLatin1Char(' ') + parts.at(1) + QLatin1Char(' ') + right;
    }
    where = CSqlText(text, params);
    return true;
}

bool translateConditionAcross(const QString &parsed, const QStringList &selected, CSqlText &where,
                              QStringList &further) {
    where = CSqlText();
    further.clear();
    const QStringList tokens = parsed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (tokens.isEmpty())
        return true;
    QString text = QStringLiteral(" WHERE ");
    QVariantList params;
    auto note = [&](const QString &column) {
        const QString cls = column.section(QLatin1Char('.'), 0, 0);
        if (!selected.contains(cls) && !further.contains(cls))
            further.append(cls);
    };
    for (const QString &token : tokens) {
        if (isJoinToken(token)) {
            text += QLatin1Char(' ') + token + QLatin1Char(' ');
            continue;
        }
        const QStringList parts = token.split(QLatin1String("|$|"));
        if (parts.size() < 3)
            return false;
        const QString left = CHIntent::qualifiedColumnName(parts.at(0));
        const QString &value = parts.at(2);
        QString right;
        const bool literal = value.startsWith(QLatin1Char('"'));
        if (literal) {
            right = QStringLiteral("?");
            params.append(QVariant(literalOf(value)));
        } else {
            right = CHIntent::qualifiedColumnName(value);
        }
        if (left.isEmpty() || right.isEmpty())
            return false;
        note(left);
        if (!literal)
            note(right);
        text += left + QLatin1Char(' ') + parts.at(1) + QLatin1Char(' ') + right;
    }
    where = CSqlText(text, params);
    return true;
}

// Class-qualified names ----------------------------------------------------------

QString CHIntent::qualifiedColumnName(const QString &name) {
    const QStringList pieces = name.split(QLatin1Char('.'));
    if (pieces.size() != 2)
        return QString();
    const QString cls = pieces.at(0).trimmed();
    HSharedPtr p = getPrototype(cls);
    if (!p) {
        std::printf("Class %s not registered or doesn't exist\n", pieces.at(0).toUtf8().constData());
        return QString();
    }
    if (!p->isPersistent()) {
        std::printf("Class %s is not an active record enabled class\n", pieces.at(0).toUtf8().constData());
        return QString();
    }
    const QString member = pieces.at(1).trimmed();
    QString column;
    if (member == QLatin1String("*")) {
        column = member;
    } else {
        column = p->columnName(member);
        if (column.isEmpty()) {
            std::printf("Variable %s not found in class %s\n", pieces.at(1).toUtf8().constData(),
                        pieces.at(0).toUtf8().constData());
            return QString();
        }
    }
    return p->getClassName() + QLatin1Char('.') + column;
}

bool CHIntent::qualifiedMemberNames(const QString &className, QStringList &names) {
    HSharedPtr p = getPrototype(className);
    if (!p) {
        std::printf("Class %s not registered or doesn't exist\n", className.toUtf8().constData());
        return false;
    }
    if (!p->isPersistent()) {
        std::printf("Class %s is not an active record enabled class\n", className.toUtf8().constData());
        return false;
    }
    for (const QString &m : p->getMemberNames())
        names.append(className + QLatin1Char('.') + m);
    return true;
}
