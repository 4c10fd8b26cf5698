"""The program's key layout as its build printed it: key-layout.json beside the program
(written by tools/key-layout-json from ui/key_layout.h, at build time)."""

from __future__ import annotations

import json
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
