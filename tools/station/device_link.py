"""A link to the keyer's device that stays while the device behind it changes, as the name
that the system gives a USB adapter stays when it is pulled out and plugged in again. A port
mapped to the link (Wine's registry value, a COMn link, --port) is the same port throughout,
so no mapping is made anew: under Wine that would restart the prefix's server."""

from __future__ import annotations

import os
import shutil
import tempfile
from pathlib import Path


class DeviceLink:
    """A symbolic link in a folder of its own; a context manager that removes both."""

    def __init__(self, device: str):
        self._folder = Path(tempfile.mkdtemp(prefix="pelorin-device-link-"))
        self.path = self._folder / "keyer"
        self.point_at(device)

    def point_at(self, device: str) -> None:
        """Leads the link to the device at once: made aside and renamed over it, so that an
        open never finds it missing or half made."""
        aside = self._folder / "keyer.new"
        aside.unlink(missing_ok=True)
        aside.symlink_to(device)
        os.replace(aside, self.path)

    def close(self) -> None:
        shutil.rmtree(self._folder, ignore_errors=True)

    def __enter__(self) -> "DeviceLink":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
