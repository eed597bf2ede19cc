"""The updater when things go wrong on the machine: the server dies in the middle of a body, odd
things (a FIFO, a device, links, a folder) stand where a listed file should be, the updater is
killed while it stores a file, a file-size limit, a full disk, a folder or file the user may not
write. The old local file must stay as it was (or be replaced whole), no temporary file may stay
behind after the next pass, nothing outside the folder may change, and the pass must finish.

Permission failures are provoked as the user nobody (setpriv), since these tests run as root."""
import json
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from reliability_support import (DONE, OPENING, VORNAKUPD, ScriptedServer, Summary,
                                 drop_privileges_wrapper, finish, is_root, kill_quietly,
                                 leftover_parts, list_entry, list_file, make_sentinels, md5_hex,
                                 part_path, read, run_updater, snapshot, start_updater,
                                 updater_args, write)
from program_copy import copy_for_nobody  # tests/support: reliability_support puts it on the path

SUMMARY = Summary("machine_faults")
SERVER_ROW = "Fault: the server dies in the middle of a body"
SPECIAL_ROW = "Fault: something odd where a listed file should be"
KILL_ROW = "Fault: the updater is killed while storing"
LIMIT_ROW = "Fault: limits and permissions while storing"
SUMMARY.row(SERVER_ROW, "the entry fails with the line shown; old file intact; no temporary "
            "file; the pass ends with \"Done.\"")
SUMMARY.row(SPECIAL_ROW, "the pass neither blocks nor stops; nothing outside the folder changes")
SUMMARY.row(KILL_ROW, "the old file is intact after the kill; the next pass removes the "
            "leftover temporary file")
SUMMARY.row(LIMIT_ROW, "the line shown; the old file (where there is one) intact; no temporary "
            "file; the pass ends")

STALL = 5.0
OLD = b"the old content of the local file\n"
NEW = b"the new content, served whole\n"
MiB = 1 << 20
CUT_SHORT = "Connection closed before the whole body arrived"
NOBODY = 65534


def wait_for(condition, give_up, limit=120.0):
    """Polls `condition` until it holds; False when `give_up` holds first or `limit` seconds
    pass. Used where there is nothing to block on (a file appearing)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        if give_up():
            return condition()
        time.sleep(0.001)
    return False


class MachineFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-rel-")
        # The user nobody must be able to reach the folders made below.
        os.chmod(cls.tmp, 0o755)
        cls.sites = os.path.join(cls.tmp, "sites")
        os.makedirs(cls.sites)
        cls.program = copy_for_nobody(VORNAKUPD, os.path.join(cls.tmp, "bin"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fresh_outer(self):
        outer = tempfile.mkdtemp(prefix="outer-", dir=self.tmp)
        os.chmod(outer, 0o755)
        make_sentinels(outer)
        addon = os.path.join(outer, "addon")
        os.makedirs(addon)
        return outer, addon

    def site(self, name, md5=None, file_name="target.bin"):
        write(os.path.join(self.sites, name, "extrafile_list.xml"),
              list_file([list_entry(file_name, "images/", md5 or md5_hex(NEW))]))
        return f"/POI_files/{name}/"

    # --- the server dies ---------------------------------------------------------------------

    def check_old_file_kept(self, outer, addon, result, expected, status=1, reason=None):
        """`reason`: the system's, the red line of its own before the entry's."""
        target = os.path.join(addon, "images", "target.bin")
        self.assertFalse(result.killed, result)
        self.assertEqual(result.lines, [OPENING, *([reason] if reason else []),
                                        f"{target} - {expected}", DONE], result)
        self.assertEqual(result.status, status, result)
        self.assertEqual(read(target), OLD)
        self.assertEqual(leftover_parts(outer), [])

    def test_a_server_that_closes_in_the_middle_of_a_body_leaves_the_old_file(self):
        cases = [
            ("closes after half a body with Content-Length", {"action": "cut"}),
            ("closes after half a chunked body", {"action": "cut", "chunked": True, "chunk": 7}),
        ]
        for index, (name, action) in enumerate(cases):
            with self.subTest(name):
                outer, addon = self.fresh_outer()
                write(os.path.join(addon, "images", "target.bin"), OLD)
                path = self.site(f"cut{index}")
                action = dict(action, body=NEW.decode())
                with ScriptedServer(self.sites, {path + "target%2Ebin": action}) as server:
                    result = run_updater(addon, server.url(path), STALL)
                self.check_old_file_kept(outer, addon, result, CUT_SHORT)
                SUMMARY.record(SERVER_ROW, name, CUT_SHORT)

    def test_a_server_process_killed_in_the_middle_of_a_body_leaves_the_old_file(self):
        cases = [
            ("server process killed during a body with Content-Length", "length"),
            ("server process killed during a chunked body", "chunked"),
        ]
        for index, (name, framing) in enumerate(cases):
            with self.subTest(name):
                outer, addon = self.fresh_outer()
                write(os.path.join(addon, "images", "target.bin"), OLD)
                path = self.site(f"killed{index}")
                mark = os.path.join(self.tmp, f"killed{index}.sent")
                action = {"action": "flood", "size": 4 * MiB, "framing": framing,
                          "chunk": 64 * 1024, "send": MiB, "mark": mark}
                with ScriptedServer(self.sites, {path + "target%2Ebin": action}) as server:
                    updater = start_updater(addon, server.url(path), stall=120)
                    try:
                        sent = wait_for(lambda: os.path.exists(mark),
                                        lambda: updater.poll() is not None)
                        server.process.kill()
                        result = finish(updater)
                    finally:
                        kill_quietly(updater)
                self.assertTrue(sent, "the server never got to the middle of the body")
                self.check_old_file_kept(outer, addon, result, CUT_SHORT)
                SUMMARY.record(SERVER_ROW, name, CUT_SHORT)

    # --- odd things at the target ------------------------------------------------------------

    def test_odd_things_where_a_listed_file_should_be(self):
        def fifo(target, outer):
            os.mkfifo(target)

        def dev_zero(target, outer):
            os.symlink("/dev/zero", target)

        def link_to_outside_file(target, outer):
            os.symlink(os.path.join(outer, "sentinel.txt"), target)

        def link_to_outside_fifo(target, outer):
            os.mkfifo(os.path.join(outer, "outside.fifo"))
            os.symlink(os.path.join(outer, "outside.fifo"), target)

        def dangling_link(target, outer):
            os.symlink(os.path.join(outer, "missing", "nothing.bin"), target)

        def folder(target, outer):
            write(os.path.join(target, "inside.txt"), b"kept\n")

        # (case, how to make it, outcome, what stands at the target afterwards)
        cases = [
            ("a FIFO", fifo, "Updated", "file"),
            ("a link to /dev/zero", dev_zero, "Updated", "file"),
            ("a link to a file outside the folder", link_to_outside_file, "Updated", "file"),
            ("a link to a FIFO outside the folder", link_to_outside_fifo, "Updated", "file"),
            ("a dangling link to a missing folder outside", dangling_link, "Updated", "file"),
            ("a folder with a file in it", folder, ("Is a directory", "Fail"), "folder"),
        ]
        for index, (name, make, outcome, after) in enumerate(cases):
            with self.subTest(name):
                outer, addon = self.fresh_outer()
                target = os.path.join(addon, "images", "target.bin")
                os.makedirs(os.path.dirname(target))
                make(target, outer)
                outside = snapshot(outer, skip=("addon",))
                path = self.site(f"odd{index}")
                scenario = {path + "target%2Ebin": {"action": "status", "body": NEW.decode()}}
                with ScriptedServer(self.sites, scenario) as server:
                    result = run_updater(addon, server.url(path), STALL)
                self.assertFalse(result.killed, result)
                reason, outcome = outcome if isinstance(outcome, tuple) else (None, outcome)
                self.assertEqual(result.lines, [OPENING, *([reason] if reason else []),
                                                f"{target} - {outcome}", DONE], result)
                info = os.lstat(target)
                if after == "file":
                    self.assertTrue(stat.S_ISREG(info.st_mode), name)
                    self.assertEqual(read(target), NEW)
                else:
                    self.assertTrue(stat.S_ISDIR(info.st_mode), name)
                    self.assertEqual(read(os.path.join(target, "inside.txt")), b"kept\n")
                self.assertEqual(snapshot(outer, skip=("addon",)), outside)
                self.assertEqual(leftover_parts(outer), [])
                SUMMARY.record(SPECIAL_ROW, name, outcome)

    # --- killed while storing ----------------------------------------------------------------

    def test_the_updater_killed_while_storing_leaves_the_old_file_and_the_next_pass_cleans_up(self):
        size = 256 * MiB
        path = self.site("big")
        # The next pass's list expects the old file, so that entry is not downloaded again: the
        # leftover must go all the same.
        after = self.site("big-after", md5=md5_hex(OLD))
        scenario = {path + "target%2Ebin": {"action": "flood", "size": size}}
        landed = False
        with ScriptedServer(self.sites, scenario) as server:
            for attempt in range(3):
                outer, addon = self.fresh_outer()
                target = os.path.join(addon, "images", "target.bin")
                write(target, OLD)
                part = part_path(target)
                updater = start_updater(addon, server.url(path), STALL)
                try:
                    seen = wait_for(lambda: os.path.exists(part),
                                    lambda: updater.poll() is not None)
                    kill_quietly(updater)
                    finish(updater)
                finally:
                    kill_quietly(updater)
                # The kill counts when it came before the rename: the part is still there.
                if seen and os.path.exists(part):
                    landed = True
                    break
        self.assertTrue(landed, "the kill never came while the file was being stored")
        self.assertEqual(read(target), OLD)
        self.assertEqual(leftover_parts(outer), [part])

        with ScriptedServer(self.sites, {}) as server:
            result = run_updater(addon, server.url(after), STALL)
        self.assertEqual(result.lines, [OPENING, f"{target} - Matched", DONE], result)
        self.assertEqual(read(target), OLD)
        self.assertEqual(leftover_parts(outer), [])
        SUMMARY.record(KILL_ROW, "SIGKILL while a 256 MiB body is written",
                       "old file intact, leftover removed next pass")

    # --- limits and permissions --------------------------------------------------------------

    def test_a_file_size_limit_makes_storing_fail(self):
        outer, addon = self.fresh_outer()
        target = os.path.join(addon, "images", "target.bin")
        write(target, OLD)
        path = self.site("fsize")
        scenario = {path + "target%2Ebin": {"action": "flood", "size": MiB}}

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))

        with ScriptedServer(self.sites, scenario) as server:
            result = run_updater(addon, server.url(path), STALL, preexec_fn=limit_file_size)
        self.check_old_file_kept(outer, addon, result, "Fail", reason="File too large")
        SUMMARY.record(LIMIT_ROW, "file-size limit (RLIMIT_FSIZE 64 KiB, 1 MiB body)",
                       "File too large, Fail")

    def test_a_full_disk_makes_storing_fail(self):
        if not is_root() or shutil.which("unshare") is None:
            SUMMARY.skip(LIMIT_ROW, "full disk", "needs root and unshare")
            self.skipTest("a private tmpfs needs root and unshare")
        outer, addon = self.fresh_outer()
        seed = os.path.join(self.tmp, "full-seed")
        write(os.path.join(seed, "images", "target.bin"), OLD)
        for folder in ("vornak", "images/icons", "images/maps"):
            os.makedirs(os.path.join(seed, folder), exist_ok=True)
        path = self.site("full")
        report_path = os.path.join(self.tmp, "full-report.json")
        scenario = {path + "target%2Ebin": {"action": "flood", "size": 4 * MiB}}
        with ScriptedServer(self.sites, scenario) as server:
            helper = subprocess.run(
                ["unshare", "-m", "--propagation", "private", sys.executable,
                 os.path.join(os.path.dirname(os.path.abspath(__file__)), "small_disk.py"),
                 "1m", addon, seed, report_path, "--",
                 *updater_args(addon, server.url(path), STALL)],
                capture_output=True, timeout=300)
        if helper.returncode == 99:
            SUMMARY.skip(LIMIT_ROW, "full disk", "no mount namespace here")
            self.skipTest("no private tmpfs: " + helper.stderr.decode(errors="replace"))
        self.assertEqual(helper.returncode, 0, helper.stderr)
        with open(report_path, encoding="utf-8") as f:
            report = json.load(f)
        target = os.path.join(addon, "images", "target.bin")
        # The system's reason first, in a red line of its own.
        self.assertEqual(report["stdout"].splitlines(),
                         [OPENING, "No space left on device", f"{target} - Fail", DONE], report)
        self.assertEqual(report["status"], 1)
        self.assertEqual(report["files"][os.path.join("images", "target.bin")], md5_hex(OLD))
        self.assertFalse([f for f in report["files"] if f.endswith(".vornakupd-part")], report)
        # The temporary file's space was given back.
        self.assertGreater(report["free"], report["total"] // 2, report)
        SUMMARY.record(LIMIT_ROW, "full disk (1 MiB tmpfs, 4 MiB body)",
                       "No space left on device, Fail")

    def require_root(self, case):
        if not is_root() or shutil.which("setpriv") is None:
            SUMMARY.skip(LIMIT_ROW, case, "needs root and setpriv")
            self.skipTest("dropping privileges needs root and setpriv")

    def test_an_add_on_folder_the_user_may_not_write_is_found_before_the_pass(self):
        case = "add-on folder the user may not write (as nobody)"
        self.require_root(case)
        outer, addon = self.fresh_outer()
        for folder in ("vornak", "images/icons", "images/maps"):
            os.makedirs(os.path.join(addon, folder))
        target = os.path.join(addon, "images", "target.bin")
        write(target, OLD)
        # The file is the user's, so it can be read and hashed; its folder (root's, 0755) is not.
        for folder in ("", "images", "vornak", "images/icons", "images/maps"):
            os.chmod(os.path.join(addon, folder), 0o755)
        os.chown(target, NOBODY, NOBODY)
        path = self.site("nowrite")
        scenario = {path + "target%2Ebin": {"action": "status", "body": NEW.decode()}}
        with ScriptedServer(self.sites, scenario) as server:
            result = run_updater(addon, server.url(path), STALL,
                                 wrapper=drop_privileges_wrapper(), program=self.program)
        # One line that says so and what to do, no pass (not a red line per file), status 4.
        self.assertEqual(result.lines, [], result)
        self.assertEqual(result.status, 4, result)
        self.assertEqual(result.stderr,
                         f"vornakupd: the add-on folder {addon}/ cannot be written (Permission "
                         "denied): start the updater as a user who may write there (on Windows: "
                         "as administrator), or move the add-on to a folder you may write\n",
                         result)
        self.assertEqual(read(target), OLD)
        self.assertEqual(leftover_parts(outer), [])
        self.assertEqual(sorted(os.listdir(addon)), ["images", "vornak"])
        SUMMARY.record(LIMIT_ROW, case, "found before the pass, status 4")

    def test_a_folder_inside_the_add_on_the_user_may_not_write_names_it(self):
        case = "a folder inside the add-on the user may not write (as nobody)"
        self.require_root(case)
        outer, addon = self.fresh_outer()
        for folder in ("vornak", "images/icons", "images/maps"):
            os.makedirs(os.path.join(addon, folder))
        target = os.path.join(addon, "images", "target.bin")
        write(target, OLD)
        # The add-on folder is the user's, so the pass starts; "images" (root's, 0755) is not.
        for folder in ("", "vornak", "images/icons", "images/maps"):
            os.chown(os.path.join(addon, folder), NOBODY, NOBODY)
        os.chmod(os.path.join(addon, "images"), 0o755)
        os.chown(target, NOBODY, NOBODY)
        path = self.site("nowrite-inside")
        scenario = {path + "target%2Ebin": {"action": "status", "body": NEW.decode()}}
        with ScriptedServer(self.sites, scenario) as server:
            result = run_updater(addon, server.url(path), STALL,
                                 wrapper=drop_privileges_wrapper(), program=self.program)
        self.check_old_file_kept(outer, addon, result, "Fail",
                                 reason=f"Permission denied: {target}")
        SUMMARY.record(LIMIT_ROW, case, "Permission denied: PATH, Fail")

    def test_standard_folders_that_cannot_be_made_end_the_pass_with_the_error(self):
        case = "standard folders cannot be made (as nobody)"
        self.require_root(case)
        outer, addon = self.fresh_outer()
        # The add-on folder may be written, so the pass starts; "images" is root's (0755), so
        # "images/icons" cannot be made in it.
        os.chown(addon, NOBODY, NOBODY)
        os.makedirs(os.path.join(addon, "images"))
        os.chmod(os.path.join(addon, "images"), 0o755)
        path = self.site("nofolders")
        with ScriptedServer(self.sites, {}) as server:
            result = run_updater(addon, server.url(path), STALL,
                                 wrapper=drop_privileges_wrapper(), program=self.program)
        # Which folder and why, then the error's own text.
        icons = os.path.join(addon, "images", "icons")
        self.assertEqual(result.lines,
                         [OPENING, f"Permission denied: {icons}", "File access denied"], result)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(sorted(os.listdir(addon)), ["images", "vornak", "vornakupd.ini"])
        SUMMARY.record(LIMIT_ROW, case, "Permission denied: PATH, File access denied")

    def test_a_local_file_the_user_may_not_write_is_not_verified(self):
        case = "read-only local file (as nobody)"
        self.require_root(case)
        outer, addon = self.fresh_outer()
        os.chown(addon, NOBODY, NOBODY)
        target = os.path.join(addon, "images", "target.bin")
        write(target, OLD)
        # Readable by all, writable by none but root: the digest's read-write open fails.
        os.chmod(target, 0o444)
        for folder in ("images", "vornak"):
            os.makedirs(os.path.join(addon, folder), exist_ok=True)
            os.chown(os.path.join(addon, folder), NOBODY, NOBODY)
        path = self.site("readonly")
        log = os.path.join(self.tmp, "readonly.requests")
        scenario = {path + "target%2Ebin": {"action": "status", "body": NEW.decode()}}
        with ScriptedServer(self.sites, scenario, log=log) as server:
            result = run_updater(addon, server.url(path), STALL,
                                 wrapper=drop_privileges_wrapper(), program=self.program)
            requested = server.requested()
        self.assertEqual(result.lines,
                         [OPENING, "File open error", f"{target} - Not verified", DONE], result)
        self.assertEqual(requested, [path + "extrafile_list.xml"])
        self.assertEqual(read(target), OLD)
        self.assertEqual(leftover_parts(outer), [])
        SUMMARY.record(LIMIT_ROW, case, "File open error, Not verified")


def tearDownModule():
    SUMMARY.write()


if __name__ == "__main__":
    unittest.main()
