/*
 * Turns the next key press, or a middle or side mouse button press, into the push-to-talk key code
 * once the capture has been armed. Each taken code disarms the capture before onCaptured runs.
 */
#include "setup/SetupKeyCapture.h"

#include <QKeyEvent>

#include "ui/QtVirtualKey.h"

namespace kxo {

bool SetupKeyCapture::take(int code)
{
    // Zero and negative codes name no key and leave the capture armed.
    if (!isArmed || code <= 0) {
        return false;
    }
    // Disarmed before the callback, so the callback may arm the capture again.
    isArmed = false;
    if (onCaptured) {
        onCaptured(code);
    }
    return true;
}

bool SetupKeyCapture::takeKeyEvent(QEvent& event)
{
    if (!isArmed || (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride)) {
        return false;
    }
    // The cast is sound because only KeyPress and ShortcutOverride events get this far.
    const int code = virtualKeyFromKeyEvent(static_cast<QKeyEvent&>(event));
    if (code <= 0) {
        return false;
    }
    // A ShortcutOverride is accepted but not taken. Qt then sends the key as a KeyPress instead of
    // firing a shortcut, and that press is taken here.
    if (event.type() == QEvent::KeyPress) {
        take(code);
    }
    event.accept();
    return true;
}

bool SetupKeyCapture::takeMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::MiddleButton:
        return take(4);
    case Qt::XButton1:
        return take(5);
    case Qt::XButton2:
        return take(6);
    default:
        return false;
    }
}

} // namespace kxo
