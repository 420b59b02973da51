#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "net/SignalingTypes.h"
#include "ui/Canvas.h"

namespace kxo {

// One member as the overlay shows it.
struct OverlayRow {
    std::string name; // UTF-8 nick
    int iconIndex = 0;
    bool muted = false;
    bool speaking = false;
    float level = 0.0f; // 0..1
    std::array<float, kSpectrumBands> spectrum {}; // carried along; neither drawn nor compared
};

// One row per peer, in order, none left out; the level clamped to 0..1.
std::vector<OverlayRow> makeOverlayRows(const std::vector<PeerStatus>& peers);

inline constexpr const char* kOverlayClassName = "MirvelOverlayWindow";
inline constexpr const char16_t* kOverlayTitle = u"МИРВЕЛ";
inline constexpr int kOverlayWidth = 158;
inline constexpr int kOverlayRowPitch = 52;
inline constexpr int kOverlayMinHeight = 86;
inline constexpr Colour kOverlayKeyColour = rgb(8, 10, 12); // painted, then keyed out as transparent
inline constexpr int kOverlayAlpha = 176; // of 255, for the whole window

// The translucent, click-through panel at the left edge of the screen listing the room's
// members while the user plays. Main thread only.
class OverlayWindow {
public:
    class NativeWindow;

    OverlayWindow();
    ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    bool create();
    void show();
    void setRows(std::vector<OverlayRow> newRows);
    void render();

    // The window's size and place for a row count on a screen of the given height.
    static IntRect placement(std::size_t rowCount, int screenHeight);
    // Equal for the overlay: same names, icons, flags, and levels closer than 0.01.
    static bool sameRows(const std::vector<OverlayRow>& a, const std::vector<OverlayRow>& b);
    // Everything the window shows, on a client of width x height.
    static void paint(Canvas& canvas, const std::vector<OverlayRow>& rows, int width, int height);
    // The part of a painted client that shows: every pixel whose colour is not the key colour,
    // edges blended with it included, so that a shape cuts away exactly what the colour key does.
    static QRegion shapeOf(const QImage& painted);

    bool created = false;
    bool visible = false;
    std::unique_ptr<NativeWindow> hwnd;
    std::vector<OverlayRow> rows;

private:
    void place();
};

// The Qt window behind the overlay: frameless, topmost, a tool window that takes no focus and
// lets every mouse event through, listed in no taskbar or pager; the key colour is keyed out
// to transparency and the whole window drawn at kOverlayAlpha. Transparency needs a
// compositor; the window's shape, cut to the painted rows, keeps the panel keyed where none
// runs.
class OverlayWindow::NativeWindow final : public QWidget {
public:
    explicit NativeWindow(const OverlayWindow& owner);

    void showNoActivate();
    void placeTopmost(const IntRect& geometry);
    void invalidate();
    void paintPending();
    int screenHeight() const;

    // The client as painted: drawn through a back buffer, key colour made transparent.
    QImage renderImage() const;
    int paintCount() const { return paints; }
    // The shape last made from the painted client, and how often it was made.
    const QRegion& shape() const { return shown; }
    int shapeCount() const { return shapes; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // Paints the rows into the frame and cuts the window's shape from it; only when what is
    // painted changes, never on a refresh of unchanged rows.
    void renewFrame();

    const OverlayWindow& owner;
    QImage frame; // the painted client, keyed
    QRegion shown;
    bool dirty = false;
    int paints = 0;
    int shapes = 0;
};

} // namespace kxo
