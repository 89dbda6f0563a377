#pragma once
// Executor of the STAGE command: brings the update engine and the components
// this server needs from a baseline into the staging directory, with their
// signatures checked, and records how the run ended.
#include "CCommandExecutor.h"
#include "CSecurityUtility.h"
#include "CStagingFolder.h"
#include "IBaselineMounter.h"

#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CQarnVrellAdapter;

class CStageCommandExecutor : public CCommandExecutor {
public:
    CStageCommandExecutor(bool serviceRun, bool quiet, IBaselineMounter *mounter, IKavriMetadataAccess *facade,
                          bool offline, bool queuedMode, CCommandExecutorSharedPtr clearStaging,
                          QSharedPointer<CSecurityUtility> security);
    ~CStageCommandExecutor() override;

    int execute() override;
    bool isCommandAllowed() override;

    // ---- disk space ------------------------------------------------------------
    bool hasSpaceForVrellFiles(const QString &sourceDir, const QStringList &patterns, const QString &stagingDir,
                               quint64 &requiredBytes);
    bool hasSpaceForInstallSet(const QString &sourceDir, const QStringList &fileNames, const QString &stagingDir,
                               quint64 &requiredBytes);
    bool hasSpaceForComponents(const QString &sourceDir, const HIntentList &components, const QString &stagingDir);

    // ---- the end of a run --------------------------------------------------------
    int finishStage(QString &state, const QString &message, int messageId, bool flag, int detailId,
                    const QStringList &detailArgs, const QString &errorText);

    // ---- baseline acquisition ------------------------------------------------------
    // 0 when the baseline is visible and `bundleRoot` looked for; otherwise the
    // run has been finished with its failure and the answer is that result.
    // `mounted` tells whether the end of the run must dismount.
    int acquireBaseline(const QString &uri, const QString &maskedUri, QStringList &mountPoints, QString &bundleRoot,
                        bool &mounted);
    static bool isValidBaselineUri(const QString &uri);
    static QString findBundleRoot(const QStringList &mountPoints);
    int dismountBaseline();

    // ---- copies into the staging directory --------------------------------------------
    int copyVrellFiles(const QString &bundleRoot, const QString &stagingDir, bool newEngine,
                       const QStringList &engineFiles, const QStringList &restFiles);
    int copyVrellSupportFiles(const QString &bundleRoot, const QString &stagingDir, bool newEngine,
                              const QStringList &supportFiles);
    int readSelfDiscoveryComponents(QStringList &list, const QString &dbPath, const QString &bundleRoot);
    int copyInstallSetComponents(const QString &bundleRoot, const QString &stagingDir, HIntentList &stagedList,
                                 const QStringList &patterns, bool directDeploy, bool newEngine,
                                 bool &movedToActivated);
    bool copyCompsigFiles(const QString &sourceDir, const QString &targetDir, const QStringList &fileNames);
    // The settings page's install set; false when the page cannot be read.
    bool readInstallSet(HIntentList &installSet);

    // The default pattern list of the install-set copy; the self-installing
    // packages of older engines come from the resource "SelfDiscoveryPackages.conf".
    static QStringList defaultInstallPatterns(bool newEngine);
    static QStringList engineFileList(bool newEngine);
    static QStringList restFileList();
    static QStringList supportFileList();

    // ---- applicable and inapplicable components, self-update --------------------------
    int copyApplicableComponents(HIntentList &stagedList, const QString &stagingDir, const QString &sourceDir,
                                 QString &selfName, bool &isSelfUpdate, bool &nameValid);
    int removeInapplicableComponents(const QString &stagingDir, const HIntentList &stagedList);
    int handleSelfUpdateComponent(bool &isSelfUpdate, QString &selfName, HIntentList &stagedList,
                                  const QString &stagingDir, bool &nameValid);
    bool findSelfComponent(const HIntentList &components, const QString &dir, QString &selfName);
    bool isHigherSelfComponent(const QString &dir, const QString &fileName, bool &isSelf);

    void setFailedDependencies(bool failed, const HIntentList &components) {
        m_failedDependency = failed;
        m_failedDependencyComponents = components;
    }
    bool isOffline() const { return m_offline; }

protected:
    // Values of one run, shared by its phases.
    struct Run {
        QString uri, maskedUri, bundleRoot, stagingDir, sourceDir;
        QStringList mountPoints, selfDiscovery;
        bool newEngine = false, bundleSource = false, selfDiscoveryRead = false;
        bool componentPhaseReached = false, installSetSignatureFailed = false;
        QDateTime start;
        CQarnVrellAdapter *adapter = nullptr;
        // The staging folder the run works in (`stagingDir` is its held
        // path), in use for the executors the run calls while it is held.
        CStagingFolder::Hold staging;
    };
    // Holds the stored staging folder for the run (made with `make`), or
    // keeps the one held when the value has not changed; false when it is
    // not held (`run.staging.last()` says why).
    bool holdStagingFolder(Run &run, bool make);
    int stageEngine(Run &run);
    int stageComponents(Run &run);
    int failComponentSignatures();
    int failSignaturesAfterInventory(Run &run);
    int finishInventory(Run &run, int result);
    void clearStagingAfter(const QString &what);
    // True when a second stop ended the engine's run: said on the console,
    // the request left Staging for the next command's recovery.
    bool endedWithTheEngine();

    void showInfo(const QString &text) { showMessage(text, true, true, 0, 0); }
    void showError(const QString &text) { showMessage(text, true, true, 1, 0); }

    IBaselineMounter *m_mounter;
    bool m_offline;
    bool m_queuedMode;
    bool m_failedDependency = false;
    HIntentList m_failedDependencyComponents;
    CCommandExecutorSharedPtr m_clearStaging;
    QSharedPointer<CSecurityUtility> m_security;
};
