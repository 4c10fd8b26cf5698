"""A private mount namespace in which every serial device of the machine is covered by
/dev/null, so that nothing started from it can ever write to real hardware (a port probe
skips the covered devices: the native build takes no device that is not a terminal, and under
Wine they open but refuse their line settings).

The namespace has pseudo-terminals of its own, too (a devpts instance on /dev/pts, its ptmx on
/dev/ptmx), numbered from 0 apart from the machine's: a terminal of a run that has gone frees a
number that only this namespace gives out again, so a program of another test (or another
suite beside) that still opens a gone terminal's path never reaches a terminal made here.

The namespace covers the whole process (Wine's server opens the devices), so
enter_masked_namespace() re-executes the command line under unshare before anything else.
Where the machine makes no such namespace (a chroot whose root is no mount point, a container
without CAP_SYS_ADMIN), why_no_masked_namespace() says why, from one try: a test then skips and
a tool refuses to run, for without the namespace the serial devices could not be hidden.
"""

from __future__ import annotations

import functools
import glob
import os
import subprocess
import sys

SERIAL_DEVICE_PATTERNS = ("/dev/ttyS*", "/dev/ttyUSB*", "/dev/ttyACM*")
MASKED_MARKER = "PELORIN_SERIAL_DEVICES_MASKED"


def serial_devices() -> list[str]:
    found: list[str] = []
    for pattern in SERIAL_DEVICE_PATTERNS:
        found.extend(sorted(glob.glob(pattern)))
    return found


def _is_masked(device: str) -> bool:
    return os.stat(device).st_rdev == os.stat("/dev/null").st_rdev


def _unshare() -> list[str]:
    """The command line that starts a command in a private mount namespace (as root, or
    mapped to root in a user namespace of its own)."""
    unshare = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        unshare.insert(1, "--map-root-user")
    return unshare


@functools.cache
def why_no_masked_namespace() -> str | None:
    """Why no masked namespace can be made here, with unshare's own words; None where one can
    be made (or this process is in it already). Its mounts must be private: where the root is
    no mount point they cannot be, and the mounts would reach the machine's own."""
    if os.environ.get(MASKED_MARKER, "").endswith(":%d" % os.getpid()):
        return None
    try:
        tried = subprocess.run(_unshare() + ["true"], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True)
    except OSError as error:
        return "no private mount namespace here (no unshare: %s)" % error.strerror
    if tried.returncode == 0:
        return None
    said = " ".join(tried.stderr.split()).removeprefix("unshare: ")
    return "no private mount namespace here (%s)" % (said or "exit status %d" % tried.returncode)


def enter_masked_namespace() -> None:
    """Re-executes this process in a mount namespace with every serial device masked.

    Returns only inside that namespace (the outer process waits and exits with the inner
    one's status). Refuses to go on where no namespace can be made (a test asks
    why_no_masked_namespace() first and skips) or when a device cannot be masked.
    """
    state = os.environ.get(MASKED_MARKER)
    if state == "masked:%d" % os.getpid():
        return
    if state != "inside:%d" % os.getpid():
        why = why_no_masked_namespace()
        if why:
            sys.exit("refusing to run: " + why)
        unshare = _unshare()
        # exec keeps the pid, so the re-executed process can tell that it is inside.
        script = ("import os,sys; os.environ['%s']='inside:%%d' %% os.getpid(); "
                  "os.execv(sys.executable, [sys.executable] + sys.argv[1:])" % MASKED_MARKER)
        os.execvp(unshare[0], unshare + [sys.executable, "-c", script, *sys.argv])
    for device in serial_devices():
        if not _is_masked(device):
            subprocess.run(["mount", "--bind", "/dev/null", device], check=True)
    unmasked = [d for d in serial_devices() if not _is_masked(d)]
    if unmasked:
        sys.exit("refusing to run: serial devices still reachable: " + ", ".join(unmasked))
    _own_pseudo_terminals()
    os.environ[MASKED_MARKER] = "masked:%d" % os.getpid()


def _own_pseudo_terminals() -> None:
    """A devpts instance of this namespace's own on /dev/pts, which /dev/ptmx then opens (where
    /dev/ptmx is a link to pts/ptmx, as containers make it, it leads there already)."""
    subprocess.run(["mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=600",
                    "pelorin-devpts", "/dev/pts"], check=True)
    if not os.path.islink("/dev/ptmx"):
        subprocess.run(["mount", "--bind", "/dev/pts/ptmx", "/dev/ptmx"], check=True)


def require_masked_namespace() -> None:
    if os.environ.get(MASKED_MARKER) != "masked:%d" % os.getpid() or any(
            not _is_masked(d) for d in serial_devices()):
        raise RuntimeError("Wine may only run after enter_masked_namespace()")
