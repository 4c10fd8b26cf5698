"""Running Windows programs under Wine for the tests, safely and repeatably.

A WineSession gives one program run:
  * its own private mount namespace in which every serial device of the machine
    (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*) is covered by /dev/null, so that nothing
    Wine starts can ever write to real hardware (the covered devices open, but refuse
    GetCommState, so a port probe skips them);
  * a shared Wine prefix, created on first use, used by one session at a time;
  * its own virtual display (Xvfb);
  * optionally, keyer terminals: pseudo-terminals owned by the session and mapped to COM
    numbers in the prefix's registry (see keyer_terminal.py).

The mount namespace covers the whole process (Wine's server opens the devices), so the
session re-executes its command line under unshare before anything else; see
enter_masked_namespace().
"""

from __future__ import annotations

import contextlib
import fcntl
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
SERIAL_DEVICE_PATTERNS = ("/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*")
MASKED_MARKER = "PELORIN_SERIAL_DEVICES_MASKED"
DEFAULT_SCREEN = "1366x768x24"


def default_prefix() -> Path:
    return Path(os.environ.get("PELORIN_WINEPREFIX", REPO_ROOT / "build" / "wine-prefix"))


# --- the private mount namespace -------------------------------------------------------

def serial_devices() -> list[str]:
    found: list[str] = []
    for pattern in SERIAL_DEVICE_PATTERNS:
        found.extend(sorted(glob.glob(pattern)))
    return found


def _is_masked(device: str) -> bool:
    return os.stat(device).st_rdev == os.stat("/dev/null").st_rdev


def enter_masked_namespace() -> None:
    """Re-executes this process in a mount namespace with every serial device masked.

    Returns only inside that namespace (the outer process waits and exits with the inner
    one's status). Refuses to go on when a device cannot be masked.
    """
    state = os.environ.get(MASKED_MARKER)
    if state == "masked:%d" % os.getpid():
        return
    if state != "inside:%d" % os.getpid():
        unshare = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            unshare.insert(1, "--map-root-user")
        # exec keeps the pid, so the re-executed process can tell that it is inside.
        script = ("import os,sys; os.environ['%s']='inside:%%d' %% os.getpid(); "
                  "os.execv(sys.executable, [sys.executable] + sys.argv[1:])" % MASKED_MARKER)
        os.execvp(unshare[0], unshare + [sys.executable, "-c", script, *sys.argv])
    for device in serial_devices():
        if not _is_masked(device):
            subprocess.run(["mount", "--bind", "/dev/null", device], check=True)
    unmasked = [d for d in serial_devices() if not _is_masked(d)]
    if unmasked:
        sys.exit("refusing to run: serial devices still reachable: " + ", ".join(unmasked))
    os.environ[MASKED_MARKER] = "masked:%d" % os.getpid()


def require_masked_namespace() -> None:
    if os.environ.get(MASKED_MARKER) != "masked:%d" % os.getpid() or any(
            not _is_masked(d) for d in serial_devices()):
        raise RuntimeError("Wine may only run after enter_masked_namespace()")


# --- directories that cannot be written ------------------------------------------------

@contextlib.contextmanager
def unwritable_directory(kind: str):
    """Yields a new, empty directory that nothing can write to, not even root.

    Permissions do not stop root, so the directory is made unwritable by a mount inside the
    private namespace: "readonly" is a read-only bind mount of itself (creating a file fails
    with EROFS); "full" is a tmpfs of one page, filled by a file named "filler" (creating a
    file still works, writing to it fails with ENOSPC). Unmounted and removed afterwards.
    """
    require_masked_namespace()
    path = tempfile.mkdtemp(prefix="pelorin-%s-" % kind)
    mounted = False
    try:
        if kind == "readonly":
            subprocess.run(["mount", "--bind", path, path], check=True)
            mounted = True
            subprocess.run(["mount", "-o", "remount,bind,ro", path, path], check=True)
        elif kind == "full":
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k,mode=0755", "pelorin-full",
                            path], check=True)
            mounted = True
            filler = os.open(os.path.join(path, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                while os.write(filler, bytes(512)):
                    pass
            except OSError:
                pass  # full
            finally:
                os.close(filler)
        else:
            raise ValueError(kind)
        yield path
    finally:
        if mounted:
            subprocess.run(["umount", path], check=False)
        shutil.rmtree(path, ignore_errors=True)


# --- the virtual display ---------------------------------------------------------------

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


# --- the Wine prefix -------------------------------------------------------------------

class WinePrefix:
    """A Wine prefix that one session uses at a time (held by an exclusive lock)."""

    PORTS_KEY = "[Software\\\\Wine\\\\Ports]"

    def __init__(self, path: Path):
        self.path = Path(path)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self._lock = open(str(self.path) + ".lock", "w")
        fcntl.flock(self._lock, fcntl.LOCK_EX)

    def env(self, display: str | None) -> dict[str, str]:
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.path), WINEDEBUG=env.get("PELORIN_WINEDEBUG", "-all"),
                   WINEDLLOVERRIDES="mscoree=d;mshtml=d", WINEARCH="win64")
        if display:
            env["DISPLAY"] = display
        else:
            env.pop("DISPLAY", None)
        return env

    def ensure_created(self, display: str) -> None:
        ready = self.path / ".pelorin-ready"
        if ready.exists():
            return
        shutil.rmtree(self.path, ignore_errors=True)
        subprocess.run(["wineboot", "-i"], env=self.env(display), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.stop_server()
        ready.touch()

    def stop_server(self) -> None:
        """Ends the prefix's Wine server and every process of it; the registry is saved."""
        env = self.env(None)
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def set_port_mappings(self, mappings: dict[int, str]) -> None:
        """Makes COMn open the given Unix devices, and no other COM mapping exist.

        Edits system.reg directly, which is safe only while no Wine server runs; that is
        much faster than a `wine reg` process per change.
        """
        registry = self.path / "system.reg"
        lines = registry.read_text(encoding="utf-8", errors="surrogateescape").split("\n")
        start = next(i for i, line in enumerate(lines) if line.startswith(self.PORTS_KEY))
        end = start + 1
        while end < len(lines) and lines[end] != "" and not lines[end].startswith("["):
            end += 1
        kept = [line for line in lines[start + 1:end] if line.startswith("#")]
        values = ['"COM%d"="%s"' % (n, path) for n, path in sorted(mappings.items())]
        lines[start + 1:end] = kept + values
        registry.write_text("\n".join(lines), encoding="utf-8", errors="surrogateescape")
        # Wine keeps the device links it made from earlier mappings, and a pseudo-terminal
        # number is soon reused by somebody else's terminal: remove them all. Wine makes the
        # links afresh from the registry and the (masked) devices when it starts; the
        # mapped ones are made here too, so that they exist before the first program runs.
        dosdevices = self.path / "dosdevices"
        for link in dosdevices.glob("com*"):
            if link.is_symlink() and re.fullmatch(r"com\d+", link.name):
                link.unlink()
        for number, path in mappings.items():
            (dosdevices / ("com%d" % number)).symlink_to(path)

    def close(self) -> None:
        self._lock.close()


def to_windows_path(path: str | Path) -> str:
    """The path under Wine's Z: drive, which maps the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


@contextlib.contextmanager
def wine_session(prefix: Path | None = None, screen: str = DEFAULT_SCREEN,
                 ports: dict[int, str] | None = None, display_name: str | None = None):
    """Yields (prefix, display) ready to run Wine programs; cleans everything up after.

    The display is a new virtual one of the given screen size, or the X display named.
    """
    require_masked_namespace()
    wine_prefix = WinePrefix(prefix or default_prefix())
    display = ExistingDisplay(display_name) if display_name else VirtualDisplay(screen)
    try:
        wine_prefix.ensure_created(display.name)
        wine_prefix.stop_server()
        wine_prefix.set_port_mappings(ports or {})
        yield wine_prefix, display
    finally:
        wine_prefix.stop_server()
        with contextlib.suppress(Exception):
            wine_prefix.set_port_mappings({})
        display.close()
        wine_prefix.close()
