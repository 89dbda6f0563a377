#pragma once
// Self-start set: the program's own file name and its verify argument.
#include <QString>

namespace kavri::selfstart {
inline const QString kProgramName = QStringLiteral("kavri");
inline const QString kVerifyArgument = QStringLiteral("-verify");
} // namespace kavri::selfstart
