"""Both builds against keyer-sim (the native one of build/bench-linux) at the line's pace with
its buffer of 128, a keyer that talks back:

* a 300-character memory text at 30 wpm: the characters keyed and dropped, when the
  text's last byte reached the keyer and when its last character was keyed;
* RX pressed 1 s after M1, while the program holds the rest of the text: the button's
  release to the 0A at the keyer (20 times);
* "+2" pressed 0.1 s after the first byte of a 300-character M1 reached the keyer, while
  the program still holds most of the text: the button's release to the speed command's
  first byte (02) at the keyer (10 times), with its buffer of 128, with a buffer of 1000
  (which never says "stop sending" for the text) and with a keyer that never answers;
  --speed-behind-text measures this alone;
* start to the first key byte, "Q" clicked as soon as the window is visible, with a keyer
  that answers at once, one that reboots whenever its port opens (--reset-on-open 1000)
  and one that never answers (--silent);
* CPU time over idle seconds with the keyer talking and nothing queued, and while the
  keyer holds the program's text back ("stop sending" above 8 characters, before the
  program's own bound on the text ahead of its keying);
* the keyer's return: keyer-sim ends under the program and a new one starts behind the
  same port (a link that stays, pointed at its terminal); the time from its terminal
  ready behind the link to the first key byte at it, "Q" clicked at once and every half
  second after (5 times), and the CPU time over idle seconds while disconnected.
  --keyer-return measures this alone;
* the keys' cues: M1 pressed (its text "E", at 12 wpm) 10 times; the time from keyer-sim's
  idle status after the text (its transcript's time) to the first read of M1's pixels
  that shows it unlit, the window's pixels read straight from the X server every fraction
  of a millisecond; and the CPU time over idle seconds afterwards, nothing lit and nothing
  queued. --key-cues measures this alone.
"""

from __future__ import annotations

import contextlib
import statistics
import time
from dataclasses import dataclass, field
from pathlib import Path

from station import key_layout
from station.builds import TITLE_PREFIX, Build
from station.device_link import DeviceLink
from station.keyer_sim import KeyerSim, Summary
from station.program_run import Station
from station.x_window import XPixels

from measuring import (IDLE_SECONDS, KEYER_COM, CpuTime, cpu_time_text, idle_cpu_time, progress,
                       wait_until, work_directory)
from programs import KEYER_SIM
from keyer_runs import (CONTEST_TEXT, RX_RUNS, KeyPointer, arrivals, keyer_run,
                        rx_after_memory_key, transcript_has)
from remote_line import RemoteFigures, measure_remote, print_remote_figures
from startup import Q_KEY, Subject, running

SPEED_RUNS = 10
# The keyers that the speed command is measured against, behind a long text.
SPEED_KEYERS = {"with buffer 128": [], "with buffer 1000": ["--buffer", "1000"],
                "that never answers": ["--silent"]}
FIRST_BYTE_RUNS = 3
RETURN_RUNS = 5
CUE_RUNS = 10
KEYERS = {"answers at once": [], "reboots on open": ["--reset-on-open", "1000"],
          "never answers": ["--silent"]}


def long_text(build: Build) -> tuple[Summary, float, float]:
    """The contest text at 30 wpm, keyed to its end: keyer-sim's summary, and the seconds from
    M1 to its last byte at the keyer and to the end of its keying."""
    with keyer_run(build, ["--exit-on-close"], CONTEST_TEXT) as (keyer, run):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            for _ in range(9):
                pointer.press("+2")
            wait_until(lambda: transcript_has(keyer, "speed 30 wpm"), 10, "speed 30 wpm")
            sent_before = len(keyer.received())
            pressed = pointer.press("M1")
        last = sent_before + len(CONTEST_TEXT)
        wait_until(lambda: len(keyer.received()) >= last, 600, "text")
        last_byte = keyer.received()[last - 1].time - pressed
        run.press("alt+F4")
        run.wait_exit()
        keyer.wait_exit(quiet_for=30)
        keyed = keyer.entries()[-1].time - pressed
        return keyer.summary(), last_byte, keyed


def speed_behind_text(build: Build, keyer_options: list[str]) -> list[float]:
    """SPEED_RUNS times: M1 with the contest text, "+2" 0.1 s after the text's first byte
    reached the keyer, then RX (which drops the rest); the seconds from the release of "+2" to
    the speed command's first byte at the keyer."""
    times = []
    with keyer_run(build, keyer_options, CONTEST_TEXT) as (keyer, run):
        # A keyer that never answers gets the start-up once the program has given up waiting.
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            for _ in range(SPEED_RUNS):
                speeds, cleared = len(arrivals(keyer, 0x02)), len(arrivals(keyer, 0x0A))
                received = len(keyer.received())
                pointer.press("M1")
                wait_until(lambda: len(keyer.received()) > received, 10, "text")
                time.sleep(0.1)
                touched = pointer.press("+2")
                wait_until(lambda: len(arrivals(keyer, 0x02)) > speeds, 30, "speed command")
                times.append(arrivals(keyer, 0x02)[speeds] - touched)
                pointer.press("RX")
                wait_until(lambda: len(arrivals(keyer, 0x0A)) > cleared, 10, "0A")
                time.sleep(0.3)  # the keyer's buffer is empty and it is idle again
    return times


def first_key_bytes(build: Build, keyer_options: list[str], runs: int) -> list[float]:
    """Start to the first "Q" at the keyer, clicked as soon as the window is visible and
    every half second after until one has arrived; one keyer-sim and one session for all the
    runs, after one that warms the caches (and starts Wine's server)."""
    times = []
    with work_directory() as workdir, KeyerSim(KEYER_SIM, ["--raw", *keyer_options]) as keyer, \
            build.session({KEYER_COM: keyer.path}) as display:
        program = Subject(build, build.program, (), TITLE_PREFIX, Path(workdir), "alt+F4",
                          key_layout.for_program(build.program)[Q_KEY].centre)
        for run in range(runs + 1):
            if run:
                progress("%s: start to first key byte, run %d of %d" % (build.name, run, runs))
            started = keyer.clock()
            deadline = time.monotonic() + 60
            with running(program, display) as (_, window), \
                    contextlib.closing(KeyPointer(build, window, keyer)) as pointer:
                arrived = pointer.press_until_received("Q", deadline)
            if run:
                times.append(arrived - started)
    return times


def keyer_idle_cpu(build: Build) -> dict[str, CpuTime]:
    """CPU seconds of the program, and of its server where it has one, over IDLE_SECONDS with
    the keyer talking and nothing queued, and while the keyer holds the text back (it says
    stop above 8 characters, before the program's own bound on the text ahead of it)."""
    used = {}
    with keyer_run(build, ["--xoff", "8"], CONTEST_TEXT) as (keyer, run):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            pointer.xtest.move(0, 0)
            server = build.server_pid()
            progress("%s: CPU time, nothing queued, %d s" % (build.name, IDLE_SECONDS))
            used["nothing queued"] = idle_cpu_time(run.process.pid, server, settle=1)
            pointer.press("M1")
            pointer.xtest.move(0, 0)
            wait_until(lambda: transcript_has(keyer, "sent C5"), 10, "stop sending")
            progress("%s: CPU time, text held, %d s" % (build.name, IDLE_SECONDS))
            used["text held"] = idle_cpu_time(run.process.pid, server, settle=1)
    return used


def keyer_return(build: Build) -> tuple[list[float], CpuTime]:
    """RETURN_RUNS times: keyer-sim ends under the program (as a USB adapter pulled out) and
    another starts behind the same port; the seconds from its terminal ready behind the link
    to the first "Q" at it. And the CPU seconds of the program (and of its server) over
    IDLE_SECONDS while disconnected, after the first end."""
    times, idle = [], (0.0, None)
    disconnected = "%s%s getrennt)" % (TITLE_PREFIX, "COM%d" % KEYER_COM)
    with contextlib.ExitStack() as keyers:  # each one behind the link, stopped last
        keyer = keyers.enter_context(KeyerSim(KEYER_SIM, ["--raw"]))
        with work_directory() as workdir, DeviceLink(keyer.path) as link, \
                Station(build, Path(workdir), keyer_com=None,
                        other_ports={KEYER_COM: str(link.path)}) as run:
            wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
            with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
                for number in range(RETURN_RUNS):
                    progress("%s: the keyer's return, %d of %d" % (build.name, number + 1,
                                                                   RETURN_RUNS))
                    keyer.stop()
                    wait_until(lambda: run.window.title() == disconnected, 10, "getrennt")
                    if number == 0:
                        pointer.xtest.move(0, 0)
                        idle = idle_cpu_time(run.process.pid, build.server_pid(), settle=1)
                    keyer = keyers.enter_context(KeyerSim(KEYER_SIM, ["--raw"]))
                    link.point_at(keyer.path)
                    returned = keyer.clock()
                    pointer.keyer = keyer
                    arrived = pointer.press_until_received("Q", time.monotonic() + 60)
                    times.append(arrived - returned)
            run.press("alt+F4")
            run.wait_exit()
    return times, idle


def key_cues(build: Build) -> tuple[list[float], CpuTime]:
    """CUE_RUNS times: M1 (its text "E"), and the seconds from keyer-sim's idle status after
    it to M1's first unlit pixels on the screen; and the CPU seconds of the program (and of its
    server) over IDLE_SECONDS once nothing is lit any more."""
    times = []
    with keyer_run(build, [], "E") as (keyer, run), \
            contextlib.closing(XPixels(run.window.display)) as screen:
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        m1 = key_layout.by_label(run.layout)["M1"]
        # Inside M1's face, clear of its label and its frame.
        spot = (m1.x + 7, m1.y + m1.height - 7)
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            pointer.xtest.move(0, 0)
            time.sleep(2)  # Wine paints the window a while after it is shown
            unlit = screen.pixel(run.window.id, *spot)
            for number in range(CUE_RUNS):
                progress("%s: M1 unlit after the keyer's idle, %d of %d" % (
                    build.name, number + 1, CUE_RUNS))
                pressed = pointer.press("M1")
                pointer.xtest.move(0, 0)
                # Lit by the time the keyer keys the text (and the touch's own pressed look
                # is over).
                wait_until(lambda: any(sent.byte == 0xC4 and sent.time > pressed
                                       for sent in keyer.sent()), 10, "busy status")
                lit = screen.pixel(run.window.id, *spot)
                if lit == unlit:
                    raise RuntimeError("M1 is not lit while its text is keyed")
                while screen.pixel(run.window.id, *spot) == lit:
                    if keyer.clock() > pressed + 10:
                        raise RuntimeError("M1 stayed lit")
                back = keyer.clock()
                wait_until(lambda: any(sent.byte == 0xC0 and sent.time > pressed
                                       for sent in keyer.sent()), 10, "idle status")
                idle = next(sent.time for sent in keyer.sent()
                            if sent.byte == 0xC0 and sent.time > pressed)
                times.append(back - idle)
                time.sleep(0.3)
            progress("%s: CPU time, after M1, nothing lit, %d s" % (build.name, IDLE_SECONDS))
            used = idle_cpu_time(run.process.pid, build.server_pid(), settle=1)
    return times, used


@dataclass
class KeyerFigures:
    """What one build measured against keyer-sim."""

    text: Summary | None = None
    text_last_byte: float = 0.0  # seconds from M1
    text_keyed: float = 0.0
    rx: list[float] = field(default_factory=list)
    # keyer to the times from "+2" to its first byte at the keyer, behind a long text
    speed_behind_text: dict[str, list[float]] = field(default_factory=dict)
    first_key_byte: dict[str, list[float]] = field(default_factory=dict)
    idle: dict[str, CpuTime] = field(default_factory=dict)
    keyer_return: list[float] = field(default_factory=list)  # to the first key byte
    unlit: list[float] = field(default_factory=list)  # the keyer's idle to M1's unlit look
    remote: RemoteFigures | None = None


def measure_keyer_return(build: Build, figures: KeyerFigures) -> None:
    figures.keyer_return, figures.idle["disconnected"] = keyer_return(build)


def measure_speed_behind_text(build: Build, figures: KeyerFigures) -> None:
    for keyer, options in SPEED_KEYERS.items():
        progress("%s: +2 behind a %d-character text, keyer %s, %d times"
                 % (build.name, len(CONTEST_TEXT), keyer, SPEED_RUNS))
        figures.speed_behind_text[keyer] = speed_behind_text(build, options)


def measure_remote_line(build: Build, figures: KeyerFigures) -> None:
    figures.remote = measure_remote(build)


def measure_key_cues(build: Build, figures: KeyerFigures) -> None:
    figures.unlit, figures.idle["after M1, unlit"] = key_cues(build)


def measure_keyer(build: Build) -> KeyerFigures:
    figures = KeyerFigures()
    progress("%s: a %d-character memory text at 30 wpm" % (build.name, len(CONTEST_TEXT)))
    figures.text, figures.text_last_byte, figures.text_keyed = long_text(build)
    progress("%s: RX 1 s after M1, %d times" % (build.name, RX_RUNS))
    figures.rx = rx_after_memory_key(build)
    measure_speed_behind_text(build, figures)
    for keyer, options in KEYERS.items():
        progress("%s: start to first key byte, a keyer that %s" % (build.name, keyer))
        figures.first_key_byte[keyer] = first_key_bytes(build, options, FIRST_BYTE_RUNS)
    figures.idle = keyer_idle_cpu(build)
    measure_keyer_return(build, figures)
    measure_key_cues(build, figures)
    measure_remote_line(build, figures)
    return figures


def times_line(what: str, times: list[float], digits: int, goal: str = "") -> str:
    """What was timed, how often, its median and its slowest, the goal, and every time; in ms
    with `digits` decimals."""
    ms = "%%.%df" % digits
    return "    %s (%d times): median %s ms, max %s ms%s  (%s)" % (
        what, len(times), ms % (statistics.median(times) * 1000), ms % (max(times) * 1000), goal,
        ", ".join(ms % (t * 1000) for t in times))


def print_keyer_figures(figures: KeyerFigures) -> None:
    if figures.text or figures.speed_behind_text or figures.keyer_return or figures.idle:
        print("  Against keyer-sim at the line's pace, buffer 128")
    summary = figures.text
    if summary:
        print_text_figures(figures)
    for keyer, times in figures.speed_behind_text.items():
        print("    +2 behind a %d-character text, release to 02 at the keyer (%d times), keyer "
              "%-19s median %6.1f ms, max %6.1f ms" % (
                  len(CONTEST_TEXT), len(times), keyer + ":", statistics.median(times) * 1000,
                  max(times) * 1000))
    if figures.keyer_return:
        print(times_line("the keyer's return to the first key byte at it", figures.keyer_return,
                         0))
    if figures.unlit:
        print(times_line("the keyer's idle status to M1's unlit look", figures.unlit, 1,
                         " (goal 20 ms)"))
    if figures.idle:
        print("    CPU time over %d s with the window open" % IDLE_SECONDS)
    for what, used in figures.idle.items():
        print("      %-16s %s" % (what, cpu_time_text(used)))
    if figures.remote:
        print_remote_figures(figures.remote)


def print_text_figures(figures: KeyerFigures) -> None:
    summary = figures.text
    print("    %d-character memory text at 30 wpm: %d keyed, %d dropped by a full buffer, "
          "%d otherwise; its last byte at the keyer %.1f s after M1, keyed by %.1f s" % (
              len(CONTEST_TEXT), len(summary.keyed), summary.full,
              summary.dropped + summary.skipped + summary.lower_case, figures.text_last_byte,
              figures.text_keyed))
    print("    RX 1 s after M1, release to 0A at the keyer (%d times): median %.1f ms, max "
          "%.1f ms" % (len(figures.rx), statistics.median(figures.rx) * 1000,
                       max(figures.rx) * 1000))
    for keyer, times in figures.first_key_byte.items():
        print("    start to first key byte, keyer that %-15s median %6.0f ms  (%s)" % (
            keyer + ":", statistics.median(times) * 1000,
            ", ".join("%.0f" % (t * 1000) for t in times)))
