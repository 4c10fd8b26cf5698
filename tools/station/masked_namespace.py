"""A private mount namespace in which every serial device of the machine is covered by
/dev/null, so that nothing started from it can ever write to real hardware (a port probe
skips the covered devices: the native build takes no device that is not a terminal, and under
Wine they open but refuse their line settings).

The namespace covers the whole process (Wine's server opens the devices), so
enter_masked_namespace() re-executes the command line under unshare before anything else.
"""

from __future__ import annotations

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


def enter_masked_namespace() -> None:
    """Re-executes this process in a mount namespace with every serial device masked.

    Returns only inside that namespace (the outer process waits and exits with the inner
    one's status). Refuses to go on when a device cannot be masked.
    """
    state = os.environ.get(MASKED_MARKER)
    if state == "masked:%d" % os.getpid():
        return
    if state != "inside:%d" % os.getpid():
        unshare = ["unshare", "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            unshare.insert(1, "--map-root-user")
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
    os.environ[MASKED_MARKER] = "masked:%d" % os.getpid()


def require_masked_namespace() -> None:
    if os.environ.get(MASKED_MARKER) != "masked:%d" % os.getpid() or any(
            not _is_masked(d) for d in serial_devices()):
        raise RuntimeError("Wine may only run after enter_masked_namespace()")
