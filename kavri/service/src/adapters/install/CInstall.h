#pragma once
// CInstall: deploys one update component on the hypervisor without the
// update engine: unpacks the component zip down to the deployable file,
// applies a hypervisor bundle with the package tool (removing a higher
// installed version first), applies and runs a Parcelet bundle, or runs a
// self-installing executable component, retries once on a failure result,
// and leaves the component's log text and result word.
//
// A component's parameters pass as given, each one shell word; the local
// engine settings may narrow them: "--no-sig-check" (audited when passed)
// can be refused, and the package tool's other words limited to a list.
#include <QString>
#include <QStringList>

#include <memory>

class CEsxcliOutputParser;

class CInstall {
public:
    CInstall();
    virtual ~CInstall();
    CInstall(const CInstall &) = delete;
    CInstall &operator=(const CInstall &) = delete;

    int deployComponent(const QString &folder, const QString &fileName, QStringList parameters, QString &logText,
                        QString &resultWord, qint64 sizeBytes);

    // ---- version comparison ----------------------------------------------------------
    QString getInstalledComponentVersion(const QString &fileName, QString &componentName);
    bool isDowngrade(const QString &fileName, QString &componentName);
    bool parseVersion(const QString &text, int slot);
    int compareVersions();
    int compareVersionField(const QString &textA, int numberA, bool flagA, const QString &textB, int numberB,
                            bool flagB);
    static QStringList splitVersionField(const QString &text);

    // ---- working steps --------------------------------------------------------------------
    bool prepareBundleZip(QString &fileName, QString &folder);
    int applyComponentBundle(const QString &folder, const QString &fileName, QStringList &parameters, int &code,
                             QString &word, QString &consoleOutput);
    int deployParceletBundle(const QString &folder, const QString &fileName, QStringList &parameters, int &code,
                             QString &word);
    int deployExecutableComponent(const QString &folder, const QString &fileName, QStringList &parameters, int &code,
                                  QString &word, qint64 sizeBytes);
    void uninstallComponent(const QString &componentName, const QString &logPath, int majorVersion);
    int prepareComponentLog(const QString &fileName);
    static QString readComponentLog();
    static int createComponentLogFile(const QString &fileName, const QString &logText);

    static int mapResultCode(int code);
    // The hypervisor's major version (0 when it cannot be read).
    static int hypervisorMajorVersion();

private:
    // Applies the local settings to a component's parameters: "--no-sig-check"
    // stays unless they refuse it; for the package tool (`packageTool`) every
    // other word unless they limit the words to a list that lacks it. A
    // component's own program gets the other words as they are, each one
    // argument. False, with the reason logged, when a local settings file is
    // there but refused: nothing is run then, as its limits cannot be known.
    bool checkParameters(QStringList &parameters, const QString &fileName, bool packageTool);
    static QString toolTempPath(const QString &name);
    // Makes a command's console log anew in the tool's temporary folder
    // before a shell's redirection writes it; false (logged) when it cannot.
    static bool freshConsoleLog(const QString &path);

    // Version slots: [field][slot], slot 0 installed, slot 1 candidate.
    QString versionText[5][2];
    int versionNumber[5][2] = {};
    bool versionAlnum[5][2] = {};
    std::unique_ptr<CEsxcliOutputParser> parser;
};
