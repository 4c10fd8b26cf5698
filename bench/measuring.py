"""What every measure of bench/run uses: the keyer's port, the idle time, CPU seconds, waiting
for a condition or a byte, and the figures' formats."""

from __future__ import annotations

import os
import statistics
import sys
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

KEYER_COM = 2
IDLE_SECONDS = 10
# CPU seconds of a program and of its server (None where it has none).
CpuTime = tuple[float, float | None]


def progress(text: str) -> None:
    print("bench: " + text, file=sys.stderr, flush=True)


def work_directory() -> tempfile.TemporaryDirectory:
    """A working directory of the programs measured, removed after."""
    return tempfile.TemporaryDirectory(prefix="pelorin-bench-", ignore_cleanup_errors=True)


def cpu_seconds(pid: int) -> float:
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_cpu_time(pid: int, server: int | None, settle: float,
                  seconds: float = IDLE_SECONDS) -> CpuTime:
    """The CPU seconds of the process, and of its server where it has one, over `seconds`
    (IDLE_SECONDS) that begin once `settle` seconds have passed."""
    time.sleep(settle)
    program_before = cpu_seconds(pid)
    server_before = cpu_seconds(server) if server else 0.0
    time.sleep(seconds)
    return (cpu_seconds(pid) - program_before,
            cpu_seconds(server) - server_before if server else None)


def press_until_arrived(press: Callable[[], object], arrived: Callable[[float], bool],
                        deadline: float, what: str) -> None:
    """Presses at once and every half second after until arrived(seconds), which waits up
    to that long for the byte, says that it has come; RuntimeError once the deadline (on
    time.monotonic()) has passed without it."""
    while True:
        if time.monotonic() > deadline:
            raise RuntimeError("no %s at the keyer for a click" % what)
        press()
        pressed = time.monotonic()
        while True:
            left = pressed + 0.5 - time.monotonic()
            if arrived(max(left, 0.0)):
                return
            if left <= 0:
                break


def wait_until(condition, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("no %s within %.0f s" % (what, timeout))
        time.sleep(0.002)


def milliseconds(seconds: list[float]) -> str:
    return "%.0f ms" % (statistics.median(seconds) * 1000)


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def cpu_time_text(used: CpuTime) -> str:
    program_cpu, server_cpu = used
    server = "   its wineserver %.3f s" % server_cpu if server_cpu is not None else ""
    return "%.3f s%s" % (program_cpu, server)
