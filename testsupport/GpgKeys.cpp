#include "GpgKeys.h"

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

int sh(const std::string &command) { return std::system(command.c_str()); }

} // namespace

GpgKeys::~GpgKeys() {
    for (const auto &h : homes_)
        sh("gpgconf --homedir '" + h + "' --kill all >/dev/null 2>&1");
}

std::string GpgKeys::make(const std::string &name) {
    const std::string h = home(name);
    root_.mkdirs("/g/" + name);
    ::chmod(h.c_str(), 0700);
    homes_.push_back(h);
    if (sh("gpg --homedir '" + h + "' --batch --passphrase '' --quick-gen-key '" + name + " <" + name +
           "@example.invalid>' ed25519 sign never >/dev/null 2>&1") != 0)
        return "";
    sh("gpg --homedir '" + h + "' --batch --with-colons --fingerprint > '" + h + "/fpr' 2>/dev/null");
    std::istringstream lines(root_.readFile("/g/" + name + "/fpr"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("fpr:", 0) == 0)
            return line.substr(12, line.find(':', 12) - 12);
    return "";
}

bool GpgKeys::signFile(const std::string &name, const std::string &file, const std::string &signature) const {
    ::unlink(signature.c_str());
    return sh("gpg --homedir '" + home(name) + "' --batch --pinentry-mode loopback --passphrase '' --detach-sign -o '" +
              signature + "' '" + file + "' >/dev/null 2>&1") == 0;
}

std::string GpgKeys::publicKey(const std::string &name) const {
    const std::string h = home(name);
    sh("gpg --homedir '" + h + "' --batch --export -o '" + h + "/key.pub' >/dev/null 2>&1");
    return root_.readFile("/g/" + name + "/key.pub");
}

} // namespace testsupport
