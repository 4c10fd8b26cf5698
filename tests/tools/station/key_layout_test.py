#!/usr/bin/env python3
"""The station toolkit reads the key layout from the file the build wrote, and refuses to go
on without a readable one: key_layout_test.py [BUILT_PROGRAM]

With a built program, also reads the layout written beside it."""

from __future__ import annotations

import argparse
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tools"))  # the station toolkit
from station import key_layout, test_run  # noqa: E402


class KeyLayoutFile(unittest.TestCase):
    program: Path | None  # the built program, when one is given

    def setUp(self) -> None:
        directory = tempfile.TemporaryDirectory(prefix="pelorin-layout-")
        self.addCleanup(directory.cleanup)
        self.file = Path(directory.name) / key_layout.FILE_NAME

    def test_reads_each_key_with_its_place_and_label(self) -> None:
        self.file.write_text('{"keys": [{"id": 12, "label": "Q", "x": 110, "y": 80, '
                             '"width": 50, "height": 50}, {"id": 44, "label": " ", "x": 140, '
                             '"y": 260, "width": 531, "height": 51}]}', encoding="utf-8")
        layout = key_layout.for_program(self.file.parent / "pelorin-touch")
        self.assertEqual(layout[12], key_layout.Key(12, "Q", 110, 80, 50, 50))
        self.assertEqual(layout[44].centre, (405, 285))

    def test_a_missing_or_unreadable_file_stops_the_run(self) -> None:
        cases = {
            "missing": None,
            "not JSON": "{\"keys\": [",
            "no key list": "{}",
            "a key without its height": '{"keys": [{"id": 1, "label": "1", "x": 0, "y": 0, '
                                        '"width": 1}]}',
            "a field of another name": '{"keys": [{"id": 1, "label": "1", "x": 0, "y": 0, '
                                       '"width": 1, "height": 1, "colour": 3}]}',
            "no keys": '{"keys": []}',
        }
        for case, text in cases.items():
            with self.subTest(case):
                self.file.unlink(missing_ok=True)
                if text is not None:
                    self.file.write_text(text, encoding="utf-8")
                with self.assertRaisesRegex(key_layout.KeyLayoutError, str(self.file)):
                    key_layout.load(self.file)

    def test_the_build_writes_the_layout_beside_the_program(self) -> None:
        if self.program is None:
            self.skipTest("no built program given")
        layout = key_layout.for_program(self.program)
        self.assertEqual(layout[12], key_layout.Key(12, "Q", 110, 80, 50, 50))
        self.assertEqual(layout[44], key_layout.Key(44, " ", 140, 260, 530, 50))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", type=Path, help="a built program")
    return test_run.run(sys.modules[__name__], program=parser.parse_args().program)


if __name__ == "__main__":
    sys.exit(main())
