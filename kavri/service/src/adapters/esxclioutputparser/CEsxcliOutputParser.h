#pragma once
// CEsxcliOutputParser: turns the package tool's console output into a
// result code and a result word, maps a component program's exit status to
// a result word, and reads the tool's key-value listing of a component.
#include <QHash>
#include <QString>

class CEsxcliOutputParser {
public:
    CEsxcliOutputParser();

    // Always 0; afterwards getResult gives the outcome.
    int parse(const QString &output);
    void clear();
    // 1 when nothing was parsed since the last clear (outputs untouched).
    int getResult(int &code, QString &word) const;
    void setResult(int code, QString &word);
    // The component's display version (empty when the name or the version
    // is missing; the name is only set when both are found).
    static QString parseNameAndVersion(const QString &listing, QString &name);
    const QHash<QString, QString> &getAttributes() const { return attributes; }

private:
    QString consoleOutput;
    QString header;
    QHash<QString, int> headerKinds;
    QHash<QString, QString> attributes;
    QString message;
    int resultCode = 0;
    QString resultWord;
    bool parsed = false;
};
