#pragma once
// Help-file set.
#include <QString>

namespace kavri::helpfile {
inline const QString kOnDemandHelp = QStringLiteral("../data/OnDemandHelp.txt");
} // namespace kavri::helpfile
