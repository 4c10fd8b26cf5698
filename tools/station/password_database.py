"""A home directory of one's own for the native build and keyer-sim, which find their COMn
links under the home directory that the password database names."""

from __future__ import annotations

import contextlib
import os
import pwd
import subprocess
import tempfile
from pathlib import Path

from .masked_namespace import require_masked_namespace


@contextlib.contextmanager
def home_in_password_database(home: str):
    """Gives this user the home directory in /etc/passwd, inside the masked namespace only:
    there the native program and keyer-sim find their COMn links."""
    require_masked_namespace()
    uid = str(os.getuid())
    lines = Path("/etc/passwd").read_text(encoding="utf-8").splitlines()
    for i, line in enumerate(lines):
        fields = line.split(":")
        if len(fields) == 7 and fields[2] == uid:
            fields[5] = home
            lines[i] = ":".join(fields)
    with tempfile.NamedTemporaryFile("w", prefix="pelorin-passwd-", encoding="utf-8") as copy:
        copy.write("\n".join(lines) + "\n")
        copy.flush()
        os.chmod(copy.name, 0o644)
        subprocess.run(["mount", "--bind", copy.name, "/etc/passwd"], check=True)
        try:
            if pwd.getpwuid(os.getuid()).pw_dir != home:
                raise RuntimeError("the password database does not come from /etc/passwd: "
                                   "refusing to let the program see the real COMn links")
            yield
        finally:
            subprocess.run(["umount", "/etc/passwd"], check=False)
