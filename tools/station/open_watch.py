"""Whether a file has been opened since the watch began (inotify's IN_OPEN), by anybody: a
close that puts everything back leaves no other trace of an open."""

from __future__ import annotations

import ctypes
import os
import struct

_IN_OPEN = 0x20
_IN_NONBLOCK = os.O_NONBLOCK
_IN_CLOEXEC = os.O_CLOEXEC
_EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then len bytes of name

_libc = ctypes.CDLL(None, use_errno=True)


class OpenWatch:
    def __init__(self, path: str):
        self._fd = _libc.inotify_init1(_IN_NONBLOCK | _IN_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self._fd, os.fsencode(path), _IN_OPEN) < 0:
            error = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(error, "inotify_add_watch %s" % path)
        self._opened = False

    def opened(self) -> bool:
        """Whether the file was opened since the watch began."""
        while not self._opened:
            try:
                events = os.read(self._fd, 4096)
            except BlockingIOError:
                break
            offset = 0
            while offset < len(events):
                _, mask, _, length = _EVENT.unpack_from(events, offset)
                self._opened |= bool(mask & _IN_OPEN)
                offset += _EVENT.size + length
        return self._opened

    def close(self) -> None:
        os.close(self._fd)
