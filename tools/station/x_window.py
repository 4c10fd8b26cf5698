"""Finding and driving a top-level window on an X display with xdotool, and the pointer through
the XTEST extension directly where a process start per press would cost too much."""

from __future__ import annotations

import ctypes
import os
import subprocess
import time
from dataclasses import dataclass


def x_environment(display: str) -> dict[str, str]:
    """The environment of an X client on the display: the caller's, so that XAUTHORITY still
    names the user's authority file on a desktop's own display."""
    return dict(os.environ, DISPLAY=display)


@dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int


class Window:
    def __init__(self, display: str, window_id: str):
        self.display = display
        self.id = window_id

    def _xdotool(self, *args: str, check: bool = True) -> str:
        result = subprocess.run(["xdotool", *args], env=x_environment(self.display),
                                capture_output=True, text=True, check=False)
        if check and result.returncode != 0:
            raise RuntimeError("xdotool %s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def title(self) -> str:
        return self._xdotool("getwindowname", self.id).rstrip("\n")

    def geometry(self) -> Geometry:
        """Position of the client area on the screen and its size."""
        values = {}
        for line in self._xdotool("getwindowgeometry", "--shell", self.id).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return Geometry(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])

    def exists(self) -> bool:
        return subprocess.run(["xdotool", "getwindowname", self.id],
                              env=x_environment(self.display), capture_output=True).returncode == 0

    def click(self, x: int, y: int) -> None:
        """Presses and releases the left button at client coordinates, without the pause that
        xdotool makes after a click by default (100 ms)."""
        self.click_all([(x, y)])

    def click_all(self, points: list[tuple[int, int]]) -> None:
        """Clicks at each point in turn, all in one xdotool run and without pauses."""
        commands: list[str] = []
        for x, y in points:
            commands += ["mousemove", "--window", self.id, str(x), str(y),
                         "click", "--delay", "0", "1"]
        self._xdotool(*commands)

    def press(self, x: int, y: int) -> None:
        """Presses the left button at client coordinates and keeps it down (release)."""
        self._xdotool("mousemove", "--window", self.id, str(x), str(y), "mousedown", "1")

    def release(self) -> None:
        self._xdotool("mouseup", "1")

    def key(self, *keys: str) -> None:
        """Types keys (xdotool names: Tab, shift+Tab, space, Return, alt+F4, a) into the window.

        The keys go through the XTEST extension to the focused window, as a real keyboard's
        would: Wine ignores key events sent to a window directly.
        """
        self._xdotool("windowfocus", "--sync", self.id)
        self._xdotool("key", "--clearmodifiers", *keys)

    def activate(self) -> None:
        self._xdotool("windowfocus", "--sync", self.id)

    def point_away(self) -> None:
        """Moves the pointer to the screen's corner, off the window, where no key is hovered."""
        self._xdotool("mousemove", "0", "0")

    def pixels(self, x: int, y: int, width: int, height: int) -> bytes:
        """The RGB bytes of a rectangle of the client area, as the screen shows it now."""
        return subprocess.run(
            ["import", "-silent", "-window", self.id, "-crop",
             "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-depth", "8", "rgb:-"],
            env=x_environment(self.display), capture_output=True, check=True).stdout


def find_window(display: str, title_prefix: str, timeout: float = 30.0,
                alive=lambda: True, poll_interval: float = 0.05) -> Window:
    """Waits until a visible window whose title starts with title_prefix appears.

    alive() is asked before every search; the wait ends early when it says False.
    """
    deadline = time.monotonic() + timeout
    pattern = "^" + "".join("\\" + c if not c.isalnum() else c for c in title_prefix)
    while time.monotonic() < deadline and alive():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                                env=x_environment(display), capture_output=True, text=True)
        ids = result.stdout.split()
        if ids:
            return Window(display, ids[0])
        time.sleep(poll_interval)
    raise TimeoutError("no window titled %r appeared" % title_prefix)


class XtestPointer:
    """Pointer presses through the XTEST extension, without a process start per press."""

    def __init__(self, display: str):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)

    def move(self, x: int, y: int) -> None:
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def button(self, pressed: bool) -> None:
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if pressed else 0, 0)
        self.x11.XFlush(self.display)

    def click(self) -> None:
        self.button(True)
        self.button(False)

    def close(self) -> None:
        self.x11.XCloseDisplay(self.display)


class XPixels:
    """Single pixels of a window straight from the X server (XGetImage), without a process
    start: fast enough to time a change of the window to the millisecond."""

    ALL_PLANES = 0xFFFFFFFF
    Z_PIXMAP = 2

    def __init__(self, display: str):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)

    def pixel(self, window_id: str, x: int, y: int) -> int | None:
        """The pixel value at client coordinates; None while the window cannot be read."""
        image = self.x11.XGetImage(self.display, int(window_id, 0), x, y, 1, 1,
                                   self.ALL_PLANES, self.Z_PIXMAP)
        if not image:
            return None
        value = self.x11.XGetPixel(image, 0, 0)
        self.x11.XDestroyImage(image)
        return value

    def row(self, window_id: str, x: int, y: int, width: int) -> tuple[int, ...] | None:
        """The pixel values of a line of `width` pixels from client coordinates x, y."""
        image = self.x11.XGetImage(self.display, int(window_id, 0), x, y, width, 1,
                                   self.ALL_PLANES, self.Z_PIXMAP)
        if not image:
            return None
        values = tuple(self.x11.XGetPixel(image, column, 0) for column in range(width))
        self.x11.XDestroyImage(image)
        return values

    def close(self) -> None:
        self.x11.XCloseDisplay(self.display)
