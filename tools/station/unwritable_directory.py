"""Directories that cannot be written, not even by root, inside the masked namespace."""

from __future__ import annotations

import contextlib
import os
import shutil
import subprocess
import tempfile

from .masked_namespace import require_masked_namespace


@contextlib.contextmanager
def unwritable_directory(kind: str):
    """Yields a new, empty directory that nothing can write to, not even root.

    Permissions do not stop root, so the directory is made unwritable by a mount inside the
    private namespace: "readonly" is a read-only bind mount of itself (creating a file fails
    with EROFS); "full" is a tmpfs of one page, filled by a file named "filler" (creating a
    file still works, writing to it fails with ENOSPC). Unmounted and removed afterwards.
    """
    require_masked_namespace()
    path = tempfile.mkdtemp(prefix="pelorin-%s-" % kind)
    mounted = False
    try:
        if kind == "readonly":
            subprocess.run(["mount", "--bind", path, path], check=True)
            mounted = True
            subprocess.run(["mount", "-o", "remount,bind,ro", path, path], check=True)
        elif kind == "full":
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k,mode=0755", "pelorin-full",
                            path], check=True)
            mounted = True
            filler = os.open(os.path.join(path, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                while os.write(filler, bytes(512)):
                    pass
            except OSError:
                pass  # full
            finally:
                os.close(filler)
        else:
            raise ValueError(kind)
        yield path
    finally:
        if mounted:
            subprocess.run(["umount", path], check=False)
        shutil.rmtree(path, ignore_errors=True)
