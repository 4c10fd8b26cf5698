"""Both builds against keyer-sim:

* the memory texts that follow their file: the time from the file written in place (and
  closed), or replaced by a rename, to the program's read of it (its close of the file, as
  inotify on the folder sees it), 10 times each; the time from the write to the new text's
  first byte at the keyer, M1 pressed every 20 ms from the write on (5 times); and the CPU
  time over idle seconds while another file in the settings file's folder is written ten
  times a second;
* a settings file whose second line is huge: the program's resident memory at its peak with a
  line of 100 MiB against the file as created, and Q touched from the window's appearance on,
  while the file is read; and, in this process over the POSIX settings file
  (memory_texts_cost_posix.cpp, native build only), the turns of the loop that a line of 4 and
  of 100 MiB takes, the longest of them and the growth of the resident memory.
--memory-texts measures these alone.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import select
import statistics
import struct
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

from station.builds import Build

from measuring import IDLE_SECONDS, cpu_seconds, progress, wait_until
from keyer_runs import KeyPointer, arrivals, keyer_run, transcript_has
from programs import NATIVE_BUILD

FOLLOW_RUNS = 10
FOLLOW_KEYED_RUNS = 5
_IN_CLOSE_NOWRITE = 0x10
_INOTIFY_EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then len bytes of name


class FileReads:
    """When some program closes a file of the folder that it had open only to read
    (inotify's IN_CLOSE_NOWRITE on the folder): the end of the program's read of the file."""

    def __init__(self, folder: Path, name: str):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder),
                                                  _IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify on %s" % folder)
        self.name = os.fsencode(name)

    def drain(self) -> None:
        with contextlib.suppress(BlockingIOError):
            while os.read(self.fd, 4096):
                pass

    def next_read(self, timeout: float = 10.0) -> float:
        """The time.monotonic() at which the next read of the file ended."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise RuntimeError("the program did not read the changed file")
            arrived = time.monotonic()
            events = os.read(self.fd, 4096)
            for offset in iter_events(events):
                _, _, _, length = _INOTIFY_EVENT.unpack_from(events, offset)
                start = offset + _INOTIFY_EVENT.size
                if events[start:start + length].rstrip(b"\0") == self.name:
                    return arrived

    def close(self) -> None:
        os.close(self.fd)


def iter_events(events: bytes):
    offset = 0
    while offset < len(events):
        yield offset
        offset += _INOTIFY_EVENT.size + _INOTIFY_EVENT.unpack_from(events, offset)[3]


@dataclass
class FollowFigures:
    """What one build measured of its memory texts that follow their file."""

    read: dict[str, list[float]] = field(default_factory=dict)  # the way written: seconds
    keyed: list[float] = field(default_factory=list)  # the write to the new text's first byte
    idle_busy_folder: tuple[float, float | None] = (0.0, None)


def memory_texts_follow(build: Build) -> FollowFigures:
    """A run with M1 "E": the file changed again and again; how soon the program reads it,
    how soon M1 sends the new text, and the CPU time while the folder is busy with another
    file."""
    figures = FollowFigures({"written in place": [], "renamed onto it": []})
    with keyer_run(build, [], "E") as (keyer, run):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        settings = run.workdir / "pelorin-touch.ini"
        replacement = run.workdir / "pelorin-touch.new"
        reads = FileReads(run.workdir, settings.name)
        try:
            for number in range(FOLLOW_RUNS):
                progress("%s: the memory texts' file changed, %d of %d" % (
                    build.name, number + 1, FOLLOW_RUNS))
                for way, times in figures.read.items():
                    reads.drain()
                    # Timed just before the close or the rename, which the program hears of.
                    if way == "written in place":
                        with open(settings, "w", encoding="ascii") as file:
                            file.write("E%d\r\n" % number)
                            file.flush()
                            written = time.monotonic()
                    else:
                        replacement.write_text("E%d\r\n" % number, encoding="ascii")
                        written = time.monotonic()
                        os.replace(replacement, settings)
                    times.append(reads.next_read() - written)
                    time.sleep(0.1)
        finally:
            reads.close()

        pointer = KeyPointer(build, run.window, keyer)
        for number in range(FOLLOW_KEYED_RUNS):
            progress("%s: the write to the new M1 at the keyer, %d of %d" % (
                build.name, number + 1, FOLLOW_KEYED_RUNS))
            new = "TIMS"[number % 4]
            before = len(arrivals(keyer, ord(new)))
            with open(settings, "w", encoding="ascii") as file:
                file.write(new + "\r\n")
                file.flush()
                written = keyer.clock()
            while len(arrivals(keyer, ord(new))) == before:
                if keyer.clock() - written > 20:
                    raise RuntimeError("M1 did not send the new text")
                pointer.press("M1")
                time.sleep(0.01)
            figures.keyed.append(arrivals(keyer, ord(new))[before] - written)
            settings.write_text("E\r\n", encoding="ascii")
            time.sleep(2)  # what is on the line has been keyed
        pointer.xtest.move(0, 0)
        pointer.close()

        progress("%s: CPU time, another file in the folder written 10 times a second, %d s"
                 % (build.name, IDLE_SECONDS))
        server = build.server_pid()
        time.sleep(1)
        program_before = cpu_seconds(run.process.pid)
        server_before = cpu_seconds(server) if server else 0.0
        other = run.workdir / "log.txt"
        for tick in range(IDLE_SECONDS * 10):
            other.write_text("%d\n" % tick, encoding="ascii")
            time.sleep(0.1)
        figures.idle_busy_folder = (cpu_seconds(run.process.pid) - program_before,
                                    cpu_seconds(server) - server_before if server else None)
    return figures


def print_follow_figures(figures: FollowFigures) -> None:
    print("  The memory texts that follow their file")
    for way, times in figures.read.items():
        print("    %-17s to the program's read of it (%d times): median %.2f ms, max %.2f ms"
              % (way + ",", len(times), statistics.median(times) * 1000, max(times) * 1000))
    if figures.keyed:
        print("    written to the new M1's first byte at the keyer, M1 every 20 ms (%d times): "
              "median %.0f ms, max %.0f ms" % (len(figures.keyed),
                                               statistics.median(figures.keyed) * 1000,
                                               max(figures.keyed) * 1000))
    program_cpu, server_cpu = figures.idle_busy_folder
    server = "   its wineserver %.3f s" % server_cpu if server_cpu is not None else ""
    print("    CPU time over %d s, another file in the folder written 10 times a second: %.3f s%s"
          % (IDLE_SECONDS, program_cpu, server))


HUGE_LINE_MIB = 100
HUGE_LINE_PRESSES = 10


@dataclass
class HugeLineFigures:
    """What one build measured with a huge line in its settings file."""

    peak_resident: tuple[int | None, int | None] = (None, None)  # huge line; as created: bytes
    touched: list[float] = field(default_factory=list)  # Q's release to its byte at the keyer


def peak_resident(pid: int) -> int | None:
    """The process's resident memory at its peak (VmHWM), where /proc tells it."""
    try:
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def memory_texts_huge_line(build: Build) -> HugeLineFigures:
    """Two runs: the second line of the settings file 100 MiB long, and the file as created;
    in the first Q is touched from the window's appearance on."""
    figures = HugeLineFigures()
    peaks = []
    for memory_text in ["E\r\n" + "x" * (HUGE_LINE_MIB * 1024 * 1024), "E"]:
        progress("%s: the resident memory with a settings file of %d bytes"
                 % (build.name, len(memory_text) + 2))
        with keyer_run(build, [], memory_text) as (keyer, run):
            if len(memory_text) > 1:
                pointer = KeyPointer(build, run.window, keyer)
                for _ in range(HUGE_LINE_PRESSES):
                    before = len(arrivals(keyer, ord("Q")))
                    released = pointer.press("Q")
                    wait_until(lambda: len(arrivals(keyer, ord("Q"))) > before, 20, "Q")
                    figures.touched.append(arrivals(keyer, ord("Q"))[before] - released)
                    time.sleep(0.05)
                pointer.xtest.move(0, 0)
                pointer.close()
            time.sleep(1)
            peaks.append(peak_resident(run.process.pid))
    figures.peak_resident = (peaks[0], peaks[1])
    return figures


def print_huge_line_figures(figures: HugeLineFigures) -> None:
    print("  A settings file whose second line is %d MiB" % HUGE_LINE_MIB)
    huge, created = figures.peak_resident
    if huge is not None and created is not None:
        print("    resident memory at its peak: %.1f MB (%.1f MB with the file as created)"
              % (huge / 1e6, created / 1e6))
    if figures.touched:
        print("    Q from the window's appearance on, %d times, its release to its byte at the "
              "keyer: median %.0f ms, max %.0f ms" % (
                  len(figures.touched), statistics.median(figures.touched) * 1000,
                  max(figures.touched) * 1000))


def print_huge_line_cost() -> None:
    print("  The memory texts read a piece each turn of the loop "
          "(bench/memory_texts_cost_posix.cpp)")
    figures = subprocess.run([str(NATIVE_BUILD / "bench" / "memory-texts-cost")], check=True,
                             capture_output=True, text=True).stdout
    print(figures, end="")
