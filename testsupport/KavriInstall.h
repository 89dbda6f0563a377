#pragma once
// Lays out the built kavri in a temporary root the way the product is
// installed, on a host whose management controller the hardware gate accepts.
#include "TempRoot.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// Copies a file and sets its mode; false when the source cannot be read.
bool copyFile(const std::string &from, const std::string &to, mode_t mode);

// The names of the entries of a folder that do not start with a dot.
std::vector<std::string> filesIn(const std::string &dir);

// Installs the program as /opt/kavri/bin/kavri with the build's data/ (and,
// unless told otherwise, the defaults kept as sources), a /dev/urandom link,
// and the fake host answers of a server with its controller. Returns the
// program's path.
std::string installKavri(const TempRoot &root, bool withSourceDefaults = true);

// Runs the installed program as the service until it has ended its first
// poll (which registers the tool with the controller), then stops it. False
// when no poll ended in time.
bool runFirstServicePoll(const TempRoot &root, const std::string &program);

} // namespace testsupport
