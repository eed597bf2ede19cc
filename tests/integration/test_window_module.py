"""The window as a module of its own: the program opens it only from its own folder, falls back to
the console with one line on standard error when it cannot, and needs no toolkit library itself."""
import http.server
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from console_harness import DONE, OPENING, VORNAKUPD  # noqa: E402

MODULE = "libvornakupd-window.so"
EMPTY_LIST = b'<?xml version="1.0"?>\n<Files>\n</Files>\n'
NO_WINDOW = "vornakupd: no window ("


class EmptyListHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 (the server's own name)
        self.send_response(200)
        self.send_header("Content-Length", str(len(EMPTY_LIST)))
        self.end_headers()
        self.wfile.write(EMPTY_LIST)

    def log_message(self, *args):
        pass


class WindowModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), EmptyListHandler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}/POI_files/"
        cls.built_module = os.path.join(os.path.dirname(os.path.abspath(VORNAKUPD)), MODULE)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vornak-module-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.addon = os.path.join(self.tmp, "addon")
        os.makedirs(self.addon)
        # No game anywhere: an automatic pass then simply ends.
        self.wine = os.path.join(self.tmp, "wine")
        os.makedirs(self.wine)

    def run_program(self, program, cwd=None, extra_env=None):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", DISPLAY=":99", LANG="C",
                   WINEPREFIX=self.wine, HOME=self.tmp, XDG_RUNTIME_DIR=self.tmp)
        env.update(extra_env or {})
        return subprocess.run([program, "/AUTO", f"--dir={self.addon}", f"--server={self.url}"],
                              capture_output=True, timeout=120, env=env, cwd=cwd or self.tmp)

    def copied_program(self):
        """The program alone in a folder of its own, without its module."""
        folder = os.path.join(self.tmp, "bin")
        os.makedirs(folder)
        program = os.path.join(folder, "vornakupd")
        shutil.copy2(VORNAKUPD, program)
        return folder, program

    def assert_console_ran_instead(self, completed):
        stdout = completed.stdout.decode(errors="replace")
        stderr = completed.stderr.decode(errors="replace")
        self.assertEqual(completed.returncode, 0, stderr)
        self.assertEqual(stdout.splitlines(), [OPENING, DONE])
        notes = [line for line in stderr.splitlines() if line.startswith(NO_WINDOW)]
        self.assertEqual(len(notes), 1, stderr)
        self.assertTrue(notes[0].endswith("); running in the console"), notes[0])

    def test_the_program_needs_no_toolkit_library(self):
        linked = subprocess.run(["ldd", VORNAKUPD], capture_output=True, check=True).stdout
        self.assertNotIn(b"libQt", linked)

    def test_the_built_program_opens_its_window(self):
        if not os.path.exists(self.built_module):
            self.skipTest("built without the window")
        completed = self.run_program(VORNAKUPD)
        stderr = completed.stderr.decode(errors="replace")
        self.assertEqual(completed.returncode, 0, stderr)
        # The window logs into itself; the console would have printed the pass's lines.
        self.assertEqual(completed.stdout, b"")
        self.assertNotIn(NO_WINDOW, stderr)

    def test_a_missing_or_broken_module_gives_the_console(self):
        cases = {
            "missing": None,
            "not a module": b"this is no shared object\n",
            "empty file": b"",
        }
        for name, content in cases.items():
            with self.subTest(name):
                folder, program = self.copied_program()
                if content is not None:
                    with open(os.path.join(folder, MODULE), "wb") as out:
                        out.write(content)
                completed = self.run_program(program)
                self.assert_console_ran_instead(completed)
                self.assertIn(os.path.join(folder, MODULE), completed.stderr.decode())
                shutil.rmtree(folder)

    def test_a_module_lacking_the_entry_point_gives_the_console(self):
        folder, program = self.copied_program()
        # Any loadable shared object without the entry point.
        libc = subprocess.run(
            ["sh", "-c", "ldd /bin/sh | sed -n 's/.*libc.so.6 => \\([^ ]*\\).*/\\1/p'"],
            capture_output=True, check=True).stdout.decode().strip()
        self.assertTrue(libc, "libc's path not found")
        shutil.copy2(libc, os.path.join(folder, MODULE))
        completed = self.run_program(program)
        self.assert_console_ran_instead(completed)
        self.assertIn("vornak_window_main", completed.stderr.decode())

    def test_a_module_on_the_search_path_or_in_the_current_folder_is_not_taken(self):
        if not os.path.exists(self.built_module):
            self.skipTest("built without the window")
        _, program = self.copied_program()
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.makedirs(elsewhere)
        shutil.copy2(self.built_module, os.path.join(elsewhere, MODULE))
        completed = self.run_program(program, cwd=elsewhere,
                                     extra_env={"LD_LIBRARY_PATH": elsewhere})
        self.assert_console_ran_instead(completed)

    def test_the_window_ignores_an_option_that_is_not_ours_and_says_so_only_on_a_terminal(self):
        if not os.path.exists(self.built_module):
            self.skipTest("built without the window")
        # A mistyped /AUTO from a shortcut: the window still opens and runs its clean /AUTO pass.
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", DISPLAY=":99", LANG="C",
                   WINEPREFIX=self.wine, HOME=self.tmp, XDG_RUNTIME_DIR=self.tmp)
        args = [VORNAKUPD, "--auto", "/AUTO", f"--dir={self.addon}", f"--server={self.url}"]
        warning = "vornakupd: unknown option --auto (see --help), ignored"
        piped = subprocess.run(args, capture_output=True, timeout=120, env=env, cwd=self.tmp)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(piped.stdout, b"")
        self.assertNotIn(b"unknown option", piped.stderr)
        # With standard error on a terminal, one line says what was ignored.
        leader, follower = pty.openpty()
        try:
            on_terminal = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=follower,
                                         timeout=120, env=env, cwd=self.tmp)
            os.close(follower)
            follower = None
            said = b""
            while select.select([leader], [], [], 1)[0]:
                try:
                    piece = os.read(leader, 4096)
                except OSError:
                    break
                if not piece:
                    break
                said += piece
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        self.assertEqual(on_terminal.returncode, 0)
        lines = said.decode(errors="replace").replace("\r\n", "\n").splitlines()
        self.assertEqual([line for line in lines if "unknown option" in line], [warning])
        # The console takes every argument or none.
        console = subprocess.run([*args, "--console"], capture_output=True, timeout=120, env=env)
        self.assertEqual(console.returncode, 2)
        self.assertEqual(console.stderr.decode(), "vornakupd: unknown option --auto (see --help)\n")


if __name__ == "__main__":
    unittest.main()
