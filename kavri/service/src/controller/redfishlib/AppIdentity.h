#pragma once
// The tool's application identity towards the controller's app accounts.
#include <QString>

// The identifier is the program's host application id, a constant of the
// build, the same in every operation that names it (detection, the token
// store, the app-token login and the app-account commands). The key is a
// secret of the product: it comes from a setting file that only root may
// read or write, and is never shown or logged.
struct AppIdentity {
    QString identifier;
    QString name;
    QString key;
    // The identity with its key from the setting file; false (with the
    // reason logged) when the file is missing, not root's alone, or holds no
    // valid key. Identifier and name are filled either way.
    static bool load(AppIdentity &out);
    static QString settingFile();
};
