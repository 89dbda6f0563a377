#pragma once
// Access to the controller's update task queue: reads a task (with its
// repository component) into a plain record, PATCHes a task, downloads a
// component file, and turns the controller's state, activation and
// criticality texts into codes.
#include "HIntent.h"

#include <QString>

class CLumoAdapter;

enum UpdateTaskState {
    TaskUnknown = 0,
    TaskPending = 1,
    TaskInProgress = 2,
    TaskComplete = 3,
    TaskExpired = 4,
    TaskException = 5
};

class CZUVUpdateTask {
public:
    explicit CZUVUpdateTask(CLumoAdapter *adapter);
    virtual ~CZUVUpdateTask();
    CZUVUpdateTask(const CZUVUpdateTask &) = delete;
    CZUVUpdateTask &operator=(const CZUVUpdateTask &) = delete;

    virtual int readTask(const QString &uri, HSharedPtr &task);
    virtual int readComponent(const QString &uri, const HSharedPtr &component);
    virtual int updateTask(const QString &uri, const HSharedPtr &body);
    virtual int downloadComponent(const QString &componentUri, const QString &localPath);

    // The records built from controller resources, without any REST call.
    static void fillTask(const CHIntent &source, CHIntent &task);
    static void fillComponent(const CHIntent &source, CHIntent &component);

    // A task or component record as JSON for the logs, its component
    // configuration (which may carry secrets) masked.
    static QString loggable(const HSharedPtr &record);

    static int taskStateFromText(const QString &text);
    static QString taskStateName(int code);
    static int activatesFromText(const QString &text);
    static int criticalityFromText(const QString &text);

private:
    CLumoAdapter *m_adapter;
    bool m_ownsAdapter = false;
};
