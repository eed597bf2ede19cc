"""What the packaging tests share: where the build put things, the files an install must hold
(relative to the install prefix), and a console pass of an installed program against nginx."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import addon_tree  # noqa: E402
from addon_tree import read, sample_files, serve_tree, stored_form  # noqa: E402
from nginx_server import NginxServer  # noqa: E402

BUILD_DIR = os.environ.get("VORNAK_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("VORNAK_SOURCE_DIR", os.path.join(HERE, "..", ".."))
PREFIX = os.environ.get("VORNAK_INSTALL_PREFIX", "/usr")
PROGRAM_DIR = os.environ.get("VORNAK_INSTALL_PROGRAM_DIR", "libexec/vornakupd")
VERSION = os.environ.get("VORNAK_VERSION", "")
PACKAGE_DIR = os.environ.get("VORNAK_PACKAGE_DIR", "")

# Every file and link a Linux install holds, relative to the prefix: nothing more, nothing less.
INSTALLED_FILES = {
    "bin/vornakupd",
    "bin/vornak-mklist",
    f"{PROGRAM_DIR}/vornakupd",
    f"{PROGRAM_DIR}/libvornakupd-window.so",
    f"{PROGRAM_DIR}/vornakupd-open",
    "share/applications/vornakupd.desktop",
    "share/icons/hicolor/256x256/apps/vornakupd.png",
    "share/icons/hicolor/48x48/apps/vornakupd.png",
    "share/man/man1/vornakupd.1.gz",
    "share/man/man1/vornak-mklist.1.gz",
    "share/doc/vornakupd/copyright",
    "share/doc/vornakupd/changelog.gz",
}
EXECUTABLES = {"bin/vornak-mklist", f"{PROGRAM_DIR}/vornakupd", f"{PROGRAM_DIR}/vornakupd-open"}


def files_below(root):
    """Relative paths of the files and links below root."""
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def clean_env(home, **extra):
    """An environment without a display and with a home of the test's own, so that nothing the
    program remembers reaches the user's configuration."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME")}
    env.update({"HOME": home, "LANG": "C", "LC_ALL": "C"})
    env.update(extra)
    return env


class Site:
    """The sample add-on, its list written by `mklist`, served by nginx, and an empty scratch
    folder for add-on folders and homes; a context manager."""

    def __init__(self, mklist):
        self.mklist = mklist

    def __enter__(self):
        addon_tree.MKLIST = self.mklist
        self.scratch = tempfile.mkdtemp(prefix="vornak-packaging-")
        os.chmod(self.scratch, 0o755)
        self.files = sample_files()
        serve_tree(self.scratch, "site", self.files)
        self.nginx = NginxServer(os.path.join(self.scratch, "site")).__enter__()
        self.server = self.nginx.url("/POI_files/")
        return self

    def __exit__(self, *exc):
        self.nginx.__exit__(*exc)
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False

    def folder(self, name):
        path = os.path.join(self.scratch, name)
        os.makedirs(path, exist_ok=True)
        return path

    def assert_updated(self, test, addon):
        """Every sample file is in `addon` as the updater stores it."""
        for relative, data in self.files.items():
            path = os.path.join(addon, relative)
            test.assertTrue(os.path.isfile(path), relative)
            test.assertEqual(read(path), stored_form(relative, data), relative)


def run(args, env, timeout=120):
    return subprocess.run(args, capture_output=True, env=env, timeout=timeout)
