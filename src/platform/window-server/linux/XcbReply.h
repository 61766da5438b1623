#pragma once

#include <cstdlib>
#include <memory>

namespace quenlith {

// xcb hands out replies and errors allocated with malloc.
struct XcbFree {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace quenlith
