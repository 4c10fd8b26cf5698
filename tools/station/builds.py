"""The builds that a run can start: the Windows build under Wine and the native Linux build.

A build says how the program is started and how a port name reaches a device there (Wine's
registry for the Windows build, the COMn links of the home directory for the native one).
"""

from __future__ import annotations

import argparse
import contextlib
import os
import subprocess
import tempfile
import time
from pathlib import Path

from .masked_namespace import enter_masked_namespace
from .password_database import home_in_password_database
from .virtual_display import VirtualDisplay

# The Linux build's X server reports a resolution of its own, which the build must not follow:
# it draws at the desktop's Xft.dpi, here 96 (a desktop at a scale of 100 %).
UNFOLLOWED_SERVER_DPI = 120
DESKTOP_DPI = 96
from .wine_prefix import wine_session
from .x_window import Window

# The start of the main window's title (the rest names the port found).
TITLE_PREFIX = "Pelorin-Tastatur ("
# The title of the Windows build's message boxes (its help, version and usage).
MESSAGE_BOX_TITLE = "pelorin-touch"

LSAN_SUPPRESSIONS = Path(__file__).resolve().parent / "lsan-suppressions.txt"


def native_environment(display: str) -> dict[str, str]:
    """The environment of the native build on the display ("": DISPLAY unset): the build
    carries AddressSanitizer, and the X and font libraries' caches are no leaks."""
    env = dict(os.environ, DISPLAY=display,
               LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % LSAN_SUPPRESSIONS)
    if not display:
        del env["DISPLAY"]
    return env


def output_pipes(capture: bool) -> dict:
    """Popen's arguments for the program's standard output and error: pipes that the caller
    reads when it captures them, nowhere otherwise."""
    target = subprocess.PIPE if capture else subprocess.DEVNULL
    return {"stdout": target, "stderr": target}


class WindowsBuild:
    """pelorin-touch.exe under Wine, serial devices masked, ports mapped in the registry.

    window_tool is window-remote.exe (tests/e2e/window_remote.cpp): another Windows program
    that posts WM_CLOSE to the window or reads the label of one of its keys.
    """

    name = "windows"

    def __init__(self, program: Path, window_tool: Path | None = None):
        self.program = Path(program).resolve()
        self.window_tool = Path(window_tool).resolve() if window_tool else None

    @classmethod
    def from_arguments(cls, options: argparse.Namespace) -> "WindowsBuild":
        return cls(options.program, options.window_tool)

    def prepare_process(self) -> None:
        enter_masked_namespace()

    @contextlib.contextmanager
    def session(self, ports: dict[int, str], screen: str, display: str | None = None):
        if display is not None:
            raise ValueError("the Windows build runs on Wine's own virtual display")
        with wine_session(screen=screen, ports=ports) as (prefix, own_display):
            self._env = prefix.env(own_display.name)
            yield own_display.name

    def start(self, workdir: Path, environment: dict[str, str] | None = None,
              arguments: tuple[str, ...] = (), capture: bool = False,
              user: int | None = None) -> subprocess.Popen:
        # Wine's own messages would fill a pipe nobody reads: the Windows build's output is
        # its windows, so none is captured.
        del capture
        if user is not None:
            raise ValueError("the Windows build runs as the prefix's owner")
        return subprocess.Popen(["wine", str(self.program), *arguments], cwd=workdir,
                                env=dict(self._env, **(environment or {})),
                                **output_pipes(False))

    def send_close_request(self, window: Window) -> None:
        """Has another program post WM_CLOSE to the main window."""
        self._window_tool("close", window.title())

    def end_session(self, window: Window) -> None:
        """Has another program send WM_ENDSESSION (the session ends) to the main window and
        end the program's process (exit code 99) the moment the window has answered, as
        Windows may."""
        self._window_tool("endsession", window.title())

    def answer_message_box(self, title: str = MESSAGE_BOX_TITLE, timeout: float = 30.0) -> str:
        """The text of the message box titled `title`, once it is shown, which is then
        answered with OK."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return self._window_tool("message", title)
            except subprocess.CalledProcessError:
                if time.monotonic() > deadline:
                    raise TimeoutError("no message box titled %r appeared" % title) from None
                time.sleep(0.2)

    def key_label(self, window: Window, key_id: int) -> str | None:
        """The label that the key's button shows now, or None where a build cannot tell."""
        if not self.window_tool:
            return None
        return self._window_tool("label", window.title(), str(key_id)).rstrip("\n")

    def _window_tool(self, *args: str) -> str:
        if not self.window_tool:
            raise RuntimeError("no window tool given")
        return subprocess.run(["wine", str(self.window_tool), *args], env=self._env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, encoding="utf-8").stdout


class LinuxBuild:
    """The native pelorin-touch on its own Xvfb, in a private mount namespace in which every
    serial device of the machine is covered by /dev/null and the password database gives the
    user a new, empty home directory, where the program finds the COMn links of the session.

    window_tool is x-window-remote (tests/e2e/x_window_remote.cpp): another X client that
    sends the window WM_DELETE_WINDOW. A key's label cannot be read from outside: FLTK's
    buttons are no windows of their own.
    """

    name = "linux"

    def __init__(self, program: Path, window_tool: Path | None = None):
        self.program = Path(program).resolve()
        self.window_tool = Path(window_tool).resolve() if window_tool else None

    @classmethod
    def from_arguments(cls, options: argparse.Namespace) -> "LinuxBuild":
        return cls(options.program, options.window_tool)

    def prepare_process(self) -> None:
        enter_masked_namespace()

    @contextlib.contextmanager
    def session(self, ports: dict[int, str], screen: str, display: str | None = None):
        """display: None for an Xvfb of the session's own; else the DISPLAY that the program
        gets, with no server started ("": DISPLAY unset)."""
        with tempfile.TemporaryDirectory(prefix="pelorin-home-") as own_home, \
                home_in_password_database(own_home):
            links = Path(own_home) / ".config" / "pelorin-touch" / "ports"
            links.mkdir(parents=True)
            for number, device in ports.items():
                (links / ("COM%d" % number)).symlink_to(device)
            self._display = (VirtualDisplay(screen, dpi=UNFOLLOWED_SERVER_DPI,
                                            xft_dpi=DESKTOP_DPI)
                             if display is None else None)
            try:
                self._env = native_environment(
                    self._display.name if self._display else display)
                yield self._display.name if self._display else display
            finally:
                if self._display:
                    self._display.close()

    def start(self, workdir: Path, environment: dict[str, str] | None = None,
              arguments: tuple[str, ...] = (), capture: bool = False,
              user: int | None = None) -> subprocess.Popen:
        """user: the uid (and gid, without further groups) to run as instead of this one's
        (root only)."""
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        return subprocess.Popen([str(self.program), *arguments], cwd=workdir,
                                env=dict(self._env, **(environment or {})),
                                **output_pipes(capture), **as_user)

    def lose_display(self) -> None:
        """Ends the session's X server at once, as a crash of it would."""
        self._display.process.kill()
        self._display.process.wait()

    def send_close_request(self, window: Window) -> None:
        """Has another X client send WM_DELETE_WINDOW, as a window manager's close button."""
        if not self.window_tool:
            raise RuntimeError("no window tool given")
        subprocess.run([str(self.window_tool), "close", window.id], env=self._env, check=True)


# The builds that the scenarios can drive, by the name given with --build. A build has a
# name and from_arguments(options), prepare_process(), session(ports, screen, display=None)
# -> display, start(workdir, environment=None, arguments=(), capture=False, user=None) -> Popen
# and send_close_request(window); key_label(window, key_id) is optional (without it the
# scenarios do not read labels back). What only one platform has: end_session(window) and
# answer_message_box() (Windows), lose_display() (Linux).
BUILDS = {WindowsBuild.name: WindowsBuild, LinuxBuild.name: LinuxBuild}


def build_from_arguments(argv: list[str]) -> tuple[object, list[str]]:
    """Reads --build NAME --program PATH [--window-tool PATH]; returns the build and the
    arguments left over (for unittest)."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", choices=sorted(BUILDS), required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--window-tool", type=Path)
    options, rest = parser.parse_known_args(argv)
    return BUILDS[options.build].from_arguments(options), rest
