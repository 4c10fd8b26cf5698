#pragma once

// The full-screen panel's strip on FLTK: it draws what it is given (status_strip.h) and tells
// of touches on its close mark. It never takes the keyboard focus.

#include <FL/Fl_Widget.H>

#include <functional>

#include "ui/full_screen_layout.h"
#include "ui/status_strip.h"
#include "ui/window_event.h"

namespace pelorin {

class FltkStatusStrip final : public Fl_Widget {
public:
    // The close mark's touches go to `told`: pressed, and released (or left).
    FltkStatusStrip(const FullScreenLayout& layout, std::function<void(const WindowEvent&)> told);

    // Places the strip for the layout, in the font of the keys (FLTK font and pixel size).
    void place(const FullScreenLayout& layout, int font, int fontSize);
    // What the strip shows; redrawn when that changes.
    void setContent(const StatusStrip& strip);

    void draw() override;
    int handle(int event) override;

private:
    bool onCloseMark() const;

    StripParts parts_;
    std::function<void(const WindowEvent&)> told_;
    StatusStrip strip_;
    int font_ = 0;
    int fontSize_ = 14;
    bool held_ = false;
};

}  // namespace pelorin
