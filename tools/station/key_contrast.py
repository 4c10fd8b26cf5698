"""What a screenshot of the keys shows of their looks, measured as the web's accessibility
guidelines measure contrast (relative luminance of sRGB colours): a face's colour, a label's
colour against it, whether a key is drawn flat, and where two screenshots differ; and the
looks of a running program, for the end-to-end scenario that checks them and for bench/run."""

from __future__ import annotations

import time
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

from . import key_layout

Colour = tuple[int, int, int]


def relative_luminance(colour: Colour) -> float:
    def linear(channel: int) -> float:
        value = channel / 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4

    red, green, blue = (linear(channel) for channel in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first: Colour, second: Colour) -> float:
    """From 1 (the same luminance) to 21 (black and white)."""
    a, b = relative_luminance(first), relative_luminance(second)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def hex_colour(colour: Colour) -> str:
    return "#%02X%02X%02X" % colour


@dataclass(frozen=True)
class Box:
    x: int
    y: int
    width: int
    height: int

    def inset(self, by: int) -> "Box":
        return Box(self.x + by, self.y + by, max(0, self.width - 2 * by),
                   max(0, self.height - 2 * by))


class Shot:
    """A screenshot of a window's client area: width x height RGB pixels."""

    def __init__(self, rgb: bytes, width: int, height: int):
        if len(rgb) != width * height * 3:
            raise ValueError("%d bytes are no %d x %d screenshot" % (len(rgb), width, height))
        self.rgb, self.width, self.height = rgb, width, height

    def pixel(self, x: int, y: int) -> Colour:
        at = (y * self.width + x) * 3
        return self.rgb[at], self.rgb[at + 1], self.rgb[at + 2]

    def colours(self, box: Box | None = None) -> Counter[Colour]:
        box = box or Box(0, 0, self.width, self.height)
        return Counter(self.pixel(x, y) for y in range(box.y, box.y + box.height)
                       for x in range(box.x, box.x + box.width))

    def border(self, box: Box, thickness: int) -> Counter[Colour]:
        """The colours of the band of that thickness just inside the box's edges."""
        inner = box.inset(thickness)
        return Counter(self.pixel(x, y) for y in range(box.y, box.y + box.height)
                       for x in range(box.x, box.x + box.width)
                       if not (inner.x <= x < inner.x + inner.width
                               and inner.y <= y < inner.y + inner.height))

    def region(self, box: Box) -> bytes:
        """The box's RGB bytes, row by row."""
        return b"".join(self.rgb[(y * self.width + box.x) * 3:(y * self.width + box.x
                                                                + box.width) * 3]
                        for y in range(box.y, box.y + box.height))

    def differs_only_at_edge(self, other: "Shot", box: Box, edge: int) -> bool:
        """Whether the two screenshots differ nowhere but in the band of that thickness just
        inside the box's edges."""
        return self.region(box.inset(edge)) == other.region(box.inset(edge)) and all(
            changed.x >= box.x and changed.y >= box.y
            and changed.x + changed.width <= box.x + box.width
            and changed.y + changed.height <= box.y + box.height
            for changed in self.changed_boxes(other, smallest=1))

    def face(self, box: Box) -> Colour:
        """The key's face: the colour most of the box shows."""
        return self.colours(box).most_common(1)[0][0]

    def label(self, box: Box, face: Colour) -> Colour:
        """The label's colour: of the box's colours, the one that stands furthest from the
        face (a label's strokes are wider than the smoothing of their edges)."""
        return max(self.colours(box), key=lambda colour: contrast(colour, face))

    def changed_boxes(self, other: "Shot", smallest: int = 100) -> list[Box]:
        """The bounding boxes of the areas where the two screenshots differ, each a connected
        area of at least `smallest` pixels (gaps of a pixel or two bridged), top to bottom."""
        changed = {(x, y) for y in range(self.height) for x in range(self.width)
                   if self.pixel(x, y) != other.pixel(x, y)}
        boxes = []
        while changed:
            start = changed.pop()
            area, frontier = [start], [start]
            while frontier:
                x, y = frontier.pop()
                for dx in range(-2, 3):
                    for dy in range(-2, 3):
                        if (x + dx, y + dy) in changed:
                            changed.discard((x + dx, y + dy))
                            area.append((x + dx, y + dy))
                            frontier.append((x + dx, y + dy))
            if len(area) >= smallest:
                xs, ys = [p[0] for p in area], [p[1] for p in area]
                boxes.append(Box(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1))
        return sorted(boxes, key=lambda box: (box.y, box.x))


# The keys' looks of a running program, as an operator sees them.

LOOKS_TEXT = "TEST TEST TEST"  # M1's text: about 7 s of Morse at 12 wpm, lit long enough to look


@dataclass
class Looks:
    """What one run showed: the figures in words, and what falls short of the goals (a lit
    label 7:1 against its face, that face 3:1 against a normal one, with no port open every
    key flat in the window's colour and its label 3:1 against it, no focus rectangle after a
    touch and one after Tab)."""
    figures: list[str]
    problems: list[str]


def shot(run, size: tuple[int, int], top: int = 0) -> Shot:
    """The window's client area of that size from the row `top` down."""
    width, height = size
    return Shot(run.window.pixels(0, top, width, height - top), width, height - top)


def still_shot(run, size: tuple[int, int], condition=lambda shot: True, what: str = "painted",
               timeout: float = 10.0, top: int = 0) -> Shot:
    """The window's screenshot (from the row `top` down) once condition(shot) holds and it
    holds still; raises TimeoutError when it does not in time."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        now = shot(run, size, top)
        if condition(now) and last is not None and now.rgb == last.rgb:
            return now
        if time.monotonic() > deadline:
            raise TimeoutError("the window did not look %s within %.0f s" % (what, timeout))
        last = now if condition(now) else None
        time.sleep(0.1)


def measure_looks(run, keyer, link, centre) -> Looks:
    """The looks of a run whose COM port leads through the DeviceLink `link` to keyer-sim
    `keyer`, once the keyer has the speed, with LOOKS_TEXT as M1: normal, M1 and RX lit, RX
    touched, no port open (the link then leads nowhere and the keyer ends), and after Tab.
    centre(key) is where a key is touched. The run is left open."""
    figures, problems = [], []

    def check(value: float, least: float, what: str) -> None:
        figures.append("%s %.2f:1" % (what, value))
        if value < least:
            problems.append("%s is %.2f:1, under %.1f:1" % (what, value, least))

    geometry = run.window.geometry()
    size = (geometry.width, geometry.height)
    keys = {key.label: key for key in run.layout.values()}

    def touch(label: str) -> None:
        run.window.click(*centre(keys[label]))
        run.window.point_away()

    # Full-screen, the shots are of the keys alone, below the strip, whose sending line
    # changes once a character while M1 is sent.
    top = (key_layout.full_screen_strip_height(*size) if "--fullscreen" in run.arguments
           else 0)
    connected_title = run.window.title()
    run.window.point_away()
    normal = still_shot(run, size, top=top)

    touch("M1")
    lit = still_shot(run, size, lambda shot: len(shot.changed_boxes(normal)) >= 2, "lit",
                     top=top)
    if keyer.wait_for("sent C0", timeout=0) is not None:
        raise RuntimeError("M1's text was keyed before it was seen lit")
    lit_boxes = sorted(lit.changed_boxes(normal), key=lambda box: box.x)
    if len(lit_boxes) != 2:
        raise RuntimeError("%d areas lit, not M1 and RX" % len(lit_boxes))
    for name, box in zip(("RX", "M1"), lit_boxes):  # RX is left of M1
        inner = box.inset(6)
        face, normal_face = lit.face(inner), normal.face(inner)
        check(contrast(lit.label(inner, face), face), 7.0,
              "lit %s label on %s" % (name, hex_colour(face)))
        check(contrast(face, normal_face), 3.0,
              "lit %s face against %s" % (name, hex_colour(normal_face)))

    # RX puts the keys back; RX keeps the focus from its touch, and shows no focus rectangle
    # (a theme may still mark the focused key's edge).
    touch("RX")
    try:
        still_shot(run, size, lambda shot: shot.differs_only_at_edge(normal, lit_boxes[0], 3),
                   "as before", timeout=5, top=top)
    except TimeoutError:
        problems.append("after a touch RX does not look as before: a focus rectangle?")

    link.point_at(str(Path(run.workdir) / "no-keyer"))
    keyer.stop()
    if run.build.name == "windows":
        touch("Q")  # under Wine only a write finds the loss
    deadline = time.monotonic() + 10
    while run.window.title() == connected_title:
        if time.monotonic() > deadline:
            raise RuntimeError("the title still says %r" % connected_title)
        time.sleep(0.05)
    inactive = still_shot(run, size, lambda shot: shot.rgb != normal.rgb, "inactive", top=top)
    window_colour = inactive.colours().most_common(1)[0][0]
    if "--fullscreen" in run.arguments:
        inactive_boxes = list(zip(("RX", "M1"), lit_boxes))
    else:
        inactive_boxes = [(key.label, Box(key.x, key.y, key.width, key.height))
                          for key in run.layout.values() if key.label.strip()]
    faintest, edged = None, []
    for name, box in inactive_boxes:
        face = inactive.face(box)
        ratio = contrast(inactive.label(box.inset(4), face), face)
        if faintest is None or ratio < faintest[1]:
            faintest = (name, ratio, face)
        if face != window_colour or set(inactive.border(box, 4)) != {window_colour}:
            edged.append(name)
    check(faintest[1], 3.0, "inactive label (the faintest, %s) on %s" % (
        faintest[0], hex_colour(faintest[2])))
    figures.append("window %s, %s" % (hex_colour(window_colour),
                                      "keys not flat: " + " ".join(edged) if edged
                                      else "keys flat"))
    if edged:
        problems.append("inactive keys not flat in the window's colour: %s" % " ".join(edged))

    # The keyboard used: Tab shows the focus rectangle.
    run.press("Tab")
    try:
        still_shot(run, size, lambda shot: shot.rgb != inactive.rgb, "focused", timeout=5,
                   top=top)
    except TimeoutError:
        problems.append("Tab showed no focus rectangle")
    return Looks(figures, problems)

