/*
 * Drives one GlobalHotkey as the mute hotkey. registerMuteHotkey stores the settings and callback
 * and registers the combination, poll pumps Qt events and then runs the callback per press, and
 * unregisterAll drops both. The registered flag gates unregistering and the smoke-test trigger.
 */
#include "ui/HotkeyManager.h"

#include <QCoreApplication>

#include "platform/desktop/KeyState.h"

namespace kxo {

bool HotkeyManager::registerMuteHotkey(const HotkeySettings& hotkeySettings, std::function<void()> callback)
{
    settings = hotkeySettings;
    onMute = std::move(callback);
    unsigned modifiers = GlobalHotkey::kModNoRepeat; // holding the keys fires once
    if (settings.ctrl) {
        modifiers |= GlobalHotkey::kModControl;
    }
    if (settings.shift) {
        modifiers |= GlobalHotkey::kModShift;
    }
    if (settings.alt) {
        modifiers |= GlobalHotkey::kModAlt;
    }
    registered = hotkey.registerHotkey(modifiers, settings.virtualKey);
    return registered;
}

void HotkeyManager::unregisterAll()
{
    if (registered) {
        hotkey.unregisterHotkey();
    }
    registered = false;
    // With the callback cleared, later polls call nothing.
    onMute = nullptr;
}

void HotkeyManager::poll()
{
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // This pump is the only event loop, so objects released with deleteLater go here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Each press returned by takePresses fires the callback once; without a callback the loop
    // still runs and calls nothing.
    for (int presses = hotkey.takePresses(); presses > 0; --presses) {
        if (onMute) {
            onMute();
        }
    }
}

bool HotkeyManager::isKeyDown(int virtualKey) const
{
    // Codes of zero or below report not down without querying the key state.
    if (virtualKey <= 0) {
        return false;
    }
    return isVirtualKeyDown(virtualKey);
}

void HotkeyManager::triggerMuteForSmokeTest()
{
    // Fires only after a successful registration, so a refused combination makes this do nothing.
    if (registered && onMute) {
        onMute();
    }
}

} // namespace kxo
