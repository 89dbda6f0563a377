#pragma once
// The store's condition language: comparisons of members with literals or
// other members, joined by AND / OR and grouped by parentheses.
#include <QString>
#include <QStringList>

#include <exception>
#include <string>

#include "HIntent.h"

class CParserException : public std::exception {
public:
    explicit CParserException(const QString &message) : m_message(message), m_bytes(message.toStdString()) {}
    const char *what() const noexcept override { return m_bytes.c_str(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    std::string m_bytes;
};

class CConditionParser {
public:
    CConditionParser() = default;
    explicit CConditionParser(const QString &condition) : m_input(condition.trimmed()) {}
    virtual ~CConditionParser() = default;

    // The parsed condition, or empty text after printing why it is not valid.
    QString parse();

private:
    QChar peek(int k) const;
    QChar take();
    bool skipBlanks();
    void readIdentifier();
    // Copies identifier characters on; raises `error` when there are none.
    void readIdentChars(const char *error);
    void readOperator();
    void readValue();
    [[noreturn]] void raise(const char *text) const;

    int m_position = -1;
    int m_depth = 0;
    QString m_output;
    QString m_input;
};

// Per-class translation of a condition into the text after " WHERE ", with
// its literals as parameters. False when the condition cannot be used.
bool translateCondition(const CHIntent &prototype, const QString &condition, CSqlText &where);
// Translation of a parsed condition over class-qualified names. `further`
// receives the classes the condition names beyond `selected`.
bool translateConditionAcross(const QString &parsed, const QStringList &selected, CSqlText &where,
                              QStringList &further);
