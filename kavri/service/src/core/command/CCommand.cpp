#include "CCommand.h"

#include "CGlobal.h"

#include <QStringList>

bool g_hypervisor700 = false;

CCommand::CCommand(int commandIndex, const QString &commandName, const QString &parameterText,
                   IKavriMetadataAccess *facade)
    : m_facade(facade) {
    init(commandIndex, commandName, parameterText);
}

CCommand::~CCommand() = default;

void CCommand::init(int commandIndex, const QString &commandName, const QString &parameterText) {
    m_commandIndex = commandIndex;
    m_commandName = commandName;
    m_parameterText = parameterText;
    m_currentParameterIndex = -1;
    m_holder = HSharedPtr(new CHIntent());
    m_record = HSharedPtr(new CHIntent());
    m_settableKeys.clear();
    m_internalKeys.clear();
    if (commandIndex == CommandIndex::Set)
        initSettingKeys(m_settableKeys, m_internalKeys);
}

void CCommand::addParameter(const QString &name, const QString &value) {
    bool ok = false;
    const HIntentList existing = m_holder->getHIntentList(QStringLiteral("parameter"), ok);
    if (!ok || existing.isEmpty())
        m_holder->setHIntentList(QStringLiteral("parameter"), HIntentList(), true);
    HSharedPtr parameter(new CHIntent());
    parameter->setString(QStringLiteral("parameter_name"), name);
    parameter->setString(QStringLiteral("parameter_value"), value);
    parameter->setInt(QStringLiteral("parameter_index"), m_currentParameterIndex);
    m_holder->appendToHIntentList(QStringLiteral("parameter"), parameter, false);
}

void CCommand::fillRecord() {
    m_record->setString(QStringLiteral("command_name"), m_commandName);
    m_record->setInt(QStringLiteral("command_index"), m_commandIndex);
    if (m_holder)
        m_record->setHIntent(QStringLiteral("parameters"), m_holder, false);
    m_record->setClassName(QStringLiteral("command"));
}

// A command line as a log line shows it: secrets masked, and control
// characters and line separators written as escapes, so that no text of the
// caller's starts a line of its own.
QString CCommand::maskCommandText(const QString &text) { return escapeControlCharacters(CGlobal::maskSecrets(text)); }

QString CCommand::escapeControlCharacters(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isControlCharacter(c))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
