#pragma once
// Parses one on-demand command text ("/word params", "-word params" or
// "appaccount word params") into a validated command object.
#include "CCommand.h"

#include <QHash>
#include <QString>

#include <memory>

class IKavriMetadataAccess;

class CCommandLineParser {
public:
    explicit CCommandLineParser(IKavriMetadataAccess *facade);
    ~CCommandLineParser();
    CCommandLineParser(const CCommandLineParser &) = delete;
    CCommandLineParser &operator=(const CCommandLineParser &) = delete;

    void initCommandWords();
    bool parse(const QString &text);
    bool parseSingleCommand(const QString &text);
    // The filled command record of the last parse, or an empty reference.
    HSharedPtr getCommandRecord() const;

private:
    IKavriMetadataAccess *m_facade;
    std::unique_ptr<CCommand> m_command;
    QHash<QString, int> m_commandWords;
};
