"""The window as a desktop session meets it: a display that cannot be reached gives the console
with one line on standard error, and a request to end (SIGTERM, SIGHUP) runs the window's close
sequence, during a pass and while idle: the pass stops, the protection choice is stored, the
process ends and nothing is left half-written."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from console_harness import DONE, OPENING, VORNAKUPD  # noqa: E402
from harness import ONE_STALLED_FILE, STALL_FIRST, blocked_signals  # noqa: E402
from scripted_process import ScriptedServer  # noqa: E402

MODULE = os.path.join(os.path.dirname(os.path.abspath(VORNAKUPD)), "libvornakupd-window.so")
NO_WINDOW = "vornakupd: no window ("
LIMIT = 60  # seconds for anything to happen; every wait is bounded by it


@unittest.skipUnless(os.path.exists(MODULE), "built without the window")
class WindowOnTheDesktop(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vornak-desktop-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.addon = os.path.join(self.tmp, "addon")
        self.site = os.path.join(self.tmp, "site")
        os.makedirs(self.addon)
        os.makedirs(self.site)
        with open(os.path.join(self.site, "extrafile_list.xml"), "wb") as out:
            out.write(ONE_STALLED_FILE)
        self.log = os.path.join(self.tmp, "requests.log")
        self.server = ScriptedServer(self.site, STALL_FIRST, log=self.log).__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def env(self, **changes):
        env = dict(os.environ, LANG="C", HOME=self.tmp, XDG_RUNTIME_DIR=self.tmp,
                   WINEPREFIX=os.path.join(self.tmp, "no-wine"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL"):
            env.pop(name, None)
        env.update(changes)
        return env

    def start(self, env, *switches, timeout="120"):
        return subprocess.Popen(
            [VORNAKUPD, f"--dir={self.addon}", f"--server={self.server.url()}",
             f"--timeout={timeout}", *switches],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def finish(self, process):
        try:
            stdout, stderr = process.communicate(timeout=LIMIT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return stdout.decode(errors="replace"), stderr.decode(errors="replace")

    def wait_until(self, condition, what):
        deadline = time.monotonic() + LIMIT
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def stored(self):
        path = os.path.join(self.addon, "vornakupd.ini")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="ascii") as source:
            return source.read()

    def leftovers(self):
        found = []
        for folder, _, names in os.walk(self.addon):
            found += [os.path.join(folder, n) for n in names if "vornakupd-" in n]
        return found

    def test_an_unreachable_display_gives_the_console_with_one_line(self):
        # No X server answers on display 93, no compositor listens on the named socket.
        cases = {
            "X display without a server": self.env(DISPLAY=":93"),
            "X asked for by name": self.env(DISPLAY=":93", QT_QPA_PLATFORM="xcb"),
            "Wayland socket that is gone": self.env(WAYLAND_DISPLAY="wayland-gone"),
        }
        for name, env in cases.items():
            with self.subTest(name):
                process = self.start(env, timeout="0.3")
                stdout, stderr = self.finish(process)
                notes = [line for line in stderr.splitlines() if line.startswith(NO_WINDOW)]
                self.assertEqual(len(notes), 1, stderr)
                self.assertTrue(notes[0].endswith("); running in the console"), notes[0])
                # The console ran the pass: its lines on standard output, no abort.
                self.assertEqual(stdout.splitlines()[0], OPENING, stdout)
                self.assertEqual(stdout.splitlines()[-1], DONE, stdout)
                self.assertEqual(process.returncode, 1, stderr)  # the stalled file timed out

    def test_a_termination_request_during_a_pass_closes_the_window(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                before = len(self.server.requested())
                process = self.start(self.env(QT_QPA_PLATFORM="offscreen"), "/AUTO", "/AUTORUN",
                                     "/FETISH")
                # The list's request, then the file's, which the server holds.
                self.wait_until(lambda: len(self.server.requested()) >= before + 2,
                                "no transfer began")
                process.send_signal(number)
                _, stderr = self.finish(process)
                self.assertEqual(process.returncode, 0, stderr)
                self.assertIn("FETISH=1", self.stored())
                self.assertEqual(self.leftovers(), [])
                self.assertFalse(os.path.exists(os.path.join(self.addon, "images", "first.png")))
                os.unlink(os.path.join(self.addon, "vornakupd.ini"))

    def test_a_termination_request_while_idle_closes_the_window(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                process = self.start(self.env(QT_QPA_PLATFORM="offscreen"), "/fetish")
                # The window takes the request once it has set itself up to: the signal is then
                # blocked in its main thread and waited for by a thread of its own.
                self.wait_until(lambda: number in blocked_signals(process.pid),
                                "the window never took the signal")
                process.send_signal(number)
                _, stderr = self.finish(process)
                self.assertEqual(process.returncode, 0, stderr)
                self.assertIn("FETISH=1", self.stored())
                # Nothing started by itself.
                self.assertEqual(self.server.requested(), [])
                os.unlink(os.path.join(self.addon, "vornakupd.ini"))


if __name__ == "__main__":
    unittest.main()
