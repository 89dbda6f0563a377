#pragma once
// The text report of the tool's state: the settings rows, then, by the
// request state, the inventory of the last stage or deployment. Printed by
// STATUS and written to the deploy results file.
#include "KavriServiceLinks.h"

#include <QByteArray>
#include <QString>

class CReport {
public:
    CReport(IKavriMetadataAccess *facade, const QString &fileName, bool toFile);
    ~CReport();
    CReport(const CReport &) = delete;
    CReport &operator=(const CReport &) = delete;

    void generateStatusReport(bool offline);
    // Writes the report to its file now (else the destructor does); true
    // when the file was written.
    bool writeFile();

    void printLine(const QString &text);
    void printPair(const QString &label, const QString &value);
    void printSetting(const QString &label);

    void initSettingsTable();
    void fillSettingsTable(bool offline);
    void printSettings();

    bool fillInventoryTable(int form);
    void printInventoryReport(int form);
    void splitComponentsByType(const HIntentList &components, HIntentList &softwareAndDrivers, HIntentList &firmware);
    void printComponentList(const QString &heading, const HIntentList &components, int form);

    // Registry lookup: the Resolution (with the Message before it) of a
    // message name, from the tool's or the engine's registry.
    QString getResolutionText(const QString &name, bool withMessage, bool engineRegistry);
    bool getUserActionNeeded(bool offline, QString &text);

private:
    QString setting(const QString &label) const;
    void setCurrentOperationStatus();

    IKavriMetadataAccess *m_facade;
    HSharedPtr m_settings;
    HSharedPtr m_inventory;
    QString m_requestStatus;
    QString m_fileName;
    bool m_toFile;
    // The report for the file, written when the report is done.
    QByteArray m_text;
    bool m_written = false;
};
