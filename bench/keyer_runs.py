"""keyer-sim and a run of the program with it: the bytes that reached it, the keys pressed on
the program's window, and RX after M1, which the keyer at hand and the keyer far away both
measure."""

from __future__ import annotations

import contextlib
import time
from pathlib import Path

from station import key_layout
from station.builds import Build
from station.keyer_sim import KeyerSim
from station.program_run import Station
from station.x_window import Window, XtestPointer

from measuring import KEYER_COM, press_until_arrived, wait_until, work_directory
from programs import KEYER_SIM

# 300 characters with a Morse code, as a contest operator's memory might hold.
CONTEST_TEXT = ("CQ CQ TEST DE N0CALL N0CALL TEST " * 10)[:300]
RX_RUNS = 20


def arrivals(keyer: KeyerSim, byte: int) -> list[float]:
    """When each copy of the byte reached keyer-sim, on its clock."""
    return [received.time for received in keyer.received() if received.byte == byte]


def transcript_has(keyer: KeyerSim, start: str) -> bool:
    return keyer.wait_for(start, timeout=0) is not None


class KeyPointer:
    """Presses the program's keys through XTEST; a press is timed at the button's release,
    on which a push button acts, on keyer-sim's clock."""

    def __init__(self, build: Build, window: Window, keyer: KeyerSim):
        self.xtest = XtestPointer(window.display)
        self.origin = window.geometry()
        self.keys = key_layout.by_label(key_layout.for_program(build.program))
        self.keyer = keyer

    def press(self, label: str) -> float:
        x, y = self.keys[label].centre
        self.xtest.move(self.origin.x + x, self.origin.y + y)
        self.xtest.button(True)
        time.sleep(0.01)
        released = self.keyer.clock()
        self.xtest.button(False)
        return released

    def press_until_received(self, label: str, deadline: float) -> float:
        """Presses the key until one more of its bytes has reached keyer-sim (polled); when
        that one did, on keyer-sim's clock."""
        byte = ord(label)
        before = len(arrivals(self.keyer, byte))

        def arrived(seconds: float) -> bool:
            waited = time.monotonic() + seconds
            while len(arrivals(self.keyer, byte)) == before:
                if time.monotonic() >= waited:
                    return False
                time.sleep(0.002)
            return True

        press_until_arrived(lambda: self.press(label), arrived, deadline, repr(label))
        return arrivals(self.keyer, byte)[before]

    def close(self) -> None:
        self.xtest.close()


@contextlib.contextmanager
def keyer_run(build: Build, keyer_options: list[str], memory_text: str):
    """keyer-sim (--raw) and a run of the program with it as COM2 and the memory text as M1;
    yields (keyer, run) once the window is visible, and closes the run (alt+F4) at the end."""
    with work_directory() as workdir, KeyerSim(KEYER_SIM, ["--raw", *keyer_options]) as keyer:
        (Path(workdir) / "pelorin-touch.ini").write_text(memory_text + "\r\n", encoding="ascii")
        with Station(build, Path(workdir), keyer_com=None,
                     other_ports={KEYER_COM: keyer.path}) as run:
            yield keyer, run
            if run.process.poll() is None:
                run.press("alt+F4")
                run.wait_exit()


def rx_after_memory_key(build: Build, runs: int = RX_RUNS, line_delay_ms: int = 0) -> list[float]:
    """`runs` times: M1, and RX 1 s later; the seconds from RX's release to 0A at the keyer,
    over a line with the one-way delay."""
    times = []
    delay = line_delay_ms / 1000
    with keyer_run(build, ["--line-delay", str(line_delay_ms)], CONTEST_TEXT) as (keyer, run):
        wait_until(lambda: transcript_has(keyer, "speed 12 wpm"), 30, "start-up")
        with contextlib.closing(KeyPointer(build, run.window, keyer)) as pointer:
            for _ in range(runs):
                before = len(arrivals(keyer, 0x0A))
                pressed = pointer.press("M1")
                time.sleep(max(0.0, pressed + 1.0 - keyer.clock()))
                touched = pointer.press("RX")
                wait_until(lambda: len(arrivals(keyer, 0x0A)) > before, 10 + delay, "0A")
                times.append(arrivals(keyer, 0x0A)[before] - touched)
                # The keyer's buffer is empty, it is idle again, and the program knows it.
                time.sleep(0.3 + 2 * delay)
    return times
