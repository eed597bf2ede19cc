"""Runs a command with a small, nearly full disk under a folder: meant to run inside a private
mount namespace (`unshare -m --propagation private python3 small_disk.py ...`), where it mounts a
tmpfs of the given size on FOLDER, copies SEED's contents into it, runs the command, and writes a
JSON report to REPORT (outside the folder): the command's exit status and output, and what the
folder then holds. The tmpfs goes away with the namespace.

    small_disk.py SIZE FOLDER SEED REPORT -- COMMAND...

Exit status 0 when the command ran (whatever its own status), 99 when the tmpfs could not be
mounted (no mount namespaces here), 2 on wrong usage."""
import hashlib
import json
import os
import shutil
import subprocess
import sys


def contents(root):
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.md5(f.read()).hexdigest()
    return found


def main(argv):
    if len(argv) < 6 or argv[4] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    size, folder, seed, report = argv[:4]
    command = argv[5:]
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                             capture_output=True)
    if mounted.returncode != 0:
        sys.stderr.write(mounted.stderr.decode(errors="replace"))
        return 99
    shutil.copytree(seed, folder, dirs_exist_ok=True)
    ran = subprocess.run(command, capture_output=True, timeout=300)
    space = os.statvfs(folder)
    with open(report, "w", encoding="utf-8") as out:
        json.dump({
            "status": ran.returncode,
            "stdout": ran.stdout.decode("utf-8", errors="replace"),
            "stderr": ran.stderr.decode("utf-8", errors="replace"),
            "files": contents(folder),
            "free": space.f_bavail * space.f_frsize,
            "total": space.f_blocks * space.f_frsize,
        }, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
