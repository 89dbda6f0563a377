#pragma once
// CVrellGranularUpdate: the thread that follows the update engine's newest
// execution-details file while the engine runs and forwards each changed
// node or baseline status, with its arguments, as the request's additional
// message ids through the metadata facade.
#include "HIntent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class IKavriMetadataAccess;

class CVrellGranularUpdate : public QThread {
    Q_OBJECT
public:
    // `preexisting`: names of the execution-details files present before
    // the engine started; they are never followed. The facade is not owned.
    CVrellGranularUpdate(const QStringList &preexisting, IKavriMetadataAccess *metadata);
    ~CVrellGranularUpdate() override;

    // Asks the thread to end after its current wait; does not wait.
    void stop();

    void processStatusFile();
    bool updateNodeStatus(const HSharedPtr &record);
    bool updateBaselineStatus(const HSharedPtr &record);
    static void findLatestExecutionDetailsFile(QString &path);

protected:
    void run() override;

private:
    void checkWatchedFile(QDateTime &lastModified);
    void forward(const QString &id, const QString &arguments, bool split);

    QString watchedFile;
    std::atomic<bool> stopRequested{false};
    QString lastBaselineStatus;
    QString lastNodeStatus;
    QString lastNodeArgs;
    QStringList preexistingFiles;
    IKavriMetadataAccess *metadata;
};
