#pragma once
// Start-up registration of the persistent record classes. The registrars run
// before main in the unit of ClassRegistration.cpp; code that needs them
// linked in (the store check, the local store) calls ensureClassesRegistered.
#include "HIntent.h"

namespace kavri::datamodel {

// The prototypes this unit registered, in registration order (repeated
// registrations included). Linking a call to it pulls the registrars in.
const QList<HSharedPtr> &registeredPrototypes();
inline void ensureClassesRegistered() { (void)registeredPrototypes(); }

} // namespace kavri::datamodel
