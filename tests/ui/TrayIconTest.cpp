/*
 * Exercises TrayIcon, which builds a tray icon and context menu only when hostAvailable reports a
 * host, and turns menu commands and icon activations into request flags that the consume methods
 * read and clear. The fixture makes hostAvailable true and points iconDirectory at an empty
 * temporary directory, so the icon comes from headphones.ico only after a test writes one. The
 * menu keeps the same actions across openings. The recording entry's text follows
 * setRecordingActive at once while the menu is closed, and at the next aboutToShow while it is
 * open.
 */
#include "ui/TrayIcon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>

#include "support/TempDir.h"
#include "support/ui/QtTestApp.h"

namespace kxo {
namespace {

    // Separators become "-" so a whole menu can be compared as one vector of texts.
    std::vector<std::u16string> menuTexts(QMenu& menu)
    {
        std::vector<std::u16string> texts;
        for (QAction* action : menu.actions()) {
            texts.push_back(action->isSeparator() ? u"-" : action->text().toStdU16String());
        }
        return texts;
    }

    // A tray whose desktop claims a notification area; the offscreen platform has none.
    class TrayIconTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            // A QApplication must exist before any tray or menu widget is made.
            test::qtTestApp();
            tray.hostAvailable = [] { return true; };
            // The directory starts empty, so create falls back to the system icon unless a test
            // saves headphones.ico there first.
            tray.iconDirectory = dir.path();
        }

        test::TempDir dir;
        TrayIcon tray;
    };

    TEST_F(TrayIconTest, WithoutATrayHostCreateFailsAndLeavesNothing)
    {
        // A separate tray that reports no host, so create fails before any native object is made.
        TrayIcon plain;
        plain.hostAvailable = [] { return false; };
        EXPECT_FALSE(plain.create());
        EXPECT_FALSE(plain.created);
        EXPECT_EQ(plain.hwnd, nullptr);
        // The flags still work without an icon.
        plain.requestRoomSettings();
        // The request flags live on TrayIcon itself, so they work with no hwnd at all.
        EXPECT_TRUE(plain.consumeRoomSettingsRequest());
    }

    TEST_F(TrayIconTest, SecondCreateKeepsTheFirstIcon)
    {
        ASSERT_TRUE(tray.create());
        TrayIcon::NativeTray* first = tray.hwnd.get();
        // A second create still reports success but returns early, keeping the same NativeTray
        // object.
        EXPECT_TRUE(tray.create());
        EXPECT_EQ(tray.hwnd.get(), first);
        EXPECT_EQ(tray.hwnd->trayIcon().toolTip(), QString::fromUtf8("МИРВЕЛ"));
        // destroy clears created, hwnd and icon together, so a later create starts from nothing.
        tray.destroy();
        EXPECT_FALSE(tray.created);
        EXPECT_EQ(tray.hwnd, nullptr);
        EXPECT_TRUE(tray.icon.isNull());
    }

    TEST_F(TrayIconTest, MenuEntriesAndTheRecordingText)
    {
        ASSERT_TRUE(tray.create());
        QMenu& menu = tray.hwnd->menu();
        const std::vector<std::u16string> idle { u"Комната и участники", u"Настройки звука", u"Записать тест", u"-",
            u"Выход" };
        EXPECT_EQ(menuTexts(menu), idle);

        tray.setRecordingActive(true);
        // Entry texts are refreshed when aboutToShow fires, so the test emits it by hand instead
        // of opening the menu.
        emit menu.aboutToShow();
        EXPECT_EQ(menuTexts(menu).at(2), u"Остановить запись");
        // menuEntries gives the same list as id and text pairs; the recording entry is third, with
        // id 1003.
        EXPECT_EQ(tray.menuEntries().at(2), (TrayIcon::MenuEntry { 1003, u"Остановить запись" }));

        tray.setRecordingActive(false);
        emit menu.aboutToShow();
        EXPECT_EQ(menuTexts(menu), idle);
    }

    // The tray pops the menu up first and reports the right-click after; neither that report
    // nor a recording change may touch the open menu, which would close it under X11.
    TEST_F(TrayIconTest, AnOpenMenuKeepsItsEntriesUntilItOpensAgain)
    {
        ASSERT_TRUE(tray.create());
        QMenu& menu = tray.hwnd->menu();
        const QList<QAction*> actions = menu.actions();
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(menu.isVisible());

        // A context activation arriving while the menu is open, as the tray reports it after
        // popping the menu up.
        emit tray.hwnd->trayIcon().activated(QSystemTrayIcon::Context);
        tray.setRecordingActive(true);
        // Lets any queued work from the activation run before the menu is checked.
        QApplication::processEvents();
        EXPECT_TRUE(menu.isVisible());
        // Same action pointers: the menu is not rebuilt, only relabelled.
        EXPECT_EQ(menu.actions(), actions);
        EXPECT_EQ(menuTexts(menu).at(2), u"Записать тест") << "an open menu keeps its text";

        menu.hide();
        // popup emits aboutToShow, which applies the pending recording change.
        menu.popup(QPoint(10, 10));
        EXPECT_EQ(menu.actions(), actions);
        EXPECT_EQ(menuTexts(menu).at(2), u"Остановить запись") << "the next opening shows the change";
        menu.hide();

        // A closed menu is current at once, for a tray host that reads it before showing it.
        tray.setRecordingActive(false);
        EXPECT_EQ(menuTexts(menu).at(2), u"Записать тест");
    }

    TEST_F(TrayIconTest, MenuCommandsRaiseTheirFlagsOnly)
    {
        ASSERT_TRUE(tray.create());
        struct Case {
            int index; // position in the menu
            // Pointer to the bool member that this entry should raise.
            bool TrayIcon::*flag;
        };
        const Case cases[] = {
            { 0, &TrayIcon::roomSettingsRequested },
            { 1, &TrayIcon::settingsRequested },
            { 2, &TrayIcon::recordingToggleRequested },
        };
        for (const Case& c : cases) {
            // Mirrors a real opening before each trigger, since texts are refreshed on
            // aboutToShow.
            emit tray.hwnd->menu().aboutToShow();
            tray.hwnd->menu().actions().at(c.index)->trigger();
            for (const Case& other : cases) {
                // Only the triggered entry's flag may be set; every other flag must still be
                // false.
                EXPECT_EQ(tray.*(other.flag), other.index == c.index) << c.index << " vs " << other.index;
            }
            EXPECT_FALSE(tray.exitRequested());
            // Cleared by hand so the next case starts with all flags down.
            tray.*(c.flag) = false;
        }
        // handleCommand returns false for 1005.
        EXPECT_FALSE(tray.handleCommand(1005));

        // Index 4 is the exit entry; index 3 is the separator.
        tray.hwnd->menu().actions().at(4)->trigger();
        EXPECT_TRUE(tray.exitRequested());
        EXPECT_FALSE(tray.consumeSettingsRequest());
        tray.destroy();
        EXPECT_TRUE(tray.exitRequested()) << "exit is never cleared";
    }

    TEST_F(TrayIconTest, DoubleClickAsksForSettingsOnce)
    {
        ASSERT_TRUE(tray.create());
        // A single click raises no flag.
        emit tray.hwnd->trayIcon().activated(QSystemTrayIcon::Trigger);
        EXPECT_FALSE(tray.settingsRequested);
        emit tray.hwnd->trayIcon().activated(QSystemTrayIcon::DoubleClick);
        EXPECT_FALSE(tray.roomSettingsRequested);
        EXPECT_FALSE(tray.recordingToggleRequested);
        EXPECT_TRUE(tray.consumeSettingsRequest());
        // consumeSettingsRequest returns true once and clears the flag, so a second call gives
        // false.
        EXPECT_FALSE(tray.consumeSettingsRequest());
    }

    TEST_F(TrayIconTest, IconFromTheFileWhenPresentElseTheSystemOne)
    {
        ASSERT_TRUE(tray.create());
        EXPECT_FALSE(tray.iconOwned) << "no headphones.ico: the system's icon";
        EXPECT_FALSE(tray.icon.isNull());
        tray.destroy();

        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(qRgb(74, 211, 190));
        // A uniform 32×32 image saved as ICO where create looks for headphones.ico.
        ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / "headphones.ico").string()), "ICO"));
        ASSERT_TRUE(tray.create());
        EXPECT_TRUE(tray.iconOwned);
        const QPixmap shown = tray.icon.pixmap(16, 16);
        // The fill is uniform, so the centre of the scaled 16×16 pixmap keeps the saved colour.
        EXPECT_EQ(shown.toImage().pixel(8, 8), qRgb(74, 211, 190));
        tray.destroy();
        EXPECT_FALSE(tray.iconOwned);

        // Overwrites the icon file with plain text, which cannot be read as an image.
        std::FILE* broken = std::fopen((dir.path() / "headphones.ico").c_str(), "wb");
        ASSERT_NE(broken, nullptr);
        std::fputs("not an icon", broken);
        std::fclose(broken);
        ASSERT_TRUE(tray.create());
        EXPECT_FALSE(tray.iconOwned) << "an unreadable file falls back silently";
    }

} // namespace
} // namespace kxo
