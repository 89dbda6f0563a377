#pragma once
// The one way kavri opens an SQLite database file (its store, a backup of
// it): what stands at the name is looked at first, never a link, a FIFO or
// a folder; a file the open made or found is made private to the tool.
#include <string>

struct sqlite3;

namespace kavri::platform {

// Opens the database at `path` read-write (made when missing with
// `create`; serialized with `fullMutex`), as sqlite3_open_v2 does: its
// result code, `db` set as it sets it (closed by the caller). An entry that
// is no regular file is refused (SQLITE_CANTOPEN) and left as it is. The
// file, with one name, gets mode 0600.
int openDatabaseFile(const std::string &path, sqlite3 **db, bool create, bool fullMutex);

} // namespace kavri::platform
