#!/usr/bin/env python3
"""Writes res/window_icon.cpp, the window's icon as RGBA pixels, from res/pelorin-touch.svg.

    python3 res/make_window_icon.py           # rewrites the C++ file
    python3 res/make_window_icon.py --check   # fails if it is out of date

The SVG stays the one source of the icon: it is installed for the desktop as it is, and the
window gets it drawn here at a few sizes, since FLTK 1.3 takes a window's icon as pixels and
drawing SVG at run time would need a library. This draws only what the icon uses: <rect>
(with rx for rounded corners) and <circle>, filled with opaque "#rrggbb" colours, in document
order, each pixel sampled 8 x 8 times so that the edges are smooth.
"""

import argparse
import difflib
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

ROOT = pathlib.Path(__file__).resolve().parents[1]
SOURCE = ROOT / "res" / "pelorin-touch.svg"
OUTPUT = ROOT / "res" / "window_icon.cpp"
SIZES = (16, 32, 64)
SAMPLES = 8
SVG = "{http://www.w3.org/2000/svg}"
PER_LINE = 16


class IconError(Exception):
    pass


def colour(text):
    if len(text) != 7 or text[0] != "#":
        raise IconError(f"not an opaque #rrggbb colour: {text}")
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def rounded_rect(x, y, width, height, radius):
    def inside(px, py):
        if not (x <= px <= x + width and y <= py <= y + height):
            return False
        # In a corner square the point must also lie within the corner's circle.
        cx = min(max(px, x + radius), x + width - radius)
        cy = min(max(py, y + radius), y + height - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2
    return inside


def circle(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r ** 2


def read_shapes(text):
    """Returns (view box size, [(inside, rgb)]) in drawing order."""
    svg = ElementTree.fromstring(text)
    box = [float(v) for v in svg.get("viewBox", "").split()]
    if len(box) != 4 or box[0] != 0 or box[1] != 0 or box[2] != box[3]:
        raise IconError("the icon needs a square viewBox starting at 0 0")
    shapes = []
    for element in svg:
        tag = element.tag.removeprefix(SVG)
        number = lambda name, default=None: float(element.get(name, default))  # noqa: E731
        if tag == "rect":
            shape = rounded_rect(number("x", 0), number("y", 0), number("width"),
                                 number("height"), number("rx", 0))
        elif tag == "circle":
            shape = circle(number("cx"), number("cy"), number("r"))
        elif tag == "title":
            continue
        else:
            raise IconError(f"an element that this drawing does not know: <{tag}>")
        shapes.append((shape, colour(element.get("fill", ""))))
    return box[2], shapes


def draw(view, shapes, size):
    """RGBA bytes, row by row from the top, not premultiplied."""
    pixels = bytearray()
    unit = view / size / SAMPLES
    for row in range(size):
        for column in range(size):
            covered = 0
            total = [0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = (column * SAMPLES + sx + 0.5) * unit
                    py = (row * SAMPLES + sy + 0.5) * unit
                    top = None
                    for inside, rgb in shapes:
                        if inside(px, py):
                            top = rgb
                    if top is not None:
                        covered += 1
                        total = [t + c for t, c in zip(total, top)]
            if covered == 0:
                pixels += bytes(4)
            else:
                pixels += bytes(round(t / covered) for t in total)
                pixels.append(round(255 * covered / SAMPLES ** 2))
    return pixels


def render(svg_text):
    view, shapes = read_shapes(svg_text)
    lines = [
        "// Generated from res/pelorin-touch.svg by res/make_window_icon.py. Do not edit: change",
        "// the SVG and run",
        "//   python3 res/make_window_icon.py",
        "// The test window_icon_is_current fails when this file is out of date.",
        "",
        '#include "res/window_icon.h"',
        "",
        "#include <array>",
        "",
        "namespace pelorin {",
        "namespace {",
        "",
    ]
    for size in SIZES:
        pixels = draw(view, shapes, size)
        lines.append(f"constexpr std::array<std::uint8_t, {len(pixels)}> Icon{size} = {{{{")
        for start in range(0, len(pixels), PER_LINE):
            chunk = pixels[start:start + PER_LINE]
            lines.append("    " + ", ".join(str(b) for b in chunk) + ",")
        lines.append("}};")
        lines.append("")
    lines.append(f"constexpr std::array<WindowIconImage, {len(SIZES)}> Images{{{{")
    lines += [f"    {{{size}, Icon{size}.data()}}," for size in SIZES]
    lines += [
        "}};",
        "",
        "}  // namespace",
        "",
        "std::span<const WindowIconImage> windowIconImages() { return Images; }",
        "",
        "}  // namespace pelorin",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed file instead of writing it")
    arguments = parser.parse_args()
    try:
        generated = render(SOURCE.read_text(encoding="utf-8"))
    except IconError as error:
        print(f"{SOURCE}: {error}", file=sys.stderr)
        return 1
    if arguments.check:
        committed = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
        if committed != generated:
            sys.stderr.writelines(list(difflib.unified_diff(
                committed.splitlines(True), generated.splitlines(True),
                str(OUTPUT), "generated", n=1))[:40])
            print(f"{OUTPUT} is out of date: run python3 {pathlib.Path(__file__).name}",
                  file=sys.stderr)
            return 1
        return 0
    OUTPUT.write_text(generated, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
