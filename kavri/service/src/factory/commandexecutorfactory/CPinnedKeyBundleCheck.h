#pragma once
// The bundle import's signature check: the bundle's settings file must carry
// a detached signature ("kavri_cfg.dat.sig" beside it) made by one of the
// pinned signing keys that the configure command trusts.
#include "SettingsFileExecutors.h"

class CPinnedKeyBundleCheck : public IBundleSignatureCheck {
public:
    int verifyBundle(const QStringList &mountPoints, QString &reason) override;
};
