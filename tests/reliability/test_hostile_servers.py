"""The updater against servers that misbehave on purpose: endless or oversized heads, relocation
loops, absurd sizes, bodies past the 2 GiB limit, dribbling, silence and resets. Every pass must
end with the entry's error line within the stall limit (plus a generous margin for a slow
machine), with bounded memory, the old local file intact, no temporary file left and nothing
written outside the add-on folder."""
import os
import shutil
import tempfile
import unittest

from reliability_support import (DONE, OPENING, ScriptedServer, Summary, free_port,
                                 leftover_parts, list_entry, list_file, make_sentinels, md5_hex,
                                 read, run_updater, snapshot, write)

SUMMARY = Summary("hostile_servers")
FILE_ROW = "Hostile server: answers for a listed file"
LIST_ROW = "Hostile server: answers for the list file"
CHECKS_FILE = ("the entry ends with the error line shown and the pass goes on to \"Done.\"; "
               "old file intact; no temporary file; nothing written outside the folder; "
               "memory bounded; ends within the stall limit plus a margin")
CHECKS_LIST = ("the pass ends after its opening line and one red line with the list's address "
               "and the reason, exit status 1; nothing written; memory bounded")
SUMMARY.row(FILE_ROW, CHECKS_FILE)
SUMMARY.row(LIST_ROW, CHECKS_LIST)

MiB = 1 << 20
GiB = 1 << 30
LIMIT = 2 * GiB
STALL = 1.0
OLD = b"the old content of the local file\n"
NEW = b"the new content\n"
# Peak memory of an ordinary pass is a few MiB; anything near this bound means a body or a head
# was kept that should have been refused.
SMALL_RSS_KIB = 128 * 1024
# A body of exactly 2 GiB may be kept; nothing more.
LIMIT_RSS_KIB = (LIMIT + 512 * MiB) // 1024

CUT_SHORT = "Connection closed before the whole body arrived"
HEAD_CUT_SHORT = "Connection closed before the whole response head arrived"
INVALID = "Invalid response"
TOO_LARGE = "Response too large"


def head_of_size(total, body=b"NEW!"):
    """A complete 200 head of exactly `total` bytes (its blank line included), then the body."""
    start = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n" % len(body)
    filler = total - len(start) - len(b"X-Fill: \r\n\r\n")
    return (start + b"X-Fill: " + b"a" * filler + b"\r\n\r\n").decode() + body.decode()


CHUNKED_HEAD = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"

# (case, action for the file, the entry's error text, peak memory bound in KiB)
FILE_CASES = [
    ("endless header lines", {"action": "endless_headers"}, INVALID, SMALL_RSS_KIB),
    ("head of 64 KiB + 1 byte", {"action": "raw", "text": head_of_size(64 * 1024 + 1)}, INVALID,
     SMALL_RSS_KIB),
    ("one header line of 1 MiB", {"action": "raw", "text": "HTTP/1.0 200 OK\r\nX: "
                                  + "a" * MiB + "\r\n\r\n"}, INVALID, SMALL_RSS_KIB),
    ("not HTTP at all", {"action": "garbage"}, INVALID, SMALL_RSS_KIB),
    ("HTTP/2 status line", {"action": "raw", "text": "HTTP/2 200 OK\r\n\r\nx"}, INVALID,
     SMALL_RSS_KIB),
    ("head cut off", {"action": "raw", "text": "HTTP/1.0 200 OK\r\nContent-Le"}, HEAD_CUT_SHORT,
     SMALL_RSS_KIB),
    ("relocation to itself", {"action": "relocate", "location": "target%2Ebin"},
     "Too many relocations", SMALL_RSS_KIB),
    ("relocation to https where nothing listens",
     {"action": "relocate", "location": "HTTPS://127.0.0.1:1/x"},
     "Connection refused (Error #111)", SMALL_RSS_KIB),
    ("relocation to ftp", {"action": "relocate", "location": "ftp://127.0.0.1/x"},
     'Protocol "ftp" not implemented', SMALL_RSS_KIB),
    ("relocation with a NUL byte", {"action": "raw", "text": "HTTP/1.0 302 Found\r\n"
                                    "Location: /a\u0000b\r\n\r\n"}, "Invalid URL", SMALL_RSS_KIB),
    ("negative Content-Length", {"action": "raw", "text": "HTTP/1.0 200 OK\r\n"
                                 "Content-Length: -1\r\n\r\nxyz"}, INVALID, SMALL_RSS_KIB),
    ("two different Content-Lengths", {"action": "raw", "text": "HTTP/1.0 200 OK\r\n"
                                       "Content-Length: 3\r\nContent-Length: 4\r\n\r\nxyzw"},
     INVALID, SMALL_RSS_KIB),
    ("Content-Length past 64 bits", {"action": "raw", "text": "HTTP/1.0 200 OK\r\n"
                                     "Content-Length: 99999999999999999999999\r\n\r\nxyz"},
     TOO_LARGE, SMALL_RSS_KIB),
    ("Content-Length of 1 MB, 10 bytes sent", {"action": "flood", "size": 10, "declare": 10**6},
     CUT_SHORT, SMALL_RSS_KIB),
    ("Content-Length of 2 GiB + 1", {"action": "flood", "size": 10, "declare": LIMIT + 1},
     TOO_LARGE, SMALL_RSS_KIB),
    ("Content-Length of exactly 2 GiB, 10 bytes sent",
     {"action": "flood", "size": 10, "declare": LIMIT}, CUT_SHORT, SMALL_RSS_KIB),
    ("chunk size past 64 bits", {"action": "raw", "text": CHUNKED_HEAD + "1" + "0" * 16
                                 + "\r\nxyz"}, TOO_LARGE, SMALL_RSS_KIB),
    ("chunk size of 2 GiB + 1", {"action": "raw", "text": CHUNKED_HEAD + "80000001\r\nxyz"},
     TOO_LARGE, SMALL_RSS_KIB),
    ("chunk size of exactly 2 GiB, 3 bytes sent",
     {"action": "raw", "text": CHUNKED_HEAD + "80000000\r\nxyz"}, CUT_SHORT, SMALL_RSS_KIB),
    ("chunk size that is not hexadecimal", {"action": "raw", "text": CHUNKED_HEAD + "zz\r\nx"},
     INVALID, SMALL_RSS_KIB),
    ("chunk data without its line end", {"action": "raw", "text": CHUNKED_HEAD
                                         + "3\r\nxyzw\r\n0\r\n\r\n"}, INVALID, SMALL_RSS_KIB),
    ("endless chunk extension", {"action": "raw", "text": CHUNKED_HEAD + "3;" + "e" * (MiB)},
     INVALID, SMALL_RSS_KIB),
    ("body without length past 2 GiB", {"action": "flood", "size": LIMIT + 1,
                                        "framing": "close"}, TOO_LARGE, LIMIT_RSS_KIB),
    ("chunks adding up past 2 GiB", {"action": "flood", "size": LIMIT + 1,
                                     "framing": "chunked"}, TOO_LARGE, LIMIT_RSS_KIB),
    ("body dribbled one byte at a time", {"action": "dribble", "piece": 1, "pause": 0.05,
                                          "body": "x" * 4000}, "Timeout", SMALL_RSS_KIB),
    ("accepts and never answers", {"action": "stall", "head": False}, "Timeout", SMALL_RSS_KIB),
    ("head, part of the body, then silence", {"action": "stall", "send": 10,
                                              "body": "x" * 100}, "Timeout", SMALL_RSS_KIB),
    ("reset in the middle of the body", {"action": "reset", "send": 100, "body": "x" * 5000},
     "Connection reset by peer (Error #104)", SMALL_RSS_KIB),
]

# (case, action for the list file)
# (name, what the server does, the reason the log's red line gives)
LIST_CASES = [
    ("endless header lines", {"action": "endless_headers"}, "Invalid response"),
    ("relocation to itself", {"action": "relocate", "location": "extrafile_list.xml"},
     "Too many relocations"),
    # A list is read in memory: one past its own limit is refused in words of its own.
    ("list body past 64 MiB without length", {"action": "flood", "size": (64 << 20) + 1,
                                              "framing": "close"},
     "Update list larger than 64 MiB"),
    ("list dribbled one byte at a time", {"action": "dribble", "piece": 1, "pause": 0.05,
                                          "body": "<Files>" + " " * 4000}, "Timeout"),
    ("accepts and never answers", {"action": "stall", "head": False}, "Timeout"),
    ("404 with a list-like body", {"action": "status", "status": 404, "reason": "Not Found",
                                   "body": "<Files></Files>"}, "Not Found"),
]


def case_id(prefix, index):
    return f"{prefix}{index:02}"


class HostileServers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-rel-")
        cls.sites = os.path.join(cls.tmp, "sites")
        scenario = {}
        listing = list_file([list_entry("target.bin", "images/", md5_hex(NEW))])
        for index, (_, action, _, _) in enumerate(FILE_CASES):
            site = case_id("file", index)
            write(os.path.join(cls.sites, site, "extrafile_list.xml"), listing)
            scenario[f"/POI_files/{site}/target%2Ebin"] = action
        # The relocation loop between two addresses.
        write(os.path.join(cls.sites, "pingpong", "extrafile_list.xml"), listing)
        scenario["/POI_files/pingpong/target%2Ebin"] = {"action": "relocate", "location": "b"}
        scenario["/POI_files/pingpong/b"] = {"action": "relocate", "location": "target%2Ebin"}
        # A refused connection after a relocation.
        write(os.path.join(cls.sites, "refused", "extrafile_list.xml"), listing)
        scenario["/POI_files/refused/target%2Ebin"] = {
            "action": "relocate", "location": f"http://127.0.0.1:{free_port()}/x"}
        for index, (_, action, _) in enumerate(LIST_CASES):
            scenario[f"/POI_files/{case_id('list', index)}/extrafile_list.xml"] = action
        cls.server = ScriptedServer(cls.sites, scenario).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fresh_addon(self):
        outer = tempfile.mkdtemp(prefix="outer-", dir=self.tmp)
        make_sentinels(outer)
        addon = os.path.join(outer, "addon")
        write(os.path.join(addon, "images", "target.bin"), OLD)
        return outer, addon

    def check_file_case(self, site, expected, rss_bound):
        outer, addon = self.fresh_addon()
        outside = snapshot(outer, skip=("addon",))
        result = run_updater(addon, self.server.url(f"/POI_files/{site}/"), STALL)
        target = os.path.join(addon, "images", "target.bin")
        self.assertFalse(result.killed, result)
        self.assertEqual(result.lines, [OPENING, f"{target} - {expected}", DONE], result)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(read(target), OLD)
        self.assertEqual(leftover_parts(outer), [])
        self.assertEqual(snapshot(outer, skip=("addon",)), outside)
        self.assertLess(result.max_rss_kib, rss_bound, result)
        # The stall limit bounds every wait; the margin is for a slow, shared machine.
        self.assertLess(result.elapsed, STALL + 60, result)

    def test_each_hostile_answer_for_a_file_ends_its_entry_with_the_error_line(self):
        for index, (name, _, expected, rss_bound) in enumerate(FILE_CASES):
            with self.subTest(name):
                self.check_file_case(case_id("file", index), expected, rss_bound)
                SUMMARY.record(FILE_ROW, name, expected)

    def test_a_relocation_loop_between_two_addresses_ends(self):
        self.check_file_case("pingpong", "Too many relocations", SMALL_RSS_KIB)
        SUMMARY.record(FILE_ROW, "relocation loop between two addresses",
                       "Too many relocations")

    def test_a_relocation_to_a_closed_port_gives_the_socket_error(self):
        self.check_file_case("refused", "Connection refused (Error #111)", SMALL_RSS_KIB)
        SUMMARY.record(FILE_ROW, "relocation to a closed port", "Connection refused (Error #111)")

    def test_a_head_of_exactly_64_kib_is_still_read(self):
        """The other side of the head limit: the limit is not lower than it says."""
        site = "head64k"
        body = b"NEW!"
        write(os.path.join(self.sites, site, "extrafile_list.xml"),
              list_file([list_entry("ok.bin", "images/", md5_hex(body))]))
        with ScriptedServer(self.sites, {f"/POI_files/{site}/ok%2Ebin": {
                "action": "raw", "text": head_of_size(64 * 1024, body)}}) as server:
            outer, addon = self.fresh_addon()
            result = run_updater(addon, server.url(f"/POI_files/{site}/"), STALL)
        target = os.path.join(addon, "images", "ok.bin")
        self.assertEqual(result.lines, [OPENING, f"{target} - Updated", DONE], result)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(read(target), body)
        self.assertEqual(leftover_parts(outer), [])
        SUMMARY.record(FILE_ROW, "head of exactly 64 KiB (the limit itself)", "Updated")

    def test_each_hostile_answer_for_the_list_file_ends_the_pass_after_its_opening_line(self):
        for index, (name, _, reason) in enumerate(LIST_CASES):
            with self.subTest(name):
                outer, addon = self.fresh_addon()
                before = snapshot(outer)
                site = case_id("list", index)
                base = self.server.url(f"/POI_files/{site}/")
                result = run_updater(addon, base, STALL)
                self.assertFalse(result.killed, result)
                self.assertEqual(result.lines,
                                 [OPENING, f"{base}extrafile_list.xml - {reason}"], result)
                self.assertEqual(result.status, 1, result)
                # Only the settings file may have been written, inside the folder.
                after = snapshot(outer)
                after.pop(os.path.join("addon", "vornakupd.ini"), None)
                self.assertEqual(after, before)
                bound = LIMIT_RSS_KIB if "2 GiB" in name else SMALL_RSS_KIB
                self.assertLess(result.max_rss_kib, bound, result)
                self.assertLess(result.elapsed, STALL + 60, result)
                SUMMARY.record(LIST_ROW, name, f"pass ends after the opening line and \"{reason}\"")


def tearDownModule():
    SUMMARY.write()


if __name__ == "__main__":
    unittest.main()
