#pragma once

#include <cstdlib>
#include <memory>

namespace qv {

// An XCB reply, which the caller frees with free(); empty when the request failed.
template <class T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> XcbReply<T> reply(T* p) {
    return XcbReply<T>(p, &std::free);
}

} // namespace qv
