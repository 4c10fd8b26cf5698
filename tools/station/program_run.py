"""One run of the real program: the program, its window on a virtual display, its working
directory and, when asked, a keyer terminal that the caller owns."""

from __future__ import annotations

import contextlib
import subprocess
import time
from collections.abc import Iterator
from pathlib import Path

from . import key_layout
from .builds import CAPTURE, CLOSED, DISCARD, TITLE_PREFIX, Build
from .keyer_terminal import KeyerTerminal
from .virtual_display import DEFAULT_SCREEN
from .x_window import Window, find_window


@contextlib.contextmanager
def running_program(build: Build, workdir: Path, **options) -> Iterator[subprocess.Popen]:
    """build.start(workdir, **options) for the time of the block, at whose end the process is
    killed unless it has ended."""
    process = build.start(workdir, **options)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


class Station:
    """Context manager: starts the program and yields itself; stops everything after."""

    def __init__(self, build: Build, workdir: Path, keyer_com: int | None = 2,
                 screen: str = DEFAULT_SCREEN, other_ports: dict[int, str] | None = None,
                 environment: dict[str, str] | None = None, arguments: tuple[str, ...] = (),
                 window_title: str | None = TITLE_PREFIX, display: str | None = None,
                 capture: bool = False, user: int | None = None, keyer_answers: bool = True,
                 streams_closed: bool = False):
        """other_ports: more port numbers mapped, each to a device of the caller's;
        environment: variables given to the program on top of the build's; arguments: the
        program's command line; window_title: the start of the title of the window that the
        start waits for (None: none); display: as build.session takes it; capture: keep the
        program's standard output and error for output(); user: the uid to run the program
        as (the native build, as root); keyer_answers: whether the keyer terminal answers host
        open (without, a device that only listens); streams_closed: start the native build
        with its standard input, output and error closed, as some launchers do."""
        self.build = build
        self.workdir = Path(workdir)
        self.keyer_com = keyer_com
        self.screen = screen
        self.other_ports = dict(other_ports or {})
        self.environment = dict(environment or {})
        self.arguments = tuple(arguments)
        self.window_title = window_title
        self.display_name = display
        self.capture = capture
        self.user = user
        self.keyer_answers = keyer_answers
        self.output_mode = CLOSED if streams_closed else CAPTURE if capture else DISCARD
        self.keyer: KeyerTerminal | None = None
        self.process: subprocess.Popen | None = None
        self.window: Window | None = None
        # What the keyer had received just before the search that found the window: all of
        # it arrived before the window was seen.
        self.received_before_window = b""
        self.layout = key_layout.for_program(build.program)
        self._keys = key_layout.by_label(self.layout)
        self._stack = contextlib.ExitStack()

    def __enter__(self) -> "Station":
        try:
            ports = dict(self.other_ports)
            if self.keyer_com:
                self.keyer = KeyerTerminal() if self.keyer_answers else KeyerTerminal(answer=None)
                self._stack.callback(self.keyer.close)
                ports[self.keyer_com] = self.keyer.path
            session = self.build.session(ports, self.screen, display=self.display_name)
            self.display = self._stack.enter_context(session)
            self.workdir.mkdir(parents=True, exist_ok=True)
            self.process = self._stack.enter_context(running_program(
                self.build, self.workdir, environment=self.environment, arguments=self.arguments,
                output=self.output_mode, user=self.user))
            if self.window_title is not None:
                self.window = find_window(self.display, self.window_title,
                                          alive=self._before_window_search)
        except BaseException:
            self._stack.close()
            raise
        return self

    def __exit__(self, *exc) -> None:
        self._stack.close()

    def _before_window_search(self) -> bool:
        if self.keyer:
            self.received_before_window = self.keyer.received()
        return self.process.poll() is None

    # Driving the program.

    def key(self, label: str) -> int:
        """The id of the key with the label that the layout gives it (the speed's key: "12")."""
        return self._keys[label].id

    def key_centre(self, key_id: int) -> tuple[int, int]:
        return self.layout[key_id].centre

    def click_key(self, key_id: int) -> None:
        self.window.click(*self.key_centre(key_id))

    def click_keys(self, key_ids: list[int]) -> None:
        """Clicks the keys one after the other, as fast as the display takes them."""
        self.window.click_all([self.key_centre(key_id) for key_id in key_ids])

    def key_pixels(self, key_id: int) -> bytes:
        """The key's rectangle as the screen shows it now, RGB."""
        key = self.layout[key_id]
        return self.window.pixels(key.x, key.y, key.width, key.height)

    def key_label(self, key_id: int) -> str | None:
        """The key's label as the window shows it now; None where the build cannot tell."""
        return self.build.key_label(self.window, key_id)

    def send_close_request(self) -> None:
        self.build.send_close_request(self.window)

    def press(self, *keys: str) -> None:
        self.window.key(*keys)

    def wait_exit(self, timeout: float = 30.0) -> int:
        return self.process.wait(timeout=timeout)

    def output(self, timeout: float = 30.0) -> tuple[str, str]:
        """Once the program has ended: what it wrote to its standard output and error (with
        capture=True)."""
        out, err = self.process.communicate(timeout=timeout)
        return out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def settle(seconds: float = 0.5) -> None:
    """Gives the program time to handle what was sent before checking that nothing came."""
    time.sleep(seconds)
