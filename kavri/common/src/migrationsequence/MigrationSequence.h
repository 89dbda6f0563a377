#pragma once
// CMigrationSequence brings the local store to the running tool version: the
// start-up check of the controller-details record, the migration of a
// previous version's store, and a record transfer between stores.
#include "HIntent.h"

#include "Files.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class CMigrationSequence : public QObject {
    Q_OBJECT

public:
    CMigrationSequence();
    ~CMigrationSequence() override;

    // Start-up check; 0 on every path.
    int initializeStore();
    // Migration of a previous store ("-migratedb"); 0 on every path.
    int migrateFromPreviousVersion();

    // True when `current` is strictly newer than `stored` (major, minor and
    // patch; "." separated).
    static bool isMigrationAllowed(const QString &current, const QString &stored);

    // The previous releases' folders in the folder held as `folder` that hold
    // `fileName`, each a folder of root's only root may change with a file
    // of the same kind; a link there, or anything of another user, is
    // refused and logged.
    QStringList findPreviousStore(int folder, const QString &fileName);
    QString readVersionFile(const QStringList &names);
    QString findHighestVersion(const QStringList &entries);
    bool isOlderThan270(const QString &version);

    // ---- record transfer ----------------------------------------------------
    bool beginOrCommit(const DBConnectionPtr &connection, bool begin);
    bool rollback(const DBConnectionPtr &connection);
    bool executeSql(const DBConnectionPtr &connection, const QString &sql, bool rollbackOnFailure);
    QString memberColumnName(const CHIntent &record, const QString &member) const;
    HSharedPtr findSchema(const QString &className) const;
    HSharedPtr readTableSchema(const QString &table, const DBConnectionPtr &connection);
    bool bindMemberValue(CDBStatement *statement, int index, const CHIntent &record, const QString &member);
    int insertRecord(const HSharedPtr &record, const DBConnectionPtr &connection, int attachableId,
                     const QString &attachableType);
    bool insertChildRecord(const DBConnectionPtr &connection, const HSharedPtr &child, const QString &parentClass,
                           int parentId, const QString &member);
    QList<int> readRecordIds(const QString &table, const DBConnectionPtr &connection);
    bool loadRecordRow(const QString &table, const HSharedPtr &record, const DBConnectionPtr &connection, int rowId);
    bool loadChildRecords(const QString &table, const HSharedPtr &record, const DBConnectionPtr &connection);
    void loadAllRecords(const QString &table, const HSharedPtr &schema, const DBConnectionPtr &connection,
                        HIntentList &list);
    bool readZuvDetailsRecords(HIntentList &list);
    HSharedPtr convertRecord(const HSharedPtr &record, const DBConnectionPtr &connection);
    bool saveMigratedRecords();

    // The records saveMigratedRecords writes.
    HIntentList &recordList() { return m_records; }

private:
    QString m_currentVersion;
    kavri::files::Folder m_storeDir;
    // The previous releases' folder as the host names it.
    QString m_baseShown;
    HIntentList m_records;
    QHash<QString, HSharedPtr> m_schemas;
    int m_typeRecord = 0;
    int m_typeRecordList = 0;
    int m_typeIntList = 0;
    int m_typeDoubleList = 0;
    int m_typeBoolList = 0;
};
