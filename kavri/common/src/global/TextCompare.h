#pragma once
// Comparing texts the way the controller's pages and the local store compare them.
#include <QString>

namespace kavri::text {

// True when the two texts are equal ignoring case.
inline bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace kavri::text
