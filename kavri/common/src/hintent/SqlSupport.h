#pragma once
// Helpers shared by the SQL side of the record store.
#include "HIntent.h"

// An SQL string literal: single quotes, inner quotes doubled.
QString sqlQuote(const QString &value);
// Binds every parameter in order: integers as integers, doubles as doubles,
// anything else as UTF-8 text.
bool bindParams(CDBStatement *statement, const QVariantList &params);
// Prepares the text and binds its parameters; null when nothing was prepared.
CDBStatement *prepareBound(const DBConnectionPtr &connection, const CSqlText &sql);
// True for the name of a registered persistent class: the only names that
// may stand as table names in a statement.
bool isTableClass(const QString &name);
// Splits "<a>_h_<b>" at its last "_h_"; false when there is none.
bool splitTyped(const QString &text, QString &left, QString &right);
// Splits a child-link value "<class>_h_<member>" at its first "_h_".
bool splitLink(const QString &text, QString &childClass, QString &member);
// Current local time in the form the store stamps records with.
QString storeTimestamp();
