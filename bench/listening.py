"""How the program listens to the keyer, against keyer-sim (the native one of
build/bench-linux) and beside the floor programs of its build:

* keyer-sim ended while nothing is sent, to the title's "getrennt" (5 times, each a run of its
  own; a run without it within 15 s is counted as unseen), and in the same runs the keyer's answer to host open to the start of the program's
  next byte on the line (how late the program took the answer: goal one byte time);
* start to the first key byte with a keyer that answers at once, against the line's own time
  for the bytes before it;
* the CPU time over 60 s idle with the keyer talking, over 60 s while a 300-character text is
  keyed at 12 wpm, over idle seconds after the line's loss, and the floor window's over 60 s;
* the CPU time over idle seconds with the pointer resting on a key, and a touch's, beside the
  floor program with a button there;
* RX 1 s after M1 (20 times).
--listening measures this alone.
"""

from __future__ import annotations

import contextlib
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path

from station import key_layout
from station.builds import TITLE_PREFIX, Build
from station.keyer_sim import KeyerSim
from station.x_window import XtestPointer

from keyer_figures import first_key_bytes, times_line
from keyer_runs import (CONTEST_TEXT, RX_RUNS, KeyPointer, keyer_run, rx_after_memory_key,
                        transcript_has)
from measuring import (IDLE_SECONDS, KEYER_COM, CpuTime, cpu_seconds, cpu_time_text,
                       idle_cpu_time, progress, wait_until, work_directory)
from startup import Q_KEY, Floors, Subject, idle_cpu, running

LISTEN_RUNS = 5
FIRST_BYTE_RUNS = 3
LONG_IDLE_SECONDS = 60
GONE_WAIT = 15  # seconds
TOUCHES = 20
BYTE_TIME = 11 / 1200  # seconds: one byte on the keyer's line
# The bytes on the line before the first key byte: host open, the answer, mode, pins, speed.
BYTES_BEFORE_FIRST_KEY = 2 + 1 + 6


def answer_taken(keyer: KeyerSim) -> float:
    """Seconds from keyer-sim's answer to host open to the start of the program's next byte on
    the line (its arrival less one byte time)."""
    answer = next(sent for sent in keyer.sent() if sent.meaning.startswith("version"))
    following = next(arrival for arrival in keyer.received() if arrival.time > answer.time)
    return following.time - BYTE_TIME - answer.time


@dataclass
class ListenFigures:
    """How one build listens to the keyer."""

    line_gone: list[float] = field(default_factory=list)  # keyer-sim ended to "getrennt"
    line_gone_unseen: int = 0  # runs without "getrennt" within GONE_WAIT
    answer: list[float] = field(default_factory=list)  # its answer to the next byte's start
    first_key_byte: list[float] = field(default_factory=list)
    cpu: dict[str, CpuTime] = field(default_factory=dict)
    rx: list[float] = field(default_factory=list)
    pointer: dict[str, CpuTime] = field(default_factory=dict)  # by program: on a key
    touch: dict[str, CpuTime] = field(default_factory=dict)  # by program: a touch's


def line_gone_runs(build: Build, figures: ListenFigures) -> None:
    """LISTEN_RUNS runs: the start-up's answer, then keyer-sim ended while nothing is sent,
    and the time to the title that says so; after the first, the CPU time while disconnected."""
    disconnected = "%s%s getrennt)" % (TITLE_PREFIX, "COM%d" % KEYER_COM)
    for number in range(LISTEN_RUNS):
        progress("%s: keyer-sim ended to \"getrennt\", %d of %d" % (build.name, number + 1,
                                                                    LISTEN_RUNS))
        with keyer_run(build, [], "E") as (keyer, run):
            wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
            subprocess.run(["xdotool", "mousemove", "0", "0"],
                           env={"DISPLAY": run.window.display}, check=True)
            time.sleep(0.5)
            figures.answer.append(answer_taken(keyer))
            keyer.stop()
            ended = time.monotonic()
            while run.window.title() != disconnected and time.monotonic() < ended + GONE_WAIT:
                pass
            if run.window.title() != disconnected:
                # A program that finds the loss only when it writes: not without a touch.
                figures.line_gone_unseen += 1
                continue
            figures.line_gone.append(time.monotonic() - ended)
            if number == 0:
                progress("%s: CPU time after the line's loss, %d s" % (build.name, IDLE_SECONDS))
                figures.cpu["after the line's loss, %d s" % IDLE_SECONDS] = idle_cpu_time(
                    run.process.pid, build.server_pid(), settle=1)


def long_idle_cpu(build: Build, figures: ListenFigures) -> None:
    """CPU time over LONG_IDLE_SECONDS with the keyer talking and nothing queued, and over as
    many while the 300-character contest text is keyed at 12 wpm (M1, the measure from 1 s
    after it), the pointer away from the window."""
    with keyer_run(build, [], CONTEST_TEXT) as (keyer, run):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            pointer.xtest.move(0, 0)
            server = build.server_pid()
            progress("%s: CPU time, idle, %d s" % (build.name, LONG_IDLE_SECONDS))
            figures.cpu["idle, %d s" % LONG_IDLE_SECONDS] = idle_cpu_time(
                run.process.pid, server, settle=1, seconds=LONG_IDLE_SECONDS)
            pointer.press("M1")
            pointer.xtest.move(0, 0)
            progress("%s: CPU time, a long text keyed, %d s" % (build.name, LONG_IDLE_SECONDS))
            figures.cpu["text keyed, %d s" % LONG_IDLE_SECONDS] = idle_cpu_time(
                run.process.pid, server, settle=1, seconds=LONG_IDLE_SECONDS)


def floor_idle_cpu(build: Build, floors: Floors) -> CpuTime:
    """The floor window's CPU time over LONG_IDLE_SECONDS, the pointer away from it."""
    with work_directory() as workdir:
        program = Subject(build, build.program, (), TITLE_PREFIX, Path(workdir), "alt+F4",
                          (0, 0))
        floor, _ = floors(program, None)
        with build.session({}) as display, running(floor, display) as (process, _), \
                contextlib.closing(XtestPointer(display)) as xtest:
            xtest.move(0, 0)
            progress("%s: CPU time, idle, %d s" % (floor.name, LONG_IDLE_SECONDS))
            return idle_cpu_time(process.pid, floor.server_pid(), settle=2,
                                 seconds=LONG_IDLE_SECONDS)


def touch_cpu(subject: Subject, display: str) -> CpuTime:
    """The CPU seconds of the subject (and of its server) per touch on "Q", over TOUCHES
    touches a quarter of a second apart, the pointer resting on the key between them."""
    with running(subject, display) as (process, window), \
            contextlib.closing(XtestPointer(display)) as xtest:
        geometry = window.geometry()
        xtest.move(geometry.x + subject.q_centre[0], geometry.y + subject.q_centre[1])
        time.sleep(2)
        server = subject.server_pid()
        program_before = cpu_seconds(process.pid)
        server_before = cpu_seconds(server) if server else 0.0
        for _ in range(TOUCHES):
            xtest.click()
            time.sleep(0.25)
        return ((cpu_seconds(process.pid) - program_before) / TOUCHES,
                (cpu_seconds(server) - server_before) / TOUCHES if server else None)


def pointer_on_key(build: Build, floors: Floors, figures: ListenFigures) -> None:
    """The CPU time with the pointer resting on a key over IDLE_SECONDS, and a touch's, of the
    program and of the floor program with a button there, without a port."""
    q_centre = key_layout.for_program(build.program)[Q_KEY].centre
    with work_directory() as workdir, build.session({}) as display:
        program = Subject(build, build.program, (), TITLE_PREFIX, Path(workdir), "alt+F4",
                          q_centre)
        _, floor_click = floors(program, None)
        for subject in (program, floor_click):
            figures.pointer[subject.name] = idle_cpu(subject, display)["pointer on a key"]
            progress("%s: CPU time of %d touches" % (subject.name, TOUCHES))
            figures.touch[subject.name] = touch_cpu(subject, display)


def listening(build: Build, floors: Floors) -> ListenFigures:
    figures = ListenFigures()
    pointer_on_key(build, floors, figures)
    line_gone_runs(build, figures)
    progress("%s: start to first key byte, %d times" % (build.name, FIRST_BYTE_RUNS))
    figures.first_key_byte = first_key_bytes(build, [], FIRST_BYTE_RUNS)
    long_idle_cpu(build, figures)
    figures.cpu["floor window, idle, %d s" % LONG_IDLE_SECONDS] = floor_idle_cpu(build, floors)
    progress("%s: RX 1 s after M1, %d times" % (build.name, RX_RUNS))
    figures.rx = rx_after_memory_key(build)
    return figures


def print_listen_figures(figures: ListenFigures) -> None:
    print("  How it listens, against keyer-sim")
    if figures.line_gone:
        print(times_line("keyer-sim ended to \"getrennt\"", figures.line_gone, 0,
                         " (goal 1000 ms)"))
    if figures.line_gone_unseen:
        print("    keyer-sim ended, no \"getrennt\" within %d s without a touch: %d runs"
              % (GONE_WAIT, figures.line_gone_unseen))
    print(times_line("the start-up's answer to the start of the next byte", figures.answer, 1,
                     " (goal %.1f ms)" % (BYTE_TIME * 1000)))
    print(times_line("start to first key byte", figures.first_key_byte, 0,
                     " (the line's own time for the %d bytes before it: %.0f ms)"
                     % (BYTES_BEFORE_FIRST_KEY, BYTES_BEFORE_FIRST_KEY * BYTE_TIME * 1000)))
    print(times_line("RX 1 s after M1, release to 0A at the keyer", figures.rx, 1))
    print("    CPU time, the pointer away from the window")
    for what, used in figures.cpu.items():
        print("      %-30s %s" % (what, cpu_time_text(used)))
    print("    CPU time with the pointer on a key over %d s, and a touch's (%d touches)"
          % (IDLE_SECONDS, TOUCHES))
    for name, used in figures.pointer.items():
        program_cpu, server_cpu = figures.touch[name]
        server = "   its wineserver %.1f ms" % (server_cpu * 1000) if server_cpu is not None else ""
        print("      %-26s %s;   a touch %.1f ms%s" % (name, cpu_time_text(used),
                                                      program_cpu * 1000, server))
