#!/usr/bin/env python3
"""How the Win32 link opens and configures the keyer's port, read from Wine's +file trace.

  open_flags_test.py --wine-run tests/support/wine-run --com 5 keyer_link_win32_tests.exe

Runs the one test of keyer_link_win32_tests.exe that opens the keyer terminal's port as the
probe does and then as the port that the program keeps (Win32KeyerLink.OpenPortOpensTheKeyerPort)
under `wine-run --trace +file`, then checks in the trace:
  * the NtCreateFile of \\??\\COMn, both times: read and write access, sharing 0 (Wine does not
    enforce share mode 0 on serial devices, so a second open cannot show it), no security
    attributes, disposition 1 (open existing); the probe's with synchronous I/O (options
    0x20: not overlapped), the kept one's overlapped (no 0x20);
  * the DCB that SetCommState gets, at each open (Wine dumps it, and the one that GetCommState
    returned just before): 1200 baud, 8 data bits, fParity 1, no parity, 2 stop bits, CTS not
    watched, RTS off, no CRTSCTS, and the other fields that the dump shows as the driver
    reported them. A pty cannot report fParity or RTS back, so this is where they are seen.
Skipped (77), as wine-run is, where the serial devices cannot be hidden.
"""

from __future__ import annotations

import argparse
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))  # the station toolkit
from station import test_run  # noqa: E402

OPEN_TEST = "Win32KeyerLink.OpenPortOpensTheKeyerPort"

GENERIC_READ = 0x80000000
GENERIC_WRITE = 0x40000000
FILE_OPEN = 1  # OPEN_EXISTING
FILE_SYNCHRONOUS_IO_NONALERT = 0x20

NT_CREATE_FILE = re.compile(
    r"trace:file:NtCreateFile .*?access=(?P<access>[0-9a-f]+) name=L\"(?P<name>[^\"]*)\""
    r".*? sec=(?P<sec>\S+) .*?sharing=(?P<sharing>[0-9a-f]+) disp=(?P<disp>\d+)"
    r" options=(?P<options>[0-9a-f]+)")
DUMP_DCB = re.compile(r"trace:file:dump_dcb (?P<fields>.*)$")



def parse_dcb_dump(text: str) -> dict[str, str]:
    """'size=8 ~IXON CRTSCTS' -> {'size': '8', 'IXON': '0', 'CRTSCTS': '1'}"""
    fields = {}
    for token in text.split():
        if "=" in token:
            key, value = token.split("=", 1)
            fields[key] = value
        elif token.startswith("~"):
            fields[token[1:]] = "0"
        else:
            fields[token] = "1"
    return fields


class OpenFlags(unittest.TestCase):
    maxDiff = None
    options: argparse.Namespace  # --wine-run, --com and the test program
    trace: list[str] = []

    @classmethod
    def setUpClass(cls) -> None:
        options = cls.options
        with tempfile.TemporaryDirectory(prefix="pelorin-trace-") as directory:
            trace_file = Path(directory) / "trace.txt"
            result = subprocess.run(
                [options.wine_run, "--keyer-com", str(options.com), "--trace", "+file",
                 "--trace-file", str(trace_file), options.program,
                 "--gtest_filter=" + OPEN_TEST],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if result.returncode != 0 or "[  PASSED  ] 1 test." not in result.stdout:
                raise AssertionError("the traced test did not pass:\n" + result.stdout)
            cls.trace = trace_file.read_text(errors="replace").splitlines()

    def keyer_opens(self) -> list[re.Match]:
        name = "\\??\\COM%d" % self.options.com
        return [m for m in map(NT_CREATE_FILE.search, self.trace)
                if m and m.group("name").replace("\\\\", "\\") == name]

    def test_the_port_is_opened_twice(self) -> None:
        self.assertEqual(len(self.keyer_opens()), 2)

    def test_the_opens_ask_for_reading_and_writing_without_sharing(self) -> None:
        for match in self.keyer_opens():
            access = int(match.group("access"), 16)
            self.assertEqual(access & (GENERIC_READ | GENERIC_WRITE), GENERIC_READ | GENERIC_WRITE)
            self.assertEqual(int(match.group("sharing"), 16), 0, "share mode 0: no sharing")
            self.assertEqual(match.group("sec"), "(nil)", "no security attributes")
            self.assertEqual(int(match.group("disp")), FILE_OPEN, "open existing")

    def test_the_probes_open_is_synchronous_and_the_kept_one_overlapped(self) -> None:
        synchronous = [bool(int(match.group("options"), 16) & FILE_SYNCHRONOUS_IO_NONALERT)
                       for match in self.keyer_opens()]
        self.assertEqual(synchronous, [True, False])

    def dcb_dumps(self) -> list[dict[str, str]]:
        return [parse_dcb_dump(m.group("fields")) for m in map(DUMP_DCB.search, self.trace) if m]

    def test_set_comm_state_gets_the_keyer_settings(self) -> None:
        dumps = self.dcb_dumps()
        self.assertEqual(len(dumps), 4, "one GetCommState and one SetCommState an open")
        expected = {"size": "8", "rate": "1200", "fParity": "1", "Parity": "0",
                    "stopbits": "2", "CTS": "0", "RTS": "0", "CRTSCTS": "0"}
        for given in dumps[1::2]:
            self.assertEqual({key: given.get(key) for key in expected}, expected)

    def test_set_comm_state_keeps_what_get_comm_state_reported_for_the_other_fields(self) -> None:
        dumps = self.dcb_dumps()
        self.assertEqual(len(dumps), 4)
        changed = {"size", "rate", "fParity", "Parity", "stopbits", "CTS", "RTS", "CRTSCTS"}
        for reported, given in zip(dumps[0::2], dumps[1::2]):
            kept = sorted(set(reported) - changed)
            self.assertIn("DTR", kept)
            self.assertEqual({key: given.get(key) for key in kept},
                             {key: reported[key] for key in kept})


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--com", type=int, default=5)
    parser.add_argument("program")
    options = parser.parse_args()
    test_run.skip_without_masked_namespace()
    return test_run.run(sys.modules[__name__], options=options)


if __name__ == "__main__":
    sys.exit(main())
