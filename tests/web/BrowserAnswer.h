#pragma once

// What a stand-in browser launcher yields when it decides at once (the real one waits on its command).

#include <qcoro/qcorotask.h>

namespace qv::test {

inline QCoro::Task<bool> browserAnswer(bool opened) {
    co_return opened;
}

} // namespace qv::test
