"""One run of the real program for an end-to-end test: the program, its window on a virtual
display, its working directory and, when asked, a keyer terminal that the test owns.

The same scenarios drive every build; a build says how the program is started and how
a port name reaches a device there (Wine's registry for the Windows build).
"""

from __future__ import annotations

import argparse
import contextlib
import os
import pwd
import re
import subprocess
import sys
import tempfile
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


LSAN_SUPPRESSIONS = REPO_ROOT / "tests" / "support" / "lsan-suppressions.txt"


def native_environment(display: str) -> dict[str, str]:
    """The environment of the native build on the display: the build carries AddressSanitizer,
    and the X and font libraries' caches are no leaks."""
    return dict(os.environ, DISPLAY=display,
                LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % LSAN_SUPPRESSIONS)


@contextlib.contextmanager
def home_in_password_database(home: str):
    """Gives this user the home directory in /etc/passwd, inside the masked namespace only:
    there the native program and keyer-sim find their COMn links."""
    winetest.require_masked_namespace()
    uid = str(os.getuid())
    lines = Path("/etc/passwd").read_text(encoding="utf-8").splitlines()
    for i, line in enumerate(lines):
        fields = line.split(":")
        if len(fields) == 7 and fields[2] == uid:
            fields[5] = home
            lines[i] = ":".join(fields)
    with tempfile.NamedTemporaryFile("w", prefix="pelorin-passwd-", encoding="utf-8") as copy:
        copy.write("\n".join(lines) + "\n")
        copy.flush()
        os.chmod(copy.name, 0o644)
        subprocess.run(["mount", "--bind", copy.name, "/etc/passwd"], check=True)
        try:
            if pwd.getpwuid(os.getuid()).pw_dir != home:
                raise RuntimeError("the password database does not come from /etc/passwd: "
                                   "refusing to let the program see the real COMn links")
            yield
        finally:
            subprocess.run(["umount", "/etc/passwd"], check=False)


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
        self._window_tool("close", window.title())

    def key_label(self, window: desktop.Window, key_id: int) -> str | None:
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
        winetest.enter_masked_namespace()

    @contextlib.contextmanager
    def session(self, ports: dict[int, str], screen: str):
        with tempfile.TemporaryDirectory(prefix="pelorin-home-") as own_home, \
                home_in_password_database(own_home):
            links = Path(own_home) / ".config" / "pelorin-touch" / "ports"
            links.mkdir(parents=True)
            for number, device in ports.items():
                (links / ("COM%d" % number)).symlink_to(device)
            display = winetest.VirtualDisplay(screen)
            try:
                self._env = native_environment(display.name)
                yield display.name
            finally:
                display.close()

    def start(self, workdir: Path) -> subprocess.Popen:
        return subprocess.Popen([str(self.program)], cwd=workdir, env=self._env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def send_close_request(self, window: desktop.Window) -> None:
        """Has another X client send WM_DELETE_WINDOW, as a window manager's close button."""
        if not self.window_tool:
            raise RuntimeError("no window tool given")
        subprocess.run([str(self.window_tool), "close", window.id], env=self._env, check=True)


# The builds that the scenarios can drive, by the name given with --build. A build has a
# name and from_arguments(options), prepare_process(), session(ports, screen) -> display,
# start(workdir) -> Popen and send_close_request(window); key_label(window, key_id) is
# optional (without it the scenarios do not read labels back).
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
        # What the keyer had received just before the search that found the window: all of
        # it arrived before the window was seen.
        self.received_before_window = b""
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

    def key_centre(self, key_id: int) -> tuple[int, int]:
        x, y, width, height, _ = self.layout[key_id]
        return x + width // 2, y + height // 2

    def click_key(self, key_id: int) -> None:
        self.window.click(*self.key_centre(key_id))

    def click_keys(self, key_ids: list[int]) -> None:
        """Clicks the keys one after the other, as fast as the display takes them."""
        self.window.click_all([self.key_centre(key_id) for key_id in key_ids])

    def key_label(self, key_id: int) -> str | None:
        """The key's label as the window shows it now; None where the build cannot tell."""
        read_label = getattr(self.build, "key_label", None)
        return read_label(self.window, key_id) if read_label else None

    def send_close_request(self) -> None:
        self.build.send_close_request(self.window)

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
