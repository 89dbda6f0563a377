#pragma once
// Schema-file set: packaged schema and initial values of the tool namespace
// (relative to the program's folder).
#include <QString>

namespace kavri::schemafile {
inline const QString kToolNamespaceSchema = QStringLiteral("../data/KAVRI_Zel10.json");
} // namespace kavri::schemafile
