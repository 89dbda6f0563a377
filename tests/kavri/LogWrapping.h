#pragma once
// Test helper shared by the kavri test areas: a message as the logger writes
// it into the log file.
#include <QString>
#include <QStringList>

#include <string>

namespace kavritest {

// The text cut into pieces of 100 characters, each trimmed, joined by line
// breaks.
inline std::string wrapped(const std::string &text) {
    const QStringList pieces = QString::fromStdString(text).split('\n');
    QStringList lines;
    for (const QString &p : pieces) {
        int pos = 0;
        do {
            lines << p.mid(pos, 100).trimmed();
            pos += 100;
        } while (pos < p.size());
    }
    return lines.join('\n').toStdString();
}

} // namespace kavritest
