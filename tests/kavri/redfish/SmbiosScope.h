#pragma once
// The SMBIOS source of one test: when it ends, the record lookup it installed
// is dropped and the process-wide reader forgets any table it loaded from the
// test's root, so that a later test reads its own.
namespace redfishtest {

class SmbiosScope {
public:
    SmbiosScope() = default;
    ~SmbiosScope();
    SmbiosScope(const SmbiosScope &) = delete;
    SmbiosScope &operator=(const SmbiosScope &) = delete;
};

} // namespace redfishtest
