import QtQuick
import Quorvane.App
import Quorvane.Controls

// The main window's content: the sign-in screen while nobody is signed in, then the onboarding until it
// is finished, then the recorder. A change cross-fades the screens with the screen spring.
Item {
    id: root

    required property AppState appState
    required property QuorvaneApp app
    // Whom the title strip's buttons ask (the application sets it).
    property AppDelegate delegate: null

    // No screen while the stored sign-in session is still being read at launch: a signed-in user's
    // window goes straight to the recorder instead of showing the sign-in screen for a moment.
    readonly property string screen: appState.account.isReadingStoredSession ? ""
                                     : !appState.account.isSignedIn ? "signIn"
                                     : !app.hasCompletedOnboarding ? "onboarding" : "recorder"

    width: 290
    height: 430

    // Every screen of the main window is a dark panel, whatever the desktop prefers.
    Theme.appearance: Theme.AlwaysDark

    component Fade: NumberAnimation {
        duration: Theme.screenTransitionDuration
        // qmllint's 6.4 type data has no easing curves; the property exists at run time.
        easing: Theme.screenTransitionEasing // qmllint disable
    }

    // The dark panel alone until a screen is chosen.
    DarkPanel {
        anchors.fill: parent
        visible: root.screen === ""
    }

    // Only the current screen takes the pointer and the keyboard (not one still fading out, nor one
    // under the consent question).
    readonly property bool asking: appState.permissions.isAskingInputConsent

    SignInView {
        id: signIn
        anchors.fill: parent
        appState: root.appState
        enabled: root.screen === "signIn" && !root.asking
        opacity: root.screen === "signIn" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { Fade {} }
    }

    OnboardingView {
        id: onboarding
        anchors.fill: parent
        appState: root.appState
        enabled: root.screen === "onboarding" && !root.asking
        opacity: root.screen === "onboarding" ? 1 : 0
        visible: opacity > 0
        onFinished: root.app.hasCompletedOnboarding = true
        Behavior on opacity { Fade {} }
    }

    // The recorder window's page comes from the recorder's own module, which this one may not import: the
    // program names it (an empty address leaves the page blank).
    property url recorderPage

    Loader {
        objectName: "recorderPage"
        anchors.fill: parent
        enabled: root.screen === "recorder" && !root.asking
        opacity: root.screen === "recorder" ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { Fade {} }
        Component.onCompleted: {
            if (String(root.recorderPage) !== "")
                setSource(root.recorderPage, { appState: root.appState })
        }
    }

    InputConsentPrompt {
        id: consent
        anchors.fill: parent
        appState: root.appState
    }

    // The keyboard starts on the primary action of what shows (Return or Space presses it, Tab moves on
    // from it), with its focus ring drawn, so every screen can be gone through without the pointer.
    function focusPrimaryAction() {
        const action = asking ? consent.primaryAction
                     : screen === "signIn" ? signIn.primaryAction
                     : screen === "onboarding" ? onboarding.primaryAction : null
        if (action) {
            action.forceActiveFocus(Qt.TabFocusReason) // qmllint disable
            // An action that still had the focus (given back to it, for another reason, when its screen
            // was enabled again) keeps it without a new focus event: the reason is set as well.
            if (action.activeFocus)
                action.focusReason = Qt.TabFocusReason // qmllint disable
            keyboardItem = action
        }
    }

    // Qt hands the focus over again, for the window's activation, whenever the window becomes active
    // (also the first time, after the first screen took the focus while the window was still hidden),
    // and a control that gets its focus that way draws no ring. The control the keyboard was on when
    // the window lost the keyboard (or that was given it before the window had it) keeps its ring.
    property Item keyboardItem: null
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: {
        if (!windowActive) {
            const current = Window.activeFocusItem
            keyboardItem = current && current.visualFocus ? current : null // qmllint disable
        } else if (keyboardItem) {
            Qt.callLater(restoreKeyboardRing)
        }
    }
    function restoreKeyboardRing() {
        if (keyboardItem && keyboardItem.activeFocus && windowActive)
            keyboardItem.focusReason = Qt.TabFocusReason // qmllint disable
    }
    // Later, once the screens' own bindings have followed the change: a screen that is still disabled
    // (it becomes enabled by the same change) cannot take the focus.
    onScreenChanged: Qt.callLater(focusPrimaryAction)
    onAskingChanged: Qt.callLater(focusPrimaryAction)
    Component.onCompleted: Qt.callLater(focusPrimaryAction)
    // The sign-in button is disabled while a sign-in runs: the restart link takes the keyboard, and gives
    // it back when the sign-in ends.
    readonly property bool authenticating: appState.account.isAuthenticating
    onAuthenticatingChanged: Qt.callLater(focusPrimaryAction)

    TitleStrip {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        dark: true // every screen of the main window is a dark panel
        timerText: root.appState.recording.isRecording ? root.appState.recording.timerString : ""
        appState: root.appState
        delegate: root.delegate
    }
}
