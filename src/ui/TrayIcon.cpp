/*
 * Puts the program's icon and context menu in the desktop's notification area through Qt, and
 * turns clicks into flags. create builds the NativeTray only when a widget application exists and
 * hostAvailable says yes; it loads the icon file or falls back to the style's computer icon.
 * NativeTray makes the menu actions once from menuEntries and stores each command in its action's
 * data. refreshMenu rewrites the action texts before the menu opens, or when the recording state
 * changes while it is closed. Commands and double-clicks only set flags; each consume method hands
 * its flag out once and clears it, while the exit flag stays set.
 */
#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include <system_error>

#include "platform/desktop/ExecutableDirectory.h"

namespace kxo {

namespace {

    // Reads a zero-terminated UTF-16 string such as the title and tooltip constants.
    QString toQString(const char16_t* text) { return QString::fromUtf16(text); }

    // The icon file at the system's small-icon size; null when absent or unreadable.
    QIcon loadSmallIcon(const std::filesystem::path& path)
    {
        std::error_code error;
        // The error_code overload turns a missing or inaccessible path into false instead of an
        // exception.
        if (!std::filesystem::is_regular_file(path, error)) {
            return {};
        }
        const QIcon file(QString::fromStdString(path.string()));
        // A file from which Qt can read no image has no available sizes.
        if (file.isNull() || file.availableSizes().isEmpty()) {
            return {};
        }
        // The icon is rendered once at the style's small-icon size and wrapped again, so the tray
        // gets one fixed-size pixmap.
        const int side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        const QPixmap pixmap = file.pixmap(side, side);
        return pixmap.isNull() ? QIcon() : QIcon(pixmap);
    }

} // namespace

// hostAvailable is a replaceable function; if it is left empty, create fails.
TrayIcon::TrayIcon()
    : hostAvailable(&QSystemTrayIcon::isSystemTrayAvailable)
{
}

TrayIcon::~TrayIcon()
{
    // Qt objects may only go while the application object lives.
    if (hwnd && QCoreApplication::instance() == nullptr) {
        // Once the application object is gone, the native tray is let go without being deleted, so
        // destroy below only clears the other fields.
        static_cast<void>(hwnd.release());
    }
    destroy();
}

bool TrayIcon::create()
{
    // A second create keeps the tray that was already made.
    if (created) {
        return true;
    }
    // QMenu needs a widget application, so a bare core or GUI application counts as having no
    // tray.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !hostAvailable
        || !hostAvailable()) {
        return false;
    }

    const std::filesystem::path dir = iconDirectory.empty() ? executableDirectory() : iconDirectory;
    QIcon shown = loadSmallIcon(dir / kTrayIconFile);
    // iconOwned is true only when the file was loaded; the style's icon is not owned.
    const bool owned = !shown.isNull();
    if (!owned) {
        shown = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    }

    // The NativeTray constructor reads menuEntries, so the recording entry starts with the text
    // for the current recordingActive.
    hwnd = std::make_unique<NativeTray>(*this, shown);
    icon = shown;
    iconOwned = owned;
    created = true;
    return true;
}

void TrayIcon::destroy()
{
    hwnd.reset();
    icon = QIcon();
    iconOwned = false;
    created = false;
}

// std::exchange returns the flag and clears it: two requests before one pass of the main loop read
// as one true, then false.
bool TrayIcon::consumeSettingsRequest() { return std::exchange(settingsRequested, false); }

bool TrayIcon::consumeRoomSettingsRequest() { return std::exchange(roomSettingsRequested, false); }

bool TrayIcon::consumeRecordingToggleRequest() { return std::exchange(recordingToggleRequested, false); }

void TrayIcon::setRecordingActive(bool active)
{
    recordingActive = active;
    // A tray host that draws the menu itself over the session bus may read it before it asks
    // to show it, so a closed menu is brought up to date now; an open one keeps its text.
    if (hwnd && !hwnd->menu().isVisible()) {
        hwnd->refreshMenu();
    }
}

// Each command appears once, which refreshMenu relies on to match actions to entries; the zero
// entry is the separator.
std::vector<TrayIcon::MenuEntry> TrayIcon::menuEntries() const
{
    return {
        { kCommandRoomSettings, u"Комната и участники" },
        { kCommandSettings, u"Настройки звука" },
        { kCommandRecordingToggle, recordingActive ? u"Остановить запись" : u"Записать тест" },
        { 0, {} },
        { kCommandExit, u"Выход" },
    };
}

bool TrayIcon::handleCommand(int command)
{
    switch (command) {
    case kCommandSettings:
        settingsRequested = true;
        return true;
    case kCommandRoomSettings:
        roomSettingsRequested = true;
        return true;
    case kCommandRecordingToggle:
        recordingToggleRequested = true;
        return true;
    // exitFlag is never cleared here, so exitRequested stays true once Exit is chosen.
    case kCommandExit:
        exitFlag = true;
        return true;
    default:
        return false;
    }
}

bool TrayIcon::handleIconEvent(IconEvent event)
{
    switch (event) {
    case IconEvent::ContextMenu:
        // The tray has already popped the menu up; its texts were brought up to date as it opened.
        return true;
    case IconEvent::DoubleClick:
        settingsRequested = true;
        return true;
    case IconEvent::Other:
        break;
    }
    return false;
}

// Members are declared owner, contextMenu, tray, so the tray is made after the menu it shows and
// destroyed before it.
TrayIcon::NativeTray::NativeTray(TrayIcon& owner, const QIcon& icon)
    : owner(owner)
{
    tray.setObjectName(QString::fromLatin1(kTrayWindowClassName));
    contextMenu.setTitle(toQString(kTrayWindowTitle));
    for (const MenuEntry& entry : owner.menuEntries()) {
        if (entry.command == 0) {
            contextMenu.addSeparator();
            continue;
        }
        QAction* action = contextMenu.addAction(QString::fromStdU16String(entry.text));
        action->setData(entry.command);
        const int command = entry.command;
        // The menu and the tray are the connections' context objects, so the connections end when
        // NativeTray's members are destroyed.
        QObject::connect(
            action, &QAction::triggered, &contextMenu, [this, command] { this->owner.handleCommand(command); });
    }
    QObject::connect(&contextMenu, &QMenu::aboutToShow, &contextMenu, [this] { refreshMenu(); });
    QObject::connect(&tray, &QSystemTrayIcon::activated, &tray, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Context:
            this->owner.handleIconEvent(IconEvent::ContextMenu);
            break;
        case QSystemTrayIcon::DoubleClick:
            this->owner.handleIconEvent(IconEvent::DoubleClick);
            break;
        default:
            this->owner.handleIconEvent(IconEvent::Other);
            break;
        }
    });
    tray.setIcon(icon);
    tray.setToolTip(toQString(kTrayTooltip));
    tray.setContextMenu(&contextMenu);
    tray.show();
}

TrayIcon::NativeTray::~NativeTray()
{
    // The tray is hidden and lets go of the menu before the members themselves are destroyed.
    tray.hide();
    tray.setContextMenu(nullptr);
}

void TrayIcon::NativeTray::refreshMenu()
{
    // Only texts change: the actions stay, so nothing is ever taken out of a menu on screen.
    const std::vector<MenuEntry> entries = owner.menuEntries();
    for (QAction* action : contextMenu.actions()) {
        // Separators carry no data, which reads as 0 and matches nothing.
        const int command = action->data().toInt();
        for (const MenuEntry& entry : entries) {
            if (command != 0 && entry.command == command) {
                action->setText(QString::fromStdU16String(entry.text));
            }
        }
    }
}

} // namespace kxo
