#include "platform/AccessibilityConsent.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<bool> g_granted{false};
}

bool AccessibilityConsent::isGranted() {
    return g_granted.load();
}

void AccessibilityConsent::setGranted(bool granted) {
    g_granted.store(granted);
}

} // namespace qv
