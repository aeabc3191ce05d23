import QtQuick

// The fixed dark panel behind the sign-in and onboarding screens, whatever the desktop's appearance.
Rectangle {
    color: Qt.rgba(0, 0, 0, 0.96)
}
