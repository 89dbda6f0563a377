#pragma once
// The tool's application identity towards the controller's app accounts.
#include <QString>

// Identifier and key are secrets of the product: they come from a setting
// file that only root may read or write, and are never shown or logged. The
// app-account commands and the service's app-token login use the same one.
struct AppIdentity {
    QString identifier;
    QString name;
    QString key;
    // The identity from the setting file; false (with the reason logged)
    // when the file is missing, not root's alone, or incomplete.
    static bool load(AppIdentity &out);
    static QString settingFile();
};
