"""The console front end against real servers: nginx for ordinary passes, a scripted server of
our own for what nginx will not do (record the request, stall on a file)."""
import fcntl
import hashlib
import os
import pty
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import (generated_files, read, sample_files, serve_tree, stored_form,  # noqa: E402
                        write, write_list)
from console_harness import (DONE, OPENING, VORNAKUPD, run_console, start_console,  # noqa: E402
                             without_proxies)
from harness import blocked_signals, nginx_for_class, serve_for_class  # noqa: E402
from nginx_server import NginxServer, free_port  # noqa: E402
from scripted_process import ScriptedServer  # noqa: E402


def run_on_terminal(args, env, columns=80):
    """The program with standard output and standard error on one pseudo-terminal of `columns`
    columns, as in a player's terminal window: its exit status and everything the terminal was
    sent."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    full_env = without_proxies(dict(os.environ))
    full_env.pop("DISPLAY", None)
    full_env.pop("NO_COLOR", None)
    full_env["LANG"] = "C"
    full_env.update(env)
    process = subprocess.Popen(args, stdout=follower, stderr=follower, env=full_env)
    os.close(follower)
    written = b""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if not select.select([leader], [], [], 1)[0]:
            if process.poll() is not None:
                break
            continue
        try:
            piece = os.read(leader, 65536)
        except OSError:  # the terminal's other side has closed
            break
        if not piece:
            break
        written += piece
    os.close(leader)
    return process.wait(timeout=120), written.decode()


class ConsoleAgainstNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = sample_files()
        serve_for_class(cls, "vornak-it-", "main", cls.files)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)

    def local(self, relative):
        return os.path.join(self.folder, relative)

    def test_first_pass_stores_every_file_and_the_second_finds_them_matching(self):
        first = run_console(self.folder, self.base)
        self.assertEqual(first.status, 0, first)
        self.assertEqual(first.lines[0], OPENING)
        self.assertEqual(first.lines[-1], DONE)
        self.assertEqual(first.outcomes(self.folder), {name: "Updated" for name in self.files})
        for relative, data in self.files.items():
            self.assertEqual(read(self.local(relative)), stored_form(relative, data), relative)
        for folder in ("vornak", "images", "images/icons", "images/maps"):
            self.assertTrue(os.path.isdir(self.local(folder)), folder)

        requests_before = self.nginx.access_log().count("\n")
        second = run_console(self.folder, self.base)
        self.assertEqual(second.status, 0, second)
        self.assertEqual(second.outcomes(self.folder), {name: "Matched" for name in self.files})
        self.assertEqual(second.lines[-1], DONE)
        # Only the list file was fetched the second time.
        self.assertEqual(self.nginx.access_log().count("\n") - requests_before, 1)

    def test_an_unchanged_list_is_answered_not_modified_and_taken_from_the_copy(self):
        # A list written a moment before it is fetched is not kept (its time, in whole seconds,
        # could stay the same through another change); this one was published a minute ago.
        listed = os.path.join(self.tmp, "main", "POI_files", "extrafile_list.xml")
        published = time.time() - 60
        os.utime(listed, (published, published))
        first = run_console(self.folder, self.base)
        self.assertEqual(first.status, 0, first)
        self.assertTrue(os.path.isfile(self.local("vornakupd-list.cache")))
        log_before = self.nginx.access_log()
        second = run_console(self.folder, self.base)
        self.assertEqual(second.status, 0, second)
        self.assertEqual(second.outcomes(self.folder), {name: "Matched" for name in self.files})
        self.assertEqual(second.lines[-1], DONE)
        asked = self.nginx.access_log()[len(log_before):].splitlines()
        self.assertEqual(len(asked), 1, asked)
        self.assertIn('"GET /main/POI_files/extrafile_list.xml HTTP/1.0" 304 ', asked[0])
        # One connection asks plainly, whatever copy is kept.
        third = run_console(self.folder, self.base, "--connections=1")
        self.assertEqual(third.status, 0, third)
        self.assertIn('"GET /main/POI_files/extrafile_list.xml HTTP/1.0" 200 ',
                      self.nginx.access_log().splitlines()[-1])

    def test_files_the_publisher_removed_are_removed_unless_the_player_changed_them(self):
        files = {"images/maps/keep.png": b"kept", "images/maps/old.png": b"old",
                 "images/maps/mine.png": b"mine", "vornak/old.xml": b"<Old/>\n"}
        serve_tree(self.tmp, "removing", files)
        poi = os.path.join(self.tmp, "removing", "POI_files")
        base = self.nginx.url("/removing/POI_files/")
        listed = os.path.join(poi, "extrafile_list.xml")

        def publish():
            # Published a minute ago, so that the updater keeps its copy (see above).
            published = time.time() - 60
            os.utime(listed, (published, published))

        publish()
        first = run_console(self.folder, base)
        self.assertEqual(first.status, 0, first)
        self.assertTrue(os.path.isfile(self.local("vornakupd-list.cache")))
        # The publisher drops three files; the player has changed one of them.
        for relative in ("images/maps/old.png", "images/maps/mine.png", "vornak/old.xml"):
            os.remove(os.path.join(poi, relative))
        write_list(poi)
        publish()
        write(self.local("images/maps/mine.png"), b"changed by the player")
        second = run_console(self.folder, base)
        self.assertEqual(second.status, 0, second)
        self.assertEqual(second.lines, [
            OPENING, f"{self.folder}/images/maps/keep.png - Matched",
            f"{self.folder}/images/maps/old.png - Removed",
            f"{self.folder}/vornak/old.xml - Removed", DONE])
        self.assertFalse(os.path.exists(self.local("images/maps/old.png")))
        self.assertFalse(os.path.exists(self.local("vornak/old.xml")))
        self.assertEqual(read(self.local("images/maps/mine.png")), b"changed by the player")
        # Nothing more to remove the next time.
        third = run_console(self.folder, base)
        self.assertEqual(third.lines, [OPENING, f"{self.folder}/images/maps/keep.png - Matched",
                                       DONE])

    def test_one_connection_keeps_no_list_and_removes_nothing(self):
        files = {"images/maps/keep.png": b"kept", "images/maps/old.png": b"old"}
        serve_tree(self.tmp, "removing1", files)
        poi = os.path.join(self.tmp, "removing1", "POI_files")
        base = self.nginx.url("/removing1/POI_files/")
        self.assertEqual(run_console(self.folder, base, "--connections=1").status, 0)
        self.assertFalse(os.path.exists(self.local("vornakupd-list.cache")))
        os.remove(os.path.join(poi, "images/maps/old.png"))
        write_list(poi)
        again = run_console(self.folder, base, "--connections=1")
        self.assertEqual(again.status, 0, again)
        self.assertEqual(read(self.local("images/maps/old.png")), b"old")

    def test_a_changed_local_file_is_fetched_again(self):
        self.assertEqual(run_console(self.folder, self.base).status, 0)
        write(self.local("images/maps/antonica.png"), b"changed by hand")
        again = run_console(self.folder, self.base)
        self.assertEqual(again.status, 0, again)
        outcomes = again.outcomes(self.folder)
        self.assertEqual(outcomes.pop("images/maps/antonica.png"), "Updated")
        self.assertEqual(set(outcomes.values()), {"Matched"})
        self.assertEqual(read(self.local("images/maps/antonica.png")),
                         self.files["images/maps/antonica.png"])

    def test_protection_keeps_a_changed_layout_file_and_without_it_the_file_is_replaced(self):
        self.assertEqual(run_console(self.folder, self.base).status, 0)
        own = b"<Page Name='Map' Size='900,700'/>"
        write(self.local("eq2ui_mainhud_map.xml"), own)

        protected = run_console(self.folder, self.base, "/FETISH")
        self.assertEqual(protected.status, 0, protected)
        self.assertEqual(protected.outcomes(self.folder)["eq2ui_mainhud_map.xml"], "Protected")
        self.assertEqual(read(self.local("eq2ui_mainhud_map.xml")), own)

        # The switch was stored, so protection stays on without it.
        stored = run_console(self.folder, self.base)
        self.assertEqual(stored.outcomes(self.folder)["eq2ui_mainhud_map.xml"], "Protected")

        os.remove(self.local("vornakupd.ini"))
        unprotected = run_console(self.folder, self.base)
        self.assertEqual(unprotected.outcomes(self.folder)["eq2ui_mainhud_map.xml"], "Updated")
        self.assertEqual(read(self.local("eq2ui_mainhud_map.xml")),
                         self.files["eq2ui_mainhud_map.xml"])

    def test_existing_folders_are_used_whatever_their_letter_case(self):
        os.makedirs(self.local("Images/Maps"))
        result = run_console(self.folder, self.base)
        self.assertEqual(result.status, 0, result)
        self.assertIn("Images/Maps/antonica.png", result.outcomes(self.folder))
        self.assertEqual(read(self.local("Images/Maps/antonica.png")),
                         self.files["images/maps/antonica.png"])
        self.assertFalse(os.path.exists(self.local("images")))

    def test_colour_uses_the_terminals_basic_colours_and_its_own_foreground_for_black(self):
        first = run_console(self.folder, self.base, "--color=always")
        self.assertEqual(first.lines[0], "\x1b[92m" + OPENING + "\x1b[0m")
        self.assertEqual(first.lines[-1], "\x1b[34m" + DONE + "\x1b[0m")
        updated = [line for line in first.lines if line.endswith(" - Updated\x1b[0m")]
        self.assertEqual(len(updated), len(self.files), first)
        self.assertTrue(all(line.startswith("\x1b[34m") for line in updated), first)
        # "Matched" is black in the window: here the terminal's default colour, no sequence.
        second = run_console(self.folder, self.base, "--color=always")
        matched = second.lines[1:-1]
        self.assertEqual(len(matched), len(self.files), second)
        for line in matched:
            self.assertTrue(line.endswith(" - Matched") and "\x1b" not in line, line)
        self.assertNotIn("\x1b[38;", first.stdout + second.stdout)

    def on_terminal(self, env, *switches):
        """A pass with its standard output on a pseudo-terminal: everything written to it."""
        leader, follower = pty.openpty()
        args = [VORNAKUPD, "--console", f"--dir={self.folder}", f"--server={self.base}",
                *switches]
        full_env = without_proxies(dict(os.environ))
        full_env.pop("DISPLAY", None)
        full_env.pop("NO_COLOR", None)
        full_env["LANG"] = "C"
        for key, value in env.items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = value
        process = subprocess.Popen(args, stdout=follower, stderr=subprocess.PIPE, env=full_env)
        os.close(follower)
        written = b""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if not select.select([leader], [], [], 1)[0]:
                if process.poll() is not None:
                    break
                continue
            try:
                piece = os.read(leader, 65536)
            except OSError:  # the terminal's other side has closed
                break
            if not piece:
                break
            written += piece
        os.close(leader)
        self.assertEqual(process.wait(timeout=120), 0, written)
        process.stderr.close()
        return written.decode()

    def test_a_terminal_is_coloured_unless_it_is_dumb_or_no_color_is_set(self):
        # (name, environment, switches, coloured, lines redrawn in place)
        cases = [
            ("colour terminal", {"TERM": "xterm-256color"}, (), True, True),
            ("no TERM at all", {"TERM": None}, (), True, True),
            ("dumb terminal", {"TERM": "dumb"}, (), False, False),
            ("dumb terminal, colour asked for", {"TERM": "dumb"}, ("--color=always",), True,
             False),
            ("NO_COLOR", {"TERM": "xterm", "NO_COLOR": "1"}, (), False, True),
            ("never", {"TERM": "xterm"}, ("--color=never",), False, True),
        ]
        for name, env, switches, coloured, redrawn in cases:
            with self.subTest(name):
                shutil.rmtree(self.folder)
                os.mkdir(self.folder)
                written = self.on_terminal(env, *switches)
                self.assertIn(DONE, written)
                self.assertEqual("\x1b[92m" + OPENING in written, coloured, written)
                self.assertEqual("\x1b[34m" + DONE + "\x1b[0m" in written, coloured, written)
                self.assertEqual("\r\x1b[K" in written, redrawn, written)
                self.assertNotIn("\x1b[38;", written)
                if not coloured and not redrawn:
                    # A dumb terminal gets no escape sequence at all, each line once.
                    self.assertNotIn("\x1b", written)
                    lines = written.replace("\r\n", "\n").splitlines()
                    self.assertEqual(lines[0], OPENING)
                    self.assertEqual(lines[-1], DONE)
                    self.assertEqual(len(lines), len(self.files) + 2, written)

    def test_on_a_narrow_terminal_a_line_is_redrawn_only_within_one_row(self):
        # A carriage return goes back to the start of the row the cursor is in: a line that
        # wrapped would leave its first rows on the screen when redrawn, the path shown twice.
        # Lines here are longer than the 40 columns (the add-on folder's path alone is 30 or so).
        columns = 40
        for term in ("xterm-256color", "xterm"):
            with self.subTest(term):
                shutil.rmtree(self.folder)
                os.mkdir(self.folder)
                status, written = run_on_terminal(
                    [VORNAKUPD, "--console", f"--dir={self.folder}", f"--server={self.base}"],
                    {"TERM": term}, columns)
                self.assertEqual(status, 0, written)
                plain = re.sub(r"\x1b\[[0-9;]*m", "", written).replace("\r\n", "\n")
                for line in plain.split("\n")[:-1]:
                    draws = line.split("\r\x1b[K")
                    # Every draw but a line's last one is redrawn, so it must not wrap.
                    for draw in draws[:-1]:
                        self.assertLess(len(draw), columns, repr(line))
                    self.assertNotIn("\r", draws[-1], repr(line))
                shown = [line.split("\r\x1b[K")[-1] for line in plain.split("\n")[:-1]]
                self.assertEqual(shown[0], OPENING)
                self.assertEqual(shown[-1], DONE)
                self.assertEqual(sorted(shown[1:-1]),
                                 sorted(f"{self.local(r)} - Updated" for r in self.files))
                self.assertTrue(any(len(s) >= columns for s in shown), shown)

    def test_korean_system_language_gives_the_korean_closing_line(self):
        result = run_console(self.folder, self.base, env={"LANG": "ko_KR.UTF-8", "LC_ALL": ""})
        self.assertEqual(result.lines[-1], "업데이트 완료.")


class ConsoleWithABandwidthCap(unittest.TestCase):
    """--limit-rate and [CONFIG] LIMITRATE against nginx: the pass takes no more than the cap and
    shows and stores what an uncapped one does."""

    RATE = 512 * 1024
    # The limiter's bucket: two grants of a sixteenth of a second's bytes.
    BURST = 2 * RATE // 16

    @classmethod
    def setUpClass(cls):
        cls.files = sample_files()
        cls.files.update(generated_files(4, seed=28, min_size=300 * 1024, max_size=400 * 1024))
        cls.total = sum(len(data) for data in cls.files.values())
        serve_for_class(cls, "vornak-it-", "capped", cls.files)

    def folder(self):
        return tempfile.mkdtemp(prefix="addon-", dir=self.tmp)

    def shown(self, result, folder):
        """The log with the add-on folder's path taken out, so that two folders' logs compare."""
        return [line.replace(folder.rstrip("/"), "ADDON") for line in result.lines]

    def check_capped(self, folder, *switches):
        started = time.monotonic()
        result = run_console(folder, self.base, *switches)
        took = time.monotonic() - started
        self.assertEqual(result.status, 0, result)
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(folder, relative)), stored_form(relative, data))
        # The list and the files, all at the cap: never faster, and not much slower.
        least = (self.total - self.BURST) / self.RATE
        self.assertGreaterEqual(took, least)
        self.assertLess(took, 3 * least + 5)
        return result

    def test_the_cap_holds_and_the_log_is_an_uncapped_passs(self):
        plain_folder = self.folder()
        plain = run_console(plain_folder, self.base)
        self.assertEqual(plain.status, 0, plain)
        for switches in (("--limit-rate=512K",), ("--connections=1", "--limit-rate=512k")):
            with self.subTest(switches=switches):
                folder = self.folder()
                capped = self.check_capped(folder, *switches)
                self.assertEqual(sorted(self.shown(capped, folder)),
                                 sorted(self.shown(plain, plain_folder)))
                self.assertEqual(capped.lines[-1], DONE)

    def test_the_settings_files_cap_and_the_option_over_it(self):
        folder = self.folder()
        write(os.path.join(folder, "vornakupd.ini"), b"[CONFIG]\nLIMITRATE=512K\n")
        self.check_capped(folder)
        # 0 given on the command line: no cap for this run.
        again = self.folder()
        write(os.path.join(again, "vornakupd.ini"), b"[CONFIG]\nLIMITRATE=1K\n")
        started = time.monotonic()
        result = run_console(again, self.base, "--limit-rate=0")
        self.assertEqual(result.status, 0, result)
        self.assertLess(time.monotonic() - started, 30)

    def test_a_malformed_rate_is_refused_with_status_2(self):
        result = run_console(self.folder(), self.base, "--limit-rate=2MB")
        self.assertEqual(result.status, 2, result)
        self.assertIn('--limit-rate needs a number of bytes a second, optionally followed by K, '
                      'M or G, not "2MB"', result.stderr)
        self.assertEqual(result.stdout, "")


def stop_signals_held(pid):
    """Whether the process's main thread blocks SIGINT, SIGTERM and SIGHUP (its first step)."""
    return {signal.SIGINT, signal.SIGTERM, signal.SIGHUP} <= blocked_signals(pid)


class ConsoleStopSignalsAtTheEdges(unittest.TestCase):
    """From the program's first step to its exit a stop signal is the pass's stop or, once the
    pass is over, changes nothing: the exit status is always the pass's, never the signal's."""
    TRIALS = 40

    @classmethod
    def setUpClass(cls):
        serve_for_class(cls, "vornak-it-", "main", sample_files())
        cls.folder = tempfile.mkdtemp(prefix="addon-", dir=cls.tmp)
        first = run_console(cls.folder, cls.base)
        assert first.status == 0, first

    def finish(self, process):
        try:
            stdout, stderr = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode, stdout.decode().splitlines(), stderr.decode()

    def test_a_signal_in_the_first_moments_stops_the_pass_or_comes_too_late_for_it(self):
        # Sent once the program holds its stop signals (its first step; before it the system's
        # loader is still at work and no program can answer), at moments spread over the pass.
        rng = random.Random(31)
        outcomes = set()
        # The spread first; then, while no trial has stopped the pass (on a loaded machine this
        # process may be held off the processor until a short pass is over), signals sent at
        # once, a bounded number of times.
        delays = [rng.uniform(0, 0.03) for _ in range(self.TRIALS)] + [0.0] * (2 * self.TRIALS)
        for trial, delay in enumerate(delays):
            if trial >= self.TRIALS and "stopped" in outcomes:
                break
            process = start_console(self.folder, self.base)
            deadline = time.monotonic() + 10
            while not stop_signals_held(process.pid) and process.poll() is None:
                self.assertLess(time.monotonic(), deadline, "the program never held its signals")
                time.sleep(0.0002)
            time.sleep(delay)
            if process.poll() is None:
                process.send_signal(signal.SIGINT)
            status, lines, stderr = self.finish(process)
            with self.subTest(trial=trial, delay=delay):
                self.assertGreaterEqual(status, 0, f"ended by signal {-status}: {lines} {stderr}")
                if status == 0:
                    self.assertEqual(lines[-1], DONE)
                    outcomes.add("done")
                else:
                    # Stopped: with "User Break" last, or with no line at all when the stop came
                    # before the pass's job began (the worker then never runs it).
                    self.assertEqual(status, 1, (lines, stderr))
                    self.assertEqual(lines[-1:], ["User Break"] if lines else [], stderr)
                    outcomes.add("stopped")
        # The moments reach into the pass: some trials stop it.
        self.assertIn("stopped", outcomes)

    def test_signals_after_the_closing_line_leave_the_clean_exit_status(self):
        for trial in range(self.TRIALS):
            process = start_console(self.folder, self.base)
            seen = []
            for raw in process.stdout:
                seen.append(raw.decode().rstrip("\n"))
                if seen[-1] == DONE:
                    break
            # At once and without a pause until the program has ended (the program is gone
            # within a millisecond or so): a second signal after the pass is dropped too.
            deadline = time.monotonic() + 30
            sent = 0
            while process.poll() is None and time.monotonic() < deadline:
                process.send_signal(signal.SIGINT)
                sent += 1
            status, lines, stderr = self.finish(process)
            with self.subTest(trial=trial, signals=sent):
                self.assertEqual(seen[-1:], [DONE])
                self.assertEqual(status, 0, f"{seen + lines} {stderr}")


class ConsoleResumesACutFile(unittest.TestCase):
    """A large file cut by a stop or a kill is kept and finished by the next pass, which asks
    nginx for the rest only; one the next list drops is removed."""

    LARGE = "images/maps/large.bin"
    SIZE = 8 << 20

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vornak-it-")
        self.files = sample_files()
        self.files[self.LARGE] = random.Random(28).randbytes(self.SIZE)
        self.poi = serve_tree(self.tmp, "resume", self.files)
        self.nginx = NginxServer(self.tmp).__enter__()
        self.base = self.nginx.url("/resume/POI_files/")
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
        self.kept = os.path.join(self.folder, "images/maps/.large.bin.vornakupd-part")
        self.record = os.path.join(self.folder,
                                   "images/maps/.large.bin.vornakupd-resume.vornakupd-part")

    def tearDown(self):
        self.nginx.__exit__(None, None, None)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def cut_first_pass(self, how):
        """A first pass at 2 MiB/s, ended by `how` once a quarter of the large file is kept."""
        process = start_console(self.folder, self.base, "--limit-rate=2M")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.exists(self.kept) and os.path.getsize(self.kept) >= self.SIZE // 4:
                break
            time.sleep(0.01)
        process.send_signal(how)
        out, _ = process.communicate(timeout=60)
        self.assertFalse(os.path.exists(os.path.join(self.folder, self.LARGE)))
        self.assertTrue(os.path.isfile(self.record))
        kept = os.path.getsize(self.kept)
        self.assertGreaterEqual(kept, self.SIZE // 4)
        self.assertLess(kept, self.SIZE)
        return process.returncode, out.decode(errors="replace").splitlines(), kept

    def large_requests(self):
        return [line for line in self.nginx.access_log().splitlines() if "large%2Ebin" in line]

    def check_resumed(self, kept):
        # nginx logs the first pass's request once it has seen its connection end, which may be
        # a moment after the pass (a killed one above all).
        deadline = time.monotonic() + 10
        while not self.large_requests() and time.monotonic() < deadline:
            time.sleep(0.05)
        before = len(self.large_requests())
        self.assertEqual(before, 1)
        second = run_console(self.folder, self.base)
        self.assertEqual(second.status, 0, second)
        self.assertEqual(second.lines[-1], DONE)
        self.assertEqual(second.outcomes(self.folder)[self.LARGE], "Updated")
        self.assertEqual(read(os.path.join(self.folder, self.LARGE)), self.files[self.LARGE])
        self.assertFalse(os.path.exists(self.kept))
        self.assertFalse(os.path.exists(self.record))
        # One request, answered with the rest only.
        asked = self.large_requests()[before:]
        self.assertEqual(len(asked), 1, asked)
        self.assertIn(f'" 206 {self.SIZE - kept} ', asked[0])

    def test_a_stop_keeps_the_cut_file_and_the_next_pass_asks_for_the_rest(self):
        status, lines, kept = self.cut_first_pass(signal.SIGINT)
        self.assertEqual(status, 1)
        self.assertIn("User Break", lines)
        self.check_resumed(kept)

    def test_a_kill_keeps_the_cut_file_and_the_next_pass_asks_for_the_rest(self):
        status, _, kept = self.cut_first_pass(signal.SIGKILL)
        self.assertEqual(status, -signal.SIGKILL)
        self.check_resumed(kept)

    def test_a_kept_file_the_next_list_drops_is_removed(self):
        self.cut_first_pass(signal.SIGINT)
        os.remove(os.path.join(self.poi, self.LARGE))
        write_list(self.poi)
        result = run_console(self.folder, self.base)
        self.assertEqual(result.status, 0, result)
        self.assertNotIn(self.LARGE, result.outcomes(self.folder))
        self.assertFalse(os.path.exists(self.kept))
        self.assertFalse(os.path.exists(self.record))


class ConsoleListVariants(unittest.TestCase):
    """Sites whose list differs from their files."""

    @classmethod
    def setUpClass(cls):
        nginx_for_class(cls, "vornak-it-")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)

    def local(self, relative):
        return os.path.join(self.folder, relative)

    def test_a_list_naming_the_updaters_own_files_changes_none_of_them(self):
        # A list written by hand over a folder that holds an updater of its own: every such
        # entry is refused with its reason, nothing of it is even asked for, the rest is stored.
        poi = os.path.join(self.tmp, "own", "POI_files")
        served = {
            "readme.txt": b"sample\n",
            "vornakupd.ini": b"[CONFIG]\r\nSERVER=http://elsewhere.example/POI_files/\r\n",
            "vornakupd-list.cache": b"not a list",
            "vornakupd": b"#!/bin/sh\n",
            ".readme.txt.vornakupd-part": b"half a file",
        }
        entries = ""
        for name, data in served.items():
            write(os.path.join(poi, name), data)
            entries += (f"<File><FileName>{name}</FileName><Name>{name}</Name>"
                        f"<MD5>{hashlib.md5(data).hexdigest()}</MD5><Modified>m</Modified>"
                        f"<Size>{len(data)}</Size><LocalPath></LocalPath><ServerPath></ServerPath>"
                        "</File>")
        write(os.path.join(poi, "extrafile_list.xml"), f"<Files>{entries}</Files>".encode())
        settings = b"[CONFIG]\r\nFETISH=1\r\n"
        write(self.local("vornakupd.ini"), settings)
        log_before = len(self.nginx.access_log().splitlines())

        result = run_console(self.folder, self.nginx.url("/own/POI_files/"))

        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.outcomes(self.folder), {
            "readme.txt": "Updated",
            "vornakupd.ini": "The updater's settings file is never taken from the list",
            "vornakupd-list.cache": "The updater's copy of the list is never taken from the list",
            "vornakupd": "The updater's own program is never replaced from the list",
            ".readme.txt.vornakupd-part":
                "A name the updater uses for its temporary files is never taken from the list",
        })
        self.assertEqual(result.lines[-1], DONE)
        self.assertEqual(read(self.local("vornakupd.ini")), settings)
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["images", "readme.txt", "vornak", "vornakupd.ini"])
        asked = [line.split('"')[1] for line in self.nginx.access_log().splitlines()[log_before:]]
        self.assertEqual(asked, ["GET /own/POI_files/extrafile_list.xml HTTP/1.0",
                                 "GET /own/POI_files/readme%2Etxt HTTP/1.0"])

    def test_temporary_files_of_entries_the_list_no_longer_has_are_removed(self):
        # Left by stores cut off (a kill) of files the publisher has since removed.
        write(self.local(".big.bin.vornakupd-part"), bytes(20 << 20))
        write(self.local("images/maps/.gone.png.vornakupd-part"), b"cut off")
        write(self.local("images/maps/notes.vornakupd-part"), b"the player's own")
        serve_tree(self.tmp, "orphans", sample_files())
        result = run_console(self.folder, self.nginx.url("/orphans/POI_files/"))
        self.assertEqual(result.status, 0, result)
        self.assertFalse(os.path.exists(self.local(".big.bin.vornakupd-part")))
        self.assertFalse(os.path.exists(self.local("images/maps/.gone.png.vornakupd-part")))
        self.assertEqual(read(self.local("images/maps/notes.vornakupd-part")), b"the player's own")

    def test_exist_entries_need_only_be_present(self):
        files = {"vornak/user.cfg": b"served", "images/maps/a.png": b"A" * 100}
        serve_tree(self.tmp, "exist", files, exist_globs=["*.cfg"])
        base = self.nginx.url("/exist/POI_files/")
        first = run_console(self.folder, base)
        self.assertEqual(first.outcomes(self.folder)["vornak/user.cfg"], "Updated")
        write(os.path.join(self.folder, "vornak/user.cfg"), b"the user's own")
        second = run_console(self.folder, base)
        self.assertEqual(second.status, 0, second)
        self.assertEqual(second.outcomes(self.folder)["vornak/user.cfg"], "Exist")
        self.assertEqual(read(os.path.join(self.folder, "vornak/user.cfg")), b"the user's own")

    def test_a_file_missing_on_the_server_fails_with_its_reason_phrase(self):
        files = {"images/maps/here.png": b"here", "images/maps/gone.png": b"gone"}
        poi = serve_tree(self.tmp, "missing", files)
        os.remove(os.path.join(poi, "images/maps/gone.png"))
        result = run_console(self.folder, self.nginx.url("/missing/POI_files/"))
        self.assertEqual(result.status, 1, result)
        outcomes = result.outcomes(self.folder)
        self.assertEqual(outcomes["images/maps/gone.png"], "Not Found")
        self.assertEqual(outcomes["images/maps/here.png"], "Updated")
        self.assertEqual(result.lines[-1], DONE)

    def test_an_unreachable_server_gives_the_opening_line_and_the_reason(self):
        server = f"http://127.0.0.1:{free_port()}/POI_files/"
        reason = f"{server}extrafile_list.xml - Connection refused (Error #111)"
        result = run_console(self.folder, server)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.lines, [OPENING, reason])
        # In red, after the green opening line.
        result = run_console(self.folder, server, "--color=always")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.lines, [f"\x1b[92m{OPENING}\x1b[0m", f"\x1b[31m{reason}\x1b[0m"])

    def test_a_failed_list_fetch_says_why_on_standard_error(self):
        # The log's red line and standard error tell refused from not found from a list that
        # does not load.
        broken = os.path.join(self.tmp, "broken", "POI_files")
        write(os.path.join(broken, "extrafile_list.xml"), b"<?xml version='1.0'?>\n<Files><File>")
        refused = f"http://127.0.0.1:{free_port()}/POI_files/"
        cases = [
            ("refused", refused,
             f"vornakupd: the update list could not be fetched from {refused}extrafile_list.xml: "
             "Connection refused (Error #111)"),
            ("unknown host", "http://no-such-host.invalid/POI_files/",
             "vornakupd: the update list could not be fetched from "
             "http://no-such-host.invalid/POI_files/extrafile_list.xml: "),
            ("missing list", self.nginx.url("/nothing-here/POI_files/"),
             "vornakupd: the update list could not be fetched from "
             + self.nginx.url("/nothing-here/POI_files/") + "extrafile_list.xml: Not Found"),
            ("list that does not load", self.nginx.url("/broken/POI_files/"),
             "vornakupd: the update list from " + self.nginx.url("/broken/POI_files/")
             + "extrafile_list.xml does not load: Invalid XML at line "),
        ]
        for name, server, said in cases:
            with self.subTest(name):
                result = run_console(self.folder, server, "--timeout=10")
                self.assertEqual(result.status, 1, result)
                notes = result.stderr.splitlines()
                self.assertEqual(len(notes), 1, result)
                self.assertTrue(notes[0].startswith(said), notes[0])
                if said.endswith(": "):  # the system's own words follow
                    self.assertGreater(len(notes[0]), len(said), notes[0])
                # The log's second and last line gives the same reason after the list's address.
                reason = re.split(r"extrafile_list\.xml(?: does not load)?: ", notes[0], 1)[1]
                self.assertEqual(result.lines, [OPENING, f"{server}extrafile_list.xml - {reason}"])

    def test_on_a_terminal_the_note_on_standard_error_follows_the_red_line(self):
        # A player's terminal shows standard output and standard error together: the red line
        # must be ended before the note is written, not run into it.
        server = f"http://127.0.0.1:{free_port()}/POI_files/"
        reason = f"{server}extrafile_list.xml - Connection refused (Error #111)"
        note = (f"vornakupd: the update list could not be fetched from {server}"
                "extrafile_list.xml: Connection refused (Error #111)")
        for term in ("xterm-256color", "dumb"):
            with self.subTest(term):
                status, written = run_on_terminal(
                    [VORNAKUPD, "--console", f"--dir={self.folder}", f"--server={server}"],
                    {"TERM": term})
                self.assertEqual(status, 1, written)
                # What the terminal shows, line by line, once each redraw has been drawn over.
                shown = [line.rsplit("\r\x1b[K", 1)[-1]
                         for line in written.replace("\r\n", "\n").split("\n")]
                shown = [re.sub(r"\x1b\[[0-9;]*m", "", line) for line in shown if line.strip("\r")]
                self.assertEqual(shown, [OPENING, reason, note], written)

    def test_an_empty_list_gives_the_closing_line_and_the_standard_folders(self):
        poi = os.path.join(self.tmp, "empty", "POI_files")
        write(os.path.join(poi, "extrafile_list.xml"),
              b"<?xml version='1.0'?>\n<Files>\n</Files>\n")
        result = run_console(self.folder, self.nginx.url("/empty/POI_files/"))
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.lines, [OPENING, DONE])
        for folder in ("vornak", "images", "images/icons", "images/maps"):
            self.assertTrue(os.path.isdir(os.path.join(self.folder, folder)), folder)


LISTING_ONE_FILE = b"""<?xml version="1.0"?>
<Files>
  <File><FileName>first.png</FileName><Name>first</Name><MD5>0123456789abcdef0123456789abcdef</MD5>
  <Modified>x</Modified><Size>1</Size><LocalPath>images/</LocalPath><ServerPath>images/</ServerPath></File>
  <File><FileName>second.png</FileName><Name>second</Name><MD5>0123456789abcdef0123456789abcdef</MD5>
  <Modified>x</Modified><Size>1</Size><LocalPath>images/</LocalPath><ServerPath>images/</ServerPath></File>
</Files>
"""


# The scripted server answers the list and holds each file's request open without answering.
STALL_EVERY_FILE = {f"/POI_files/images/{name}%2Epng": {"action": "stall", "head": False}
                    for name in ("first", "second")}

# How long the Ctrl+C test waits for the first file's request to reach the server.
TRANSFER_START_LIMIT = 30


def thread_processors(pid):
    """{thread id: the set of processors it may run on} for each thread of process `pid`."""
    allowed = {}
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{thread}/status", encoding="ascii") as status:
                text = status.read()
        except OSError:
            continue  # the thread has ended meanwhile
        listed = re.search(r"^Cpus_allowed_list:\s*(\S+)$", text, re.M).group(1)
        processors = set()
        for part in listed.split(","):
            first, _, last = part.partition("-")
            processors.update(range(int(first), int(last or first) + 1))
        allowed[int(thread)] = processors
    return allowed


class ConsoleAgainstScriptedServer(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vornak-it-")
        self.site = tempfile.mkdtemp(prefix="vornak-site-")
        write(os.path.join(self.site, "extrafile_list.xml"), LISTING_ONE_FILE)
        self.server = ScriptedServer(self.site, STALL_EVERY_FILE,
                                     log=os.path.join(self.site, "requests.log")).__enter__()

    def tearDown(self):
        self.server.__exit__(None, None, None)
        shutil.rmtree(self.site, ignore_errors=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def wait_for_requests(self, count, limit):
        """True once the server has received `count` requests; False after `limit` seconds."""
        deadline = time.monotonic() + limit
        while len(self.server.request_heads()) < count:
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)
        return True

    def test_the_list_request_is_exactly_the_updaters(self):
        # One connection: every request is the updater's own, one file after the other.
        run_console(self.folder, self.server.url("/POI_files/"), "--timeout=0.5",
                    "--connections=1")
        expected = (b"GET /POI_files/extrafile_list.xml HTTP/1.0\r\n"
                    b"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                    b"User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
                    b"Host: 127.0.0.1:%d\r\n\r\n" % self.server.port)
        requests = self.server.request_heads()
        self.assertEqual(requests[0], expected)
        self.assertTrue(requests[1].startswith(b"GET /POI_files/images/first%2Epng HTTP/1.0\r\n"))

    def test_more_connections_ask_the_server_to_keep_them(self):
        # The default fetches files ahead on several connections, and asks to keep each one.
        run_console(self.folder, self.server.url("/POI_files/"), "--timeout=0.5")
        expected = (b"GET /POI_files/extrafile_list.xml HTTP/1.0\r\n"
                    b"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                    b"User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
                    b"Host: 127.0.0.1:%d\r\n"
                    b"Connection: keep-alive\r\n\r\n" % self.server.port)
        requests = self.server.request_heads()
        self.assertEqual(requests[0], expected)
        self.assertEqual({head.split(b"\r\n")[0] for head in requests[1:]},
                         {b"GET /POI_files/images/first%2Epng HTTP/1.0",
                          b"GET /POI_files/images/second%2Epng HTTP/1.0"})

    def test_a_stall_past_the_limit_fails_the_entry_with_timeout(self):
        result = run_console(self.folder, self.server.url("/POI_files/"), "--timeout=0.3")
        self.assertEqual(result.status, 1, result)
        outcomes = result.outcomes(self.folder)
        self.assertEqual(outcomes, {"images/first.png": "Timeout", "images/second.png": "Timeout"})
        self.assertEqual(result.lines[-1], DONE)

    def test_ctrl_c_during_a_stalled_transfer_ends_the_pass_with_user_break(self):
        self.assert_signal_stops_the_pass(signal.SIGINT)

    def test_termination_requests_stop_the_pass_as_ctrl_c_does(self):
        # A logout (SIGHUP) or a polite kill (SIGTERM) is a stop like Ctrl+C: the entry says why,
        # "User Break" follows, and the protection choice is stored.
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.server.__exit__(None, None, None)
                shutil.rmtree(self.folder, ignore_errors=True)
                self.folder = tempfile.mkdtemp(prefix="vornak-it-")
                log = os.path.join(self.site, f"requests-{number.name}.log")
                self.server = ScriptedServer(self.site, STALL_EVERY_FILE, log=log).__enter__()
                self.assert_signal_stops_the_pass(number, "/FETISH")
                with open(os.path.join(self.folder, "vornakupd.ini"), encoding="ascii") as stored:
                    self.assertIn("FETISH=1", stored.read())

    def test_every_thread_of_a_pass_keeps_to_the_processors_it_was_started_on(self):
        # Started on one processor that is not the first (as taskset -c starts it), the pass and
        # its helpers stay there: none of its threads moves itself to processor 0 or elsewhere.
        cpus = sorted(os.sched_getaffinity(0))
        if len(cpus) < 2:
            self.skipTest("a single processor: no other one to move to")
        given = {cpus[-1]}
        process = start_console(self.folder, self.server.url("/POI_files/"), "--timeout=120",
                                processors=given)
        try:
            # The list's request, then both files' on connections of their own, held open.
            self.assertTrue(self.wait_for_requests(3, TRANSFER_START_LIMIT),
                            "the transfers never began")
            allowed = thread_processors(process.pid)
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertGreater(len(allowed), 2)  # the UI thread, the pass's, the transfers ahead
        for thread, processors in allowed.items():
            self.assertEqual(processors, given, f"thread {thread}")

    def assert_signal_stops_the_pass(self, number, *switches):
        # One connection, so that the second request is the pass's own at the first file's turn:
        # with transfers ahead, a helper's request for that file may come while the pass has not
        # reached the entry yet, and a stop then ends the pass before the entry has a line.
        process = start_console(self.folder, self.server.url("/POI_files/"), "--timeout=120",
                                "--connections=1", *switches)
        try:
            # The list's request, then the first file's, which the server holds.
            self.assertTrue(self.wait_for_requests(2, TRANSFER_START_LIMIT),
                            "the transfer never began")
            signalled = time.monotonic()
            process.send_signal(number)
            stdout, _ = process.communicate(timeout=30)
            ended = time.monotonic()
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        lines = stdout.decode().splitlines()
        self.assertEqual(process.returncode, 1)
        self.assertEqual(lines, [
            OPENING,
            os.path.join(self.folder, "images/first.png") + " - Connection aborted on request",
            "User Break",
        ])
        # The abort, not the stall limit, ended it (the limit was two minutes).
        self.assertLess(ended - signalled, 60)


if __name__ == "__main__":
    unittest.main()
