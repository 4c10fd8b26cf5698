#!/usr/bin/env python3
"""The closing lines of scripts/test (tests/support/skipped-tests), from JUnit files as CTest
writes them: the skipped tests by the reason each gave, the cases that a program of many
skipped, a stage whose tests all skipped, and a program that did not start counted as no skip
but as a failure; then the failed tests by build and name, each with the line that says why."""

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


def gtest_failure(name: str, *message: str) -> str:
    """What GoogleTest prints of a failed case."""
    return ("[ RUN      ] %s\n/src/tests/unit/x_test.cpp:12: Failure\n%s\n[  FAILED  ] %s (3 ms)\n"
            % (name, "\n".join(message), name))


def unittest_failure(kind: str, case: str, *trace: str) -> str:
    """What a verbose unittest run prints of a failed (FAIL) or erring (ERROR) case."""
    return ("=" * 70 + "\n%s: %s (__main__.Scenario.%s)\n" % (kind, case, case) + "-" * 70
            + "\nTraceback (most recent call last):\n  File \"x.py\", line 9, in %s\n" % case
            + "".join(line + "\n" for line in trace) + "\n")


def testcase(name: str, output: str, skipped: str | None = None, failed: bool = False) -> str:
    mark = '<skipped message="%s"/>' % skipped if skipped else ""
    status = "notrun" if skipped else "run"
    if failed:
        mark, status = '<failure message=""/>', "fail"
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
    def report(self, logs: dict[str, str] | None = None, **presets: str) -> list[str]:
        """The closing lines for the presets' JUnit files, with CTest's output (logs: by file
        name, NAME.log) beside them."""
        with tempfile.TemporaryDirectory(prefix="pelorin-junit-") as folder:
            for name, text in (logs or {}).items():
                (Path(folder) / name).write_text(text)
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
            "scripts/test: failed: 1 of 7 tests:",
            "  linux: install_layout",
            "    did not run (Unable to find); its last line: Could not find executable "
            "install_layout",
        ])

    def test_each_failed_test_by_build_and_name_with_why(self):
        scenario = (unittest_failure("FAIL", "test_title", "    self.assertEqual(a, b)",
                                     "AssertionError: 'COM-Port nicht gefunden' != 'COM3'",
                                     "- COM-Port nicht gefunden", "+ COM3")
                    + unittest_failure("ERROR", "test_keys", "    run.click_key(12)",
                                       "  File \"y.py\", line 3, in click_key",
                                       "subprocess.TimeoutExpired: Command 'xdotool' timed out")
                    + "-" * 70 + "\nRan 3 tests in 9.000s\n\nFAILED (failures=1, errors=1)\n")
        many = (gtest_case("Utf8.Encodes") + gtest_failure(
            "Lifecycle.Closes", "Expected equality of these values:", "  code", "    Which is: 1",
            "  0") + gtest_case("Lifecycle.Opens"))
        for label, case, log, expected in [
            ("a case of its own", testcase("Lifecycle.Closes", gtest_failure(
                "Lifecycle.Closes", "Value of: closed", "  Actual: false", "Expected: true"),
                failed=True), None,
             ["/src/tests/unit/x_test.cpp:12: Value of: closed Actual: false Expected: true"]),
            ("a program of many cases", testcase("app_tests", many, failed=True), None,
             ["Lifecycle.Closes: /src/tests/unit/x_test.cpp:12: Expected equality of these "
              "values: code Which is: 1 0"]),
            ("a script's failed and erring cases", testcase("e2e_linux_StartUp", scenario,
                                                           failed=True), None,
             ["test_title: AssertionError: 'COM-Port nicht gefunden' != 'COM3'",
              "test_keys: subprocess.TimeoutExpired: Command 'xdotool' timed out"]),
            ("a timeout, which CTest's own output names",
             testcase("e2e_linux_LongText", "test_text ... ", failed=True),
             " 7/30 Test  #7: e2e_linux_LongText .....***Timeout 600.02 sec\n",
             ["Timeout; its last line: test_text ..."]),
            ("an end that nothing names", testcase("keyer_tests", "", failed=True), None,
             ["no failed case in its output; no output"]),
        ]:
            with self.subTest(label):
                logs = {"linux.log": log} if log else {}
                self.assertEqual(self.report(logs, linux=junit(
                    case, testcase("Utf8.Encodes", gtest_case("Utf8.Encodes")))), [
                    "scripts/test: no stage, no test and no case was skipped",
                    "scripts/test: failed: 1 of 2 tests:",
                    "  linux: " + case.split('"')[1],
                ] + ["    " + line for line in expected])

    def test_nothing_skipped_is_one_line(self):
        self.assertEqual(self.report(linux=junit(testcase("Utf8.Encodes",
                                                          gtest_case("Utf8.Encodes")))),
                         ["scripts/test: no stage, no test and no case was skipped"])


if __name__ == "__main__":
    sys.exit(test_run.run(sys.modules[__name__], sys.argv[1:]))
