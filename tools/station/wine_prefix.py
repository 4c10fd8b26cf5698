"""The Wine prefix that runs the Windows build: one prefix shared by the runs, used by one
session at a time, its COM mappings, its Wine server; and a Wine session on a display.
"""

from __future__ import annotations

import contextlib
import fcntl
import os
import re
import shutil
import subprocess
from pathlib import Path

from . import REPO_ROOT
from .masked_namespace import require_masked_namespace
from .virtual_display import DEFAULT_SCREEN, ExistingDisplay, VirtualDisplay


# The directory of a Wine server's socket, which is also the server's working directory.
SERVER_DIRECTORY = re.compile(r"server-(?P<dev>[0-9a-f]+)-(?P<inode>[0-9a-f]+)")


def default_prefix() -> Path:
    return Path(os.environ.get("PELORIN_WINEPREFIX", REPO_ROOT / "build" / "wine-prefix"))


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

    def server_pid(self) -> int | None:
        """The process id of this prefix's running Wine server, or None.

        Other prefixes have servers of their own, named alike: a server is this prefix's when
        its working directory, the directory of its socket, is named after this prefix's
        device and inode numbers ("server-<dev>-<inode>", in hexadecimal).
        """
        own = os.stat(self.path)
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if not (entry / "comm").read_text().startswith("wineserver"):
                    continue
                found = SERVER_DIRECTORY.fullmatch(os.path.basename(os.readlink(entry / "cwd")))
            except OSError:
                continue  # ended meanwhile, or not ours to look at
            if found and (int(found["dev"], 16), int(found["inode"], 16)) == (own.st_dev,
                                                                               own.st_ino):
                return int(entry.name)
        return None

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
