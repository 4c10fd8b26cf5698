#!/usr/bin/env python3
"""The closing lines of scripts/test (tests/support/skipped-tests), from JUnit files as CTest
writes them: the skipped tests by the reason each gave, the cases that a program of many
skipped, a stage whose tests all skipped, and a program that did not start counted as no skip."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from xml.sax.saxutils import escape

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))  # the station toolkit
from station import test_run  # noqa: E402

NO_NAMESPACE = "no private mount namespace here (cannot change root filesystem propagation: " \
               "Invalid argument)"


def gtest_case(name: str, skipped_because: str | None = None) -> str:
    """What GoogleTest prints of one case."""
    if skipped_because is None:
        return "[ RUN      ] %s\n[       OK ] %s (0 ms)\n" % (name, name)
    return ("[ RUN      ] %s\n/src/tests/posix/x_test.cpp:98: Skipped\n%s\n"
            "[  SKIPPED ] %s (0 ms)\n" % (name, skipped_because, name))


def testcase(name: str, output: str, skipped: str | None = None) -> str:
    mark = '<skipped message="%s"/>' % skipped if skipped else ""
    status = "notrun" if skipped else "run"
    return ('<testcase name="%s" classname="%s" time="0.1" status="%s">%s'
            "<system-out>%s</system-out></testcase>\n"
            % (escape(name), escape(name), status, mark, escape(output)))


def junit(*cases: str) -> str:
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)" tests="%d">\n%s'
            "</testsuite>\n" % (len(cases), "".join(cases)))


LINUX = junit(
    testcase("e2e_linux_StartUp", "skipped: %s\n" % NO_NAMESPACE, "SKIP_RETURN_CODE=77"),
    testcase("Locks/UucpLockFile.Skips/of_another_device  # GetParam() = of_another_device",
             gtest_case("Locks/UucpLockFile.Skips/of_another_device", NO_NAMESPACE),
             "SKIP_REGULAR_EXPRESSION_MATCHED"),
    testcase("Utf8.Encodes", gtest_case("Utf8.Encodes")),
    testcase("install_layout", "Could not find executable install_layout", "Unable to find"),
)
WINDOWS = junit(*(testcase(name, "skipped: %s\n" % NO_NAMESPACE, "SKIP_RETURN_CODE=77")
                  for name in ("text_tests", "ui_tests")))
ARM64 = junit(testcase("settings_posix_tests", gtest_case("MemoryTextsFile.Reads") + gtest_case(
    "MemoryTextsFile.AFullDisk", NO_NAMESPACE) + gtest_case("Devices.Tty0", "/dev/tty0 is "
                                                            "not on this machine")))


class SkippedTests(unittest.TestCase):
    def report(self, **presets: str) -> list[str]:
        with tempfile.TemporaryDirectory(prefix="pelorin-junit-") as folder:
            arguments = []
            for name, text in presets.items():
                (Path(folder) / name).write_text(text)
                arguments.append("%s=%s" % (name, Path(folder) / name))
            done = subprocess.run([str(ROOT / "tests/support/skipped-tests"), *arguments],
                                  capture_output=True, text=True, check=True)
        return done.stdout.splitlines()

    def test_the_skips_by_reason_with_the_stage_that_skipped_whole(self):
        self.assertEqual(self.report(linux=LINUX, windows=WINDOWS, arm64=ARM64), [
            "scripts/test: skipped stages: the windows tests (all 2)",
            "scripts/test: skipped: 4 of 7 tests, and 2 cases in tests that ran; by reason:",
            "  " + NO_NAMESPACE,
            "    linux: e2e_linux_StartUp",
            "    linux: Locks/UucpLockFile.Skips/of_another_device",
            "    windows: all 2 tests",
            "    arm64: settings_posix_tests: MemoryTextsFile.AFullDisk",
            "  /dev/tty0 is not on this machine",
            "    arm64: settings_posix_tests: Devices.Tty0",
        ])

    def test_nothing_skipped_is_one_line(self):
        self.assertEqual(self.report(linux=junit(testcase("Utf8.Encodes",
                                                          gtest_case("Utf8.Encodes")))),
                         ["scripts/test: no stage, no test and no case was skipped"])


if __name__ == "__main__":
    sys.exit(test_run.run(sys.modules[__name__], sys.argv[1:]))
