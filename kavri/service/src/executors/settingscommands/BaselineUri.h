#pragma once
// The baseline URI as the tool keeps it: the user-info part (user and
// password) lives in the encrypted credential store, the stored and shown
// URI carries a mask in its place, and the URI is rebuilt for fetching.
#include <QString>

class IControllerRestAccess;

namespace baselineuri {

inline const QString kMask = QStringLiteral("<********>");

// Splits "scheme://userinfo@host/..." into the masked URI and the user
// info; false (outputs: the URI itself and empty) when it carries none.
bool splitUserInfo(const QString &uri, QString &masked, QString &userInfo);

// The URI with the stored user info put back in place of the mask; the
// stored text itself when it carries no mask or nothing is stored.
QString rebuild(const QString &stored, IControllerRestAccess *rest);

} // namespace baselineuri
