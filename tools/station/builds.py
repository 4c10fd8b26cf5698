"""The builds that a run can start: the Windows build under Wine and the native Linux build.

A build says how the program is started and how a port name reaches a device there (Wine's
registry for the Windows build, the COMn links of a home directory for the native one). Every
caller (the end-to-end scenarios, scripts/run-program, bench/run) holds a build as a Build.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import pwd
import shutil
import subprocess
import tempfile
import time
from pathlib import Path
from typing import ContextManager, Protocol

from .masked_namespace import enter_masked_namespace
from .password_database import home_in_password_database
from .virtual_display import DEFAULT_SCREEN, ExistingDisplay, VirtualDisplay
from .wine_prefix import wine_session
from .x_window import Window

# The Linux build's X server reports a resolution of its own, which the build must not follow:
# it draws at the desktop's Xft.dpi, here 96 (a desktop at a scale of 100 %).
UNFOLLOWED_SERVER_DPI = 120
DESKTOP_DPI = 96

# The start of the main window's title (the rest names the port found).
TITLE_PREFIX = "Pelorin-Tastatur ("
# The title of the Windows build's message boxes (its help, version and usage).
MESSAGE_BOX_TITLE = "pelorin-touch"

LSAN_SUPPRESSIONS = Path(__file__).resolve().parent / "lsan-suppressions.txt"

# What becomes of a started program's standard output and error: kept in pipes that the
# caller reads, passed on to the caller's own, dropped, or closed (with its input).
CAPTURE = "capture"
INHERIT = "inherit"
DISCARD = "discard"
CLOSED = "closed"  # the native build: started with descriptors 0, 1 and 2 closed


class Build(Protocol):
    """One build of the program, as the scripts drive it.

    A session maps the port numbers to devices where the program looks for COMn and yields
    the X display on which its programs run; start() starts the program, or another program
    of the build (`program`), in that session. What only one platform has stays on its
    class: end_session() and answer_message_box() (Windows), lose_display() (Linux).
    """

    name: str
    program: Path

    def prepare_process(self) -> None:
        """Readies this process before anything runs (the namespace that hides the machine's
        serial devices)."""

    def keyer_sim_options(self, com: int) -> list[str]:
        """keyer-sim's options for a terminal that a session of this build maps as COMn."""

    def session(self, ports: dict[int, str], screen: str = DEFAULT_SCREEN,
                display: str | None = None) -> ContextManager[str]:
        """Maps COMn to the device of each entry of `ports`, for the time of the session;
        yields the display's name. display: None for a virtual one of the session's own of
        the size `screen`; else the X display that the programs get."""

    def start(self, workdir: Path, environment: dict[str, str] | None = None,
              arguments: tuple[str, ...] = (), output: str = DISCARD,
              program: Path | None = None, user: int | None = None) -> subprocess.Popen:
        """Starts the program (or `program`) with the arguments in the working directory, with
        the environment's variables on top of the session's; as the uid `user` (and its gid,
        without further groups) instead of this process's where the build can (root only),
        from a copy in a folder that the user can enter."""

    def send_close_request(self, window: Window) -> None:
        """Has another program ask the window to close, as a window manager does."""

    def key_label(self, window: Window, key_id: int) -> str | None:
        """The label that the key shows now, or None where the build cannot tell."""

    def server_pid(self) -> int | None:
        """The process id of a server that the session's programs depend on, if any."""

    def focused_title(self) -> str | None:
        """The title of the window that has the keyboard focus (the foreground window), or
        None when none has it."""


def native_environment(display: str, suppressions: Path = LSAN_SUPPRESSIONS) -> dict[str, str]:
    """The environment of the native build on the display ("": DISPLAY unset): the build
    carries AddressSanitizer, and the X and font libraries' caches are no leaks."""
    env = dict(os.environ, DISPLAY=display,
               LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % suppressions)
    if not display:
        del env["DISPLAY"]
    return env


def output_pipes(output: str) -> dict:
    """Popen's arguments for the program's standard output and error."""
    if output == CLOSED:
        # As a launcher that closes them: closed in the child after Popen has set them up.
        return {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                "stderr": subprocess.DEVNULL, "preexec_fn": _close_standard_streams}
    target = {CAPTURE: subprocess.PIPE, INHERIT: None, DISCARD: subprocess.DEVNULL}[output]
    return {"stdout": target, "stderr": target}


def _close_standard_streams() -> None:
    for stream in (0, 1, 2):
        os.close(stream)


class WindowsBuild:
    """pelorin-touch.exe under Wine, serial devices masked, ports mapped in the registry of
    the Wine prefix (the tests' own unless `prefix` names another).

    window_tool is window-remote.exe (tests/e2e/window_remote_win32.cpp): another Windows
    program that posts WM_CLOSE to the window, reads the label of one of its keys or tells it
    of a new screen size.
    """

    name = "windows"

    def __init__(self, program: Path, window_tool: Path | None = None,
                 prefix: Path | None = None):
        self.program = Path(program).resolve()
        self.window_tool = Path(window_tool).resolve() if window_tool else None
        self.prefix = prefix
        self._prefix = None

    @classmethod
    def from_arguments(cls, options: argparse.Namespace) -> "WindowsBuild":
        return cls(options.program, options.window_tool)

    def prepare_process(self) -> None:
        enter_masked_namespace()

    def keyer_sim_options(self, com: int) -> list[str]:
        return []  # the session maps the terminal in the prefix's registry

    @contextlib.contextmanager
    def session(self, ports: dict[int, str], screen: str = DEFAULT_SCREEN,
                display: str | None = None):
        if display == "":
            raise ValueError("a Wine program needs an X display")
        with wine_session(prefix=self.prefix, screen=screen, ports=ports,
                          display_name=display) as (prefix, own_display):
            self._prefix = prefix
            self._env = prefix.env(own_display.name)
            try:
                yield own_display.name
            finally:
                self._prefix = None

    def start(self, workdir: Path, environment: dict[str, str] | None = None,
              arguments: tuple[str, ...] = (), output: str = DISCARD,
              program: Path | None = None, user: int | None = None) -> subprocess.Popen:
        if user is not None:
            raise ValueError("the Windows build runs as the prefix's owner")
        # Wine's own messages would fill a pipe nobody reads: the Windows build's output is
        # its windows, so none is captured.
        if output == CAPTURE:
            output = DISCARD
        return subprocess.Popen(["wine", str(program or self.program), *arguments],
                                cwd=workdir, env=dict(self._env, **(environment or {})),
                                **output_pipes(output))

    def server_pid(self) -> int | None:
        return self._prefix.server_pid() if self._prefix else None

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

    def change_screen_size(self, window: Window, width: int, height: int) -> None:
        """Tells the window that the screen's size has changed to width x height, as Windows
        does (WM_DISPLAYCHANGE): Wine tells its windows of no change of the X screen."""
        self._window_tool("displaychange", window.title(), str(width), str(height))

    def focused_title(self) -> str | None:
        try:
            return self._window_tool("foreground").rstrip("\n")
        except subprocess.CalledProcessError:
            return None

    def key_label(self, window: Window, key_id: int) -> str | None:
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
    """The native pelorin-touch on an X display, finding its ports by the COMn links of the
    home directory that the password database names.

    By default in a private mount namespace in which every serial device of the machine is
    covered by /dev/null and the password database gives the user a new, empty home
    directory, where the session links the ports. With user_home, in the user's own home
    and among the machine's devices, as an operator runs it: keyer-sim links its terminal
    there itself (keyer_sim_options), before the session, which only checks the links.

    window_tool is x-window-remote (tests/e2e/window_remote_x11.cpp): another X client that
    sends the window WM_DELETE_WINDOW. A key's label cannot be read from outside: FLTK's
    buttons are no windows of their own.
    """

    name = "linux"

    def __init__(self, program: Path, window_tool: Path | None = None,
                 user_home: bool = False):
        self.program = Path(program).resolve()
        self.window_tool = Path(window_tool).resolve() if window_tool else None
        self.user_home = user_home

    @classmethod
    def from_arguments(cls, options: argparse.Namespace) -> "LinuxBuild":
        return cls(options.program, options.window_tool)

    def prepare_process(self) -> None:
        if not self.user_home:
            enter_masked_namespace()

    def keyer_sim_options(self, com: int) -> list[str]:
        return ["--com", str(com)] if self.user_home else []

    @contextlib.contextmanager
    def session(self, ports: dict[int, str], screen: str = DEFAULT_SCREEN,
                display: str | None = None):
        """display: None for an Xvfb of the session's own; else the DISPLAY that the program
        gets, with no server started ("": DISPLAY unset)."""
        with contextlib.ExitStack() as stack:
            self._stack = stack
            self._for_other_users = None
            if self.user_home:
                home = pwd.getpwuid(os.getuid()).pw_dir  # the program's, not $HOME
                links = Path(home) / ".config" / "pelorin-touch" / "ports"
                for number, device in ports.items():
                    link = links / ("COM%d" % number)
                    if not link.is_symlink() or os.readlink(link) != device:
                        raise RuntimeError("%s does not lead to %s" % (link, device))
            else:
                own_home = stack.enter_context(
                    tempfile.TemporaryDirectory(prefix="pelorin-home-"))
                stack.enter_context(home_in_password_database(own_home))
                links = Path(own_home) / ".config" / "pelorin-touch" / "ports"
                links.mkdir(parents=True)
                for number, device in ports.items():
                    (links / ("COM%d" % number)).symlink_to(device)
            if display is None:
                self._display = VirtualDisplay(screen, dpi=UNFOLLOWED_SERVER_DPI,
                                               xft_dpi=DESKTOP_DPI)
            else:
                self._display = ExistingDisplay(display) if display else None
            if self._display:
                stack.callback(self._display.close)
            name = self._display.name if self._display else ""
            self._env = native_environment(name)
            self._display_name = name
            yield name

    def start(self, workdir: Path, environment: dict[str, str] | None = None,
              arguments: tuple[str, ...] = (), output: str = DISCARD,
              program: Path | None = None, user: int | None = None) -> subprocess.Popen:
        program = program or self.program
        env = self._env
        as_user = {}
        if user is not None:
            program, env = self._copy_for_other_users(program)
            as_user = {"user": user, "group": user, "extra_groups": []}
        return subprocess.Popen([str(program), *arguments], cwd=workdir,
                                env=dict(env, **(environment or {})),
                                **output_pipes(output), **as_user)

    def _copy_for_other_users(self, program: Path) -> tuple[Path, dict[str, str]]:
        """The program and what it reads (the sanitizer's suppressions) copied into a folder
        that every user can enter, for the session, and the environment that names them there:
        another user may not enter the tree it was built in (a clone in /root, mode 0700)."""
        if self._for_other_users is None:
            self._for_other_users = Path(self._stack.enter_context(
                tempfile.TemporaryDirectory(prefix="pelorin-for-other-users-")))
            self._for_other_users.chmod(0o755)
            suppressions = self._for_other_users / LSAN_SUPPRESSIONS.name
            shutil.copy(LSAN_SUPPRESSIONS, suppressions)
            suppressions.chmod(0o644)
        copy = self._for_other_users / program.name
        if not copy.exists():
            shutil.copy(program, copy)
            copy.chmod(0o755)
        return copy, native_environment(self._display_name,
                                        self._for_other_users / LSAN_SUPPRESSIONS.name)

    def server_pid(self) -> int | None:
        return None

    def key_label(self, window: Window, key_id: int) -> None:
        return None

    def focused_title(self) -> str | None:
        result = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], env=self._env,
                                capture_output=True, text=True)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def lose_display(self) -> None:
        """Ends the session's X server at once, as a crash of it would."""
        self._display.process.kill()
        self._display.process.wait()

    def send_close_request(self, window: Window) -> None:
        """Has another X client send WM_DELETE_WINDOW, as a window manager's close button."""
        if not self.window_tool:
            raise RuntimeError("no window tool given")
        subprocess.run([str(self.window_tool), "close", window.id], env=self._env, check=True)


# The builds by the name given with --build.
BUILDS: dict[str, type] = {WindowsBuild.name: WindowsBuild, LinuxBuild.name: LinuxBuild}


def add_build_arguments(parser: argparse.ArgumentParser) -> None:
    """--build NAME --program PATH [--window-tool PATH]: the build that a test script drives."""
    parser.add_argument("--build", choices=sorted(BUILDS), required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--window-tool", type=Path)


def build_from(options: argparse.Namespace) -> Build:
    return BUILDS[options.build].from_arguments(options)
