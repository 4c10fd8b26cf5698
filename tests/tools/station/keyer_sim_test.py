#!/usr/bin/env python3
"""The station toolkit's driver of keyer-sim reads what the real keyer-sim writes: the bytes it
received and sent back and its summary, and touches its paddle: keyer_sim_test.py KEYER_SIM"""

from __future__ import annotations

import argparse
import os
import select
import sys
import time
import tty
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tools"))  # the station toolkit
from station.keyer_sim import KeyerSim, Summary, parse_summary  # noqa: E402

STARTUP = bytes.fromhex("00 02 0e 12 09 0c 02 0c")  # host open, mode, pins, speed 12
PATIENCE = 20.0  # seconds


def read_bytes(descriptor: int, count: int) -> bytes:
    """The next `count` bytes from the terminal, or fewer when they do not come in time."""
    got = b""
    deadline = time.monotonic() + PATIENCE
    while len(got) < count and time.monotonic() < deadline:
        readable, _, _ = select.select([descriptor], [], [], deadline - time.monotonic())
        if readable:
            got += os.read(descriptor, count - len(got))
    return got


class KeyerSimDriver(unittest.TestCase):
    def __init__(self, name: str, program: Path):
        super().__init__(name)
        self.program = program

    def test_the_bytes_received_and_sent_back_the_paddle_and_the_summary(self) -> None:
        keyer = KeyerSim(self.program, ["--instant", "--raw"])
        self.addCleanup(keyer.stop)
        port = os.open(keyer.path, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, port)
        tty.setraw(port)
        os.write(port, STARTUP + b"TTTTcq")
        self.assertEqual(read_bytes(port, 2), bytes([23, 0xC4]))
        keyer.touch_paddle()
        self.assertEqual(read_bytes(port, 2), bytes([0xC2, 0xC0]))
        keyer.touch_paddle(held_ms=50)
        self.assertIsNotNone(keyer.wait_for("paddle let go"))
        self.assertEqual(keyer.stop(), 0)
        self.assertEqual([(sent.byte, sent.meaning) for sent in keyer.sent()],
                         [(23, "version 23"), (0xC4, "busy"), (0xC2, "break-in"), (0xC0, "idle"),
                          (0xC2, "break-in"), (0xC0, "idle")])
        self.assertEqual(keyer.summary(), Summary("T", dropped=3, lower_case=2))
        self.assertEqual(keyer.bytes_received(), STARTUP + b"TTTTcq")
        entries = keyer.entries()
        self.assertEqual([entries[arrival.entry].text[:11] for arrival in keyer.received()],
                         ["received %02X" % byte for byte in STARTUP + b"TTTTcq"])

    def test_every_count_of_the_summary(self) -> None:
        self.assertEqual(
            parse_summary('end: keyed "E E" (3 characters), 1 without a Morse code skipped, '
                          '2 dropped, 3 dropped by a full buffer, 4 not keyed yet, 1 lower-case '
                          'letter ignored, 1 byte lost while booting'),
            Summary("E E", skipped=1, dropped=2, full=3, not_keyed=4, lower_case=1,
                    lost_while_booting=1))
        with self.assertRaises(ValueError):
            parse_summary("stopped by SIGTERM")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("keyer_sim", type=Path, help="the keyer-sim program to drive")
    options = parser.parse_args()
    suite = unittest.TestSuite(
        KeyerSimDriver(name, options.keyer_sim)
        for name in unittest.TestLoader().getTestCaseNames(KeyerSimDriver))
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
