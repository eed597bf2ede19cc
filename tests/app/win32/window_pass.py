"""The Win32 window of vornakupd.exe under Wine on an X server (Xvfb, started by
scripts/test-windows), driven from outside by window_driver.exe through its control identifiers
and window messages, against nginx and the scripted server on 127.0.0.1: the automatic modes,
Stop and closing during a stalled transfer, both text sets, and the game started after a clean
/AUTO /AUTORUN pass.

Environment: VORNAKUPD_WINDOWS (the .exe), VORNAK_WINDOW_DRIVER (window_driver.exe),
VORNAK_MKLIST (the Linux list writer), VORNAK_FAKE_GAME (tests/wine/fake_game.exe), WINE,
WINEPREFIX, LOCPATH (en_US.UTF-8 and ko_KR.UTF-8) and DISPLAY.
"""
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))

from addon_tree import read, sample_files, stored_form, write, write_list  # noqa: E402
from harness import (CONSOLE_TWIN, CTRL_C_RUNNER, FAKE_GAME, WINDOWS_EXE, WINE,  # noqa: E402
                     serve_for_class, status_on_terminal, windows_path, wine_env)
from scripted_process import ScriptedServer  # noqa: E402

DRIVER_EXE = os.environ.get("VORNAK_WINDOW_DRIVER", "window_driver.exe")
APP_PATHS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths"

# The controls' identifiers (app/win32/control_ids.h).
CHECKBOX1, LABEL2, DX_BUTTON1, PRO_URL_LABEL1, LABEL1, LABEL3, PROGRESS, LOG = range(101, 109)

RED = 0xFF0000
VK_RETURN = 0x0D
VK_TAB = 0x09
VK_SPACE = 0x20
UISF_HIDEFOCUS = 1
NOTICE_GREEN = 0x77FF00
OPENING = b"Download Update information files..."
TITLE = "VORNAK Updater  1.0 beta 17"
# Every wait for the program is bounded by this; a slow machine passes well within it.
LIMIT = 120


class Driver:
    """window_driver.exe as a process: one command line in, one answer line out."""

    def __init__(self, env):
        self.process = subprocess.Popen([WINE, DRIVER_EXE], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=env)
        self.pending = b""

    def ask(self, command):
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + LIMIT
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError("the driver did not answer " + command)
            piece = os.read(self.process.stdout.fileno(), 4096)
            if not piece:
                raise AssertionError("the driver ended at " + command)
            self.pending += piece
        line, self.pending = self.pending.split(b"\n", 1)
        return line.rstrip(b"\r").decode()

    def close(self):
        try:
            self.process.stdin.write(b"quit\n")
            self.process.stdin.close()
            self.process.wait(timeout=60)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()

    @staticmethod
    def unhex(answer):
        if answer in ("none", "error"):
            raise AssertionError("no answer: " + answer)
        return b"" if answer == "-" else bytes.fromhex(answer)

    def text(self, control):
        return self.unhex(self.ask(f"text {control}")).decode("utf-8")

    def title(self):
        return self.unhex(self.ask("title")).decode("utf-8")

    def log(self):
        """[(colour, bytes)] of every line the log holds."""
        lines = []
        for index in range(int(self.ask("log-count"))):
            colour, text = self.ask(f"log-line {index}").split(" ")
            lines.append((int(colour, 16), self.unhex(text)))
        return lines

    def progress(self):
        return tuple(int(value) for value in self.ask("progress").split())

    def wait_until(self, what, check, limit=LIMIT):
        deadline = time.monotonic() + limit
        while True:
            value = check()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.1)

    def wait_text(self, control, expected, limit=LIMIT):
        self.wait_until(f"{expected!r} in control {control}",
                        lambda: self.text(control) == expected, limit)


class WindowUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = sample_files()
        serve_for_class(cls, "vornak-win32-", "site", cls.files, exist_globs=["readme.txt"])
        # A site whose first file stalls after one byte: a transfer that is still running.
        cls.stall_root = os.path.join(cls.tmp, "stall")
        write(os.path.join(cls.stall_root, "a.png"), b"abc")
        write(os.path.join(cls.stall_root, "b.png"), b"xyz")
        write_list(cls.stall_root)

    def setUp(self):
        self.programs = []
        self.drivers = []

    def tearDown(self):
        for driver in self.drivers:
            driver.close()
        for program in self.programs:
            if program.poll() is None:
                program.kill()
                program.wait()

    def folder(self):
        return tempfile.mkdtemp(prefix="addon-", dir=self.tmp)

    def start(self, folder, server, *switches, locale="en_US.UTF-8"):
        env = wine_env(locale, display=True)
        program = subprocess.Popen(
            [WINE, WINDOWS_EXE, "--dir=" + windows_path(folder), "--server=" + server,
             "--timeout=120", *switches],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.programs.append(program)
        driver = Driver(env)
        self.drivers.append(driver)
        return program, driver

    def start_and_find(self, *args, **kwargs):
        program, driver = self.start(*args, **kwargs)
        self.assertEqual(driver.ask(f"wait-window {LIMIT * 1000}"), "ok")
        return program, driver

    def assert_ends(self, program, status=0):
        try:
            self.assertEqual(program.wait(timeout=LIMIT), status)
        except subprocess.TimeoutExpired:
            self.fail("the window did not close")

    def test_auto_and_fetish_in_lower_case_close_after_a_clean_pass_and_store_protection(self):
        folder = self.folder()
        program, _ = self.start(folder, self.base, "/auto", "/fetish")
        self.assert_ends(program)
        self.assertEqual(read(os.path.join(folder, "vornakupd.ini")), b"[CONFIG]\r\nFETISH=1\r\n")
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(folder, relative)), stored_form(relative, data))

    def test_auto_with_the_server_down_says_why_and_keeps_the_window_open_and_idle(self):
        folder = self.folder()
        _, driver = self.start_and_find(folder, "http://127.0.0.1:1/POI_files/", "/AUTO")
        driver.wait_until("the reason", lambda: driver.ask("log-count") == "2")
        driver.wait_text(DX_BUTTON1, "Update")
        # The opening line, then why the list did not come, in red.
        self.assertEqual(driver.log(), [
            (NOTICE_GREEN, OPENING),
            (RED, b"http://127.0.0.1:1/POI_files/extrafile_list.xml - "
                  b"Connection refused (Error #10061)")])
        # The close timer would have closed it 100 ms after the pass; it is still there.
        time.sleep(1)
        self.assertEqual(driver.ask("wait-window 0"), "ok")
        self.assertEqual(driver.ask("close"), "ok")
        self.assertEqual(driver.ask(f"wait-gone {LIMIT * 1000}"), "ok")

    def test_a_bad_value_of_an_option_is_shown_in_a_message_box(self):
        # Started from a shortcut, nobody sees standard error: the player sees why, and no window
        # opens with a value the program cannot take.
        folder = self.folder()
        program, driver = self.start(folder, self.base, "--timeout=0")
        self.assertEqual(driver.ask(f"wait-box {LIMIT * 1000}"), "ok")
        said = driver.unhex(driver.ask("box-text")).decode("utf-8")
        self.assertIn('--timeout needs a number of seconds between 0.001 and 86400, not "0"', said)
        self.assertEqual(driver.ask("wait-window 0"), "timeout")
        self.assertEqual(driver.ask("box-ok"), "ok")
        self.assert_ends(program, 2)
        self.assertEqual(os.listdir(folder), [])

    def test_help_and_a_refused_option_without_a_console_are_shown_in_a_message_box(self):
        # A shortcut's target "vornakupd.exe --help" has no console to print to.
        driver = Driver(wine_env(display=True))
        self.drivers.append(driver)
        program = windows_path(WINDOWS_EXE)
        for args, said in ((" --help", "Usage: vornakupd [/AUTO]"),
                           (" --console --bogus", "unknown option --bogus (see --help)")):
            self.assertEqual(driver.ask(f'start "{program}"{args}'), "ok")
            self.assertEqual(driver.ask(f"wait-box {LIMIT * 1000}"), "ok", args)
            self.assertIn(said, driver.unhex(driver.ask("box-text")).decode("utf-8"))
            self.assertEqual(driver.ask("box-ok"), "ok")
            driver.wait_until("the box to close", lambda: driver.ask("wait-box 0") == "timeout")

    def test_without_a_server_a_dialog_asks_for_it_checks_it_and_stores_it(self):
        # This build names no server of its own (the placeholder), and none is given or stored.
        folder = self.folder()
        env = wine_env(display=True)
        program = subprocess.Popen(
            [WINE, WINDOWS_EXE, "--dir=" + windows_path(folder), "--timeout=120", "/AUTO"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.programs.append(program)
        driver = Driver(env)
        self.drivers.append(driver)

        def box_text():
            answer = driver.ask("box-text")
            return "" if answer in ("none", "error") else driver.unhex(answer).decode("utf-8")

        self.assertEqual(driver.ask(f"wait-box {LIMIT * 1000}"), "ok")
        self.assertIn("This updater has no map data server yet.", box_text())
        self.assertEqual(driver.ask("wait-window 0"), "timeout")
        # An address that does not answer is not taken: the dialog comes back and says why.
        down = "http://127.0.0.1:1/POI_files/"
        self.assertEqual(driver.ask("box-edit " + down.encode().hex()), "ok")
        self.assertEqual(driver.ask("box-ok"), "ok")
        driver.wait_until("the reason", lambda: (down + "extrafile_list.xml - ") in box_text())
        self.assertEqual(driver.ask("box-edit " + self.base.encode().hex()), "ok")
        self.assertEqual(driver.ask("box-ok"), "ok")
        # Taken: the window runs its /AUTO pass against it and closes.
        self.assert_ends(program)
        self.assertIn(b"SERVER=" + self.base.encode() + b"\r\n",
                      read(os.path.join(folder, "vornakupd.ini")))
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(folder, relative)), stored_form(relative, data))

    def test_a_start_in_a_folder_that_does_not_look_like_the_addon_asks_first(self):
        # Unpacked with "Extract All" into Downloads and started there, without --dir.
        unpacked = os.path.join(self.folder(), "Downloads", "vornakupd-1.0-windows-x64")
        os.makedirs(unpacked)
        program_copy = os.path.join(unpacked, "vornakupd.exe")
        shutil.copy(WINDOWS_EXE, program_copy)
        env = wine_env(display=True)
        driver = Driver(env)
        self.drivers.append(driver)

        def start():
            program = subprocess.Popen(
                [WINE, program_copy, "--server=" + self.base, "--timeout=120", "/AUTO"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            self.programs.append(program)
            return program

        # Cancelled: nothing is written there.
        program = start()
        self.assertEqual(driver.ask(f"wait-box {LIMIT * 1000}"), "ok")
        said = driver.unhex(driver.ask("box-text")).decode("utf-8")
        self.assertIn(windows_path(unpacked) + "\\", said)
        self.assertIn("does not look like the add-on folder", said)
        self.assertEqual(driver.ask("wait-window 0"), "timeout")
        self.assertEqual(driver.ask("box-press 2"), "ok")
        self.assert_ends(program, 2)
        self.assertEqual(sorted(os.listdir(unpacked)), ["vornakupd.exe"])

        # "Yes, update this folder": /AUTO's pass runs there once answered.
        program = start()
        self.assertEqual(driver.ask(f"wait-box {LIMIT * 1000}"), "ok")
        self.assertEqual(driver.ask("box-press 6"), "ok")
        self.assert_ends(program)
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(unpacked, relative)), stored_form(relative, data))

        # Now it holds the add-on: nothing is asked.
        program = start()
        self.assert_ends(program)
        self.assertEqual(driver.ask("wait-box 0"), "timeout")

    def test_a_folder_that_cannot_be_written_offers_to_start_again_as_administrator(self):
        # As root (as the tests run) only an immutable folder refuses a new file.
        folder = self.folder()
        if subprocess.run(["chattr", "+i", folder], capture_output=True).returncode != 0:
            self.skipTest("no immutable folders on this file system")
        try:
            program, driver = self.start(folder, self.base, "/AUTO")
            self.assertEqual(driver.ask(f"wait-box {LIMIT * 1000}"), "ok")
            said = driver.unhex(driver.ask("box-text")).decode("utf-8")
            self.assertIn("The updater cannot write to the add-on folder:", said)
            self.assertIn(windows_path(folder) + "\\", said)
            self.assertIn("Start it again as administrator?", said)
            self.assertEqual(driver.ask("wait-window 0"), "timeout")
            # Yes: the program starts itself again through the elevation prompt and ends. (Wine
            # has no prompt and gives no rights: the second start, with the same switches,
            # finds the folder no more writable and only says so.)
            self.assertEqual(driver.ask("box-press 6"), "ok")
            self.assert_ends(program, 0)
            driver.wait_until("the elevated start's note", lambda: driver.ask("box-text") not in (
                "none", "error") and "Start it as a user who may write there" in driver.unhex(
                    driver.ask("box-text")).decode("utf-8"))
            self.assertEqual(driver.ask("box-ok"), "ok")
            self.assertEqual(os.listdir(folder), [])
        finally:
            subprocess.run(["chattr", "-i", folder], capture_output=True)

    def test_arguments_that_are_not_ours_are_ignored(self):
        # A mistyped switch (--auto for /AUTO) and another program's option start no box: the
        # window opens, and /AUTO does what it says.
        folder = self.folder()
        program, driver = self.start(folder, self.base, "--auto", "--fullscreen", "/AUTO")
        self.assert_ends(program)
        self.assertEqual(driver.ask("wait-box 0"), "timeout")
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(folder, relative)), stored_form(relative, data))

    def stalled(self, requests):
        return ScriptedServer(self.stall_root, {"/POI_files/a%2Epng": {"action": "stall",
                                                                       "send": 1}},
                              log=requests)

    def wait_for_request(self, server, needle):
        deadline = time.monotonic() + LIMIT
        while needle not in server.logged():
            if time.monotonic() > deadline:
                self.fail("the transfer never began")
            time.sleep(0.1)

    def test_stop_during_a_stalled_transfer_aborts_it_and_returns_to_idle(self):
        folder = self.folder()
        with self.stalled(os.path.join(self.tmp, "stop-requests.log")) as server:
            # One connection: no file is fetched ahead, so no later request may come at all.
            program, driver = self.start_and_find(folder, server.url(), "--connections=1")
            self.assertEqual(driver.text(DX_BUTTON1), "Update")
            self.assertEqual(driver.ask(f"click {DX_BUTTON1}"), "ok")
            self.wait_for_request(server, b"a%2Epng")
            driver.wait_text(DX_BUTTON1, "Stop")
            self.assertEqual(driver.ask(f"click {DX_BUTTON1}"), "ok")
            driver.wait_text(DX_BUTTON1, "Update")
            driver.wait_until("User Break", lambda: driver.ask("log-count") == "3")
            prefix = windows_path(folder).encode() + b"\\"
            self.assertEqual(driver.log(), [
                (NOTICE_GREEN, OPENING),
                (RED, prefix + b"a.png - Connection aborted on request"),
                (RED, b"User Break"),
            ])
            self.assertNotIn(b"b%2Epng", server.logged())
            self.assertEqual(driver.ask("close"), "ok")
            self.assert_ends(program)

    def test_the_keyboard_is_on_the_button_and_space_or_enter_press_it(self):
        folder = self.folder()
        with self.stalled(os.path.join(self.tmp, "keys-requests.log")) as server:
            program, driver = self.start_and_find(folder, server.url())
            driver.wait_until("the button's focus", lambda: driver.ask("focus") == str(DX_BUTTON1))
            # Space starts the pass; the check box, which a Space would have toggled, is left.
            self.assertEqual(driver.ask(f"key {DX_BUTTON1} {VK_SPACE}"), "ok")
            driver.wait_text(DX_BUTTON1, "Stop")
            self.assertEqual(driver.ask(f"checked {CHECKBOX1}"), "0")
            self.wait_for_request(server, b"a%2Epng")
            # Enter presses the focused button too: the pass stops.
            self.assertEqual(driver.ask(f"key {DX_BUTTON1} {VK_RETURN}"), "ok")
            driver.wait_text(DX_BUTTON1, "Update")
            driver.wait_until("User Break", lambda: driver.ask("log-count") == "3")
            self.assertEqual(driver.log()[-1], (RED, b"User Break"))
            self.assertEqual(driver.ask("close"), "ok")
            self.assert_ends(program)
        # The later file may have been fetched ahead; it is not stored after the stop.
        self.assertFalse(os.path.exists(os.path.join(folder, "b.png")))
        self.assertEqual(read(os.path.join(folder, "vornakupd.ini")), b"[CONFIG]\r\nFETISH=0\r\n")

    def test_the_keyboard_comes_back_after_minimise_restore_and_alt_tab(self):
        # The server is down: each press of the button makes a pass that writes its opening line
        # and ends at once, so the log's opening lines count the presses.
        program, driver = self.start_and_find(self.folder(), "http://127.0.0.1:1/POI_files/")
        driver.wait_until("the button's focus", lambda: driver.ask("focus") == str(DX_BUTTON1))
        presses = 0

        def press_enter_on_the_focused_control(expected_focus):
            nonlocal presses
            self.assertEqual(driver.ask("focus"), str(expected_focus))
            self.assertEqual(int(driver.ask(f"ui-state {expected_focus}")) & UISF_HIDEFOCUS, 0,
                             "the focus frame is hidden")
            self.assertEqual(driver.ask(f"key {expected_focus} {VK_RETURN}"), "ok")
            presses += 1
            driver.wait_until(f"pass {presses}",
                              lambda: driver.log().count((NOTICE_GREEN, OPENING)) == presses)
            driver.wait_text(DX_BUTTON1, "Update")

        def minimise_and_restore():
            self.assertEqual(driver.ask("minimize"), "ok")
            driver.wait_until("the minimised window", lambda: driver.ask("iconic") == "1")
            self.assertEqual(driver.ask("restore"), "ok")
            driver.wait_until("the restored window", lambda: driver.ask("iconic") == "0")

        minimise_and_restore()
        driver.wait_until("the button's focus back",
                          lambda: driver.ask("focus") == str(DX_BUTTON1))
        press_enter_on_the_focused_control(DX_BUTTON1)
        # Tab to the log, then on round to the check box; each keeps the keyboard across a
        # minimise and an Alt+Tab, and Enter on either presses the window's default button.
        self.assertEqual(driver.ask(f"key {DX_BUTTON1} {VK_TAB}"), "ok")
        driver.wait_until("the log's focus", lambda: driver.ask("focus") == str(LOG))
        minimise_and_restore()
        driver.wait_until("the log's focus back", lambda: driver.ask("focus") == str(LOG))
        press_enter_on_the_focused_control(LOG)
        self.assertEqual(driver.ask(f"key {LOG} {VK_TAB}"), "ok")
        driver.wait_until("the check box's focus", lambda: driver.ask("focus") == str(CHECKBOX1))
        self.assertEqual(driver.ask("away"), "ok")
        driver.wait_until("another window active", lambda: driver.ask("foreground") == "0")
        self.assertEqual(driver.ask("back"), "ok")
        driver.wait_until("the window active again", lambda: driver.ask("foreground") == "1")
        driver.wait_until("the check box's focus back",
                          lambda: driver.ask("focus") == str(CHECKBOX1))
        press_enter_on_the_focused_control(CHECKBOX1)
        minimise_and_restore()
        driver.wait_until("the check box's focus back after a restore",
                          lambda: driver.ask("focus") == str(CHECKBOX1))
        press_enter_on_the_focused_control(CHECKBOX1)
        # Enter pressed the button; it never toggled the check box.
        self.assertEqual(driver.ask(f"checked {CHECKBOX1}"), "0")
        self.assertEqual(driver.ask("close"), "ok")
        self.assert_ends(program)

    def test_a_second_start_on_the_folder_brings_the_window_to_the_front_and_ends(self):
        folder = self.folder()
        program, driver = self.start_and_find(folder, "http://127.0.0.1:1/POI_files/")
        self.assertEqual(driver.ask("minimize"), "ok")
        driver.wait_until("the minimised window", lambda: driver.ask("iconic") == "1")
        self.assertEqual(driver.ask("away"), "ok")
        driver.wait_until("another window active", lambda: driver.ask("foreground") == "0")
        second = subprocess.run(
            [WINE, WINDOWS_EXE, "--dir=" + windows_path(folder),
             "--server=http://127.0.0.1:1/POI_files/", "/AUTO"],
            capture_output=True, env=wine_env(display=True), timeout=LIMIT)
        self.assertEqual(second.returncode, 0, second)
        driver.wait_until("the restored window", lambda: driver.ask("iconic") == "0")
        driver.wait_until("the window in front", lambda: driver.ask("foreground") == "1")
        driver.wait_until("the button's focus", lambda: driver.ask("focus") == str(DX_BUTTON1))
        # The console is refused, with a status of its own.
        console = subprocess.run(
            [WINE, WINDOWS_EXE, "--console", "--dir=" + windows_path(folder),
             "--server=http://127.0.0.1:1/POI_files/"],
            capture_output=True, env=wine_env(display=True), timeout=LIMIT)
        self.assertEqual(console.returncode, 3, console)
        self.assertEqual(console.stdout, b"")
        self.assertEqual(console.stderr.replace(b"\r\n", b"\n"),
                         b"vornakupd: another updater is already running on the add-on folder "
                         + windows_path(folder).encode() + b"\\\n")
        # No pass ran, neither in the first window nor in a second one.
        self.assertEqual(driver.ask("log-count"), "0")
        self.assertEqual(driver.ask("close"), "ok")
        self.assert_ends(program)

    def test_ctrl_c_in_the_console_twins_console_closes_its_window(self):
        """vornakupd.com without --console opens the window; Ctrl+C in the console it was started
        from (pressed by ctrl_c_runner once the stalled transfer began) closes the window as the
        user's close does: the pass stops, the choice is stored, the status is the window's."""
        folder = self.folder()
        requests = os.path.join(self.tmp, "twin-requests.log")
        output = os.path.join(self.tmp, "twin-output.txt")
        with self.stalled(requests) as server:
            args = [WINE, CTRL_C_RUNNER, windows_path(output), windows_path(requests), "a%2Epng",
                    windows_path(CONSOLE_TWIN), "--dir=" + windows_path(folder),
                    "--server=" + server.url(), "--timeout=120", "--connections=1", "/AUTO",
                    "/FETISH"]
            # A terminal, so that Wine gives the programs a console to send the event through.
            status = status_on_terminal(args, wine_env(display=True), LIMIT)
            self.assertEqual(status, 0, read(output) if os.path.exists(output) else "")
            self.assertNotIn(b"b%2Epng", server.logged())
        self.assertEqual(read(os.path.join(folder, "vornakupd.ini")), b"[CONFIG]\r\nFETISH=1\r\n")
        self.assertFalse(os.path.exists(os.path.join(folder, "a.png")))

    def test_closing_during_a_transfer_ends_the_pass_closes_and_stores_the_settings(self):
        folder = self.folder()
        with self.stalled(os.path.join(self.tmp, "close-requests.log")) as server:
            program, driver = self.start_and_find(folder, server.url(), "--connections=1")
            self.assertEqual(driver.ask(f"click {CHECKBOX1}"), "ok")
            driver.wait_until("the check", lambda: driver.ask(f"checked {CHECKBOX1}") == "1")
            self.assertEqual(driver.ask(f"click {DX_BUTTON1}"), "ok")
            self.wait_for_request(server, b"a%2Epng")
            self.assertEqual(driver.ask("close"), "ok")
            self.assert_ends(program)
            self.assertNotIn(b"b%2Epng", server.logged())
        # The user's check, stored as the window closed.
        self.assertEqual(read(os.path.join(folder, "vornakupd.ini")), b"[CONFIG]\r\nFETISH=1\r\n")
        self.assertFalse(os.path.exists(os.path.join(folder, "a.png")))

    def test_each_text_set_shows_its_captions_and_counts_a_pass(self):
        cases = [
            ("en_US.UTF-8", "Update", "Stop", 'Prevent updating "eq2ui_mainhud_map.xml" (/FETISH)',
             "/AUTO : Automatic update", " Bytes", "Done.".encode("cp1252")),
            ("ko_KR.UTF-8", "업데이트", "중단", '"eq2ui_mainhud_map.xml"을 수정하지 않음 (/FETISH)',
             "/AUTO : 자동업데이트", " 바이트", "업데이트 완료.".encode("cp949")),
        ]
        for locale, idle, running, protect, auto, suffix, done in cases:
            with self.subTest(locale=locale):
                folder = self.folder()
                program, driver = self.start_and_find(folder, self.base, locale=locale)
                self.assertEqual(driver.title(), TITLE)
                self.assertEqual(driver.text(DX_BUTTON1), idle)
                self.assertEqual(driver.text(CHECKBOX1), protect)
                self.assertEqual(driver.text(LABEL2), auto)
                self.assertEqual(driver.text(LABEL1), "0 Bytes")
                self.assertEqual(driver.text(LABEL3), "0 of 0")
                # This build names the placeholder site: the link shows the server's.
                self.assertEqual(driver.text(PRO_URL_LABEL1),
                                 self.base[:self.base.index("/site/") + 1])
                self.assertNotEqual(running, idle)
                self.assertEqual(driver.ask(f"click {DX_BUTTON1}"), "ok")
                count = len(self.files)
                driver.wait_until("the closing line",
                                  lambda: driver.log() and driver.log()[-1][1] == done)
                driver.wait_text(DX_BUTTON1, idle)
                driver.wait_text(LABEL3, f"{count} of {count}")
                self.assertTrue(driver.text(LABEL1).endswith(suffix), driver.text(LABEL1))
                lines = driver.log()
                self.assertEqual(lines[0], (NOTICE_GREEN, OPENING))
                self.assertEqual(len(lines), count + 2)
                minimum, maximum, position, fill = driver.progress()
                self.assertEqual((minimum, maximum, position), (0, count, count))
                x, y, width, height = map(int, driver.ask(f"geometry {PROGRESS}").split())
                self.assertEqual(fill, width - 2)  # full: all of the inside of the border
                self.assertEqual(driver.ask("close"), "ok")
                self.assert_ends(program)

    def test_the_program_carries_its_icon_and_version(self):
        top_list = os.path.join(HERE, "..", "..", "..", "CMakeLists.txt")
        with open(top_list, encoding="utf-8") as source:
            version = re.search(r"project\(vornakupd VERSION ([0-9.]+)", source.read()).group(1)
        _, driver = self.start_and_find(self.folder(), "http://127.0.0.1:1/POI_files/")
        # Drawn for 16, 24, 32, 48 and 256 pixels: no size is scaled from another.
        self.assertEqual(driver.ask("icon " + windows_path(WINDOWS_EXE)), "16 32 48 256")
        answer = driver.ask("version " + windows_path(WINDOWS_EXE))
        self.assertNotEqual(answer, "none")
        product, product_version, description = (Driver.unhex(part).decode()
                                                 for part in answer.split(" "))
        self.assertEqual(product, "VORNAK Updater")
        self.assertEqual(product_version, version)
        self.assertIn("VORNAK", description)
        self.assertEqual(driver.ask("close"), "ok")
        self.assertEqual(driver.ask(f"wait-gone {LIMIT * 1000}"), "ok")

    def set_dpi(self, dpi):
        """Wine's dpi setting, which programs started afterwards use."""
        done = subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v",
                               "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                              capture_output=True, env=wine_env(display=True), timeout=LIMIT)
        self.assertEqual(done.returncode, 0, done)

    def test_the_layout_is_the_96_dpi_layout_scaled_to_the_system_dpi(self):
        # (control, x, y, width, height) at 96 dpi; 0 is the client area (its size only).
        layout = [(CHECKBOX1, 16, 8, 329, 17), (DX_BUTTON1, 31, 34, 122, 25),
                  (PROGRESS, 8, 96, 545, 12), (LOG, 1, 114, 560, 187)]
        try:
            for dpi in (144, 120, 96):
                with self.subTest(dpi=dpi):
                    self.set_dpi(dpi)
                    program, driver = self.start_and_find(self.folder(),
                                                          "http://127.0.0.1:1/POI_files/")

                    def scaled(value):
                        return (value * dpi + 48) // 96  # as MulDiv rounds

                    width, height = map(int, driver.ask("geometry 0").split()[2:])
                    self.assertEqual((width, height), (scaled(562), scaled(302)))
                    for control, *place in layout:
                        self.assertEqual(tuple(map(int, driver.ask(f"geometry {control}").split())),
                                         tuple(scaled(value) for value in place), control)
                    self.assertEqual(driver.ask("close"), "ok")
                    self.assert_ends(program)
        finally:
            self.set_dpi(96)

    def test_the_game_is_started_after_a_clean_auto_autorun_pass(self):
        game_dir = tempfile.mkdtemp(prefix="game-", dir=self.tmp)
        game = os.path.join(game_dir, "EverQuest2.exe")
        shutil.copy(FAKE_GAME, game)
        marker = os.path.join(game_dir, "launched.txt")
        env = wine_env(display=True)
        key = APP_PATHS + r"\EverQuest2.exe"
        added = subprocess.run([WINE, "reg", "add", key, "/ve", "/d", windows_path(game), "/f"],
                               capture_output=True, env=env, timeout=LIMIT)
        self.assertEqual(added.returncode, 0, added)
        try:
            program, _ = self.start(self.folder(), self.base, "/AUTO", "/AUTORUN")
            self.assert_ends(program)
            deadline = time.monotonic() + LIMIT
            while not os.path.exists(marker) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(marker), "the game was not started")
        finally:
            subprocess.run([WINE, "reg", "delete", key, "/f"], capture_output=True, env=env,
                           timeout=LIMIT)


if __name__ == "__main__":
    unittest.main()
