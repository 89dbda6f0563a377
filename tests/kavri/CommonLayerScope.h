#pragma once
// Test helper shared by the kavri test areas: the common layer started for
// one test (its global logger writing into the test's root) and closed again
// at the end, with the folders it set and the program folder the test may
// point elsewhere put back.
#include "CGlobal.h"

#include <QDir>
#include <QString>

namespace kavritest {

class CommonLayerScope {
public:
    explicit CommonLayerScope(const QString &logBase = QStringLiteral("kavri"))
        : tempDir_(CGlobal::tempDir), engineTempDir_(CGlobal::engineTempDir), applicationDir_(CGlobal::applicationDir) {
        CGlobal::initialize(logBase);
    }
    ~CommonLayerScope() {
        CGlobal::deleteGlobalLogger();
        CGlobal::tempDir = tempDir_;
        CGlobal::engineTempDir = engineTempDir_;
        CGlobal::applicationDir = applicationDir_;
    }
    CommonLayerScope(const CommonLayerScope &) = delete;
    CommonLayerScope &operator=(const CommonLayerScope &) = delete;

private:
    kavri::files::Folder tempDir_, engineTempDir_, applicationDir_;
};

} // namespace kavritest
