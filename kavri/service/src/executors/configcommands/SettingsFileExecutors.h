#pragma once
// Settings export and import: the settings file of "[<KEY>]" header lines
// and value lines, the export of the stored inventory beside it, the import
// from a file and from a mounted bundle image.
#include "CCommandExecutor.h"

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CExportConfigCommandExecutor : public CCommandExecutor {
public:
    CExportConfigCommandExecutor(bool serviceRun, bool quiet, bool backupMode, IKavriMetadataAccess *facade,
                                 const HIntentList &parameters);
    int execute() override;
    bool isCommandAllowed() override { return true; }

    static QString defaultExportFileName();
    // True when a file so named would land in one of the tool's own state
    // folders (its store, key, settings, scratch and data files), links and
    // ".." resolved, also below folders that do not exist yet.
    static bool insideToolState(const QString &fileName);
    QString forceOptionsText();
    QString optionalComponentsText();
    void appendRebootOptions(QString &content, QString &consoleText);
    int exportSystemInventory();

private:
    HIntentList m_parameters;
    bool m_backupMode;
};

// The reader shared by both imports.
class CSettingsFileReader {
public:
    CSettingsFileReader();
    // True when the whole file was read and every block was valid; the
    // records (parameter_name, parameter_index, parameter_value) are
    // appended in file order.
    // `named`: a file the user names, read through a link; a bundle's entry
    // is read as the image holds it, never where a link in it leads.
    bool parseConfigFile(const QString &fileName, HIntentList &records, bool quiet, bool named = false);
    bool lookupSettingKey(const QString &name, int &index) const;
    static bool isValidSettingValue(int index, QString &value, bool quiet);
    const QHash<QString, int> &settableKeys() const { return m_settable; }

private:
    QHash<QString, int> m_settable;
    QHash<QString, int> m_internal;
};

class CImportConfigCommandExecutor : public CCommandExecutor {
public:
    // `setExecutor` (required) applies the parsed records (setParameters,
    // execute).
    CImportConfigCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                 const HIntentList &parameters, CCommandExecutorSharedPtr setExecutor,
                                 bool importEverything, bool offlineEnvironment);
    int execute() override;
    bool isCommandAllowed() override;
    int importSystemInventory(CHIntent &inventory);
    // Records whose value is a masked credential are never applied: the
    // mask would replace the working value.
    static HIntentList withoutMaskedValues(const HIntentList &records);

private:
    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_setExecutor;
    bool m_importEverything;
    bool m_offlineEnvironment;
    CSettingsFileReader m_reader;
};

// Mounts the bundle image named by a URI as the controller's virtual media.
class IBundleMounter {
public:
    virtual ~IBundleMounter() = default;
    // 0 and the mount points on success; 29 when the virtual media is busy.
    virtual int mount(const QString &uri, QStringList &mountPoints, const QString &kind) = 0;
    virtual int dismount(const QString &kind) = 0;
};

class CImportConfigFromTrovaCommandExecutor : public CCommandExecutor {
public:
    // The set executor is required. Without a mounter nothing is mounted.
    CImportConfigFromTrovaCommandExecutor(bool serviceRun, bool quiet, IKavriMetadataAccess *facade,
                                          IStateSyncAccess *stateSync, const HIntentList &parameters,
                                          CCommandExecutorSharedPtr setExecutor,
                                          QSharedPointer<IBundleMounter> mounter);
    int execute() override;
    bool isCommandAllowed() override;
    // The settings file inside the mounted image, or empty.
    static QString findSettingsFile(const QStringList &mountPoints);
    // The keys a bundle may set: the tool settings an export writes outside
    // its internal block, except the staging folder (a path of the host the
    // file was made on, and not settable while installing). Credentials, the
    // baseline and the internal state words are not taken from an image.
    static bool isBundleKey(const QString &key);

private:
    IStateSyncAccess *m_stateSync;
    HIntentList m_parameters;
    CCommandExecutorSharedPtr m_setExecutor;
    QSharedPointer<IBundleMounter> m_mounter;
    CSettingsFileReader m_reader;
};
