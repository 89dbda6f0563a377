#pragma once
// The baseline URI as the tool keeps it: the pages and the stored record
// carry it with a mask in place of whatever is or may be user information,
// naming the host a fetch contacts; the encrypted credential store keeps the
// whole URI, found again by the masked form it has, and the mount gets it.
#include <QString>

class IControllerRestAccess;

namespace baselineuri {

inline const QString kMask = QStringLiteral("<********>");

// The URI as the pages keep it: each part that is or may be user
// information replaced by the mask, its "@" kept. False (`stored`: the URI
// itself) when there is none. What is masked is noted as this run's secret.
bool split(const QString &uri, QString &stored);

// Keeps `uri` in the credential store beside the whole URI of the value the
// page holds now (`page`), before the page is written: a failure or a kill
// between the two leaves each page value with its own credentials. 0 on
// success, also when the URI has nothing to keep.
int remember(const QString &uri, const QString &page, IControllerRestAccess *rest);

// Once the page holds `page`: the store keeps the whole URI of that value
// alone.
void keepOnlyFor(const QString &page, IControllerRestAccess *rest);

// The whole URI whose masked form the page holds; the page value itself
// when the store keeps none for it.
QString rebuild(const QString &stored, IControllerRestAccess *rest);

} // namespace baselineuri
