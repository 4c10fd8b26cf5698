"""The X display a run uses: a virtual one of its own (Xvfb, or Xvnc where the screen's size
must change), or the user's."""

from __future__ import annotations

import os
import subprocess

DEFAULT_SCREEN = "1366x768x24"
# The resolution of the screen as the X server reports it (Xvfb's own default is 100). Wine
# keeps its own 96 whatever it is; the Linux build follows the desktop's Xft.dpi instead.
DEFAULT_DPI = 96


class _ServerOfOurOwn:
    """An X server that the run starts and stops, on the display number that it picks itself
    and tells through -displayfd, so that parallel runs never collide."""

    def _start(self, command: list[str], package: str) -> None:
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                [command[0], "-displayfd", str(write_end), *command[1:]],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except FileNotFoundError:
            os.close(read_end)
            raise RuntimeError("no %s (package %s)" % (command[0], package)) from None
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("%s did not start" % command[0])
        self.name = ":" + number

    def close(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class VirtualDisplay(_ServerOfOurOwn):
    def __init__(self, screen: str = DEFAULT_SCREEN, dpi: int = DEFAULT_DPI,
                 xft_dpi: int | None = None):
        """xft_dpi: the desktop's resolution, the X resource Xft.dpi, which desktops set from
        their scale setting (192 for 200 %); None for a desktop that sets none."""
        self._start(["Xvfb", "-screen", "0", screen, "-dpi", str(dpi), "-nolisten", "tcp",
                     "-noreset"], "xvfb")
        if xft_dpi is not None:
            merged = subprocess.run(["xrdb", "-nocpp", "-merge"], input=b"Xft.dpi: %d\n" % xft_dpi,
                                    env=dict(os.environ, DISPLAY=self.name))
            if merged.returncode != 0:
                self.close()
                raise RuntimeError("xrdb did not set Xft.dpi (package x11-xserver-utils)")


class ResizableDisplay(_ServerOfOurOwn):
    """A virtual X display whose screen can change its size while programs run on it, as a
    rotated panel or another monitor changes it: Xvnc listening on no port, resized through
    RandR (xrandr), which tells its clients. Xvfb's RandR refuses every change."""

    OUTPUT = "VNC-0"

    def __init__(self, width: int, height: int):
        self._start(["Xvnc", "-geometry", "%dx%d" % (width, height), "-depth", "24",
                     "-SecurityTypes", "None", "-rfbport", "-1", "-nolisten", "tcp"],
                    "tigervnc-standalone-server")

    def resize(self, width: int, height: int) -> None:
        """Gives the screen that size: a mode of it made, added to the output and chosen."""
        mode = "%dx%d" % (width, height)
        timings = [str(value) for value in (width, width + 10, width + 20, width + 30, height,
                                            height + 10, height + 20, height + 30)]
        env = dict(os.environ, DISPLAY=self.name)
        subprocess.run(["xrandr", "--newmode", mode, "10", *timings], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # may exist
        subprocess.run(["xrandr", "--addmode", self.OUTPUT, mode], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xrandr", "--output", self.OUTPUT, "--mode", mode], env=env, check=True)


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
