"""The programs that bench/run measures: where each build puts them, how bench/run builds
them, and their sizes."""

from __future__ import annotations

import re
import subprocess
import tempfile
from pathlib import Path

from station.builds import Build, LinuxBuild, WindowsBuild

from measuring import progress

ROOT = Path(__file__).resolve().parents[1]
WINDOWS_BUILD = ROOT / "build" / "windows"
WINDOWS_PROGRAM = WINDOWS_BUILD / "app" / "pelorin-touch.exe"
FLOOR_WINDOW = WINDOWS_BUILD / "bench" / "floor-window.exe"
FLOOR_CLICK = WINDOWS_BUILD / "bench" / "floor-click.exe"
NATIVE_BUILD = ROOT / "build" / "bench-linux"
NATIVE_PROGRAM = NATIVE_BUILD / "app" / "pelorin-touch"
FLOOR_FLTK = NATIVE_BUILD / "bench" / "floor-fltk"
KEYER_SIM = NATIVE_BUILD / "tools" / "keyer-sim" / "keyer-sim"
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "uxtheme.dll",
               "msvcrt.dll", "advapi32.dll", "ucrtbase.dll", "ntdll.dll"}


def build_windows() -> None:
    progress("building the windows preset")
    subprocess.run(["cmake", "--preset", "windows"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "windows", "--target", "pelorin-touch",
                    "key-layout", "floor-window", "floor-click"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def build_native() -> None:
    progress("building the native MinSizeRel build without sanitizers in %s"
             % NATIVE_BUILD.relative_to(ROOT))
    # A test build, for the key layout and the floor programs; only they, keyer-sim (the keyer
    # of both builds' figures against it) and the program are built.
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(NATIVE_BUILD), "-G", "Ninja",
                    "-D", "CMAKE_BUILD_TYPE=MinSizeRel", "-D", "CMAKE_CXX_COMPILER=g++",
                    "-D", "PELORIN_SANITIZE=OFF", "-D", "PELORIN_BUILD_TESTS=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(NATIVE_BUILD), "--target", "pelorin-touch",
                    "key-layout", "floor-fltk", "probe-cost", "memory-texts-cost", "keyer-sim"],
                   check=True,
                   stdout=subprocess.DEVNULL)


def chosen_builds(which: str) -> list[Build]:
    """The builds chosen, built."""
    build_native()
    if which != "linux":
        build_windows()
    return ([WindowsBuild(WINDOWS_PROGRAM)] if which != "linux" else []) + (
        [LinuxBuild(NATIVE_PROGRAM)] if which != "windows" else [])


def imports(executable: Path) -> list[str]:
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(executable)],
                          capture_output=True, text=True, check=True).stdout
    return re.findall(r"DLL Name: (\S+)", dump)


def print_windows_executables() -> None:
    print("  Executables (MinSizeRel, stripped at link)")
    for executable in (WINDOWS_PROGRAM, FLOOR_WINDOW, FLOOR_CLICK):
        dlls = imports(executable)
        others = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        print("    %-18s %7d bytes (%.0f KB)  imports %s%s" % (
            executable.name, executable.stat().st_size, executable.stat().st_size / 1024,
            ", ".join(dlls), ("   NOT SYSTEM: " + ", ".join(others)) if others else ""))


def print_native_executables() -> None:
    print("  Executables (MinSizeRel, stripped copies)")
    with tempfile.TemporaryDirectory(prefix="pelorin-strip-") as directory:
        for executable in (NATIVE_PROGRAM, FLOOR_FLTK):
            stripped = Path(directory) / executable.name
            subprocess.run(["strip", "-o", str(stripped), str(executable)], check=True)
            dynamic = subprocess.run(["readelf", "-d", str(executable)], capture_output=True,
                                     text=True, check=True).stdout
            needed = re.findall(r"\(NEEDED\).*\[(\S+)\]", dynamic)
            print("    %-18s %7d bytes (%.0f KB)  needs %s" % (
                executable.name, stripped.stat().st_size, stripped.stat().st_size / 1024,
                ", ".join(needed)))


def print_probe_cost() -> None:
    print("  The probe's check for other programs' terminals (bench/probe_cost_posix.cpp)")
    figures = subprocess.run([str(NATIVE_BUILD / "bench" / "probe-cost")], check=True,
                             capture_output=True, text=True).stdout
    print("".join("    " + line + "\n" for line in figures.splitlines()), end="")
