"""The program's key layout as its build printed it: key-layout.json beside the program
(written by tools/key-layout-json from ui/key_layout.h, at build time); and where a key is
expected on a full-screen window, worked out here and not by the program's own code."""

from __future__ import annotations

import json
from fractions import Fraction
from dataclasses import dataclass
from pathlib import Path

FILE_NAME = "key-layout.json"


@dataclass(frozen=True)
class Key:
    id: int
    label: str
    x: int  # client-area pixels from the left edge
    y: int  # client-area pixels from the top edge
    width: int
    height: int

    @property
    def centre(self) -> tuple[int, int]:
        return self.x + self.width // 2, self.y + self.height // 2


class KeyLayoutError(RuntimeError):
    pass


def load(path: Path) -> dict[int, Key]:
    """KeyId -> Key, from the layout file; raises KeyLayoutError when it cannot be read."""
    try:
        keys = json.loads(Path(path).read_text(encoding="utf-8"))["keys"]
        layout = {key["id"]: Key(**key) for key in keys}
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise KeyLayoutError("cannot read the key layout %s (build the program's preset, "
                             "which writes it): %s" % (path, error)) from error
    if not layout:
        raise KeyLayoutError("the key layout %s holds no keys" % path)
    return layout


def for_program(program: Path) -> dict[int, Key]:
    """The layout of the program built at `program`: its build writes it beside it."""
    return load(Path(program).resolve().parent / FILE_NAME)


def by_label(layout: dict[int, Key]) -> dict[str, Key]:
    """The layout's keys by their labels."""
    return {key.label: key for key in layout.values()}


def rounded(value: Fraction) -> int:
    """To the nearest integer, a half away from zero, as MulDiv rounds."""
    return int(abs(value) + Fraction(1, 2)) * (1 if value >= 0 else -1)


def full_screen_strip_height(width: int, height: int) -> int:
    """The height of the strip across the top of a window that fills a screen of that size:
    50 layout pixels at min(width / 810, height / 380)."""
    return rounded(50 * min(Fraction(width, 810), Fraction(height, 380)))


def full_screen_key(key: Key, width: int, height: int) -> tuple[int, int, int, int]:
    """The key's rectangle (x, y, width, height) in a window that fills a screen of that size:
    below the strip, the 810 x 330 layout's edges at width / 810 across and at the height left
    / 330 down, rounded."""
    strip = full_screen_strip_height(width, height)
    across, down = Fraction(width, 810), Fraction(height - strip, 330)
    x0, x1 = rounded(key.x * across), rounded((key.x + key.width) * across)
    y0, y1 = rounded(key.y * down), rounded((key.y + key.height) * down)
    return x0, strip + y0, x1 - x0, y1 - y0


def full_screen_centre(key: Key, width: int, height: int) -> tuple[int, int]:
    """The key's centre in a window that fills a screen of that size (full_screen_key)."""
    x, y, key_width, key_height = full_screen_key(key, width, height)
    return x + key_width // 2, y + key_height // 2
