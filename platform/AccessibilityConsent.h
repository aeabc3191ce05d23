#pragma once

namespace qv {

// The user's consent to have mouse and keyboard events recorded. On X11 every client can read every key
// and click, so nothing in the system stops us; this consent, asked for and stored by the application
// core, is what stands in for a system-granted Accessibility trust. The cursor event tap refuses to start
// without it, and the application core builds an input recorder only with it.
//
// Process-wide; false until the application core says otherwise. Any thread.
class AccessibilityConsent {
public:
    static bool isGranted();
    static void setGranted(bool granted);
};

} // namespace qv
