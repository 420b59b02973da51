#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kxo {

inline constexpr const char* kTrayWindowClassName = "MirvelTrayWindow";
inline constexpr const char16_t* kTrayWindowTitle = u"МИРВЕЛ Tray";
inline constexpr const char16_t* kTrayTooltip = u"МИРВЕЛ";
inline constexpr const char* kTrayIconFile = "headphones.ico";

// The program's icon in the notification area. Clicks on it only raise request flags; the
// main loop reads and clears them each pass and does the work. Main thread only.
class TrayIcon {
public:
    class NativeTray;

    enum Command : int {
        kCommandSettings = 1001,
        kCommandRoomSettings = 1002,
        kCommandRecordingToggle = 1003,
        kCommandExit = 1004,
    };

    // One menu line; command 0 is a separator.
    struct MenuEntry {
        int command = 0;
        std::u16string text;

        friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
    };

    enum class IconEvent { ContextMenu, DoubleClick, Other };

    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    bool create();
    void destroy();

    bool consumeSettingsRequest();
    bool consumeRoomSettingsRequest();
    bool consumeRecordingToggleRequest();
    void requestSettings() { settingsRequested = true; }
    void requestRoomSettings() { roomSettingsRequested = true; }
    void setRecordingActive(bool active);
    bool exitRequested() const { return exitFlag; }

    // The menu as it opens now (the recording entry's text follows `recordingActive`).
    std::vector<MenuEntry> menuEntries() const;
    // A chosen menu command; false for an unknown one.
    bool handleCommand(int command);
    // A click on the icon; true when it was acted on.
    bool handleIconEvent(IconEvent event);

    // Whether the desktop has a notification area; the real check asks the window system.
    std::function<bool()> hostAvailable;
    // Where "headphones.ico" is looked for; empty means beside the executable.
    std::filesystem::path iconDirectory;

    std::unique_ptr<NativeTray> hwnd;
    QIcon icon;
    bool iconOwned = false;
    bool created = false;
    bool settingsRequested = false;
    bool roomSettingsRequested = false;
    bool recordingToggleRequested = false;
    bool recordingActive = false;

private:
    bool exitFlag = false;
};

// The Qt side: the system tray icon with its context menu. The menu's entries are made once;
// their texts are brought up to date from `menuEntries` as it opens.
class TrayIcon::NativeTray final {
public:
    NativeTray(TrayIcon& owner, const QIcon& icon);
    ~NativeTray();
    NativeTray(const NativeTray&) = delete;
    NativeTray& operator=(const NativeTray&) = delete;

    void refreshMenu();
    QSystemTrayIcon& trayIcon() { return tray; }
    QMenu& menu() { return contextMenu; }

private:
    TrayIcon& owner;
    QMenu contextMenu;
    QSystemTrayIcon tray;
};

} // namespace kxo
