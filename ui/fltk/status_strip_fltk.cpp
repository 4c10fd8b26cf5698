/*
 * Paints the full-screen strip from stored state and turns pointer events on the close mark into
 * window events. place and setContent change the rectangles, the font and the content, then ask
 * for a redraw; draw reads them later, when FLTK calls it. handle keeps one flag of its own,
 * whether the mark is held, so that a reported press is followed by at most one release.
 */
#include "ui/fltk/status_strip_fltk.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <utility>

#include "text/utf8.h"
#include "ui/fltk/fltk_colour.h"

namespace pelorin {
namespace {

// Measures in the font that fl_font set last, so draw selects the font before it measures. Adding
// 0.5 rounds to the nearest pixel: 41.6 gives 42.
int widthOf(std::u16string_view text) {
    const std::string bytes = encodeUtf8(text);
    return static_cast<int>(fl_width(bytes.c_str(), static_cast<int>(bytes.size())) + 0.5);
}

// Draws the text with its left end at x on the baseline; returns where it ends.
int drawText(std::u16string_view text, int x, int baseline, ScreenColour colour) {
    const std::string bytes = encodeUtf8(text);
    fl_color(flColour(colour));
    fl_draw(bytes.c_str(), static_cast<int>(bytes.size()), x, baseline);
    return x + widthOf(text);
}

}  // namespace

FltkStatusStrip::FltkStatusStrip(const FullScreenLayout& layout,
                                 std::function<void(const WindowEvent&)> told)
    : Fl_Widget(0, 0, layout.screen.width, layout.stripHeight),
      parts_(stripParts(layout)),
      told_(std::move(told)) {
    clear_visible_focus();  // not among the keys that Tab walks
}

void FltkStatusStrip::place(const FullScreenLayout& layout, int font, int fontSize) {
    resize(0, 0, layout.screen.width, layout.stripHeight);
    parts_ = stripParts(layout);
    font_ = font;
    fontSize_ = std::max(1, fontSize);
    redraw();
}

void FltkStatusStrip::setContent(const StatusStrip& strip) {
    // std::exchange stores the new content and hands back the old, so equal content causes no
    // repaint.
    if (std::exchange(strip_, strip) != strip) redraw();
}

void FltkStatusStrip::draw() {
    fl_push_clip(x(), y(), w(), h());
    fl_rectf(x(), y(), w(), h(), flColour(StripGround));

    const ScreenArea& lamp = parts_.lamp;
    fl_color(flColour(lampColour(strip_.lamp)));
    fl_pie(lamp.x, lamp.y, lamp.width, lamp.height, 0, 360);

    fl_font(font_, fontSize_);
    const ScreenArea& text = parts_.text;
    // Centres the line in the text area: at height 50, font height 20 and descent 4, its bottom
    // lies at 35 and the baseline at 31.
    const int baseline = text.y + (text.height + fl_height()) / 2 - fl_descent();
    int left = drawText(strip_.words, text.x, baseline, StripText);
    if (!strip_.calling.empty()) {
        left += fontSize_;  // a gap after the words
        left = drawText(strip_.calling, left, baseline, StripText);
    }
    if (!strip_.sending.empty()) {
        left += fontSize_;  // a gap between the words and the text being sent
        // The room is what the words before it left over, negative once they run past the text
        // area.
        const SendingLine line =
            fittedSendingLine(strip_.sending, text.x + text.width - left, widthOf);
        left = drawText(joined(line.keyed), left, baseline, StripKeyedText);
        if (!line.current.empty()) {
            const int width = widthOf(line.current);
            // The ground goes down before its text, which it would otherwise cover.
            fl_rectf(left, text.y + text.height / 8, width, text.height - text.height / 4,
                     flColour(StripMarkFace));
            left = drawText(line.current, left, baseline, StripMarkText);
        }
        drawText(joined(line.ahead), left, baseline, StripText);
    }

    // The close mark: a frame with a cross, filling up from the bottom while held.
    const ScreenArea& mark = parts_.closeMark;
    const int inset = mark.width / 8;
    // Multiplying before dividing keeps the partial steps: a mark of 50 has an inset of 6 and 38
    // pixels to fill, so half the steps fill 19.
    const int filled = (mark.height - 2 * inset) * strip_.closeMarkFill / CloseMarkFillSteps;
    if (filled > 0) {
        fl_rectf(mark.x + inset, mark.y + mark.height - inset - filled, mark.width - 2 * inset,
                 filled, flColour(StripCloseFill));
    }
    fl_color(flColour(StripText));
    fl_line_style(FL_SOLID, std::max(1, mark.width / 16));
    fl_rect(mark.x + inset, mark.y + inset, mark.width - 2 * inset, mark.height - 2 * inset);
    const int cross = mark.width / 3;
    fl_line(mark.x + cross, mark.y + cross, mark.x + mark.width - cross,
            mark.y + mark.height - cross);
    fl_line(mark.x + mark.width - cross, mark.y + cross, mark.x + cross,
            mark.y + mark.height - cross);
    // The line style is shared by all FLTK drawing, so the default is put back.
    fl_line_style(FL_SOLID);
    fl_pop_clip();
}

// Right and bottom edges are exclusive: a mark at 750 of width 50 ends at 799.
bool FltkStatusStrip::onCloseMark() const {
    const ScreenArea& mark = parts_.closeMark;
    const int ex = Fl::event_x();
    const int ey = Fl::event_y();
    return ex >= mark.x && ex < mark.x + mark.width && ey >= mark.y && ey < mark.y + mark.height;
}

int FltkStatusStrip::handle(int event) {
    switch (event) {
    case FL_PUSH:
        // A second button pushed during a hold is not reported again.
        if (onCloseMark() && !held_) {
            held_ = true;
            told_(CloseMarkPressedEvent);
        }
        return 1;  // a touch on the strip goes to no key
    case FL_DRAG:
        // Sliding off ends the hold, and sliding back does not resume it: only a push sets held_.
        if (held_ && !onCloseMark()) {
            held_ = false;
            told_(CloseMarkReleasedEvent);
        }
        return 1;
    case FL_RELEASE:
        // The flag is cleared before the callback runs, and a release after sliding off reports
        // nothing.
        if (std::exchange(held_, false)) told_(CloseMarkReleasedEvent);
        return 1;
    case FL_FOCUS: return 0;
    default: return Fl_Widget::handle(event);
    }
}

}  // namespace pelorin
