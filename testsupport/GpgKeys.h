#pragma once
// Throw-away gpg signing keys for one test, each in a keyring of its own
// below the test root; their agents are stopped when the keys go.
#include "TempRoot.h"

#include <string>
#include <vector>

namespace testsupport {

class GpgKeys {
public:
    explicit GpgKeys(const TempRoot &root) : root_(root) {}
    ~GpgKeys();
    GpgKeys(const GpgKeys &) = delete;
    GpgKeys &operator=(const GpgKeys &) = delete;

    // A new ed25519 signing key without a pass phrase; answers its
    // fingerprint (empty on failure).
    std::string make(const std::string &name);
    // Writes the detached signature of `file` by the key to `signature`.
    bool signFile(const std::string &name, const std::string &file, const std::string &signature) const;
    // The key's public part, as gpg exports it.
    std::string publicKey(const std::string &name) const;

private:
    std::string home(const std::string &name) const { return root_.at("/g/" + name); }

    const TempRoot &root_;
    std::vector<std::string> homes_;
};

} // namespace testsupport
