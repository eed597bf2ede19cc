"""The Windows program under Wine against nginx on 127.0.0.1, side by side with the Linux build:
the same outcome lines (the Windows one prints Windows paths, "Z:\\...\\images\\maps\\a.png"), the
same stored bytes, the closing line in the system's code page, names in the ANSI code page, the
game found in the real Wine registry and launched after a clean automatic pass, and the console
twin vornakupd.com as the command prompt and scripts meet it (waited for, its exit status, Ctrl+C).

Environment: VORNAKUPD_WINDOWS (the .exe), VORNAKUPD_CONSOLE_TWIN (the .com), VORNAKUPD and
VORNAK_MKLIST (the Linux build), VORNAK_FAKE_GAME and VORNAK_CTRL_C_RUNNER (tests/wine/), WINE,
WINEPREFIX (a prefix made for the run) and LOCPATH (where the en_US.UTF-8 and ko_KR.UTF-8 locales
are, scripts/test-windows makes them).
"""
import os
import re
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from addon_tree import MKLIST, read, sample_files, stored_form, write, write_list  # noqa: E402
from harness import (CONSOLE_TWIN, CTRL_C_RUNNER, FAKE_GAME, WINDOWS_EXE, WINE,  # noqa: E402
                     serve_for_class, status_on_terminal, windows_path, wine_env)
from scripted_process import ScriptedServer  # noqa: E402

LINUX_EXE = os.environ.get("VORNAKUPD", "vornakupd")

OPENING = b"Download Update information files..."
DONE = b"Done."
KOREAN_DONE = "업데이트 완료."
APP_PATHS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths"

# A name in code page 949 bytes (Hangul "map"): what a Korean system's list file and file system
# hold. Wine shows the file to Linux under its Unicode name, in UTF-8.
HANGUL_NAME = "지도".encode("cp949") + b".png"


def run(args, env, timeout=300):
    completed = subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    return completed


def run_windows(folder, server, *switches, locale="en_US.UTF-8"):
    args = [WINE, WINDOWS_EXE, "--console", "--color=never", "--dir=" + windows_path(folder),
            "--server=" + server, *switches]
    return run(args, wine_env(locale))


def run_linux(folder, server, *switches, locale="C"):
    args = [LINUX_EXE, "--console", "--color=never", "--dir=" + folder, "--server=" + server,
            *switches]
    return run(args, wine_env(locale))


def lines_of(completed):
    """Output lines as bytes, without their line ends (CR LF from Windows, LF from Linux)."""
    return [line.rstrip(b"\r") for line in completed.stdout.split(b"\n") if line != b""]


def relative_lines(lines, prefix, separator):
    """Each line with the add-on folder's prefix cut off and the separator turned into "/"; lines
    that do not start with the folder stay as they are."""
    out = []
    for line in lines:
        if line.startswith(prefix):
            line = b"<addon>/" + line[len(prefix):].replace(separator, b"/")
        out.append(line)
    return out


def tree(folder):
    """{relative path: bytes} of every file below the folder."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            files[os.path.relpath(path, folder).encode("utf-8", "surrogateescape")] = read(path)
    return files


def run_ctrl_c_runner(arguments):
    """ctrl_c_runner.exe with `arguments`, on a terminal so that Wine gives the programs a console
    to send the event through; its exit status (the program's, or the runner's own 90-92)."""
    return status_on_terminal([WINE, CTRL_C_RUNNER] + arguments, wine_env(), 300)


class WindowsConsoleAgainstNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = sample_files()
        serve_for_class(cls, "vornak-win-", "site", cls.files, exist_globs=["readme.txt"])

    def folders(self):
        windows = tempfile.mkdtemp(prefix="addon-win-", dir=self.tmp)
        linux = tempfile.mkdtemp(prefix="addon-linux-", dir=self.tmp)
        return windows, linux

    def compare(self, windows_run, windows, linux_run, linux):
        self.assertEqual(windows_run.returncode, linux_run.returncode,
                         (windows_run.stdout, windows_run.stderr))
        win_lines = relative_lines(lines_of(windows_run), windows_path(windows).encode() + b"\\",
                                   b"\\")
        linux_lines = relative_lines(lines_of(linux_run), linux.encode() + b"/", b"/")
        self.assertEqual(win_lines, linux_lines)
        return win_lines

    def assert_same_files(self, windows, linux):
        win_files = tree(windows)
        linux_files = tree(linux)
        # The settings file has the system's own line ends.
        self.assertEqual(win_files.pop(b"vornakupd.ini"),
                         linux_files.pop(b"vornakupd.ini").replace(b"\n", b"\r\n"))
        self.assertEqual(sorted(win_files), sorted(linux_files))
        for relative, data in win_files.items():
            self.assertTrue(data == linux_files[relative], relative)

    def test_passes_give_the_same_lines_and_the_same_bytes(self):
        windows, linux = self.folders()
        first = self.compare(run_windows(windows, self.base), windows,
                             run_linux(linux, self.base), linux)
        self.assertEqual(first[0], OPENING)
        self.assertEqual(first[-1], DONE)
        self.assertIn(b"<addon>/images/maps/old town.png - Updated", first)
        self.assertIn(b"<addon>/readme.txt - Updated", first)  # "exist", but missing
        self.assertEqual(len(first), len(self.files) + 2)
        self.assert_same_files(windows, linux)
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(windows, relative)), stored_form(relative, data))

        # The second pass finds every file; a changed file is replaced, a protected one kept.
        for folder in (windows, linux):
            write(os.path.join(folder, "images/maps/antonica.png"), b"changed")
            write(os.path.join(folder, "eq2ui_mainhud_map.xml"), b"my own layout")
            write(os.path.join(folder, "readme.txt"), b"the user's notes")
        second = self.compare(run_windows(windows, self.base, "/FETISH"), windows,
                              run_linux(linux, self.base, "/FETISH"), linux)
        self.assertIn(b"<addon>/images/maps/antonica.png - Updated", second)
        self.assertIn(b"<addon>/eq2ui_mainhud_map.xml - Protected", second)
        self.assertIn(b"<addon>/readme.txt - Exist", second)
        self.assertIn(b"<addon>/vornak/poi.xml - Matched", second)
        self.assert_same_files(windows, linux)
        self.assertEqual(read(os.path.join(windows, "vornakupd.ini")), b"[CONFIG]\r\nFETISH=1\r\n")

    def test_without_dir_the_program_updates_its_own_folder(self):
        """As users run it: the .exe sits in the add-on folder and is given no --dir."""
        windows, _ = self.folders()
        program = os.path.join(windows, "vornakupd.exe")
        shutil.copy(WINDOWS_EXE, program)
        completed = run([WINE, program, "--console", "--color=never", "--server=" + self.base],
                        wine_env("en_US.UTF-8"))
        self.assertEqual(completed.returncode, 0, completed)
        lines = relative_lines(lines_of(completed), windows_path(windows).encode() + b"\\", b"\\")
        self.assertIn(b"<addon>/vornak/poi.xml - Updated", lines)
        self.assertEqual(read(os.path.join(windows, "vornak", "poi.xml")),
                         self.files["vornak/poi.xml"])
        self.assertEqual(read(os.path.join(windows, "vornakupd.ini")), b"[CONFIG]\r\nFETISH=0\r\n")

    def test_a_script_naming_vornakupd_waits_for_the_console_twin_and_gets_its_status(self):
        """Both programs in the add-on folder, as the player's archive unpacks them; a batch file
        names "vornakupd", which the command prompt takes as vornakupd.com. Each run's log comes
        before the next line of the script, and %ERRORLEVEL% is its exit status."""
        windows, _ = self.folders()
        shutil.copy(WINDOWS_EXE, os.path.join(windows, "vornakupd.exe"))
        shutil.copy(CONSOLE_TWIN, os.path.join(windows, "vornakupd.com"))
        script = os.path.join(windows, "update.bat")
        with open(script, "wb") as out:
            out.write(b"@echo off\r\n"
                      b"vornakupd --console --color=never --server=" + self.base.encode() +
                      b"\r\necho status=%ERRORLEVEL%\r\n"
                      b"vornakupd --console --color=never --server=http://127.0.0.1:1/POI_files/"
                      b"\r\necho status=%ERRORLEVEL%\r\n")
        completed = subprocess.run([WINE, "cmd", "/c", "update.bat"], cwd=windows,
                                   capture_output=True, env=wine_env("en_US.UTF-8"), timeout=300)
        lines = relative_lines(lines_of(completed), windows_path(windows).encode() + b"\\",
                               b"\\")
        self.assertIn(b"status=0", lines, completed)
        clean = lines.index(b"status=0")
        self.assertEqual(lines[0], OPENING)
        self.assertEqual(lines[clean - 1], DONE)
        self.assertIn(b"<addon>/vornak/poi.xml - Updated", lines[:clean])
        self.assertEqual(lines[clean + 1], OPENING)
        self.assertEqual(lines[-1], b"status=1", completed)
        self.assertEqual(read(os.path.join(windows, "vornak", "poi.xml")),
                         self.files["vornak/poi.xml"])
        # Started by its own name, it is a console program of the same code.
        direct = run([WINE, CONSOLE_TWIN, "--version"], wine_env("en_US.UTF-8"))
        self.assertEqual((direct.returncode, direct.stdout.replace(b"\r\n", b"\n")),
                         (0, run([WINE, WINDOWS_EXE, "--version"],
                                 wine_env("en_US.UTF-8")).stdout.replace(b"\r\n", b"\n")))

    def test_an_interactive_command_prompt_waits_for_the_console_twin(self):
        """Typed at a command prompt in a terminal, "vornakupd --console" is the console twin:
        the prompt comes back only after the log, and %ERRORLEVEL% is its exit status (for the
        window program alone the prompt returned at once and the status was the prompt's)."""
        windows, _ = self.folders()
        shutil.copy(WINDOWS_EXE, os.path.join(windows, "vornakupd.exe"))
        shutil.copy(CONSOLE_TWIN, os.path.join(windows, "vornakupd.com"))
        prompt = windows_path(windows).encode() + b">"
        master, slave = pty.openpty()
        # Raw from the start, as Wine's console sets it: a key typed before Wine has done so is
        # neither echoed by the terminal nor turned from CR into LF.
        tty.setraw(slave)
        shell = subprocess.Popen([WINE, "cmd"], stdin=slave, stdout=slave, stderr=slave,
                                 cwd=windows, env=wine_env("en_US.UTF-8"))
        os.close(slave)
        seen = b""

        def read_until(needle, start):
            nonlocal seen
            deadline = time.monotonic() + 120
            while seen.find(needle, start) < 0:
                self.assertLess(time.monotonic(), deadline, (needle, seen))
                if select.select([master], [], [], 0.1)[0]:
                    try:
                        seen += re.sub(rb"\x1b\[[0-9;?]*[a-zA-Z]", b"", os.read(master, 4096))
                    except OSError:
                        self.fail(seen)
            return seen.find(needle, start) + len(needle)

        try:
            typed = read_until(prompt, 0)
            os.write(master, b"vornakupd --console --color=never"
                             b" --server=http://127.0.0.1:1/POI_files/\r")
            logged = read_until(b"Connection refused", read_until(OPENING, typed))
            # The prompt comes back after the log (the window program's came before it, and none
            # after).
            next_prompt = read_until(prompt, logged)
            os.write(master, b"echo status=%ERRORLEVEL%\r")
            status_at = read_until(b"status=", read_until(b"\n", next_prompt))
            end = read_until(b"\r", status_at)
            self.assertEqual(seen[status_at:end].strip(), b"1", seen)
            os.write(master, b"exit\r")
            shell.wait(timeout=60)
        finally:
            if shell.poll() is None:
                shell.kill()
            shell.wait()
            os.close(master)

    def test_a_missing_file_fails_and_a_missing_folder_is_made(self):
        windows, linux = self.folders()
        poi = os.path.join(self.tmp, "broken", "POI_files")
        os.makedirs(poi, exist_ok=True)
        entry = ("<File><FileName>{}</FileName><Name>n</Name><MD5>{}</MD5><Modified>m</Modified>"
                 "<Size>1</Size><LocalPath>{}</LocalPath><ServerPath>{}</ServerPath></File>")
        listing = ("<Files>" + entry.format("gone.png", "0" * 32, "images/", "") +
                   entry.format("a.png", "0" * 32, "nofolder/", "") + "</Files>")
        write(os.path.join(poi, "extrafile_list.xml"), listing.encode())
        write(os.path.join(poi, "a.png"), b"a")
        server = self.nginx.url("/broken/POI_files/")
        lines = self.compare(run_windows(windows, server), windows, run_linux(linux, server), linux)
        self.assertEqual(lines, [OPENING, b"<addon>/images/gone.png - Not Found",
                                 b"<addon>/nofolder/a.png - Updated", DONE])
        self.assertEqual(read(os.path.join(windows, "nofolder", "a.png")), b"a")

    def test_color_always_colours_a_pipe_and_a_file(self):
        """--color=always writes the sequences wherever the output goes (Git Bash's terminal,
        less -R and CI logs read them from a pipe); --color=auto colours no pipe."""
        opening = b"\x1b[92m" + OPENING + b"\x1b[0m"
        done = b"\x1b[34m" + DONE + b"\x1b[0m"
        for program in (CONSOLE_TWIN, WINDOWS_EXE):
            for into in ("pipe", "file"):
                with self.subTest(program=os.path.basename(program), into=into):
                    windows, _ = self.folders()
                    args = [WINE, program, "--console", "--color=always",
                            "--dir=" + windows_path(windows), "--server=" + self.base]
                    if into == "pipe":
                        completed = run(args, wine_env("en_US.UTF-8"))
                        output = completed.stdout
                    else:
                        path = os.path.join(windows, "..", os.path.basename(windows) + ".log")
                        with open(path, "wb") as out:
                            completed = subprocess.run(args, stdout=out, stderr=subprocess.PIPE,
                                                       timeout=300, env=wine_env("en_US.UTF-8"))
                        output = read(path)
                    self.assertEqual(completed.returncode, 0, completed)
                    lines = [line.rstrip(b"\r") for line in output.split(b"\n") if line]
                    self.assertEqual(lines[0], opening, output)
                    self.assertEqual(lines[-1], done, output)
                    self.assertTrue(any(line.startswith(b"\x1b[34m") and
                                        line.endswith(b" - Updated\x1b[0m") for line in lines),
                                    output)
        windows, _ = self.folders()
        auto = run([WINE, CONSOLE_TWIN, "--console", "--color=auto",
                    "--dir=" + windows_path(windows), "--server=" + self.base],
                   wine_env("en_US.UTF-8"))
        self.assertEqual(auto.returncode, 0, auto)
        self.assertNotIn(b"\x1b", auto.stdout)
        self.assertEqual(lines_of(auto)[-1], DONE)

    def test_korean_system_closes_in_korean_in_its_code_page(self):
        windows, linux = self.folders()
        windows_run = run_windows(windows, self.base, locale="ko_KR.UTF-8")
        linux_run = run_linux(linux, self.base, locale="ko_KR.UTF-8")
        self.assertEqual(windows_run.returncode, 0, windows_run)
        self.assertEqual(lines_of(windows_run)[-1], KOREAN_DONE.encode("cp949"))
        self.assertEqual(lines_of(linux_run)[-1], KOREAN_DONE.encode("utf-8"))

    def test_list_names_are_code_page_text(self):
        """A Korean system's list names its files in code page 949: the Windows program asks for
        those bytes and stores the file under the name they spell."""
        root = os.path.join(self.tmp, "hangul")
        poi = os.path.join(root, "POI_files")
        os.makedirs(os.path.join(poi, "images", "maps").encode(), exist_ok=True)
        write(os.path.join(poi.encode(), b"images", b"maps", HANGUL_NAME), b"map")
        entry = ("<File><FileName>{}</FileName><Name>n</Name><MD5>{}</MD5><Modified>m</Modified>"
                 "<Size>1</Size><LocalPath>images\\maps\\</LocalPath>"
                 "<ServerPath>images/maps/</ServerPath></File>")
        listing = b"<Files>" + entry.format("@", "0" * 32).encode().replace(
            b"@", HANGUL_NAME) + b"</Files>"
        write(os.path.join(poi, "extrafile_list.xml"), listing)
        # The add-on folder's own name is Hangul too: --dir reaches the program in code page 949.
        windows = os.path.join(self.folders()[0], "애드온")
        os.makedirs(windows)
        completed = run_windows(windows, self.nginx.url("/hangul/POI_files/"),
                                locale="ko_KR.UTF-8")
        self.assertEqual(completed.returncode, 0, completed)
        expected = (windows_path(windows).encode("cp949") + b"\\images\\maps\\" + HANGUL_NAME +
                    b" - Updated")
        self.assertIn(expected, lines_of(completed))
        stored = os.path.join(windows, "images", "maps", "지도.png")
        self.assertEqual(read(stored), b"map")

    def test_the_tools_list_for_a_code_page_reaches_its_players(self):
        """vornak-mklist writes a list for the players of one code page, from names that are UTF-8
        on the publisher's disk: under 949 (Korean Windows) the Hangul name is stored under its
        name, under 1252 (English Windows) the Latin one; the name the code page cannot write is
        left out with a warning, so no player stores it under a garbled name."""
        names = {"949": ("지도.png", "café.png", "ko_KR.UTF-8"),
                 "1252": ("café.png", "지도.png", "en_US.UTF-8")}
        for code_page, (reached, left_out, locale) in names.items():
            with self.subTest(code_page=code_page):
                poi = os.path.join(self.tmp, "names-" + code_page, "POI_files")
                for name in (reached, left_out):
                    write(os.path.join(poi, "images", "maps", name), name.encode())
                write(os.path.join(poi, "vornak", "plain.xml"), b"<a/>")
                made = subprocess.run([MKLIST, "--code-page=" + code_page, "--link-names", poi],
                                      capture_output=True, timeout=60)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertIn(f'left out "images/maps/{left_out}": its name cannot be written in '
                              f"code page {code_page}", made.stderr.decode())
                write(os.path.join(poi, "extrafile_list.xml"), made.stdout)
                windows, _ = self.folders()
                completed = run_windows(windows, self.nginx.url(
                    f"/names-{code_page}/POI_files/"), locale=locale)
                self.assertEqual(completed.returncode, 0, completed)
                prefix = windows_path(windows).encode(f"cp{code_page}")
                self.assertEqual(lines_of(completed)[1:-1], [
                    prefix + b"\\images\\maps\\" + reached.encode(f"cp{code_page}") +
                    b" - Updated", prefix + b"\\vornak\\plain.xml - Updated"])
                self.assertEqual(sorted(os.listdir(os.path.join(windows, "images", "maps"))),
                                 [reached])
                self.assertEqual(read(os.path.join(windows, "images", "maps", reached)),
                                 reached.encode())

    def test_ctrl_c_during_a_stalled_transfer_ends_the_pass_with_user_break(self):
        """Ctrl+C pressed (by ctrl_c_runner, on the console Wine makes for a terminal) while a
        transfer stalls: the transfer is aborted, no later entry is processed, exit status 1;
        through the window program's --console and through the console twin alike."""
        root = os.path.join(self.tmp, "stall")
        write(os.path.join(root, "a.png"), b"abc")
        write(os.path.join(root, "b.png"), b"xyz")
        write_list(root)
        for program in (WINDOWS_EXE, CONSOLE_TWIN):
            name = os.path.basename(program)
            with self.subTest(program=name):
                self.assert_ctrl_c_stops_the_pass(program, root, name)

    def assert_ctrl_c_stops_the_pass(self, program, root, name):
        requests = os.path.join(self.tmp, f"stall-requests-{name}.log")
        with ScriptedServer(root, {"/POI_files/a%2Epng": {"action": "stall", "send": 1}},
                            log=requests) as server:
            windows, _ = self.folders()
            output = os.path.join(self.tmp, f"stall-output-{name}.txt")
            status = run_ctrl_c_runner([
                windows_path(output), windows_path(requests), "a%2Epng", windows_path(program),
                "--console", "--color=never", "--dir=" + windows_path(windows),
                "--server=" + server.url(), "--timeout=120"])
            lines = relative_lines(
                [line.rstrip(b"\r") for line in read(output).split(b"\n") if line],
                windows_path(windows).encode() + b"\\", b"\\")
            self.assertEqual(status, 1, lines)
            self.assertEqual(lines, [OPENING, b"<addon>/a.png - Connection aborted on request",
                                     b"User Break"])

    def test_ctrl_c_after_the_closing_line_leaves_the_clean_exit_status(self):
        """Ctrl+C pressed again and again from the moment "Done." is written until the program
        has ended: the pass is over, so its exit status (0) stays, neither the system's Ctrl+C
        status nor a second Ctrl+C's 130; through the window program's --console and through the
        console twin alike, a few times each."""
        for program in (WINDOWS_EXE, CONSOLE_TWIN):
            name = os.path.basename(program)
            for trial in range(3):
                with self.subTest(program=name, trial=trial):
                    windows, _ = self.folders()
                    output = os.path.join(self.tmp, f"done-output-{name}-{trial}.txt")
                    status = run_ctrl_c_runner([
                        "--until-end", windows_path(output), windows_path(output), DONE.decode(),
                        windows_path(program), "--console", "--color=never",
                        "--dir=" + windows_path(windows), "--server=" + self.base])
                    lines = [line.rstrip(b"\r") for line in read(output).split(b"\n") if line]
                    self.assertEqual(status, 0, lines)
                    self.assertEqual(lines[-1], DONE)

    def test_game_found_in_the_wine_registry_is_launched_after_a_clean_automatic_pass(self):
        game_dir = tempfile.mkdtemp(prefix="game-", dir=self.tmp)
        game = os.path.join(game_dir, "EverQuest2.exe")
        shutil.copy(FAKE_GAME, game)
        marker = os.path.join(game_dir, "launched.txt")
        env = wine_env("en_US.UTF-8")
        key = APP_PATHS + r"\EverQuest2.exe"
        added = run([WINE, "reg", "add", key, "/ve", "/d", windows_path(game), "/f"], env)
        self.assertEqual(added.returncode, 0, added)
        try:
            windows, _ = self.folders()
            completed = run_windows(windows, self.base, "/AUTO", "/AUTORUN")
            self.assertEqual(completed.returncode, 0, completed)
            deadline = time.monotonic() + 120
            while not os.path.exists(marker) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(marker), "the game was not started")
            # Started in its own folder, not in the add-on folder.
            self.assertEqual(read(marker).decode().splitlines(),
                             ["launched", windows_path(game_dir)])

            # A "Path" value under the game's key names the folder it starts in.
            work_dir = tempfile.mkdtemp(prefix="game-work-", dir=self.tmp)
            added = run([WINE, "reg", "add", key, "/v", "Path", "/d", windows_path(work_dir),
                         "/f"], env)
            self.assertEqual(added.returncode, 0, added)
            os.remove(marker)
            completed = run_windows(windows, self.base, "/AUTO", "/AUTORUN")
            self.assertEqual(completed.returncode, 0, completed)
            deadline = time.monotonic() + 120
            while not os.path.exists(marker) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(marker), "the game was not started again")
            self.assertEqual(read(marker).decode().splitlines(),
                             ["launched", windows_path(work_dir)])
        finally:
            run([WINE, "reg", "delete", key, "/f"], env)


if __name__ == "__main__":
    unittest.main()
