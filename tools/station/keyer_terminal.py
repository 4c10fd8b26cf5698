"""The keyer end of a test: a pseudo-terminal that the test owns.

The program under test opens the slave side as its serial port; the test reads what
arrives on the master. The terminal keeps its own slave descriptor open, so that the
program closing and reopening the port never makes the master fail with EIO. As a keyer
does, it answers host open (00 02) with a version byte, 23, unless told to stay silent.

Optionally the terminal publishes what it sees into a directory, for a test program that
cannot read the master itself (a Windows program under Wine):
  received.bin  every byte received so far, appended as it arrives;
  line.txt      the line settings of the terminal as "key=value" lines, rewritten
                (atomically) whenever they change;
  hung-up       made once the terminal has gone away as a test program asked, by making
                the file hang-up there: both its sides are closed, as when the keyer's
                USB adapter is pulled out.
  output-stopped
                made once the terminal has stopped the program's output (tcflow TCOOFF on
                its side: a write then cannot go, as on a line that flow control holds), as
                a test program asked by making the file stop-output there; removed again,
                the output going on (TCOON), once the test program has removed stop-output.
"""

from __future__ import annotations

import os
import select
import termios
import threading
import time
import tty
from pathlib import Path

from .open_watch import OpenWatch

_BAUD_RATES = {getattr(termios, name): int(name[1:]) for name in dir(termios)
               if name.startswith("B") and name[1:].isdigit()}
_CHARACTER_SIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
CRTSCTS = getattr(termios, "CRTSCTS", 0x80000000)
# How long a read waits for bytes. Once the writer has ended, a read that found the terminal
# empty for this long proves that it holds nothing more: the kernel passes what was written to
# the slave on to the master side at once, well within it.
QUIET = 0.02


def describe_line(attributes: list) -> dict[str, int]:
    iflag, oflag, cflag, lflag, ispeed, ospeed, _ = attributes
    return {
        "ispeed": _BAUD_RATES.get(ispeed, -1),
        "ospeed": _BAUD_RATES.get(ospeed, -1),
        "csize": _CHARACTER_SIZES[cflag & termios.CSIZE],
        "parenb": int(bool(cflag & termios.PARENB)),
        "cstopb": int(bool(cflag & termios.CSTOPB)),
        "crtscts": int(bool(cflag & CRTSCTS)),
        "clocal": int(bool(cflag & termios.CLOCAL)),
        "opost": int(bool(oflag & termios.OPOST)),
        "onlcr": int(bool(oflag & termios.ONLCR)),
        "icanon": int(bool(lflag & termios.ICANON)),
        "echo": int(bool(lflag & termios.ECHO)),
        "ixon": int(bool(iflag & termios.IXON)),
        "ixoff": int(bool(iflag & termios.IXOFF)),
    }


HOST_OPEN = b"\x00\x02"
VERSION = bytes([23])


def host_opens_in(received: bytes, before: int) -> int:
    """How many host opens end among the bytes from `before` on (one may have begun just
    before them)."""
    return received[max(before - 1, 0):].count(HOST_OPEN)


class DirectKeyerTerminal:
    """A keyer terminal that the caller reads itself, with no reader thread between, so that
    an arrival is seen the moment it comes (for timing it). It answers each host open that it
    reads, as a keyer does."""

    def __init__(self, answer: bytes | None = VERSION):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self._answer = answer
        self._last = b""

    def read(self, timeout: float) -> bytes:
        """What has arrived, once something has or the time is up (then b"")."""
        ready, _, _ = select.select([self.master], [], [], timeout)
        data = os.read(self.master, 4096) if ready else b""
        if data and self._answer:
            os.write(self.master, self._answer * host_opens_in(self._last + data, len(self._last)))
            self._last = data[-1:]
        return data

    def drain(self) -> None:
        """Reads and drops what arrives until nothing has come for a fifth of a second."""
        while self.read(0.2):
            pass

    def close(self) -> None:
        os.close(self.master)
        os.close(self.slave)


class KeyerTerminal:
    """A keyer terminal read by a thread of its own, which keeps what arrives for the test."""

    def __init__(self, publish_dir: str | Path | None = None, answer: bytes | None = VERSION,
                 echo: bool = False):
        """answer: what the terminal sends back for each host open; None for a device that
        only listens. echo: every byte received goes back at once, as from a loopback plug
        or a terminal that echoes."""
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self._opens = OpenWatch(self.path)  # the terminal's own descriptors came from openpty
        self._received = bytearray()
        self._quiet_reads = 0  # the reads that found nothing for QUIET seconds
        self._lock = threading.Condition()
        self._publish_dir = Path(publish_dir) if publish_dir else None
        self._last_line: dict[str, int] | None = None
        if self._publish_dir:
            self._publish_dir.mkdir(parents=True, exist_ok=True)
            (self._publish_dir / "received.bin").write_bytes(b"")
            self._publish_line()
        self._answer = answer
        self._echo = echo
        self._stop = False
        self._hung_up = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    # What the test asks.

    def received(self) -> bytes:
        with self._lock:
            return bytes(self._received)

    def wait_for(self, count: int, timeout: float = 10.0) -> bytes:
        """Waits until at least `count` bytes have arrived in all; returns all of them."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self._received) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._lock.wait(left)
            return bytes(self._received)

    def drained(self, timeout: float = 10.0) -> bytes:
        """Every byte received, once nothing more can come (the program has ended): after one
        quiet read, begun after this call, has found the terminal empty."""
        deadline = time.monotonic() + timeout
        with self._lock:
            # The next quiet read may have begun before the call; the one after it has not.
            wanted = self._quiet_reads + 2
            while self._quiet_reads < wanted:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("the keyer terminal's reader has stopped")
                self._lock.wait(left)
            return bytes(self._received)

    def was_opened(self) -> bool:
        """Whether anybody has opened the slave side since the terminal was made."""
        return self._opens.opened()

    def line(self) -> dict[str, int]:
        return describe_line(termios.tcgetattr(self.slave))

    def close(self) -> None:
        self._stop = True
        self._thread.join(timeout=5)
        self._opens.close()
        if not self._hung_up:
            os.close(self.master)
            os.close(self.slave)

    # The reader.

    def _serve(self) -> None:
        while not self._stop:
            if self._publish_dir and (self._publish_dir / "hang-up").exists():
                self._hang_up()
                return
            if self._publish_dir:
                self._follow_output_stop()
            ready, _, _ = select.select([self.master], [], [], QUIET)
            if not ready:
                with self._lock:
                    self._quiet_reads += 1
                    self._lock.notify_all()
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                if data:
                    with self._lock:
                        before = len(self._received)
                        self._received += data
                        answers = host_opens_in(self._received, before)
                        self._lock.notify_all()
                    if self._echo:
                        os.write(self.master, data)
                    if self._answer:
                        for _ in range(answers):
                            os.write(self.master, self._answer)
                    if self._publish_dir:
                        with open(self._publish_dir / "received.bin", "ab") as out:
                            out.write(data)
            if self._publish_dir:
                self._publish_line()

    def _hang_up(self) -> None:
        """Closes both sides: whoever has the slave open finds it hung up."""
        self._hung_up = True
        os.close(self.master)
        os.close(self.slave)
        (self._publish_dir / "hung-up").touch()

    def _follow_output_stop(self) -> None:
        """Stops or restarts the program's output as the stop-output file asks."""
        wanted = (self._publish_dir / "stop-output").exists()
        stopped = self._publish_dir / "output-stopped"
        if wanted == stopped.exists():
            return
        termios.tcflow(self.slave, termios.TCOOFF if wanted else termios.TCOON)
        if wanted:
            stopped.touch()
        else:
            stopped.unlink()

    def _publish_line(self) -> None:
        line = self.line()
        if line == self._last_line:
            return
        self._last_line = line
        text = "".join("%s=%d\n" % item for item in line.items())
        temporary = self._publish_dir / "line.txt.new"
        temporary.write_text(text)
        os.replace(temporary, self._publish_dir / "line.txt")
