#pragma once
// Shell-redirection set.
#include <QString>

namespace kavri::shell {
inline const QString kErrorsToOutput = QStringLiteral("2>&1");
} // namespace kavri::shell
