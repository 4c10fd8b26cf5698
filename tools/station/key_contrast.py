"""What a screenshot of the keys shows of their looks, measured as the web's accessibility
guidelines measure contrast (relative luminance of sRGB colours): a face's colour, a label's
colour against it, whether a key is drawn flat, and where two screenshots differ."""

from __future__ import annotations

from collections import Counter
from dataclasses import dataclass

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
