/*
 * Runs HotkeyManager under the shared Qt test application, where no X11 display is available.
 * Registering the mute hotkey fails, yet the settings and callback are stored until unregisterAll
 * clears them. Keys read up for any code, including negative ones. poll runs queued Qt work and
 * returns when the queue is empty.
 */
#include "ui/HotkeyManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

    // Under the offscreen platform there is no X11 display: registration fails and keys read up.
    TEST(HotkeyManager, WithoutX11TheHotkeyIsRefusedButTheCallbackKept)
    {
        test::qtTestApp();
        HotkeyManager manager;
        int calls = 0;
        const HotkeySettings hotkey {};
        EXPECT_FALSE(manager.registerMuteHotkey(hotkey, [&] { ++calls; }));
        EXPECT_FALSE(manager.registered);
        EXPECT_TRUE(static_cast<bool>(manager.onMute));
        // Default settings: virtual key 77 with Ctrl and Shift, without Alt.
        EXPECT_EQ(manager.settings.virtualKey, 77);
        EXPECT_TRUE(manager.settings.ctrl);
        EXPECT_TRUE(manager.settings.shift);
        EXPECT_FALSE(manager.settings.alt);

        // While the hotkey is unregistered, neither the smoke trigger nor poll runs the callback.
        manager.triggerMuteForSmokeTest();
        manager.poll();
        EXPECT_EQ(calls, 0);

        manager.unregisterAll();
        EXPECT_FALSE(static_cast<bool>(manager.onMute));
    }

    TEST(HotkeyManager, KeysReadUpWithoutADisplay)
    {
        test::qtTestApp();
        HotkeyManager manager;
        // Negative, zero, mouse-button and keyboard codes all read up.
        for (int code : { -1, 0, 4, 5, 6, int('M'), 0x10 }) {
            EXPECT_FALSE(manager.isKeyDown(code)) << code;
        }
    }

    TEST(HotkeyManager, PollRunsPostedWorkAndReturns)
    {
        test::qtTestApp();
        HotkeyManager manager;
        int ran = 0;
        // A queued call runs only when events are processed, which poll is expected to do.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ++ran; }, Qt::QueuedConnection);
        manager.poll();
        EXPECT_EQ(ran, 1);
        manager.poll(); // an empty queue returns at once
        EXPECT_EQ(ran, 1);
    }

} // namespace
} // namespace kxo
