#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quenlith {

inline constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

// The helper's protocol around one request: standard input read to its end (refused past
// kMaxRequestBytes), then either the encoded result on standard output in one piece with
// status 0, or the error's description on standard error, no line end, nothing on standard
// output and status 1.
int runHelperEntry(const std::function<std::string(std::string_view request)>& handle);

} // namespace quenlith
