#pragma once
// An environment variable set (or removed) for one scope: the old value comes
// back, or the variable is removed again, when the object goes, on every way
// out of a test, failed assertions included.
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
public:
    // Sets `name` to `value`; with no value, removes it for the scope.
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv &&other) noexcept;
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
    ScopedEnv &operator=(ScopedEnv &&) = delete;

    // Changes the value again within the scope; the first old value is kept.
    void set(const std::optional<std::string> &value) const;

private:
    std::string name_;
    std::optional<std::string> old_;
    bool active_ = true;
};

} // namespace testsupport
