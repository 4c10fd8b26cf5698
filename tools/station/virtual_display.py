"""The X display a run uses: a virtual one of its own (Xvfb), or the user's."""

from __future__ import annotations

import os
import subprocess

DEFAULT_SCREEN = "1366x768x24"
# The resolution of the screen as X reports it. Xvfb's own default is 100 dots per inch, at
# which the Linux build draws its window a little larger than the 810 x 330 of 96.
DEFAULT_DPI = 96


class VirtualDisplay:
    def __init__(self, screen: str = DEFAULT_SCREEN, dpi: int = DEFAULT_DPI):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-dpi", str(dpi),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def close(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class ExistingDisplay:
    """An X display that somebody else runs (the user's own): used, never stopped."""

    def __init__(self, name: str):
        self.name = name

    def close(self) -> None:
        pass


def reachable(name: str) -> bool:
    """Whether an X client can open the display (the user's, with its authority file)."""
    return subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=name),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
