"""The X display a run uses: a virtual one of its own (Xvfb), or the user's."""

from __future__ import annotations

import os
import subprocess

DEFAULT_SCREEN = "1366x768x24"


class VirtualDisplay:
    def __init__(self, screen: str = DEFAULT_SCREEN):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset"],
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
