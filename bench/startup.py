"""The program beside the floor programs of its build.

Windows build under Wine, beside floor-window.exe (opens a window) and floor-click.exe (one
button at the "Q" key's place that writes 'Q' to its port):
  * start to the visible window, with no port (all 256 probes fail) and with the keyer;
  * start to the first key byte: the window found, "Q" clicked at once, 'Q' arrives;
  * click to byte (the button's release, through XTEST, to the byte at the terminal), the
    clicks no faster than the keyer keys them, so that each measures the touch alone;
  * resident memory after the clicks;
  * CPU time of the program and of the prefix's own Wine server over idle seconds, with
    the pointer away from the window and resting on a key;
  * the size of the executables and the DLLs they import.
Native build, beside floor-fltk (FLTK buttons where the keys are, writing a key's byte):
  the same figures, the stripped size of the executables and the libraries they need, and
  what the probe's check for other programs' terminals costs (bench/probe_cost_posix.cpp).
"""

from __future__ import annotations

import contextlib
import statistics
import subprocess
import time
from collections.abc import Callable, Iterator
from dataclasses import dataclass, field, replace
from pathlib import Path

from station import key_layout
from station.builds import TITLE_PREFIX, Build
from station.keyer_terminal import DirectKeyerTerminal
from station.program_run import running_program
from station.x_window import Window, XtestPointer, find_window

from measuring import (IDLE_SECONDS, KEYER_COM, CpuTime, cpu_time_text, idle_cpu_time,
                       milliseconds, percentile, press_until_arrived, progress, work_directory)
from programs import FLOOR_CLICK, FLOOR_FLTK, FLOOR_WINDOW

Q_KEY = 12
SPEED_UP_KEY = 47  # +2
CLICKS = 100
# The program's clicks go at the keyer's fastest, 30 wpm: +2 nine times from 12. A 'Q' takes
# 640 ms to key then; clicks further apart than that never queue text ahead of the keying,
# which the program holds back beyond 16 characters, so that a click's byte leaves at once.
# The floor programs, which hold nothing back, are clicked as far apart.
SPEED_UPS = 9
CLICK_SPACING = 0.65


@dataclass
class Subject:
    """A program to measure as one session of its build runs it: the program (the build's
    own, or a floor program of the build) and its arguments, its window's title, the keys
    that close it, and where its "Q" key is."""

    build: Build
    program: Path
    arguments: tuple[str, ...]
    title: str
    cwd: Path
    close_keys: str
    q_centre: tuple[int, int]
    # Where its "+2" is, which raises the keyer's speed before the clicks; None for a floor
    # program.
    speed_up_centre: tuple[int, int] | None = None

    @property
    def name(self) -> str:
        return "%s %s" % (self.build.name, self.program.name)

    def server_pid(self) -> int | None:
        """A server that it depends on."""
        return self.build.server_pid()


def find_visible(display: str, subject: Subject, process: subprocess.Popen,
                 timeout: float = 60) -> Window:
    """Polls for the visible window as tightly as a process start allows."""
    try:
        return find_window(display, subject.title, timeout,
                           alive=lambda: process.poll() is None, poll_interval=0.002)
    except TimeoutError:
        raise RuntimeError("%s showed no window" % subject.name) from None


@contextlib.contextmanager
def running(subject: Subject, display: str) -> Iterator[tuple[subprocess.Popen, Window]]:
    """Starts the subject, yields (process, window) once the window is visible, and closes it
    by its keys; what has not ended 30 s later is killed."""
    with running_program(subject.build, subject.cwd, arguments=subject.arguments,
                         program=subject.program) as process:
        window = find_visible(display, subject, process)
        yield process, window
        subprocess.run(["xdotool", "windowfocus", "--sync", window.id, "key",
                        subject.close_keys], env={"DISPLAY": window.display},
                       capture_output=True)
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(timeout=30)


def time_to_window(subject: Subject, display: str) -> float:
    started = time.monotonic()
    with running(subject, display):
        return time.monotonic() - started


def time_to_first_key_byte(subject: Subject, display: str, terminal: DirectKeyerTerminal,
                           xtest: XtestPointer) -> float:
    """Start to the byte of a click on "Q" made as soon as the window is visible; clicks
    again every half second where the window took no click yet."""
    terminal.drain()
    started = time.monotonic()
    with running(subject, display) as (_, window):
        geometry = window.geometry()
        xtest.move(geometry.x + subject.q_centre[0], geometry.y + subject.q_centre[1])
        received = bytearray()

        def arrived(seconds: float) -> bool:
            received.extend(terminal.read(seconds))
            return b"Q" in received

        press_until_arrived(xtest.click, arrived, started + 60, "'Q' from " + subject.name)
        return time.monotonic() - started


def resident_kilobytes(pid: int) -> int:
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS for process %d" % pid)


def click_run(subject: Subject, display: str,
              terminal: DirectKeyerTerminal) -> tuple[list[float], int]:
    """Latencies of CLICKS clicks on "Q", CLICK_SPACING apart, the program's at 30 wpm, and
    the resident memory after them (kB)."""
    with running(subject, display) as (process, window), \
            contextlib.closing(XtestPointer(display)) as xtest:
        geometry = window.geometry()
        time.sleep(1)  # the start-up bytes and the first paint
        if subject.speed_up_centre:
            xtest.move(geometry.x + subject.speed_up_centre[0],
                       geometry.y + subject.speed_up_centre[1])
            for _ in range(SPEED_UPS):
                xtest.click()
                time.sleep(0.05)
        terminal.drain()
        xtest.move(geometry.x + subject.q_centre[0], geometry.y + subject.q_centre[1])
        latencies = []
        start = time.perf_counter()
        for click in range(CLICKS):
            time.sleep(max(start + click * CLICK_SPACING - time.perf_counter(), 0))
            xtest.button(True)
            time.sleep(0.01)
            released = time.perf_counter()
            xtest.button(False)  # a push button reports the click on the release
            byte = terminal.read(5)
            arrived = time.perf_counter()
            if byte != b"Q":
                raise RuntimeError("%s sent %r for a click" % (subject.name, byte))
            latencies.append(arrived - released)
        time.sleep(0.5)
        return latencies, resident_kilobytes(process.pid)


def idle_cpu(subject: Subject, display: str) -> dict[str, CpuTime]:
    """CPU seconds of the subject, and of its server where it has one, over IDLE_SECONDS,
    with the pointer away from the window and resting on a key (where a touch leaves it)."""
    with running(subject, display) as (process, window), \
            contextlib.closing(XtestPointer(display)) as xtest:
        geometry = window.geometry()
        server = subject.server_pid()
        used = {}
        for place, (x, y) in (("pointer away", (0, 0)),
                              ("pointer on a key", (geometry.x + subject.q_centre[0],
                                                    geometry.y + subject.q_centre[1]))):
            progress("%s: idle CPU, %s, %d s" % (subject.name, place, IDLE_SECONDS))
            xtest.move(x, y)
            # From 2 s on: the first paint, or the hover, is over.
            used[place] = idle_cpu_time(process.pid, server, settle=2)
        return used


def start_up_times(program: Subject, floor: Subject, display: str, runs: int, what: str,
                   measure) -> tuple[list[float], list[float]]:
    """Alternates program and floor runs, so that both see the same state of the machine."""
    measure(floor)  # warms the caches (and starts Wine's server)
    program_times, floor_times = [], []
    for run in range(runs):
        progress("%s: %s, run %d of %d" % (program.name, what, run + 1, runs))
        program_times.append(measure(program))
        floor_times.append(measure(floor))
    return program_times, floor_times


@dataclass
class Figures:
    """What one build measured, for the report."""

    program: str
    floor_window: str
    floor_click: str
    # (program, floor) start-up times
    start_no_port: tuple[list[float], list[float]] = field(default_factory=lambda: ([], []))
    start_with_port: tuple[list[float], list[float]] = field(default_factory=lambda: ([], []))
    first_key_byte: tuple[list[float], list[float]] = field(default_factory=lambda: ([], []))
    clicks: dict[str, list[float]] = field(default_factory=dict)
    resident: dict[str, int] = field(default_factory=dict)
    idle: dict[str, dict[str, CpuTime]] = field(default_factory=dict)


# A build's floor programs, made from the Subject of its program: the one measured beside its
# start to the window, and the one beside its first key byte, its clicks and its idle time,
# given the keyer's device (None: the session maps no port).
Floors = Callable[[Subject, str | None], tuple[Subject, Subject]]


def windows_floors(program: Subject, device: str | None) -> tuple[Subject, Subject]:
    """floor-window.exe, and floor-click.exe, which opens COM2 whether it is mapped or not."""
    return (replace(program, program=FLOOR_WINDOW, title="Floor window", speed_up_centre=None),
            replace(program, program=FLOOR_CLICK, title="Floor click",
                    arguments=("COM%d" % KEYER_COM,), speed_up_centre=None))


def native_floors(program: Subject, device: str | None) -> tuple[Subject, Subject]:
    """floor-fltk for both, writing a key's byte to the keyer's device where there is one."""
    floor = replace(program, program=FLOOR_FLTK, title="Floor keys", close_keys="Escape",
                    arguments=(device,) if device else (), speed_up_centre=None)
    return floor, floor


def measure(build: Build, floors: Floors, runs: int) -> Figures:
    """The build's program beside its floor programs: start-up, idle CPU time without a port;
    start-up, first key byte and clicks with the keyer's terminal at COM2."""
    layout = key_layout.for_program(build.program)
    with work_directory() as workdir:
        program = Subject(build, build.program, (), TITLE_PREFIX, Path(workdir), "alt+F4",
                          layout[Q_KEY].centre, layout[SPEED_UP_KEY].centre)
        floor_window, floor_click = floors(program, None)
        figures = Figures(program.program.name, floor_window.program.name,
                          floor_click.program.name)
        with build.session({}) as display:
            figures.start_no_port = start_up_times(
                program, floor_window, display, runs, "start to window, no port",
                lambda subject: time_to_window(subject, display))
            for subject in (program, floor_click):
                figures.idle[subject.name] = idle_cpu(subject, display)

        with contextlib.closing(DirectKeyerTerminal()) as terminal, \
                build.session({KEYER_COM: terminal.path}) as display:
            floor_window, floor_click = floors(program, terminal.path)
            figures.start_with_port = start_up_times(
                program, floor_window, display, runs, "start to window, keyer at COM2",
                lambda subject: time_to_window(subject, display))
            with contextlib.closing(XtestPointer(display)) as xtest:
                figures.first_key_byte = start_up_times(
                    program, floor_click, display, runs, "start to first key byte",
                    lambda subject: time_to_first_key_byte(subject, display, terminal, xtest))
            for subject in (program, floor_click):
                progress("%s: %d clicks" % (subject.name, CLICKS))
                figures.clicks[subject.name], figures.resident[subject.name] = click_run(
                    subject, display, terminal)
    return figures


def print_figures(title: str, figures: Figures, runs: int) -> None:
    print("\n%s" % title)
    print("  Start-up (median of %d)" % runs)
    for what, floor, (program_times, floor_times) in (
            ("window, no port (all probes fail)", figures.floor_window, figures.start_no_port),
            ("window, keyer at COM%d" % KEYER_COM, figures.floor_window,
             figures.start_with_port),
            ("first key byte, keyer at COM%d" % KEYER_COM, figures.floor_click,
             figures.first_key_byte)):
        print("    %-34s %8s   %-17s %8s   ratio %.2f" % (
            what, milliseconds(program_times), floor, milliseconds(floor_times),
            statistics.median(program_times) / statistics.median(floor_times)))
    print("  Click to byte at the keyer terminal (%d clicks %.2f s apart, the program's at "
          "30 wpm)" % (CLICKS, CLICK_SPACING))
    for name, values in figures.clicks.items():
        print("    %-26s median %6.2f ms   99th percentile %6.2f ms   max %6.2f ms" % (
            name, statistics.median(values) * 1000, percentile(values, 0.99) * 1000,
            max(values) * 1000))
    print("  Resident memory after the clicks")
    for name, kilobytes in figures.resident.items():
        print("    %-26s %7d kB" % (name, kilobytes))
    print("  CPU time over %d s idle with the window open" % IDLE_SECONDS)
    for name, places in figures.idle.items():
        for place, used in places.items():
            print("    %-26s %-17s %s" % (name, place, cpu_time_text(used)))
