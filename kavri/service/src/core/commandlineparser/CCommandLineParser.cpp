#include "CCommandLineParser.h"

#include "CGlobal.h"

CCommandLineParser::CCommandLineParser(IKavriMetadataAccess *facade) : m_facade(facade) { initCommandWords(); }

CCommandLineParser::~CCommandLineParser() { m_commandWords.clear(); }

void CCommandLineParser::initCommandWords() {
    m_commandWords.clear();
    static const struct {
        const char *word;
        int index;
    } words[] = {
        {"HELP", CommandIndex::Help},
        {"?", CommandIndex::Help},
        {"STATUS", CommandIndex::Status},
        {"STAGE", CommandIndex::Stage},
        {"DEPLOY", CommandIndex::Deploy},
        {"DEPLOYREBOOT", CommandIndex::DeployReboot},
        {"SET", CommandIndex::Set},
        {"IMPORTCONFIG", CommandIndex::ImportConfig},
        {"EXPORTCONFIG", CommandIndex::ExportConfig},
        {"REGISTER", CommandIndex::Register},
        {"DEREGISTER", CommandIndex::Deregister},
        {"CLEARSTAGING", CommandIndex::ClearStaging},
        {"ACTIVATE", CommandIndex::Activate},
        {"STOP", CommandIndex::Stop},
        {"START", CommandIndex::Start},
        {"VERSION", CommandIndex::Version},
        {"DEPLOYFINISH", CommandIndex::DeployFinish},
        {"VERIFY", CommandIndex::Verify},
        {"ISSELFUPDATE", CommandIndex::IsSelfUpdate},
        {"CONFIGURE", CommandIndex::Configure},
        {"IMPORTKEYS", CommandIndex::ImportKeys},
        {"IMPORTCONFIGFROMTROVA", CommandIndex::ImportConfigFromTrova},
        {"CLEARZUVCREDS", CommandIndex::ClearZuvCreds},
        {"ADDCERTIFICATE", CommandIndex::AddCertificate},
        {"CLEARCERTIFICATE", CommandIndex::ClearCertificate},
        {"DELETE", CommandIndex::AppAccountDelete},
        {"CREATE", CommandIndex::AppAccountCreate},
    };
    for (const auto &w : words)
        m_commandWords.insert(QString::fromLatin1(w.word), w.index);
}

bool CCommandLineParser::parse(const QString &text) {
    KAVRI_LOG(CLogger::Debug, QStringLiteral("Command without EXE name: %1").arg(CCommand::maskCommandText(text)));
    if (text.isEmpty()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("No command provided"));
        return false;
    }
    return parseSingleCommand(text);
}

bool CCommandLineParser::parseSingleCommand(const QString &text) {
    const auto fail = []() {
        KAVRI_LOG(CLogger::Info, QStringLiteral("at the end of the parseSingleCommand status is false"));
        return false;
    };
    const bool switchForm = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('/'));
    const bool appAccountForm = text.startsWith(QLatin1String("appaccount"), Qt::CaseInsensitive);
    if (!switchForm && !appAccountForm) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Command %1 is invalid").arg(CCommand::maskCommandText(text)));
        return fail();
    }
    QStringList pieces = text.split(QLatin1Char(' '));
    QString word;
    if (switchForm) {
        word = pieces.takeFirst().mid(1).trimmed().toUpper();
    } else {
        pieces.removeFirst();
        if (!pieces.isEmpty())
            word = pieces.takeFirst().trimmed().toUpper();
    }
    const QString parameterText = pieces.join(QLatin1Char(' ')).trimmed();
    const auto found = m_commandWords.constFind(word);
    if (word.isEmpty() || found == m_commandWords.constEnd()) {
        KAVRI_LOG(CLogger::Info, QStringLiteral("Command %1 is invalid").arg(CCommand::maskCommandText(word)));
        return fail();
    }
    if (m_command)
        m_command->init(found.value(), word, parameterText);
    else
        m_command.reset(new CCommand(found.value(), word, parameterText, m_facade));
    if (m_command->validate())
        return true;
    return fail();
}

HSharedPtr CCommandLineParser::getCommandRecord() const {
    if (m_command && m_command->commandRecord() &&
        m_command->commandRecord()->hasMember(QStringLiteral("command_name")))
        return m_command->commandRecord();
    return HSharedPtr();
}
