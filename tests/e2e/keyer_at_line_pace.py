#!/usr/bin/env python3
"""The program against keyer-sim at the pace of a 1200 baud line and with its buffer of 128
characters, as against a real keyer: the memory key sends a text of 300 characters, and the
clear key RX is pressed one second later.

    keyer_at_line_pace.py --build NAME --program PATH --keyer-sim PATH

It checks what must hold whatever the timing: every byte the program wrote arrives, in order;
the commands are all carried out; each character of the text is keyed, dropped by the full
buffer or cleared by RX. It prints what the keyer made of the text (how many characters were
keyed and dropped, when the RX byte arrived): figures for the record, not bounds. Exits with
77 (skipped) when keyer-sim has not been built.
"""

from __future__ import annotations

import argparse
import re
import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import builds, test_run  # noqa: E402
from station.keyer_sim import KeyerSim  # noqa: E402
from station.program_run import Station  # noqa: E402

STARTUP = bytes.fromhex("00 02 0e 12 09 0c 02 0c")  # host open, mode, pins, speed 12
CLEAR_BUFFER = bytes.fromhex("0a")
HOST_CLOSE = bytes.fromhex("00 03")
# Above 1: the probe passes COM1, which the hidden serial device of the machine makes no
# terminal for the native build, and under Wine a port that refuses its line settings.
KEYER_COM = 3
# 300 characters, each with a Morse code, as a contest operator's memory might hold.
MEMORY_TEXT = ("CQ CQ TEST DE N0CALL N0CALL TEST " * 10)[:300]
RX_AFTER = 1.0  # seconds between the memory key and the clear key
SKIPPED = 77


def received_bytes(texts: list[str]) -> tuple[bytes, list[int]]:
    """The bytes of keyer-sim's "received" lines (--raw), and the index of each line."""
    found = [(i, re.match(r"received ([0-9A-F]{2})", text)) for i, text in enumerate(texts)]
    lines = [(i, int(match[1], 16)) for i, match in found if match]
    return bytes(byte for _, byte in lines), [i for i, _ in lines]


def summary_counts(summary: str) -> dict[str, int]:
    """The counts of keyer-sim's closing line: keyed, dropped (by a clear) and full."""
    keyed = re.match(r'end: keyed ".*" \((\d+) characters?\)', summary)
    dropped = re.search(r", (\d+) dropped(?:,|$)", summary)
    full = re.search(r", (\d+) dropped by a full buffer", summary)
    if not keyed:
        raise AssertionError("no summary: %r" % summary)
    return {"keyed": int(keyed[1]), "dropped": int(dropped[1]) if dropped else 0,
            "full": int(full[1]) if full else 0}


class KeyerAtLinePace(unittest.TestCase):
    build: builds.Build  # the build under test
    keyer_sim: Path  # the keyer-sim program

    def test_a_long_memory_text_then_the_clear_key(self):
        workdir = Path(tempfile.mkdtemp(prefix="pelorin-e2e-"))
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        (workdir / "pelorin-touch.ini").write_text(MEMORY_TEXT + "\r\n", encoding="ascii")
        # The line's pace and the buffer of 128 are keyer-sim's defaults.
        keyer = KeyerSim(self.keyer_sim, ["--raw", "--exit-on-close"])
        self.addCleanup(keyer.stop)  # after the run: Wine's server may hold its terminal

        with Station(self.build, workdir, keyer_com=None,
                     other_ports={KEYER_COM: keyer.path}) as run:
            self.assertIsNotNone(keyer.wait_for("speed 12 wpm"), "the window's title is %r"
                                 % run.window.title())
            keys = {key.label: key_id for key_id, key in run.layout.items()}
            # A key acts within the click, so a press is timed as the click begins.
            memory_pressed = keyer.clock()
            run.click_key(keys["M1"])
            time.sleep(max(0.0, memory_pressed + RX_AFTER - keyer.clock()))
            clear_pressed = keyer.clock()
            run.click_key(keys["RX"])
            run.press("alt+F4")
            self.assertEqual(run.wait_exit(), 0)
        keyer_code = keyer.wait_exit(quiet_for=20.0)

        entries = keyer.entries()
        texts = [entry.text for entry in entries]
        shown = "the transcript without its keying lines:\n" + "\n".join(
            "%9.3f  %s" % (e.time, e.text) for e in entries
            if not e.text.startswith(("received", "keying")))
        self.assertEqual(keyer_code, 0, shown)
        self.assertEqual(texts[-2], "ending after the host close (--exit-on-close)", shown)

        received, received_at = received_bytes(texts)
        self.assertEqual(received, STARTUP + MEMORY_TEXT.encode("ascii") + CLEAR_BUFFER
                         + HOST_CLOSE, shown)
        steps = iter(texts)
        for command in ["host open", "speed 12 wpm", "clear buffer", "host close"]:
            self.assertTrue(any(text.startswith(command) for text in steps),
                            "no %r in its place; %s" % (command, shown))
        # A command is carried out as it arrives, never waiting or dropped with the text.
        clear_byte = received_at[len(STARTUP) + len(MEMORY_TEXT)]
        clear = next(entry for entry in entries[clear_byte:]
                     if entry.text.startswith("clear buffer"))
        self.assertEqual(clear.time, entries[clear_byte].time, shown)
        cleared = re.fullmatch(r"clear buffer: (\d+) characters? dropped", clear.text)
        self.assertIsNotNone(cleared, shown)

        counts = summary_counts(texts[-1])
        self.assertEqual(counts["dropped"], int(cleared[1]), shown)
        self.assertEqual(counts["keyed"] + counts["full"] + counts["dropped"], len(MEMORY_TEXT),
                         shown)
        # What is kept is the start of the text: the buffer keeps what it holds, and drops
        # what comes while it is full.
        self.assertTrue(texts[-1].startswith('end: keyed "%s"'
                                             % MEMORY_TEXT[:counts["keyed"]]), shown)

        first_byte = entries[received_at[len(STARTUP)]].time
        last_byte = entries[received_at[len(STARTUP) + len(MEMORY_TEXT) - 1]].time
        clear_arrived = entries[clear_byte].time
        print("\n%s build, %d-character memory text, RX pressed %.2f s after M1, keyer-sim at "
              "the line's pace with its buffer of 128: %d characters keyed, %d dropped by the "
              "full buffer, %d cleared by RX; the text arrived from %.3f s to %.3f s after M1 "
              "was pressed, the RX byte %.3f s after RX was pressed (%.3f s after M1)"
              % (self.build.name, len(MEMORY_TEXT), clear_pressed - memory_pressed, counts["keyed"],
                 counts["full"], counts["dropped"], first_byte - memory_pressed,
                 last_byte - memory_pressed, clear_arrived - clear_pressed,
                 clear_arrived - memory_pressed), flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    builds.add_build_arguments(parser)
    parser.add_argument("--keyer-sim", type=Path, required=True)
    options = parser.parse_args()
    if not options.keyer_sim.exists():
        print("skipped: no keyer-sim at %s; build the linux preset first" % options.keyer_sim)
        return SKIPPED
    build = builds.build_from(options)
    build.prepare_process()
    return test_run.run(sys.modules[__name__], build=build, keyer_sim=options.keyer_sim.resolve())


if __name__ == "__main__":
    sys.exit(main())
