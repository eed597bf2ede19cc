"""One updater per add-on folder: a second start on a folder that an updater works on runs no
second pass. The console refuses with one line and status 3; a window start brings the running
window to the front and ends with 0 (or, when the running one is a console pass, refuses as the
console does). A killed updater leaves no lock behind; another folder is never refused."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from console_harness import VORNAKUPD, without_proxies  # noqa: E402
from harness import ONE_STALLED_FILE, STALL_FIRST  # noqa: E402
from scripted_process import ScriptedServer  # noqa: E402

MODULE = os.path.join(os.path.dirname(os.path.abspath(VORNAKUPD)), "libvornakupd-window.so")
ALREADY_RUNNING = 3
LIMIT = 60  # seconds for anything to happen; every wait is bounded by it


class OneUpdaterPerFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vornak-one-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.addon = os.path.join(self.tmp, "addon")
        site = os.path.join(self.tmp, "site")
        os.makedirs(self.addon)
        os.makedirs(site)
        with open(os.path.join(site, "extrafile_list.xml"), "wb") as out:
            out.write(ONE_STALLED_FILE)
        self.server = ScriptedServer(site, STALL_FIRST, log=os.path.join(self.tmp, "requests.log"))
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.processes = []
        self.addCleanup(self.end_all)

    def end_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.communicate()

    def env(self, **changes):
        env = without_proxies(dict(os.environ, LANG="C", HOME=self.tmp, XDG_RUNTIME_DIR=self.tmp))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL"):
            env.pop(name, None)
        env.update(changes)
        return env

    def start(self, *switches, folder=None, env=None):
        process = subprocess.Popen(
            [VORNAKUPD, f"--dir={folder or self.addon}", f"--server={self.server.url()}",
             "--timeout=120", "--color=never", *switches],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env or self.env())
        self.processes.append(process)
        return process

    def finish(self, process):
        try:
            stdout, stderr = process.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the program did not end")
        return process.returncode, stdout.decode(errors="replace"), stderr.decode(errors="replace")

    def wait_until(self, condition, what):
        deadline = time.monotonic() + LIMIT
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    def listens_for_wakes(self):
        """A window holds the folder and listens for a second start's wake."""
        folder = os.stat(self.addon)
        name = f"@vornakupd-wake-{folder.st_dev}-{folder.st_ino}"
        with open("/proc/net/unix", encoding="ascii") as sockets:
            return any(line.rstrip().endswith(name) for line in sockets)

    def refusal(self):
        return ("vornakupd: another updater is already running on the add-on folder "
                f"{self.addon}/\n")

    def running_console_pass(self):
        first = self.start("--console")
        # The list, then the file, which the server holds: the pass is under way.
        self.wait_until(lambda: len(self.server.requested()) >= 2, "no transfer began")
        return first

    def test_a_second_console_start_on_the_folder_is_refused(self):
        first = self.running_console_pass()
        before = sorted(os.walk(self.addon))
        status, stdout, stderr = self.finish(self.start("--console", "/AUTO"))
        self.assertEqual((status, stdout, stderr), (ALREADY_RUNNING, "", self.refusal()))
        # It asked the server nothing and wrote nothing.
        self.assertEqual(len(self.server.requested()), 2)
        self.assertEqual(sorted(os.walk(self.addon)), before)
        # Another folder is another updater's.
        other = os.path.join(self.tmp, "other")
        os.makedirs(other)
        status, stdout, _ = self.finish(self.start("--console", "--timeout=0.5", folder=other))
        self.assertNotEqual(status, ALREADY_RUNNING)
        self.assertTrue(stdout.startswith("Download Update information files..."), stdout)
        first.send_signal(signal.SIGINT)
        self.assertEqual(self.finish(first)[0], 1)

    def test_a_killed_updater_leaves_no_lock_behind(self):
        first = self.running_console_pass()
        first.kill()
        first.wait()
        # Its lock went with the process.
        status, stdout, stderr = self.finish(self.start("--console", "--timeout=0.5"))
        self.assertEqual(status, 1, stderr)  # the held file timed out: a pass ran
        self.assertNotIn("already running", stderr)
        self.assertIn("first.png - Timeout", stdout)

    @unittest.skipUnless(os.path.exists(MODULE), "built without the window")
    def test_a_second_window_start_wakes_the_running_window_and_ends(self):
        window_env = self.env(QT_QPA_PLATFORM="offscreen")
        first = self.start(env=window_env)
        self.wait_until(self.listens_for_wakes, "the window never took the folder")
        for switches in ((), ("/AUTO",)):
            with self.subTest(switches=switches):
                status, stdout, stderr = self.finish(self.start(*switches, env=window_env))
                self.assertEqual((status, stdout, stderr), (0, "", ""))
        # No pass started, in the first window or a second one; the console is refused.
        status, _, stderr = self.finish(self.start("--console"))
        self.assertEqual((status, stderr), (ALREADY_RUNNING, self.refusal()))
        self.assertEqual(self.server.requested(), [])
        self.assertIsNone(first.poll())
        first.send_signal(signal.SIGTERM)
        self.assertEqual(self.finish(first)[0], 0)

    @unittest.skipUnless(os.path.exists(MODULE), "built without the window")
    def test_a_window_start_on_a_folder_a_console_pass_works_on_is_refused(self):
        first = self.running_console_pass()
        status, stdout, stderr = self.finish(self.start(env=self.env(QT_QPA_PLATFORM="offscreen")))
        self.assertEqual((status, stderr), (ALREADY_RUNNING, self.refusal()))
        self.assertEqual(len(self.server.requested()), 2)
        first.send_signal(signal.SIGINT)
        self.assertEqual(self.finish(first)[0], 1)


if __name__ == "__main__":
    unittest.main()
