#pragma once
// A real software TPM (swtpm) for one test, on its own free loopback ports,
// with its state in a temporary folder. Construction starts it and sets
// KAVRI_TEST_TPM_TCTI so that the product's TPM code reaches it; the
// destructor stops it and restores the variable.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "ScopedEnv.h"

namespace testsupport {

class SwTpm {
public:
    SwTpm();
    ~SwTpm();
    SwTpm(const SwTpm &) = delete;
    SwTpm &operator=(const SwTpm &) = delete;

    // TCTI configuration text of this TPM.
    std::string tcti() const;
    unsigned port() const { return port_; }
    // Creates an RSA signing key in the owner hierarchy and makes it persistent
    // at 0x81010002. Throws on failure.
    void createSigningKey() const;
    // Runs one tpm2-tools command against this TPM; returns its exit code and
    // puts its standard output in `out`.
    int tool(const std::string &name, const std::vector<std::string> &args, std::string *out = nullptr) const;

private:
    std::string dir_;
    unsigned port_ = 0;
    pid_t pid_ = -1;
    std::optional<ScopedEnv> tctiEnv_;
};

} // namespace testsupport
