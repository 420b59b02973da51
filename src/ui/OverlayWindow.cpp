/*
 * Draws the room's members as a translucent, click-through panel. makeOverlayRows turns peer
 * statuses into rows, and setRows passes them to OverlayWindow. OverlayWindow moves the panel when
 * the row count changes and repaints only when sameRows finds a visible difference. NativeWindow
 * paints each frame into a back buffer over the key colour. It cuts the window shape from the
 * non-key pixels, then turns key pixels transparent. paintEvent copies that buffer onto the
 * window. create() must succeed before show() does anything, and render() repaints only when a
 * change is pending.
 */
#include "ui/OverlayWindow.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/desktop/X11Display.h"
#include "ui/BeamAvatar.h"
#include "ui/QtCanvas.h"
#include "ui/TextConversion.h"
#include "ui/WindowPlacement.h"

namespace kxo {

namespace {

    constexpr IntPoint kCreatePosition { 32, 32 };
    constexpr int kPlacedX = 18;
    constexpr int kTopMarginY = 24;
    // The free height is the screen height minus the panel height; at this value or less, the
    // panel sits at kTopMarginY instead of being centred.
    constexpr int kMinCentringRoom = 49; // below-or-equal free height: pin to the top margin
    constexpr int kHeightPadding = 36;
    constexpr int kFirstRowY = 34;
    constexpr float kLevelEpsilon = 0.01f;
    constexpr float kLitLevel = 0.07f;

    constexpr Colour kTrackColour = rgb(37, 48, 54);
    constexpr Colour kShadowColour = rgb(4, 7, 9);
    constexpr Colour kMutedText = rgb(151, 120, 124);
    constexpr Colour kLitText = rgb(218, 232, 228);
    constexpr Colour kDimText = rgb(164, 181, 188);
    constexpr Colour kSlashColour = rgb(196, 92, 96);
    constexpr Colour kBarTint = rgb(190, 205, 202);
    constexpr double kBarTintShare = 0.16;
    constexpr TextFlags kNameFlags = kTextSingleLine | kTextVCenter | kTextEndEllipsis;

    // Panel height for a row count, never below kOverlayMinHeight. Two rows give 52*2+36 = 140;
    // zero rows give max(86, 36) = 86.
    int heightFor(std::size_t rowCount)
    {
        return std::max(kOverlayMinHeight, kOverlayRowPitch * static_cast<int>(rowCount) + kHeightPadding);
    }

    // Moves channel c a sixteenth-odd share toward t and truncates. For example, c=100 and t=190
    // give 100+0.16*90 = 114.4, which becomes 114.
    int tint(int c, int t) { return static_cast<int>(std::trunc(c + kBarTintShare * (t - c))); }

    Colour barColour(int iconIndex)
    {
        const Colour accent = fromColorRef(beamAvatarAccent(iconIndex));
        return rgb(tint(accent.r, kBarTint.r), tint(accent.g, kBarTint.g), tint(accent.b, kBarTint.b));
    }

    // Row k is laid out from its top a = 34 + 52k. It draws a 4-pixel level track, a bar filled
    // from the bottom, the avatar, the name with a one-pixel shadow, and a slash when muted.
    void paintRow(Canvas& canvas, const OverlayRow& row, int k, const Font& font)
    {
        const int a = kFirstRowY + kOverlayRowPitch * k;
        const float level = std::clamp(row.level, 0.0f, 1.0f);
        // A row is lit when it is not muted and either speaking or above the 0.07 level threshold.
        const bool lit = !row.muted && (row.speaking || level > kLitLevel);

        canvas.fillRect({ 8, a + 3, 12, a + 29 }, kTrackColour);
        if (lit) {
            // Bar height runs from 3 to 26 pixels of the 26-pixel track. Level 0.5 gives
            // int(11.5)+3 = 14, and level 1 gives 26, the full track.
            const int b = std::min(26, std::max(3, static_cast<int>(23.0f * level) + 3));
            canvas.fillRect({ 8, a + 29 - b, 12, a + 29 }, barColour(row.iconIndex));
        }

        drawBeamAvatar(&canvas, { 14, a - 1, 50, a + 35 }, row.iconIndex, lit);

        std::u16string name = utf8ToUtf16(row.name);
        // An empty name would draw nothing, so a fixed placeholder takes its place.
        if (name.empty()) {
            name = u"Player";
        }
        // Shadow first, one pixel right and down, so the coloured text drawn next lies on top of
        // it.
        canvas.drawText(name, { 56, a + 1, 144, a + 17 }, kNameFlags, font, kShadowColour);
        const Colour text = row.muted ? kMutedText : (lit ? kLitText : kDimText);
        canvas.drawText(name, { 55, a, 143, a + 16 }, kNameFlags, font, text);

        if (row.muted) {
            canvas.line({ 23, a + 27 }, { 41, a + 7 }, Pen::solid(kSlashColour, 2));
        }
    }

    // The key colour as a QRgb with zero alpha bits, so keyed() compares colour channels only and
    // ignores alpha.
    constexpr QRgb kKeyRgb = (kOverlayKeyColour.r << 16) | (kOverlayKeyColour.g << 8) | kOverlayKeyColour.b;
    constexpr QRgb kRgbBits = 0x00FFFFFF;

    bool keyed(QRgb pixel) { return (pixel & kRgbBits) == kKeyRgb; }

    // The client painted through a back buffer; null when the buffer cannot be made.
    QImage paintClient(const std::vector<OverlayRow>& rows, int width, int height)
    {
        // The buffer starts uninitialised. Every pixel becomes defined because paint() first fills
        // the whole client with the key colour.
        QImage buffer(width, height, QImage::Format_ARGB32);
        if (!buffer.isNull()) {
            QPainter painter(&buffer);
            QtCanvas canvas(painter);
            OverlayWindow::paint(canvas, rows, width, height);
        }
        return buffer;
    }

    // The key colour becomes fully transparent, exactly and only that colour.
    void keyOut(QImage& buffer)
    {
        const int width = buffer.width();
        const int height = buffer.height();
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(buffer.scanLine(y));
            for (int x = 0; x < width; ++x) {
                if (keyed(line[x])) {
                    // Zero is transparent black. After this, the pixel no longer matches the key
                    // colour, so shapeOf must run before keyOut.
                    line[x] = 0;
                }
            }
        }
    }

    // Qt reads an empty mask as no mask at all, which would show the whole panel; a pixel
    // outside the window cuts all of it away.
    const QRegion& nothingShows()
    {
        static const QRegion outside(-1, -1, 1, 1);
        return outside;
    }

} // namespace

// Copies the spectrum along with the other fields.
std::vector<OverlayRow> makeOverlayRows(const std::vector<PeerStatus>& peers)
{
    std::vector<OverlayRow> rows;
    rows.reserve(peers.size());
    for (const PeerStatus& peer : peers) {
        OverlayRow row;
        row.name = peer.nick;
        row.iconIndex = peer.iconIndex;
        row.muted = peer.muted;
        row.speaking = peer.speaking;
        row.level = std::clamp(peer.micLevel, 0.0f, 1.0f);
        row.spectrum = peer.spectrum;
        rows.push_back(std::move(row));
    }
    return rows;
}

OverlayWindow::OverlayWindow() = default;

OverlayWindow::~OverlayWindow()
{
    // Widgets may only go while the application object lives; at process exit the
    // window system takes the window with it anyway.
    if (hwnd && QCoreApplication::instance() == nullptr) {
        // Drops ownership without deleting, so the widget's destructor never runs once the
        // application object is gone.
        static_cast<void>(hwnd.release());
    }
}

bool OverlayWindow::create()
{
    // Without an application object there is no window system to make a window on.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        created = false;
        // A failed create also destroys any window made by an earlier call.
        hwnd.reset();
        return false;
    }
    auto window = std::make_unique<NativeWindow>(*this);
    // A temporary size and position; show() and later row changes move the window through place().
    window->setGeometry(kCreatePosition.x, kCreatePosition.y, kOverlayWidth, kOverlayMinHeight);
    window->winId(); // the native window exists from here on, as the class name needs it
    setX11WindowClass(static_cast<std::uintptr_t>(window->winId()), kOverlayClassName);
    hwnd = std::move(window);
    created = true;
    return true;
}

void OverlayWindow::show()
{
    if (!created) {
        return;
    }
    visible = true;
    if (hwnd) {
        hwnd->showNoActivate();
        place();
    }
}

void OverlayWindow::setRows(std::vector<OverlayRow> newRows)
{
    const bool sizeChanged = newRows.size() != rows.size();
    const bool equal = sameRows(rows, newRows);
    // Both comparisons use the old rows, so they must happen before the move.
    rows = std::move(newRows);
    if (!hwnd) {
        return;
    }
    if (sizeChanged) {
        // The height depends only on the row count, so equal-sized updates never move the window.
        place();
    }
    if (!equal) {
        // A level change below 0.01 (0.500 to 0.505) stores the new rows but does not repaint.
        hwnd->invalidate();
    }
}

void OverlayWindow::render()
{
    if (visible && hwnd) {
        hwnd->paintPending();
    }
}

IntRect OverlayWindow::placement(std::size_t rowCount, int screenHeight)
{
    const int h = heightFor(rowCount);
    const int room = screenHeight - h;
    // On a 1080-pixel screen with two rows, room is 940 and y is 470, giving {18, 470, 176, 610}.
    // With no screen, the height is 0, room is negative, and y is 24.
    const int y = room <= kMinCentringRoom ? kTopMarginY : room / 2;
    return { kPlacedX, y, kPlacedX + kOverlayWidth, y + h };
}

bool OverlayWindow::sameRows(const std::vector<OverlayRow>& a, const std::vector<OverlayRow>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].iconIndex != b[i].iconIndex || a[i].muted != b[i].muted
            || a[i].speaking != b[i].speaking || !(std::fabs(a[i].level - b[i].level) < kLevelEpsilon)) {
            return false;
        }
    }
    return true;
}

void OverlayWindow::paint(Canvas& canvas, const std::vector<OverlayRow>& rows, int width, int height)
{
    // Fills the whole client with the key colour; anything left unpainted after the rows becomes
    // transparent and falls outside the shape.
    canvas.fillRect({ 0, 0, std::max(1, width), std::max(1, height) }, kOverlayKeyColour);
    // Negative height: toQFont uses its magnitude, 11 pixels.
    const Font font { "Segoe UI", -11, 600 };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        paintRow(canvas, rows[k], static_cast<int>(k), font);
    }
}

QRegion OverlayWindow::shapeOf(const QImage& painted)
{
    // Other formats are converted so each scan line can be read as QRgb values.
    const QImage image = painted.format() == QImage::Format_ARGB32 || painted.format() == QImage::Format_RGB32
        ? painted
        : painted.convertToFormat(QImage::Format_ARGB32);
    // Runs of shown pixels row by row; equal neighbouring rows make one band, as QRegion
    // keeps its rectangles.
    using Runs = std::vector<std::pair<int, int>>; // [left, right)
    std::vector<QRect> rects;
    Runs band;
    Runs runs;
    int bandTop = 0;
    const int width = image.width();
    const int height = image.height();
    const auto closeBand = [&](int bottom) {
        for (const auto& [left, right] : band) {
            rects.emplace_back(left, bandTop, right - left, bottom - bandTop);
        }
    };
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        for (int x = 0; x < width;) {
            if (keyed(line[x])) {
                ++x;
                continue;
            }
            const int left = x;
            while (x < width && !keyed(line[x])) {
                ++x;
            }
            runs.emplace_back(left, x);
        }
        // A band ends when a row's runs differ from the band's. Example: rows 0..9 are all key
        // colour and rows 10..19 have a run [8,12). Row 10 closes the empty band, which adds
        // nothing, and opens a band at top 10. The row that differs at 20 emits the rectangle (8,
        // 10, 4, 10).
        if (runs != band) {
            closeBand(y);
            band.swap(runs);
            bandTop = y;
        }
    }
    // The last band reaches the bottom of the image.
    closeBand(height);
    QRegion region;
    // A fully keyed image yields no rectangles and an empty region; renewFrame replaces that with
    // nothingShows().
    if (!rects.empty()) {
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    }
    return region;
}

void OverlayWindow::place()
{
    // Callers make sure hwnd exists. A missing screen reports height 0, which pins the panel to
    // the top margin.
    hwnd->placeTopmost(placement(rows.size(), hwnd->screenHeight()));
}

OverlayWindow::NativeWindow::NativeWindow(const OverlayWindow& owner)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , owner(owner)
{
    setObjectName(QString::fromLatin1(kOverlayClassName));
    setWindowTitle(QString::fromStdU16String(kOverlayTitle));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // 176/255, about 0.69 opacity, applied on top of the keyed transparency.
    setWindowOpacity(kOverlayAlpha / 255.0);
}

void OverlayWindow::NativeWindow::showNoActivate()
{
    // The frame and mask are made before showing, so the first paint and shape match the current
    // rows and size.
    renewFrame();
    showToolWindow(*this);
}

void OverlayWindow::NativeWindow::placeTopmost(const IntRect& geometry)
{
    // A size change here triggers resizeEvent, which renews the frame for the new size.
    setGeometry(geometry.left, geometry.top, geometry.width(), geometry.height());
    raiseWindow(*this);
}

void OverlayWindow::NativeWindow::invalidate()
{
    renewFrame();
    dirty = true;
    // update() only schedules a paint. render() forces it through paintPending while dirty stays
    // set, and paintEvent clears dirty.
    update();
}

void OverlayWindow::NativeWindow::paintPending()
{
    if (dirty) {
        // repaint() paints at once instead of waiting for the event loop.
        repaint();
    }
}

int OverlayWindow::NativeWindow::screenHeight() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 0;
}

QImage OverlayWindow::NativeWindow::renderImage() const
{
    // Made fresh on each call and independent of the cached frame and mask.
    QImage buffer = paintClient(owner.rows, std::max(1, width()), std::max(1, height()));
    keyOut(buffer);
    return buffer;
}

void OverlayWindow::NativeWindow::renewFrame()
{
    frame = paintClient(owner.rows, std::max(1, width()), std::max(1, height()));
    // Cut before keyOut, which zeroes key pixels so they no longer match the key colour.
    shown = shapeOf(frame);
    keyOut(frame);
    ++shapes;
    // Where windows only live off screen there is nothing to cut, and the platform says so.
    if (platformShowsWindows()) {
        setMask(shown.isEmpty() ? nothingShows() : shown);
    }
}

void OverlayWindow::NativeWindow::paintEvent(QPaintEvent*)
{
    dirty = false;
    ++paints;
    QPainter painter(this);
    // The frame is null when its buffer could not be allocated, and can differ in size from the
    // widget, so the rows are painted directly. The key colour then shows instead of being made
    // transparent.
    if (frame.isNull() || frame.size() != size()) {
        // No back buffer: draw straight onto the window.
        QtCanvas canvas(painter);
        OverlayWindow::paint(canvas, owner.rows, std::max(1, width()), std::max(1, height()));
        return;
    }
    // Source mode copies alpha as well, so keyed pixels clear what the window held instead of
    // blending over it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, frame);
}

void OverlayWindow::NativeWindow::resizeEvent(QResizeEvent*) { renewFrame(); }

bool OverlayWindow::NativeWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr*)
{
    // Mapped: a window manager that framed the window has it now, and its frame must let the
    // mouse through as well.
    if (isX11MapNotify(eventType, message)) {
        makeX11WindowClickThrough(static_cast<std::uintptr_t>(winId()));
    }
    // Returning false lets Qt handle the event as usual.
    return false;
}

void OverlayWindow::NativeWindow::showEvent(QShowEvent* event)
{
    // Qt's own show comes here just before it maps the window. On X11 a tool window still
    // shows in taskbars unless it asks not to, and the window manager forgets the asking
    // whenever the window is hidden.
    if (!event->spontaneous()) {
        keepX11WindowOffTaskbars(static_cast<std::uintptr_t>(winId()));
    }
}

} // namespace kxo
