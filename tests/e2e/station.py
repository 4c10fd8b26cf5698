"""One run of the real program for an end-to-end test: the program, its window on a virtual
display, its working directory and, when asked, a keyer terminal that the test owns.

The same scenarios drive every build; a build says how the program is started and how
a port name reaches a device there (Wine's registry for the Windows build).
"""

from __future__ import annotations

import contextlib
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import desktop  # noqa: E402
import winetest  # noqa: E402
from keyer_terminal import KeyerTerminal  # noqa: E402

REPO_ROOT = winetest.REPO_ROOT
TITLE_PREFIX = "Pelorin-Tastatur ("


def key_layout() -> dict[int, tuple[int, int, int, int, str]]:
    """KeyId -> (x, y, width, height, label), read from the program's own layout table."""
    source = (REPO_ROOT / "ui" / "key_layout.h").read_text(encoding="utf-8")
    entries = re.findall(r'\{(\d+), (\d+), (\d+), (\d+), (\d+), u"([^"]*)"\}', source)
    return {int(i): (int(x), int(y), int(w), int(h), label) for i, x, y, w, h, label in entries}


class WindowsBuild:
    """pelorin-touch.exe under Wine, serial devices masked, ports mapped in the registry."""

    name = "windows"

    def __init__(self, program: Path, close_tool: Path | None = None):
        self.program = Path(program)
        self.close_tool = close_tool

    def prepare_process(self) -> None:
        winetest.enter_masked_namespace()

    @contextlib.contextmanager
    def session(self, ports: dict[int, str], screen: str):
        with winetest.wine_session(screen=screen, ports=ports) as (prefix, display):
            self._env = prefix.env(display.name)
            yield display.name

    def start(self, workdir: Path) -> subprocess.Popen:
        return subprocess.Popen(["wine", str(self.program)], cwd=workdir, env=self._env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def send_close_request(self, window: desktop.Window) -> None:
        """Has another program post WM_CLOSE to the main window."""
        if not self.close_tool:
            raise RuntimeError("no close tool given")
        subprocess.run(["wine", str(self.close_tool), window.title()], env=self._env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Station:
    """Context manager: starts the program and yields itself; stops everything after."""

    def __init__(self, build, workdir: Path, keyer_com: int | None = 2,
                 screen: str = winetest.DEFAULT_SCREEN):
        self.build = build
        self.workdir = Path(workdir)
        self.keyer_com = keyer_com
        self.screen = screen
        self.keyer: KeyerTerminal | None = None
        self.process: subprocess.Popen | None = None
        self.window: desktop.Window | None = None
        self.layout = key_layout()
        self._stack = contextlib.ExitStack()

    def __enter__(self) -> "Station":
        try:
            ports = {}
            if self.keyer_com:
                self.keyer = KeyerTerminal()
                self._stack.callback(self.keyer.close)
                ports[self.keyer_com] = self.keyer.path
            self.display = self._stack.enter_context(self.build.session(ports, self.screen))
            self.workdir.mkdir(parents=True, exist_ok=True)
            self.process = self.build.start(self.workdir)
            self._stack.callback(self._stop_process)
            self.window = desktop.find_window(self.display, TITLE_PREFIX,
                                              alive=lambda: self.process.poll() is None)
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self._stack.close()

    # Driving the program.

    def key_centre(self, key_id: int) -> tuple[int, int]:
        x, y, width, height, _ = self.layout[key_id]
        return x + width // 2, y + height // 2

    def click_key(self, key_id: int) -> None:
        self.window.click(*self.key_centre(key_id))

    def press(self, *keys: str) -> None:
        self.window.key(*keys)

    def wait_exit(self, timeout: float = 30.0) -> int:
        return self.process.wait(timeout=timeout)

    def _stop_process(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def settle(seconds: float = 0.5) -> None:
    """Gives the program time to handle what was sent before checking that nothing came."""
    time.sleep(seconds)
