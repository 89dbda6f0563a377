#pragma once
// Comparing texts the way the controller's pages and the local store compare them.
#include <QString>

#include <initializer_list>

namespace kavri::text {

// True when the two texts are equal ignoring case.
inline bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// True when the text is one of `words`, ignoring case.
inline bool oneOf(const QString &value, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (same(value, QString::fromLatin1(w)))
            return true;
    return false;
}

} // namespace kavri::text
