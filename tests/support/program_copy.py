"""A copy of a built program that the user nobody may reach and run, for the tests that drop to
that user while running as root: the build folder itself may sit in a private folder (a clone in
a temporary folder of mode 0700, say)."""
import os
import shutil


def copy_for_nobody(program, folder):
    """Copies `program` into `folder` (made if missing; both left at mode 0755) and returns the
    copy's path. The folders above `folder` must be reachable too."""
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    os.chmod(copy, 0o755)
    return copy
