// Writes PNGs of the overlay, the avatar icons and the tray menu when KXO_SCREENSHOT_DIR names a directory;
// skipped otherwise. They are for looking at, not for comparing.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>

#include <cstdlib>

#include "support/ui/OverlayRows.h"
#include "support/ui/QtTestApp.h"
#include "ui/BeamAvatar.h"
#include "ui/OverlayWindow.h"
#include "ui/QtCanvas.h"
#include "ui/TrayIcon.h"

namespace kxo {
namespace {

    // Returns an empty string when the variable is unset or set to nothing, and every test below
    // skips on that.
    QString screenshotDir()
    {
        const char* dir = std::getenv("KXO_SCREENSHOT_DIR");
        return dir != nullptr && *dir != '\0' ? QString::fromLocal8Bit(dir) : QString();
    }

    using test::overlayRow;

    TEST(Screenshots, Overlay)
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty()) {
            GTEST_SKIP() << "KXO_SCREENSHOT_DIR not set";
        }
        // The overlay window is created only after the test Qt application is in place.
        test::qtTestApp();
        OverlayWindow overlay;
        ASSERT_TRUE(overlay.create());
        overlay.setRows({
            overlayRow("Host", 0, 0.62f, true, false),
            overlayRow("\xD0\x92\xD0\xB0\xD1\x81\xD1\x8F", 3, 0.0f, false, false),
            overlayRow("Muted but loud", 5, 1.0f, true, true),
            overlayRow("A very long nickname indeed", 7, 0.08f, false, false),
            overlayRow("", 9, 0.3f, true, false),
        });
        // The panel is rendered straight to an image, without showing it on a screen.
        const QImage panel = overlay.hwnd->renderImage();

        // The panel as it shows over a game: keyed out, the rest at the window's alpha.
        QImage shot(panel.width() + 60, panel.height() + 60, QImage::Format_ARGB32);
        QPainter painter(&shot);
        QLinearGradient sky(0, 0, shot.width(), shot.height());
        sky.setColorAt(0, QColor(92, 120, 150));
        sky.setColorAt(1, QColor(180, 160, 120));
        painter.fillRect(shot.rect(), sky);
        // kOverlayAlpha is on a 0 to 255 scale, and QPainter opacity runs from 0 to 1.
        painter.setOpacity(kOverlayAlpha / 255.0);
        painter.drawImage(30, 30, panel);
        painter.end();
        EXPECT_TRUE(shot.save(QDir(dir).filePath("overlay.png")));
        EXPECT_TRUE(panel.save(QDir(dir).filePath("overlay-panel.png")));
        // Three times larger, pixel for pixel, to check the geometry by eye.
        EXPECT_TRUE(shot.scaled(shot.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .save(QDir(dir).filePath("overlay-x3.png")));
    }

    TEST(Screenshots, Avatars)
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty()) {
            GTEST_SKIP() << "KXO_SCREENSHOT_DIR not set";
        }
        // Icons 0..9 at 36 and 72 pixels, silent and speaking.
        QImage shot(10 * 84 + 12, 2 * 84 + 2 * 48 + 12, QImage::Format_ARGB32);
        shot.fill(QColor(18, 25, 32));
        QPainter painter(&shot);
        // QtCanvas lets drawBeamAvatar paint into the image through this painter.
        QtCanvas canvas(painter);
        for (int icon = 0; icon < kBeamIconCount; ++icon) {
            const int x = 12 + icon * 84;
            drawBeamAvatar(&canvas, { x, 12, x + 72, 84 }, icon, false);
            drawBeamAvatar(&canvas, { x, 96, x + 72, 168 }, icon, true);
            drawBeamAvatar(&canvas, { x, 180, x + 36, 216 }, icon, false);
            // The small speaking badge sits 40 pixels right of the small silent one, in the same
            // row.
            drawBeamAvatar(&canvas, { x + 40, 180, x + 76, 216 }, icon, true);
            drawBeamAvatar(&canvas, { x, 222, x + 36, 258 }, icon, false);
        }
        // The painter is ended before saving, so every draw has reached the image.
        painter.end();
        EXPECT_TRUE(shot.save(QDir(dir).filePath("avatars.png")));
    }

    TEST(Screenshots, TrayMenu)
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty()) {
            GTEST_SKIP() << "KXO_SCREENSHOT_DIR not set";
        }
        test::qtTestApp();
        TrayIcon tray;
        // Stubs the host check to report true before the menu is built by create().
        tray.hostAvailable = [] { return true; };
        ASSERT_TRUE(tray.create());
        // Grabs one image per recording state, each in its own file.
        for (bool recording : { false, true }) {
            tray.setRecordingActive(recording);
            QMenu& menu = tray.hwnd->menu();
            // The menu is never shown, so it is resized to its size hint before the grab.
            menu.adjustSize();
            EXPECT_TRUE(menu.grab().save(
                QDir(dir).filePath(recording ? "tray-menu-recording.png" : "tray-menu.png")));
        }
    }

} // namespace
} // namespace kxo
