#pragma once
// Helpers of the access libraries' debug logs.
#include <cstddef>
#include <cstdio>

namespace kelvra::access {

// Copies src (null: empty) into dst of `size` bytes, cut to fit, always terminated.
void copyText(char *dst, std::size_t size, const char *src);

} // namespace kelvra::access
