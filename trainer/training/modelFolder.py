"""MODEL, written whole or not at all: the files go into a fresh folder beside it under a
temporary name, which is renamed to MODEL only once everything is in it."""

import os
import shutil
import signal
import tempfile

from .classFolders import InputError


def checkDestination(model, force):
    """Refuses a MODEL that exists and is not an empty folder, unless force lets a folder go."""
    parent = os.path.dirname(os.path.abspath(model))
    if not os.path.isdir(parent):
        raise InputError("%s: the folder %s does not exist" % (model, parent))
    if os.path.lexists(model) and not os.path.isdir(model):
        raise InputError("%s exists and is not a folder" % model)
    if os.path.isdir(model) and os.listdir(model) and not force:
        raise InputError("%s exists and is not empty: give --force to replace it" % model)


class Staging:
    """The folder that becomes MODEL."""

    def __init__(self, model):
        self.model = model
        self.parent = os.path.dirname(os.path.abspath(model))
        self.base = os.path.basename(os.path.abspath(model))
        self.folder = tempfile.mkdtemp(prefix=".%s.partial-" % self.base, dir=self.parent)
        self.committed = False

    def path(self, name):
        return os.path.join(self.folder, name)

    def commit(self, force):
        """Makes the staged files MODEL, replacing whatever folder held that name: a folder that
        was filled while the run trained only with force, as at the start. Ctrl-C and
        SIGTERM wait until the names are in place: stopped between the two renames, the run
        would leave neither the old MODEL nor the new one under the name."""
        for name in os.listdir(self.folder):
            with open(self.path(name), "rb") as f:
                os.fsync(f.fileno())
        os.chmod(self.folder, 0o755 & ~currentUmask())
        checkDestination(self.model, force)
        stops = {signal.SIGINT, signal.SIGTERM}
        held = signal.pthread_sigmask(signal.SIG_BLOCK, stops)
        try:
            self.replace()
            self.committed = True
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)

    def replace(self):
        if not (os.path.isdir(self.model) and os.listdir(self.model)):
            os.rename(self.folder, self.model)
            self.folder = None
            return
        old = tempfile.mkdtemp(prefix=".%s.old-" % self.base, dir=self.parent)
        os.rename(self.model, old)
        try:
            os.rename(self.folder, self.model)
        except OSError:
            os.rename(old, self.model)
            raise
        self.folder = None
        shutil.rmtree(old, ignore_errors=True)

    def abandon(self):
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


def currentUmask():
    mask = os.umask(0)
    os.umask(mask)
    return mask
