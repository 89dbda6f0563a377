/*
 * Saves the variable's old value, writes the new one, and restores the old state in the destructor
 * through the same set().
 */
#include "ScopedEnv.h"

#include <cstdlib>
#include <utility>

namespace testsupport {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char *old = std::getenv(name_.c_str()))
        old_ = old;
    set(value);
}

ScopedEnv::ScopedEnv(ScopedEnv &&other) noexcept
    : name_(std::move(other.name_)), old_(std::move(other.old_)), active_(other.active_) {
    // Only one object may restore; otherwise the moved-from one would undo the setting early.
    other.active_ = false;
}

void ScopedEnv::set(const std::optional<std::string> &value) const {
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (active_)
        set(old_);
}

} // namespace testsupport
