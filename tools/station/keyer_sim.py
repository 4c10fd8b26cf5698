"""keyer-sim as the keyer of a run: the child process, the pseudo-terminal it serves, its
transcript as it comes (read by a thread of its own so that keyer-sim never waits for us), and
its standard input, on which the operator touches the paddle."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path

# A transcript line: the seconds since keyer-sim started, two spaces, the text (column 12).
TRANSCRIPT_LINE = re.compile(r"^ *(?P<time>\d+\.\d{3})  (?P<text>.*)$")
# A byte that reached keyer-sim, a line of --raw: 'received 51 "Q"'.
RECEIVED_LINE = re.compile(r"^received (?P<byte>[0-9A-F]{2})(?: |$)")
# A byte keyer-sim sent back: "sent C5 (busy, stop sending)".
SENT_LINE = re.compile(r"^sent (?P<byte>[0-9A-F]{2}) \((?P<meaning>[^)]*)\)$")
# The last line: 'end: keyed "TEXT" (N characters)' and the counts that are not zero.
SUMMARY_LINE = re.compile(r'^end: keyed "(?P<keyed>.*)" \(\d+ characters?\)(?P<counts>.*)$')
SUMMARY_COUNTS = {
    "skipped": re.compile(r", (\d+) without a Morse code skipped"),
    "dropped": re.compile(r", (\d+) dropped(?:,|$)"),
    "full": re.compile(r", (\d+) dropped by a full buffer"),
    "not_keyed": re.compile(r", (\d+) not keyed yet"),
    "lower_case": re.compile(r", (\d+) lower-case letters? ignored"),
    "lost_while_booting": re.compile(r", (\d+) bytes? lost while booting"),
}


@dataclass(frozen=True)
class Entry:
    time: float  # seconds on keyer-sim's clock
    text: str


@dataclass(frozen=True)
class Received:
    """A byte that reached keyer-sim (with --raw), and which of the transcript's entries says
    so."""
    time: float
    byte: int
    entry: int  # its index among the entries


@dataclass(frozen=True)
class Sent:
    """A byte keyer-sim sent back: the answer to host open, an echo, or a status byte."""
    time: float
    byte: int
    meaning: str  # "version 23", "echo", "busy", "busy, stop sending", "break-in", "idle"


@dataclass(frozen=True)
class Summary:
    """keyer-sim's last line: what it keyed, and how many characters went where else."""
    keyed: str
    skipped: int = 0  # without a Morse code
    dropped: int = 0  # by a clear buffer, a backspace, a reset, the paddle or a reboot
    full: int = 0  # dropped by a full buffer
    not_keyed: int = 0  # still in the buffer at the end
    lower_case: int = 0  # lower-case letters ignored
    lost_while_booting: int = 0  # bytes


def parse_transcript(lines: list[str]) -> list[Entry]:
    """The timed lines of a transcript; any other line (the terminal's path) is left out."""
    entries = []
    for line in lines:
        found = TRANSCRIPT_LINE.match(line)
        if found:
            entries.append(Entry(float(found["time"]), found["text"]))
    return entries


def received_bytes(entries: list[Entry]) -> list[Received]:
    """The bytes that reached keyer-sim, in order (its lines with --raw)."""
    found = [(index, RECEIVED_LINE.match(entry.text)) for index, entry in enumerate(entries)]
    return [Received(entries[index].time, int(line["byte"], 16), index)
            for index, line in found if line]


def sent_bytes(entries: list[Entry]) -> list[Sent]:
    """The bytes keyer-sim sent back, in order."""
    found = [(entry.time, SENT_LINE.match(entry.text)) for entry in entries]
    return [Sent(time, int(line["byte"], 16), line["meaning"]) for time, line in found if line]


def parse_summary(text: str) -> Summary:
    """The counts of the transcript's last line (without its time); ValueError if it is not
    that line."""
    found = SUMMARY_LINE.match(text)
    if not found:
        raise ValueError("not keyer-sim's summary: %r" % text)
    counts = {name: int(count[1]) for name, pattern in SUMMARY_COUNTS.items()
              if (count := pattern.search(found["counts"]))}
    return Summary(found["keyed"], **counts)


class KeyerSim:
    """Starts keyer-sim with the given options and waits until its terminal is ready.

    path is the slave side of its terminal, the device that a COMn is mapped to; started is
    the time.monotonic() at which keyer-sim's clock began (within a few milliseconds: the
    moment its first line arrived). With echo, each transcript line is printed as it comes.
    Its standard input is a pipe that touch_paddle() writes to. As a context manager it is
    stopped at the end of the block.
    """

    def __init__(self, program: Path, options: list[str], echo: bool = False):
        # A process group of its own: a Ctrl-C meant for the program leaves keyer-sim to be
        # stopped after it, with the transcript complete.
        self.process = subprocess.Popen([str(program), *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1,
                                        preexec_fn=os.setpgrp)
        self.path = self.process.stdout.readline().strip()
        self.started = time.monotonic()
        if not self.path:
            raise RuntimeError("keyer-sim did not start (exit code %s)" % self.process.wait())
        self.lines: list[str] = []
        self._echo = echo
        self._arrived = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self) -> None:
        for line in self.process.stdout:
            if self._echo:
                print(line, end="", flush=True)
            with self._arrived:
                self.lines.append(line.rstrip("\n"))
                self._arrived.notify_all()
        with self._arrived:
            self._arrived.notify_all()

    def clock(self) -> float:
        """Now, in seconds on keyer-sim's clock."""
        return time.monotonic() - self.started

    def entries(self) -> list[Entry]:
        with self._arrived:
            return parse_transcript(self.lines)

    def received(self) -> list[Received]:
        """The bytes that have reached keyer-sim so far (with --raw)."""
        return received_bytes(self.entries())

    def bytes_received(self) -> bytes:
        """The same, as the bytes themselves."""
        return bytes(received.byte for received in self.received())

    def sent(self) -> list[Sent]:
        """The bytes keyer-sim has sent back so far."""
        return sent_bytes(self.entries())

    def summary(self) -> Summary:
        """What was keyed and dropped, from the last line, once keyer-sim has ended."""
        entries = self.entries()
        if not entries:
            raise ValueError("keyer-sim wrote no transcript")
        return parse_summary(entries[-1].text)

    def touch_paddle(self, held_ms: int | None = None) -> None:
        """The operator touches the paddle now (and holds it for held_ms): keyer-sim clears its
        buffer, cuts the character being keyed and sends break-in. Its transcript says
        "paddle touched: ..." once it has."""
        self.process.stdin.write("paddle\n" if held_ms is None else "paddle %d\n" % held_ms)
        self.process.stdin.flush()

    def wait_for(self, start: str, after: int = 0, timeout: float = 20.0) -> int | None:
        """Waits for a transcript line from line number `after` on whose text begins with
        `start`; returns the number of the line after it, or None when none came in time."""
        deadline = time.monotonic() + timeout
        with self._arrived:
            while True:
                for number in range(after, len(self.lines)):
                    found = TRANSCRIPT_LINE.match(self.lines[number])
                    if found and found["text"].startswith(start):
                        return number + 1
                after = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0 or not self._reader.is_alive():
                    return None
                self._arrived.wait(left)

    def wait_exit(self, quiet_for: float) -> int | None:
        """Waits while keyer-sim runs and its transcript grows; returns its exit code, or None
        once no line has come for `quiet_for` seconds."""
        with self._arrived:
            while self._reader.is_alive():
                count = len(self.lines)
                self._arrived.wait(quiet_for)
                if len(self.lines) == count and self._reader.is_alive():
                    return None
        self._reader.join()
        return self.process.wait()

    def stop(self) -> int:
        """Ends keyer-sim (SIGTERM) unless it has ended; returns its exit code once its
        transcript is complete."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        code = self.process.wait()
        self._reader.join()
        self.process.stdout.close()
        self.process.stdin.close()
        return code

    def __enter__(self) -> "KeyerSim":
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def save(self, transcript: Path) -> None:
        with self._arrived:
            text = "".join(line + "\n" for line in self.lines)
        transcript.write_text(text, encoding="utf-8")
