#pragma once
// CVrellGranularUpdate: the thread that follows the update engine's newest
// execution-details file while the engine runs and forwards each changed
// node or baseline status, with its arguments, as the request's additional
// message ids through the metadata facade.
#include "HIntent.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

class IKavriMetadataAccess;

class CVrellGranularUpdate {
public:
    // `preexisting`: names of the execution-details files present before
    // the engine started; they are never followed. The facade is not owned.
    CVrellGranularUpdate(const QStringList &preexisting, IKavriMetadataAccess *metadata);
    // Ends the thread (as stop() and finish()) when it still runs.
    ~CVrellGranularUpdate();
    CVrellGranularUpdate(const CVrellGranularUpdate &) = delete;
    CVrellGranularUpdate &operator=(const CVrellGranularUpdate &) = delete;

    // Starts following the file on a thread of its own.
    void start();
    // Asks the thread to end; its pause between two looks ends at once, as
    // it does at a stop of the process. Does not wait.
    void stop();
    // Waits for the thread that was asked to end: it ends after at most one
    // last look at the file.
    void finish();

    void processStatusFile();
    bool updateNodeStatus(const HSharedPtr &record);
    bool updateBaselineStatus(const HSharedPtr &record);
    static void findLatestExecutionDetailsFile(QString &path);

private:
    void run();

    void checkWatchedFile(QDateTime &lastModified);
    void forward(const QString &id, const QString &arguments, bool split);

    QString watchedFile;
    std::atomic<bool> stopRequested{false};
    QString lastBaselineStatus;
    QString lastNodeStatus;
    QString lastNodeArgs;
    QStringList preexistingFiles;
    IKavriMetadataAccess *metadata;
    std::thread thread;
};
