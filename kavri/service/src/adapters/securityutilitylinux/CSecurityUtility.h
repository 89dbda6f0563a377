#pragma once
// Checks of what a stage run brought into the staging directory. Every check
// answers 0 (false) for verified and 1 (true) for failed.
#include <QString>

class CSecurityUtility {
public:
    virtual ~CSecurityUtility() = default;
    virtual int verifyComponents(const QString &stagingDirectory) = 0;
    virtual bool verifyRpmChecksig(const QString &packagePath) = 0;
    virtual int verifyVrellFiles(const QString &stagingDirectory) = 0;
    virtual bool importKnownKeys(bool &knownKeyPresent) = 0;
    virtual bool verifyRpmKnownKey(const QString &packagePath) = 0;
};
