// Parameter rules of the commands and the value checks of the setting keys.
#include "CCommand.h"

#include "CGlobal.h"
#include "SettingValueCheck.h"

#include "Files.h"

#include <QDir>

#include <algorithm>

namespace {

const QString kRangeMessage = QStringLiteral("Invalid options: Value given is out of range (%1-%2)");
const QString kTrueFalseMessage = QStringLiteral("Invalid options: Supported values are true or false");

bool containsName(const QStringList &names, const QString &name) {
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int decimalOrZero(const QString &text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// Every element of a comma-separated list is one of the words.
bool allElementsIn(const QString &value, const QStringList &words, bool *sawAll = nullptr) {
    const QStringList elements = value.split(QLatin1Char(','));
    for (const QString &e : elements) {
        if (!containsName(words, e))
            return false;
        if (sawAll && e.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0)
            *sawAll = true;
    }
    return true;
}

bool existsAsFileOrDir(const QString &path) { return !path.isEmpty() && kavri::files::exists(path); }

} // namespace

bool CCommand::isControlCharacter(QChar c) {
    const QChar::Category kind = c.category();
    return kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
}

void CCommand::reportInvalidOption(const QString &message, bool silent) {
    if (!silent)
        CGlobal::printMessage(message, true);
    KAVRI_LOG(CLogger::Info, message);
}

void CCommand::initSettingKeys(QHash<QString, int> &settableKeys, QHash<QString, int> &internalKeys) {
    settableKeys.clear();
    static const struct {
        const char *key;
        int index;
        bool settable;
    } keys[] = {
        {"POLLINGINTERVALINMINUTES", 1, true},
        {"MODE", 2, true},
        {"STAGINGDIRECTORY", 3, true},
        {"FORCE", 4, true},
        {"IGNOREWARNINGS", 5, true},
        {"OPTIONALCOMPONENTS", 6, true},
        {"ACTION", 7, true},
        {"REBOOTMESSAGE", 8, true},
        {"REBOOTDELAY", 9, true},
        {"BASELINEURI", 10, true},
        {"SAVELOGS", 11, true},
        {"STAGERETRYCOUNT", 12, true},
        {"TPMBYPASSFLAG", 13, true},
        {"OPERATIONREQUESTOR", 14, false},
        {"ISSELFUPDATE", 15, false},
        {"SELFUPDATESTATUS", 16, false},
        {"KAVRICOMPNAME", 17, false},
        {"QARNVRELLPID", 18, false},
        {"REQUESTSTATUS", 19, false},
        {"BASELINEVERSION", 20, false},
        {"INSTALLSTAGEOCCURREDMODE", 21, true},
        {"VERIFY", 22, false},
        {"REBOOTALLOWED", 23, true},
        {"ENABLEZUVQUEUEDUPDATES", 24, true},
        {"ZUVUSERNAME", 25, true},
        {"ZUVPASSWORD", 26, true},
        {"DIRECTDEPLOY", 27, false},
        {"ZUVCERTIFICATE", 28, true},
        {"UPDATESUBOPERATIONALLOWED", 29, false},
    };
    for (const auto &k : keys) {
        if (k.settable)
            settableKeys.insert(QString::fromLatin1(k.key), k.index);
        else
            internalKeys.insert(QString::fromLatin1(k.key), k.index);
    }
}

namespace {

const QStringList kForceWords{"DOWNGRADE", "REWRITE", "FIRMWARE", "SOFTWARE", "ALL", "None"};
const QStringList kComponentWords{"SNMP", "NUBO", "WBEM", "None"};

// The text a refusal of the key prints and logs; empty for keys refused
// without one.
QString refusalText(int keyIndex) {
    switch (keyIndex) {
    case 1:
        return kRangeMessage.arg(2).arg(1440);
    case 9:
        return kRangeMessage.arg(60).arg(3600);
    case 12:
        return kRangeMessage.arg(0).arg(10);
    case 4:
        return QStringLiteral("Invalid options: Supported values are %1, %2, %3, %4, %5 or %6")
            .arg(kForceWords[0], kForceWords[1], kForceWords[2], kForceWords[3], kForceWords[4], kForceWords[5]);
    case 6:
        return QStringLiteral("Invalid options: Supported values are %1, %2, %3, or %4")
            .arg(kComponentWords[0], kComponentWords[1], kComponentWords[2], kComponentWords[3]);
    case 7:
        return QStringLiteral("Invalid options: Supported values for rebootaction are Always, Never or IfNeeded");
    case 5:
    case 11:
    case 13:
    case 23:
    case 24:
        return kTrueFalseMessage;
    default:
        return settingRefusalText(keyIndex);
    }
}

// Line breaks and other control characters, which would break the settings
// file's one-value lines.
bool holdsControlCharacter(const QString &value) {
    return std::any_of(value.begin(), value.end(), CCommand::isControlCharacter);
}

bool refuse(int keyIndex, bool silent) {
    const QString message = refusalText(keyIndex);
    if (!message.isEmpty())
        CCommand::reportInvalidOption(message, silent);
    return false;
}

bool inRange(int keyIndex, const QString &value, int low, int high, bool silent) {
    const int v = decimalOrZero(value);
    return (v >= low && v <= high) || refuse(keyIndex, silent);
}

bool isTrueFalse(int keyIndex, const QString &value, bool silent) {
    return value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
           value.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0 || refuse(keyIndex, silent);
}

} // namespace

bool CCommand::validateSettingValue(int keyIndex, QString &value, bool silent) {
    if (holdsControlCharacter(value))
        return refuse(keyIndex, silent);
    switch (keyIndex) {
    case 1:
        return inRange(keyIndex, value, 2, 1440, silent);
    case 10:
        // A URI holds no blank: one in the user information would keep the
        // password from being told apart, and SET's words end at blanks.
        for (const QChar c : value)
            if (c.isSpace())
                return refuse(keyIndex, silent);
        return ::validateSettingValue(keyIndex, value, silent);
    case 2:
    case 3:
    case 8:
        return ::validateSettingValue(keyIndex, value, silent);
    case 4: {
        bool sawAll = false;
        if (!allElementsIn(value, kForceWords, &sawAll))
            return refuse(keyIndex, silent);
        if (sawAll)
            value = QStringLiteral("ALL");
        return true;
    }
    case 5:
    case 11:
    case 13:
    case 24:
        return isTrueFalse(keyIndex, value, silent);
    case 6:
        return allElementsIn(value, kComponentWords) || refuse(keyIndex, silent);
    case 7: {
        static const QStringList words{"yes", "no", "IFNEEDED", "ALWAYS", "NEVER"};
        return containsName(words, value) || refuse(keyIndex, silent);
    }
    case 9:
        return inRange(keyIndex, value, 60, 3600, silent);
    case 12:
        return inRange(keyIndex, value, 0, 10, silent);
    case 21: {
        static const QStringList words{"DeployedInAutoMode",
                                       "DeployedInOnDemandMode",
                                       "StagedInAutoMode",
                                       "StagedInOnDemandMode",
                                       "StagedInOnDemandZuvQueuedMode",
                                       "StagedInAutoZuvQueuedMode",
                                       "DeployedInOnDemandZuvQueuedMode",
                                       "DeployedInAutoZuvQueuedMode",
                                       "None"};
        return value.isEmpty() || containsName(words, value);
    }
    case 23:
        if (value.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0) {
            value = QStringLiteral("True");
            return true;
        }
        if (value.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0) {
            value = QStringLiteral("False");
            return true;
        }
        return isTrueFalse(keyIndex, value, silent);
    default:
        return true;
    }
}

bool CCommand::validate() {
    static const QStringList creds{"ZUVUSERNAME", "ZUVPASSWORD", "ZUVCERTIFICATE"};
    switch (m_commandIndex) {
    case CommandIndex::Help:
    case CommandIndex::Deregister:
    case CommandIndex::IsSelfUpdate:
    case CommandIndex::ImportConfigFromTrova:
    case CommandIndex::ClearZuvCreds:
    case CommandIndex::ClearCertificate:
    case CommandIndex::AppAccountDelete:
        return validateParametersNone();
    case CommandIndex::Status:
        KAVRI_LOG(CLogger::Info, QStringLiteral("Inside the validate parameter check for status"));
        return validateParametersNamed(QStringList{"serversettings"} + creds, true);
    case CommandIndex::Stage:
        return validateParametersNamed(QStringList{"simulate"} + creds, true);
    case CommandIndex::Deploy:
        return validateParametersNamed(QStringList{"simulate", "noautoverify", "ZUVUSERNAME", "ZUVPASSWORD",
                                                   "offlinehighsecurity", "ZUVCERTIFICATE"},
                                       true);
    case CommandIndex::DeployReboot:
        return validateParametersNamed(QStringList{"noautoverify"} + creds, true);
    case CommandIndex::Set:
        return validateParametersSetCommand();
    case CommandIndex::ImportConfig:
        return validateParametersExistingFile(false);
    case CommandIndex::AddCertificate:
        return validateParametersExistingFile(true);
    case CommandIndex::ExportConfig:
        return validateParametersExportConfigCommand();
    case CommandIndex::Register:
        return !g_hypervisor700 && validateParametersNone();
    case CommandIndex::ClearStaging:
        return validateParametersNamed(QStringList{"ZUVUSERNAME", "ZUVPASSWORD"}, true);
    case CommandIndex::Activate:
    case CommandIndex::Verify:
        return validateParametersNamed(QStringList{"force"} + creds, true);
    case CommandIndex::Stop:
    case CommandIndex::Start:
        return !g_hypervisor700 && validateParametersNamed(creds, true);
    case CommandIndex::Version:
        return validateParametersVersionCommand();
    case CommandIndex::DeployFinish:
        return validateParametersInstallFinishCommand();
    case CommandIndex::Configure:
        return validateParametersConfigureCommand();
    case CommandIndex::ImportKeys:
        return validateParametersImportKeysCommand();
    case CommandIndex::ZuvQueuedUpdate:
        return validateParametersZuvQueuedUpdateCommand();
    case CommandIndex::AppAccountCreate:
        return validateParametersNamed(QStringList{"-u", "-p"}, false);
    default:
        return false;
    }
}

bool CCommand::validateParametersNone() {
    if (!m_parameterText.isEmpty())
        return false;
    fillRecord();
    return true;
}

bool CCommand::validateParametersNamed(const QStringList &allowed, bool emptyAccepted) {
    if (emptyAccepted && m_parameterText.isEmpty()) {
        fillRecord();
        return true;
    }
    const bool switchMode =
        m_parameterText.contains(QLatin1String("-u")) && m_parameterText.contains(QLatin1String("-p"));
    const QStringList pieces = m_parameterText.split(QLatin1Char(' '));
    bool verdict = true;
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        QString name, value;
        if (switchMode) {
            if (!piece.contains(QLatin1String("-u"), Qt::CaseInsensitive) &&
                !piece.contains(QLatin1String("-p"), Qt::CaseInsensitive))
                continue;
            name = piece.toUpper();
            if (i + 1 < pieces.size())
                value = pieces.at(i + 1);
        } else {
            const QStringList parts = piece.split(QLatin1Char('='));
            name = parts.at(0).toUpper();
            if (parts.size() > 1)
                value = parts.at(1);
            else if (i + 1 < pieces.size())
                value = pieces.at(i + 1);
        }
        if (containsName(allowed, name))
            addParameter(name, value);
        else
            verdict = false;
    }
    if (!verdict)
        return false;
    fillRecord();
    return true;
}

bool CCommand::validateParametersSetCommand() {
    const QStringList pieces = m_parameterText.split(QLatin1Char(' '));
    bool verdict = true;
    for (const QString &piece : pieces) {
        // The value is all after the first "=": a URI's query holds more.
        const int equals = piece.indexOf(QLatin1Char('='));
        const QString key = piece.left(equals).toUpper();
        if (!m_settableKeys.contains(key)) {
            verdict = false;
            continue;
        }
        if (equals < 0)
            return false;
        QString value = piece.mid(equals + 1);
        m_currentParameterIndex = m_settableKeys.value(key);
        if (!validateSettingValue(m_currentParameterIndex, value, false))
            return false;
        addParameter(key, value.trimmed());
    }
    if (!verdict)
        return false;
    fillRecord();
    return true;
}

bool CCommand::validateParametersExistingFile(bool readMapped) {
    const QString path = m_parameterText.trimmed();
    if (holdsControlCharacter(path))
        return false;
    const QString looked = readMapped ? CGlobal::hostFile(path) : CGlobal::userFile(path);
    if (!existsAsFileOrDir(looked)) {
        // Why, beside the refusal of the command.
        const QString why = CGlobal::absentFileReason(path, looked);
        if (!why.isEmpty())
            reportInvalidOption(why, false);
        return false;
    }
    addParameter(QStringLiteral("FILENAME"), path);
    fillRecord();
    return true;
}

bool CCommand::validateParametersExportConfigCommand() {
    const QString path = m_parameterText.trimmed();
    if (path.isEmpty()) {
        addParameter(QStringLiteral("FILENAME"), QString());
        fillRecord();
        return true;
    }
    // The whole text is the path, blanks and all (the command line arrives
    // joined by blanks); a line break would forge lines of the log and of
    // the output.
    if (holdsControlCharacter(path)) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("The export path holds a control character; it is refused"));
        return false;
    }
    // A missing folder is made by the export, once it has checked the target.
    addParameter(QStringLiteral("FILENAME"), path);
    fillRecord();
    return true;
}

bool CCommand::validateParametersVersionCommand() {
    if (m_parameterText.isEmpty()) {
        fillRecord();
        return true;
    }
    if (m_parameterText.compare(QLatin1String("short"), Qt::CaseInsensitive) != 0)
        return false;
    addParameter(m_parameterText, QString());
    fillRecord();
    return true;
}

bool CCommand::validateParametersConfigureCommand() {
    const QStringList pieces = m_parameterText.split(QLatin1Char(' '));
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        const QString name = parts.at(0).toUpper();
        if (name == QLatin1String("OPTIONS")) {
            if (parts.size() < 2)
                return false;
            const QString value = parts.at(1);
            if (!value.contains(QLatin1String("BIOS"), Qt::CaseInsensitive) &&
                !value.contains(QLatin1String("LOCALSTORAGE"), Qt::CaseInsensitive))
                return false;
            addParameter(QStringLiteral("OPTIONS"), value.trimmed());
        } else if (name == QLatin1String("SERVERSETTINGS")) {
            addParameter(QStringLiteral("SERVERSETTINGS"), QString());
        } else if (name == QLatin1String("STAGE")) {
            addParameter(QStringLiteral("STAGE"), QString());
        } else {
            return false;
        }
    }
    fillRecord();
    return true;
}

bool CCommand::validateParametersInstallFinishCommand() {
    return validateParametersReturnCode(QStringLiteral("validateParametersInstallFinishCommand"));
}

bool CCommand::validateParametersZuvQueuedUpdateCommand() {
    return validateParametersReturnCode(QStringLiteral("validateParametersZuvQueuedUpdateCommand"));
}

bool CCommand::validateParametersReturnCode(const QString &ruleName) {
    KAVRI_LOG(
        CLogger::Info,
        QStringLiteral("Inside %1 rest of the command %2").arg(ruleName, CCommand::maskCommandText(m_parameterText)));
    if (m_parameterText.isEmpty()) {
        fillRecord();
        return true;
    }
    const QStringList pieces = m_parameterText.split(QLatin1Char(' '));
    bool verdict = false;
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        const QString name = parts.at(0).toUpper();
        KAVRI_LOG(CLogger::Info, QStringLiteral("Parameter name %1").arg(CCommand::maskCommandText(name)));
        if (name == QLatin1String("KAVRIRETURNCODE")) {
            if (parts.size() < 2)
                return false;
            KAVRI_LOG(CLogger::Info, QStringLiteral("Parameter value %1").arg(CCommand::maskCommandText(parts.at(1))));
            addParameter(name, parts.at(1).trimmed());
            verdict = true;
        } else {
            verdict = false;
        }
    }
    if (!verdict)
        return false;
    fillRecord();
    return true;
}

bool CCommand::validateParametersImportKeysCommand() {
    const QStringList pieces = m_parameterText.split(QLatin1Char(' '));
    for (const QString &piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() < 2 || parts.at(0).compare(QLatin1String("dir"), Qt::CaseInsensitive) != 0 ||
            !existsAsFileOrDir(parts.at(1)))
            return false;
        addParameter(QStringLiteral("IMPORTKEYS"), parts.at(1));
    }
    fillRecord();
    return true;
}
