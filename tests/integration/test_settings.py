"""The console's use of the settings file and the game lookup and launch: the protection choice
loaded before the switches and stored at the end, and the game started after a clean automatic
pass only."""
import os
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import read, write  # noqa: E402
from console_harness import run_console  # noqa: E402
from harness import serve_for_class  # noqa: E402
from nginx_server import free_port  # noqa: E402

LAYOUT = "eq2ui_mainhud_map.xml"

GAME_SCRIPT = """#!/bin/sh
echo "started $VORNAK_RUN_ID" >> "{marker}"
"""

SYSTEM_REG = """WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\\\Machine

[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\EverQuest2.exe] 1797322229
#time=1dd8c6bbfd4a382
@="{game}"
"""


def wait_for_text(path, text, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and text in read(path).decode():
            return True
        time.sleep(0.05)
    return False


class SettingsAndLaunch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        serve_for_class(cls, "vornak-it-", "site", {LAYOUT: b"<Page Name='Map'/>\n"})

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
        self.ini = os.path.join(self.folder, "vornakupd.ini")

    def test_the_switch_in_lower_case_is_stored_as_1(self):
        result = run_console(self.folder, self.base, "/fetish")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(read(self.ini).decode().split(), ["[CONFIG]", "FETISH=1"])

    def test_no_switch_stores_0(self):
        self.assertEqual(run_console(self.folder, self.base).status, 0)
        self.assertEqual(read(self.ini).decode().split(), ["[CONFIG]", "FETISH=0"])

    def test_a_stored_2_turns_protection_on_and_is_written_back_as_1_keeping_the_rest(self):
        self.assertEqual(run_console(self.folder, self.base).status, 0)
        write(os.path.join(self.folder, LAYOUT), b"the user's own layout")
        before = (b"; VORNAK settings\r\n[Other]\r\nkey=value\r\n\r\n"
                  b"[config]\r\nfetish=2\r\nserver=\r\n; end\r\n")
        write(self.ini, before)
        result = run_console(self.folder, self.base)
        self.assertEqual(result.outcomes(self.folder)[LAYOUT], "Protected")
        self.assertEqual(read(self.ini), before.replace(b"fetish=2", b"fetish=1"))

    def test_the_stored_server_is_used_unless_an_address_is_given(self):
        write(self.ini, f"[CONFIG]\nSERVER={self.base}\n".encode())
        result = run_console(self.folder, None)
        self.assertEqual(result.status, 0, result)
        self.assertTrue(os.path.exists(os.path.join(self.folder, LAYOUT)))

    def test_without_a_server_the_console_says_where_to_give_one(self):
        # This build names no server of its own (the placeholder): nothing is fetched, and the
        # one line names the switch and the setting.
        for stored in (None, b"[CONFIG]\nSERVER=\nFETISH=1\n"):
            if stored is not None:
                write(self.ini, stored)
            result = run_console(self.folder, None)
            self.assertEqual(result.status, 2, result)
            self.assertEqual(result.stdout, "", result)
            self.assertEqual(result.stderr,
                             "vornakupd: no map data server is set: give its address with "
                             "--server=URL, or store it as SERVER=URL in section [CONFIG] of "
                             f"{self.ini}\n", result)

    def make_game(self):
        prefix = os.path.join(self.folder, "wineprefix")
        os.makedirs(prefix)
        marker = os.path.join(self.folder, "game started")
        game = os.path.join(self.folder, "the game; $(x) 'q'")
        with open(game, "w", encoding="utf-8") as out:
            out.write(GAME_SCRIPT.format(marker=marker))
        os.chmod(game, os.stat(game).st_mode | stat.S_IXUSR)
        escaped = game.replace("\\", "\\\\").replace('"', '\\"')
        with open(os.path.join(prefix, "system.reg"), "w", encoding="utf-8") as out:
            out.write(SYSTEM_REG.format(game=escaped))
        return prefix, marker

    def test_the_game_starts_only_after_a_clean_pass_with_both_switches(self):
        prefix, marker = self.make_game()
        down = f"http://127.0.0.1:{free_port()}/POI_files/"
        runs = [
            ("failed", down, ["/AUTO", "/AUTORUN"], 1),
            ("auto-only", self.base, ["/AUTO"], 0),
            ("autorun-only", self.base, ["/AUTORUN"], 0),
            ("clean", self.base, ["/auto", "/autorun"], 0),
        ]
        for run_id, server, switches, status in runs:
            result = run_console(self.folder, server, *switches,
                                 env={"WINEPREFIX": prefix, "VORNAK_RUN_ID": run_id})
            self.assertEqual(result.status, status, (run_id, result))
        self.assertTrue(wait_for_text(marker, "started clean"), "the game was not started")
        # The runs that must not start it came first; had one started the game, its line would be
        # there before the clean run's.
        self.assertEqual(read(marker).decode(), "started clean\n")


if __name__ == "__main__":
    unittest.main()
