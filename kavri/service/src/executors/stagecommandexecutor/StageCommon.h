#pragma once
// Names shared by the stage executor's source files.
#include "CGlobal.h"
#include "MessageId.h"

#include <QString>

namespace stage {

const QString kSettings = QStringLiteral("Settings");
const QString kTool = QStringLiteral("QARNKAVRI");
// The detail id that stands for "no detail message".
constexpr int kNoDetail = 112;
// The stage run's budget on the staging clock.
constexpr int kStageBudgetMs = 7200000;

inline QString joined(const QString &a, const QString &b) { return a + QLatin1Char('/') + b; }

} // namespace stage
