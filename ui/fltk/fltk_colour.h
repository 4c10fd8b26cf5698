#pragma once

// The portable colours (ui/key_colours.h) as FLTK takes and gives them.

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include "ui/key_colours.h"

namespace pelorin {

inline Fl_Color flColour(ScreenColour colour) {
    return fl_rgb_color(colour.red, colour.green, colour.blue);
}

inline ScreenColour screenColour(Fl_Color colour) {
    ScreenColour rgb;
    Fl::get_color(colour, rgb.red, rgb.green, rgb.blue);
    return rgb;
}

}  // namespace pelorin
