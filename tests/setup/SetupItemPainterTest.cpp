/*
 * Checks SetupItemPainter against a recording canvas, which keeps every draw call so tests can
 * compare exact rectangles, colours, pens, fonts and texts. The fixture's fit function logs each
 * text with its width and returns the font with its height one greater, so a test can tell the
 * fitted font from the one it passed in. The button cases cover faces by kind, state and shake.
 * The item cases cover icon avatars and their rings, focus frames, room rows, member rows and rows
 * with no record.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "setup/SetupItemPainter.h"
#include "support/setup/LobbyRooms.h"
#include "support/ui/RecordingCanvas.h"
#include "ui/BeamAvatar.h"

namespace kxo {
namespace {

    using test::RecordingCanvas;

    class SetupItemPainterTest : public ::testing::Test {
    protected:
        // The fitting is the window's; here it only records what it was asked and shrinks the
        // font by a pixel so that the fitted font is seen to be the one drawn.
        SetupFonts fonts;
        // Each pair is the text handed to the fit function and the width it had to fit into.
        std::vector<std::pair<std::u16string, int>> fitted;
        SetupItemPainter painter { fonts, [this](const Font& font, std::u16string_view text, int width) {
                                      fitted.emplace_back(std::u16string(text), width);
                                      Font smaller = font;
                                      ++smaller.height;
                                      return smaller;
                                  } };
        RecordingCanvas canvas;

        // Whether an avatar was drawn with its bright ring.
        bool ringLit() const
        {
            // A lit ring is found by its pen alone: an ellipse drawn with kAvatarRingLit at width
            // 2.
            for (const auto& e : canvas.callsOf<test::EllipseCall>()) {
                if (e.pen == Pen::solid(kAvatarRingLit, 2)) {
                    return true;
                }
            }
            return false;
        }
    };

    // The face: the card under the corners, the rounded rectangle 1 pixel inside, moved down 2
    // when pressed and by the shake table for an unpressed, hovered "Старт".
    TEST_F(SetupItemPainterTest, ButtonFacesByKindStateAndShake)
    {
        struct Case {
            const char* name;
            SetupButtonKind kind;
            SetupButtonState state;
            std::optional<int> startShake;
            IntRect face;
            Colour fill;
            Colour border;
            Colour text;
            int borderWidth;
        };
        // From this rect the face is 101,201,253,245. Pressing moves it to 203..247. Shake entry 2
        // moves it 2 right and 1 down, to 103,202,255,246.
        const IntRect rect { 100, 200, 254, 246 };
        // Pressing wins over the shake, so a pressed, hovered Start keeps the pressed offset. A
        // Plain button passed a shake keeps the still face. A focused Key gets a border 2 wide.
        const Case cases[] = {
            { "plain", SetupButtonKind::Plain, {}, std::nullopt, { 101, 201, 253, 245 }, rgb(33, 44, 54),
                rgb(67, 87, 99), kSetupTextColour, 1 },
            { "plain pressed", SetupButtonKind::Plain, { .pressed = true }, std::nullopt, { 101, 203, 253, 247 },
                rgb(40, 59, 69), rgb(67, 87, 99), kSetupTextColour, 1 },
            { "key focused", SetupButtonKind::Key, { .focused = true }, std::nullopt, { 101, 201, 253, 245 },
                rgb(23, 34, 42), rgb(82, 109, 123), kSetupTextColour, 2 },
            { "key pressed", SetupButtonKind::Key, { .pressed = true }, std::nullopt, { 101, 203, 253, 247 },
                rgb(35, 55, 65), rgb(82, 109, 123), kSetupTextColour, 1 },
            { "start", SetupButtonKind::Start, {}, std::nullopt, { 101, 201, 253, 245 }, rgb(74, 211, 190),
                rgb(116, 246, 224), rgb(6, 25, 28), 1 },
            { "start shaking", SetupButtonKind::Start, {}, 2, { 103, 202, 255, 246 }, rgb(74, 211, 190),
                rgb(116, 246, 224), rgb(6, 25, 28), 1 },
            { "start pressed while hovered", SetupButtonKind::Start, { .pressed = true }, 2, { 101, 203, 253, 247 },
                rgb(20, 132, 123), rgb(116, 246, 224), rgb(6, 25, 28), 1 },
            { "only start shakes", SetupButtonKind::Plain, {}, 2, { 101, 201, 253, 245 }, rgb(33, 44, 54),
                rgb(67, 87, 99), kSetupTextColour, 1 },
            { "disabled start", SetupButtonKind::Start, { .disabled = true }, std::nullopt, { 101, 201, 253, 245 },
                rgb(30, 38, 45), rgb(55, 65, 72), rgb(120, 132, 140), 1 },
        };
        // The canvas is cleared for every case. Each case expects one card fill over the whole
        // rect, one face with radius 14 and one centred, single-line text laid on the face.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            canvas.clear();
            painter.drawButton(canvas, rect, u"Старт", c.state, c.kind, c.startShake);
            ASSERT_EQ(canvas.callsOf<test::FillRectCall>(),
                (std::vector<test::FillRectCall> { { rect, kSetupPanelColour } }));
            ASSERT_EQ(canvas.callsOf<test::RoundRectCall>(),
                (std::vector<test::RoundRectCall> {
                    { c.face, 14, 14, Pen::solid(c.border, c.borderWidth), Brush::solid(c.fill) } }));
            const auto texts = canvas.callsOf<test::TextCall>();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].rect, c.face);
            EXPECT_EQ(texts[0].colour, c.text);
            EXPECT_EQ(texts[0].flags, kTextCenter | kTextVCenter | kTextSingleLine);
        }
    }

    TEST_F(SetupItemPainterTest, ButtonTextIsCutTo95CharactersAndFittedToTheFace)
    {
        // 120 characters go in and 95 are drawn; the fit function gets a width of 150 for this
        // 160-wide rect.
        const std::u16string longText(120, u'Ж');
        painter.drawButton(canvas, { 0, 0, 160, 38 }, longText, {}, SetupButtonKind::Key, std::nullopt);
        const auto texts = canvas.callsOf<test::TextCall>();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, longText.substr(0, 95));
        EXPECT_EQ(fitted, (std::vector<std::pair<std::u16string, int>> { { longText.substr(0, 95), 150 } }));
        // The drawn font must be the one the fit function returned: buttonFont with its height
        // raised by one.
        Font expected = fonts.buttonFont;
        ++expected.height;
        EXPECT_EQ(texts[0].font, expected);
    }

    TEST_F(SetupItemPainterTest, IconItemsRingTheSelectedAndTheHeldIcon)
    {
        struct Case {
            const char* name;
            int icon;
            SetupItemState state;
            int heldIcon;
            Colour fill;
            bool avatar;
            bool lit;
        };
        // The ring lights when the icon equals heldIcon or the item is selected. Icons -1 and 10
        // draw no avatar at all, even when 10 is the held icon.
        const Case cases[] = {
            { "other icon", 3, {}, 5, kSetupFieldColour, true, false },
            { "held icon", 5, {}, 5, kSetupFieldColour, true, true },
            { "selected", 3, { .selected = true }, 5, rgb(24, 74, 70), true, true },
            { "no icon", -1, {}, 5, kSetupFieldColour, false, false },
            { "beyond the icons", 10, {}, 10, kSetupFieldColour, false, false },
        };
        const IntRect rect { 0, 0, 260, 44 };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            canvas.clear();
            painter.drawIconItem(canvas, rect, c.icon, c.state, c.heldIcon);
            const auto fills = canvas.callsOf<test::FillRectCall>();
            ASSERT_FALSE(fills.empty());
            EXPECT_EQ(fills.front(), (test::FillRectCall { rect, c.fill }));
            EXPECT_EQ(canvas.countOf<test::EllipseCall>() > 0, c.avatar);
            EXPECT_EQ(ringLit(), c.lit);
        }
        // The avatar's square: side 2 x 18 for a 44-pixel item, centred.
        canvas.clear();
        // For a 260 by 44 item the avatar is a 36-pixel square, 112..148 around the centre x of
        // 130 and 4..40 in height.
        painter.drawIconItem(canvas, rect, 0, {}, 0);
        EXPECT_EQ(canvas.callsOf<test::EllipseCall>().back().rect, (IntRect { 112, 4, 148, 40 }));
    }

    TEST_F(SetupItemPainterTest, FocusedItemsGetAFrameTwoPixelsInside)
    {
        // Only the two focused calls draw a frame. Each is inset by 2, so 10,20,348,58 becomes
        // 12,22,346,56; the unfocused room row adds none.
        const IntRect rect { 10, 20, 348, 58 };
        const std::vector<RoomInfo> rooms { test::lobbyRoom("r", "Room") };
        painter.drawRoomItem(canvas, rect, rooms, 0, { .focused = true });
        painter.drawIconItem(canvas, rect, 1, { .focused = true }, 0);
        painter.drawRoomItem(canvas, rect, rooms, 0, {});
        EXPECT_EQ(canvas.callsOf<test::FocusRectCall>(),
            (std::vector<test::FocusRectCall> { { { 12, 22, 346, 56 } }, { { 12, 22, 346, 56 } } }));
    }

    TEST_F(SetupItemPainterTest, RoomRowsShowNameCountLockAndDivider)
    {
        // The second room's extra true argument shows as "LOCK" before its count in the row.
        const std::vector<RoomInfo> rooms { test::lobbyRoom("a", "Рейд", 2, 8), test::lobbyRoom("b", "Zamok", 1, 10, true) };
        const IntRect rect { 0, 38, 334, 76 };
        painter.drawRoomItem(canvas, rect, rooms, 0, {});
        painter.drawRoomItem(canvas, rect, rooms, 1, { .selected = true });
        // Selection changes the row fill, the name and count colours and the divider. The text
        // boxes sit 2 pixels inside the row's height, at 40..74, and the name box (12..240)
        // overlaps the count box (234..324) by 6.
        EXPECT_EQ(canvas.callsOf<test::FillRectCall>(),
            (std::vector<test::FillRectCall> { { rect, kSetupFieldColour }, { rect, rgb(24, 74, 70) } }));
        EXPECT_EQ(canvas.callsOf<test::TextCall>(),
            (std::vector<test::TextCall> {
                { u"Рейд", { 12, 40, 240, 74 }, kTextSingleLine | kTextVCenter | kTextEndEllipsis, fonts.bodyFont,
                    kSetupTextColour },
                { u"2/8", { 234, 40, 324, 74 }, kTextRight | kTextSingleLine | kTextVCenter, fonts.labelFont,
                    rgb(153, 170, 181) },
                { u"Zamok", { 12, 40, 240, 74 }, kTextSingleLine | kTextVCenter | kTextEndEllipsis, fonts.bodyFont,
                    rgb(245, 252, 250) },
                { u"LOCK  1/10", { 234, 40, 324, 74 }, kTextRight | kTextSingleLine | kTextVCenter, fonts.labelFont,
                    rgb(180, 238, 226) },
            }));
        // The divider lies on the row's last pixel line, y 75 for a bottom of 76, and runs from x
        // 8 to 325.
        EXPECT_EQ(canvas.callsOf<test::LineCall>(),
            (std::vector<test::LineCall> { { { 8, 75 }, { 325, 75 }, Pen::solid(rgb(40, 53, 62), 1) },
                { { 8, 75 }, { 325, 75 }, Pen::solid(rgb(42, 105, 96), 1) } }));
    }

    TEST_F(SetupItemPainterTest, MemberRowsShowAvatarNickAndTheHostTag)
    {
        // The first member carries the true flag, which brings the bright ring and the "Ведущий"
        // tag; the second has neither.
        const std::vector<RoomInfo::Member> members { { "p1", "Вася", 4, true }, { "p2", "Petya", 7, false } };
        const IntRect rect { 0, 0, 362, 34 };
        painter.drawMemberItem(canvas, rect, members, 0);
        EXPECT_TRUE(ringLit()) << "the host's ring is bright";
        // In a 34-high row the avatar is a 26-pixel square at 8,4.
        EXPECT_EQ(canvas.callsOf<test::EllipseCall>().back().rect, (IntRect { 8, 4, 34, 30 }));
        EXPECT_EQ(canvas.texts(), (std::vector<std::u16string> { u"Вася", u"Ведущий" }));
        // The tag box is right-aligned from x 262 to 352, 10 pixels short of the right edge and 1
        // pixel inside the top and bottom.
        EXPECT_EQ(canvas.callsOf<test::TextCall>().back(),
            (test::TextCall { u"Ведущий", { 262, 1, 352, 33 }, kTextRight | kTextSingleLine | kTextVCenter,
                fonts.smallFont, kSetupAccentColour }));

        canvas.clear();
        painter.drawMemberItem(canvas, rect, members, 1);
        EXPECT_FALSE(ringLit());
        EXPECT_EQ(canvas.texts(), (std::vector<std::u16string> { u"Petya" }));
    }

    // Rows the list has no record for (it is refilled after the records) are left empty.
    TEST_F(SetupItemPainterTest, RowsWithoutARecordAreOnlyFilled)
    {
        // Index 1 past the end, index -1 and an empty member list each give only the row fill, so
        // there are three calls in all.
        const std::vector<RoomInfo> rooms { test::lobbyRoom("a", "A") };
        const std::vector<RoomInfo::Member> members;
        painter.drawRoomItem(canvas, { 0, 0, 10, 10 }, rooms, 1, {});
        painter.drawRoomItem(canvas, { 0, 0, 10, 10 }, rooms, -1, {});
        painter.drawMemberItem(canvas, { 0, 0, 10, 10 }, members, 0);
        EXPECT_EQ(canvas.calls().size(), 3u);
        EXPECT_EQ(canvas.countOf<test::FillRectCall>(), 3u);
    }

} // namespace
} // namespace kxo
