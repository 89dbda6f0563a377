#pragma once
// The local settings of the engine adapter and the direct installer. They
// live in "/opt/kavri/vital/engine.conf", a file of "Name=value" lines that
// must be a regular file owned by root with no access for group or others;
// any other file, and one that holds a line it cannot read (no "Name=value",
// an unknown name, a switch that is neither yes nor no), is refused as a
// whole and every setting keeps its default.
//
//   SessionKeyWrapKey=<64 hex digits>   key (AES-256) that wraps the session
//                                       key handed to the update engine
//   AllowNoSigCheck=yes|no              whether a component's request for
//                                       "--no-sig-check" is honoured (yes)
//   AllowedComponentParameters=<words>  when set, the only words of a
//                                       component's parameters passed on to
//                                       the package tool (unset: every word)
#include <QString>
#include <QStringList>

class CEngineSettings {
public:
    // The host path of the settings file.
    static QString filePath();

    // Reads the file; false (with an ERROR line naming the reason) when it is
    // missing, not root-only, unreadable or malformed; a missing file logs
    // nothing when `missingIsError` is false. Values are never logged.
    bool load(bool missingIsError = true);
    // After `load`: a file is there but was refused.
    bool refused() const { return m_refused; }

    // Empty when none is set or the value is not 64 hex digits.
    QString sessionKeyWrapKey() const { return m_wrapKey; }
    bool allowNoSigCheck() const { return m_allowNoSigCheck; }
    // Whether the package tool's words are narrowed to the configured ones.
    bool limitsPackageToolParameters() const { return m_limitParameters; }
    // The configured words.
    QStringList packageToolParameters() const { return m_allowedParameters; }

private:
    bool refuse(const QString &reason);

    bool m_refused = false;
    QString m_wrapKey;
    bool m_allowNoSigCheck = true;
    bool m_limitParameters = false;
    QStringList m_allowedParameters;
};
