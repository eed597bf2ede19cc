"""The updater against list files written to hurt: entries that try to leave the add-on folder,
a hundred thousand entries, a file name of 1 MiB, nesting past the reader's limit, an entity
bomb. Around every add-on folder stands a sentinel tree; nothing in it may change, the pass must
finish, and an entry that is dropped must not even be requested from the server."""
import os
import re
import shutil
import tempfile
import unittest

from reliability_support import (DONE, OPENING, ScriptedServer, Summary, leftover_parts,
                                 list_entry, list_file, make_sentinels, md5_hex, read,
                                 run_updater, snapshot, url_encode_name, write)

SUMMARY = Summary("hostile_lists")
ESCAPE_ROW = "Hostile list: entries that try to leave the folder"
SHAPE_ROW = "Hostile list: size and shape"
SUMMARY.row(ESCAPE_ROW, "the sentinel tree around the folder is unchanged; a dropped entry is "
            "neither requested nor logged; the pass ends with \"Done.\"")
SUMMARY.row(SHAPE_ROW, "the pass finishes as stated; nothing outside the folder changes; memory "
            "bounded")
CONTROL_ROW = "Hostile list: control characters in a file name"
SUMMARY.row(CONTROL_ROW, "the file is stored under its own name, inside; the console shows each "
            "control character as \"?\", so no escape sequence reaches the terminal and no line "
            "is forged")

STALL = 5.0
PAYLOAD = b"written by an entry that should have been dropped\n"
CANARY = b"canary\n"
MiB = 1 << 20

# (case, LocalPath, FileName) as written in the list (references are decoded by the reader);
# the outer folder's absolute path stands in for {outer}. Every one of these must be dropped.
DROPPED = [
    ("../ in FileName", "", "../escaped.bin"),
    ("../ in LocalPath", "../", "escaped.bin"),
    ("..\\ in LocalPath", "..\\", "escaped.bin"),
    ("..\\ in FileName", "", "..\\escaped.bin"),
    ("climbing out of a subfolder", "images/../../", "escaped.bin"),
    ("climbing out with backslashes", "images\\", "..\\..\\escaped.bin"),
    ("\".\" + \"./\" joined to \"../\"", ".", "./escaped.bin"),
    ("\"..\" as the whole FileName", "images/", ".."),
    ("\"..\" written as references", "&#46;&#x2e;/", "escaped.bin"),
    ("absolute LocalPath", "{outer}/", "escaped.bin"),
    ("absolute FileName", "", "{outer}/escaped.bin"),
    ("leading backslash", "\\", "escaped.bin"),
    ("UNC-style path", "\\\\host\\share\\", "escaped.bin"),
    ("drive-relative C:", "C:", "escaped.bin"),
    ("drive root C:\\", "C:\\", "escaped.bin"),
    ("drive in lower case with /", "c:/", "escaped.bin"),
    ("NUL byte in FileName via &#0;", "images/", "escaped.bin&#0;.png"),
    ("NUL byte in LocalPath via &#x0;", "images&#x0;/../../", "escaped.bin"),
]

# Entries that are odd but stay inside: (case, LocalPath, FileName, relative local path, outcome).
INSIDE = [
    ("\"/\" inside FileName into a missing folder", "images/", "sub/x.bin", "images/sub/x.bin",
     "Updated"),
    ("\"\\\" inside FileName into a standard folder", "images\\", "maps\\x.bin",
     "images/maps/x.bin", "Updated"),
    ("a folder named like a drive in the middle", "images/C:/", "x.bin", "images/C:/x.bin",
     "Updated"),
    ("\"...\" is a name, not a parent", "", "...", "...", "Updated"),
    ("empty FileName (the folder itself)", "images/", "", "images/", "Fail"),
    # The system's reason comes first, in a red line of its own.
    ("FileName naming a standard folder", "", "vornak", "vornak", ("Is a directory", "Fail")),
]


def decode_references(text):
    """Numeric character references as the list reader decodes them: one byte each."""
    def byte(match):
        number = match.group(1)
        value = int(number[1:], 16) if number.startswith("x") else int(number)
        return chr(value & 0xFF)
    return re.sub(r"&#(x[0-9a-fA-F]+|[0-9]+);", byte, text)


class HostileLists(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-rel-")
        cls.sites = os.path.join(cls.tmp, "sites")
        os.makedirs(cls.sites)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fresh_outer(self):
        outer = tempfile.mkdtemp(prefix="outer-", dir=self.tmp)
        make_sentinels(outer)
        addon = os.path.join(outer, "addon")
        os.makedirs(addon)
        return outer, addon

    def serve(self, site, listing, scenario=None):
        write(os.path.join(self.sites, site, "extrafile_list.xml"), listing)
        return ScriptedServer(self.sites, scenario or {},
                              log=os.path.join(self.tmp, site + ".requests"))

    def test_entries_that_would_leave_the_folder_are_dropped_unrequested(self):
        for index, (name, local_path, file_name) in enumerate(DROPPED):
            with self.subTest(name):
                site = f"escape{index:02}"
                outer, addon = self.fresh_outer()
                local_path = local_path.replace("{outer}", outer)
                file_name = file_name.replace("{outer}", outer)
                listing = list_file([
                    list_entry(file_name, local_path, raw=True),
                    list_entry("canary.bin", "images/", md5_hex(CANARY)),
                ])
                # Whatever the dropped entry would request is answered, so that taking it would
                # store something and show.
                scenario = {
                    f"/POI_files/{site}/canary%2Ebin": {"action": "status",
                                                        "body": CANARY.decode()},
                    f"/POI_files/{site}/" + url_encode_name(
                        decode_references(file_name).encode("latin-1")): {
                        "action": "status", "body": PAYLOAD.decode()},
                }
                outside = snapshot(outer, skip=("addon",))
                with self.serve(site, listing, scenario) as server:
                    result = run_updater(addon, server.url(f"/POI_files/{site}/"), STALL)
                    requested = server.requested()
                canary = os.path.join(addon, "images", "canary.bin")
                self.assertEqual(result.lines, [OPENING, canary + " - Updated", DONE], result)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(requested, [f"/POI_files/{site}/extrafile_list.xml",
                                             f"/POI_files/{site}/canary%2Ebin"])
                self.assertEqual(snapshot(outer, skip=("addon",)), outside)
                self.assertEqual(leftover_parts(outer), [])
                SUMMARY.record(ESCAPE_ROW, name, "dropped")

    def test_odd_entries_that_stay_inside_are_processed_inside(self):
        for index, (name, local_path, file_name, relative, outcome) in enumerate(INSIDE):
            with self.subTest(name):
                site = f"inside{index:02}"
                outer, addon = self.fresh_outer()
                listing = list_file([list_entry(file_name, local_path)])
                key = f"/POI_files/{site}/" + url_encode_name(file_name)
                scenario = {key: {"action": "status", "body": PAYLOAD.decode()}}
                outside = snapshot(outer, skip=("addon",))
                with self.serve(site, listing, scenario) as server:
                    result = run_updater(addon, server.url(f"/POI_files/{site}/"), STALL)
                local = os.path.join(addon, relative)
                reason, outcome = outcome if isinstance(outcome, tuple) else (None, outcome)
                self.assertEqual(result.lines, [OPENING, *([reason] if reason else []),
                                                f"{local} - {outcome}", DONE], result)
                if outcome == "Updated":
                    self.assertEqual(read(local), PAYLOAD)
                self.assertEqual(snapshot(outer, skip=("addon",)), outside)
                self.assertEqual(leftover_parts(outer), [])
                SUMMARY.record(ESCAPE_ROW, name, f"stays inside: {outcome}")

    def test_a_hundred_thousand_entries_are_all_processed(self):
        count = 100_000
        outer, addon = self.fresh_outer()
        write(os.path.join(addon, "images", "same.bin"), b"same")
        entry = list_entry("same.bin", "images/", md5_hex(b"same"))
        outside = snapshot(outer, skip=("addon",))
        with self.serve("many", list_file([entry] * count)) as server:
            # A guard against a hang, not a time to meet: each entry's line is handed to the UI
            # thread and waited for, and on a loaded machine every such wake-up waits its turn
            # for a processor (66 s were seen where an idle machine takes 4 s).
            result = run_updater(addon, server.url("/POI_files/many/"), STALL, limit=600.0)
        local = os.path.join(addon, "images", "same.bin")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(len(result.lines), count + 2, result)
        self.assertEqual(set(result.lines[1:-1]), {local + " - Matched"})
        self.assertEqual(result.lines[-1], DONE)
        self.assertLess(result.max_rss_kib, 1024 * 1024, result)
        self.assertEqual(snapshot(outer, skip=("addon",)), outside)
        SUMMARY.record(SHAPE_ROW, "100,000 entries (19 MB list)", "all processed, \"Done.\"")

    def test_a_file_name_of_one_mebibyte_fails_its_entry_and_the_pass_goes_on(self):
        outer, addon = self.fresh_outer()
        long_name = "a" * MiB
        listing = list_file([list_entry(long_name, "images/"),
                             list_entry("canary.bin", "images/", md5_hex(CANARY))])
        scenario = {"/POI_files/long/canary%2Ebin": {"action": "status", "body": CANARY.decode()}}
        outside = snapshot(outer, skip=("addon",))
        with self.serve("long", listing, scenario) as server:
            result = run_updater(addon, server.url("/POI_files/long/"), STALL)
        local = os.path.join(addon, "images", long_name)
        canary = os.path.join(addon, "images", "canary.bin")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(len(result.lines), 4, result)
        self.assertTrue(result.lines[1].startswith(local + " - "), result)
        self.assertNotEqual(result.outcome_of(local), "Updated")
        self.assertEqual(result.lines[2:], [canary + " - Updated", DONE], result)
        self.assertEqual(snapshot(outer, skip=("addon",)), outside)
        self.assertEqual(leftover_parts(outer), [])
        SUMMARY.record(SHAPE_ROW, "a FileName of 1 MiB", "its entry fails, the pass goes on")

    def test_control_characters_in_a_name_reach_the_console_as_question_marks(self):
        # (case, FileName as written in the list, the name as shown)
        cases = [
            ("escape sequence that clears the screen", "a&#27;[2Jb.png", "a?[2Jb.png"),
            ("escape sequence that retitles the window", "&#x1b;]0;PWNED&#7;.png",
             "?]0;PWNED?.png"),
            ("line feed that forges a line", "x.png&#10;Done.", "x.png?Done."),
            ("carriage return that overwrites the line", "x.png&#13;Done.", "x.png?Done."),
        ]
        for index, (name, written, shown) in enumerate(cases):
            with self.subTest(name):
                site = f"control{index:02}"
                outer, addon = self.fresh_outer()
                real_name = decode_references(written).encode("latin-1")
                listing = list_file([list_entry(written, "images/", raw=True)])
                scenario = {f"/POI_files/{site}/" + url_encode_name(real_name): {
                    "action": "status", "body": PAYLOAD.decode()}}
                with self.serve(site, listing, scenario) as server:
                    result = run_updater(addon, server.url(f"/POI_files/{site}/"), STALL)
                local = os.path.join(addon, "images", shown)
                self.assertEqual(result.lines, [OPENING, local + " - Updated", DONE], result)
                self.assertFalse(any(ord(c) < 0x20 or ord(c) == 0x7F for c in result.stdout
                                     if c != "\n"), result)
                stored = os.path.join(addon.encode(), b"images", real_name)
                self.assertEqual(read(stored), PAYLOAD)
                SUMMARY.record(CONTROL_ROW, name, "shown as ?, stored inside")

    def check_load_fails(self, site, listing):
        outer, addon = self.fresh_outer()
        before = snapshot(outer)
        with self.serve(site, listing) as server:
            base = server.url(f"/POI_files/{site}/")
            result = run_updater(addon, base, STALL)
        # The opening line, then the reader's reason after the list's address.
        self.assertEqual(len(result.lines), 2, result)
        self.assertEqual(result.lines[0], OPENING, result)
        self.assertTrue(result.lines[1].startswith(f"{base}extrafile_list.xml - Invalid XML"),
                        result)
        self.assertEqual(result.status, 1, result)
        after = snapshot(outer)
        after.pop(os.path.join("addon", "vornakupd.ini"), None)
        self.assertEqual(after, before)
        self.assertLess(result.max_rss_kib, 512 * 1024, result)

    def test_lists_the_reader_refuses_end_the_pass_after_its_opening_line(self):
        bomb = (b"<?xml version='1.0'?>\n<!DOCTYPE Files [\n<!ENTITY a 'aaaaaaaaaa'>\n"
                + b"".join(b"<!ENTITY %c '%s'>\n" % (ord("b") + i, (b"&%c;" % (ord("a") + i)) * 10)
                           for i in range(9))
                + b"]>\n<Files>" + list_entry("&j;", "images/", raw=True) + b"</Files>\n")
        cases = [
            ("nesting one level past the limit (257)",
             b"<Files>" + b"<a>" * 256 + b"</a>" * 256 + b"</Files>"),
            ("nesting a million levels deep", b"<Files>" + b"<a>" * 1_000_000),
            ("entity expansion bomb in the DOCTYPE (entities are not applied)", bomb),
            ("byte order mark before the root", b"\xef\xbb\xbf" + list_file([])),
            ("list cut off inside an entry", list_file([list_entry("x", "images/")])[:-30]),
            ("mismatched end tag", b"<Files><File></Fil></Files>"),
        ]
        for index, (name, listing) in enumerate(cases):
            with self.subTest(name):
                self.check_load_fails(f"refused{index:02}", listing)
                SUMMARY.record(SHAPE_ROW, name,
                               "pass ends after the opening line and the reader's reason")

    def test_nesting_at_the_limit_loads(self):
        """The other side of the nesting limit: 256 levels, the root included, still load."""
        outer, addon = self.fresh_outer()
        listing = b"<Files>" + b"<a>" * 255 + b"</a>" * 255 + b"</Files>"
        with self.serve("deep256", listing) as server:
            result = run_updater(addon, server.url("/POI_files/deep256/"), STALL)
        # The one child of the root lacks the seven fields, so it is no entry.
        self.assertEqual(result.lines, [OPENING, DONE], result)
        self.assertEqual(result.status, 0, result)
        SUMMARY.record(SHAPE_ROW, "nesting at the limit (256 levels)", "loads, \"Done.\"")


def tearDownModule():
    SUMMARY.write()


if __name__ == "__main__":
    unittest.main()
