#pragma once
// One command of the command line (or built by the program itself): the
// command word, its index, the raw parameter text, and the command record
// ("command": command_name, command_index, parameters) filled when the
// parameters are accepted. The record is never stored.
#include "HIntent.h"
#include "KavriCommandIndexes.h"

#include <QHash>
#include <QString>

class IKavriMetadataAccess;

// Set at start-up when the hypervisor reports exactly 7.0.0; START, STOP and
// REGISTER are refused then.
extern bool g_hypervisor700;

class CCommand {
public:
    CCommand(int commandIndex, const QString &commandName, const QString &parameterText, IKavriMetadataAccess *facade);
    ~CCommand();
    CCommand(const CCommand &) = delete;
    CCommand &operator=(const CCommand &) = delete;

    void init(int commandIndex, const QString &commandName, const QString &parameterText);
    void addParameter(const QString &name, const QString &value);
    void fillRecord();
    bool validate();

    HSharedPtr commandRecord() const { return m_record; }
    int commandIndex() const { return m_commandIndex; }
    const QString &commandName() const { return m_commandName; }
    const QString &parameterText() const { return m_parameterText; }
    IKavriMetadataAccess *facade() const { return m_facade; }

    // Value check of one setting key; `value` may be replaced (FORCE,
    // REBOOTALLOWED). Rejections are printed (unless silent) and logged.
    static bool validateSettingValue(int keyIndex, QString &value, bool silent);
    static void initSettingKeys(QHash<QString, int> &settableKeys, QHash<QString, int> &internalKeys);
    static void reportInvalidOption(const QString &message, bool silent);
    // A command text as it may be logged: every credential masked (the
    // password switch in any case).
    static QString maskCommandText(const QString &text);
    // A text as a log line may show it: each control character and line
    // separator (a NUL too) written as "\uXXXX".
    static QString escapeControlCharacters(const QString &text);
    // A line break or another control character, which no value or path
    // the tool writes to a one-line field may hold.
    static bool isControlCharacter(QChar c);

private:
    bool validateParametersNone();
    bool validateParametersNamed(const QStringList &allowed, bool emptyAccepted);
    bool validateParametersSetCommand();
    // `readMapped`: the command reads the file through the test root's
    // mapping, so it is looked for there.
    bool validateParametersExistingFile(bool readMapped);
    bool validateParametersExportConfigCommand();
    bool validateParametersVersionCommand();
    bool validateParametersConfigureCommand();
    bool validateParametersInstallFinishCommand();
    bool validateParametersZuvQueuedUpdateCommand();
    bool validateParametersReturnCode(const QString &ruleName);
    bool validateParametersImportKeysCommand();

    int m_commandIndex = 0;
    int m_currentParameterIndex = -1;
    IKavriMetadataAccess *m_facade = nullptr;
    QString m_commandName;
    QString m_parameterText;
    QHash<QString, int> m_settableKeys;
    QHash<QString, int> m_internalKeys;
    HSharedPtr m_holder;
    HSharedPtr m_record;
};
