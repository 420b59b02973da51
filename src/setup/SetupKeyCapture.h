#pragma once

#include <functional>

#include <Qt>

class QEvent;

namespace kxo {

// The push-to-talk key capture. The key button arms it; then the next key, or the middle or a
// side mouse button, becomes the key and the capture is over.
class SetupKeyCapture {
public:
    // Told the code of the key taken.
    std::function<void(int code)> onCaptured;

    bool armed() const { return isArmed; }
    void arm() { isArmed = true; }

    // Takes `code` while armed; false when not armed or when `code` names no key.
    bool take(int code);
    // A key press or shortcut override the window receives. While armed, every key with a code
    // is the capture's, ahead of focus navigation, shortcuts and the dialog keys, so that Tab,
    // Enter, Esc and Alt combinations can be the key; its press is taken. True when the event
    // was the capture's (it is then accepted).
    bool takeKeyEvent(QEvent& event);
    // A mouse button press: the middle button is key 4, the side buttons 5 and 6. True when
    // taken.
    bool takeMouseButton(Qt::MouseButton button);

private:
    bool isArmed = false;
};

} // namespace kxo
