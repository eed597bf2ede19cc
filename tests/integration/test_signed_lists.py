"""Signed update lists end to end: vornak-mklist makes the key and signs, nginx serves the list,
its signature and the files, and the console updater with the public key in its settings file
([CONFIG] LISTKEY) takes only what the publisher signed. Each hostile case starts from an add-on
folder that a good signed pass has filled, so "nothing written" is checked against real old
files and the stored sequence number."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import (MKLIST, make_site, read, sample_files, serve_tree,  # noqa: E402
                        stored_form, write, write_list)
from console_harness import DONE, OPENING, run_console  # noqa: E402
from expired_signature import sign_expired  # noqa: E402
from harness import nginx_for_class  # noqa: E402

LIST = "extrafile_list.xml"
MISMATCH = "The update list's signature does not match: the list is not the publisher's"
MISSING = "The update list's signature could not be fetched (Not Found)"
UNREADABLE = "The update list's signature is unreadable"
REPLAYED = "The update list is older than the one already applied"
EXPIRED = "The update list's signature has expired"
FILE_MISMATCH = "Does not match the signed list"
KOREAN_MISMATCH = "업데이트 목록의 서명이 맞지 않습니다: 배포자가 서명한 목록이 아닙니다"


def mklist(*args, check=True):
    return subprocess.run([MKLIST, *args], capture_output=True, check=check, timeout=60)


def tree(folder):
    """{relative path: bytes} of every file below the folder, the settings file left out."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, folder)
            if relative != "vornakupd.ini":
                found[relative] = read(path)
    return found


def stored_sequence(folder):
    text = read(os.path.join(folder, "vornakupd.ini")).decode()
    match = re.search(r"^LISTSEQ=(\d+)\r?$", text, re.M)
    return int(match.group(1)) if match else None


class SignedLists(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        nginx_for_class(cls, "vornak-signed-")
        cls.key = os.path.join(cls.tmp, "keys", "publisher.pem")
        cls.other_key = os.path.join(cls.tmp, "keys", "other.pem")
        os.makedirs(os.path.dirname(cls.key))
        cls.public_key = mklist(f"--make-key={cls.key}").stdout.decode().strip()
        mklist(f"--make-key={cls.other_key}")
        cls.sites = 0

    def new_site(self, files):
        """A site of its own with a fresh sequence counter; returns (POI_files path, base URL)."""
        SignedLists.sites += 1
        name = f"site{SignedLists.sites}"
        poi = serve_tree(self.tmp, name, files)
        return poi, self.nginx.url(f"/{name}/POI_files/")

    def republish(self, poi):
        """The list written again after the publisher changed files (a name with a space is also
        served under its "+" form, which the list leaves out)."""
        write_list(poi, exclude_globs=["*+*"])

    def sign(self, poi, *options, key=None):
        key = key or self.key
        # Every site counts its own sequence numbers: a copy of the key per site keeps KEY.seq
        # apart.
        site_key = os.path.join(os.path.dirname(poi), "key.pem")
        if key == self.key:
            if not os.path.exists(site_key):
                shutil.copyfile(key, site_key)
            key = site_key
        result = mklist(f"--sign={os.path.join(poi, LIST)}", f"--key={key}", *options)
        self.assertEqual(result.stdout, b"")
        return read(os.path.join(poi, LIST + ".sig"))

    def addon_folder(self, key=True):
        folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
        if key:
            write(os.path.join(folder, "vornakupd.ini"),
                  f"[CONFIG]\r\nLISTKEY={self.public_key}\r\n".encode())
        return folder

    def filled_folder(self):
        """A site signed with sequence 1 and an add-on folder a good pass has filled from it."""
        files = sample_files()
        poi, base = self.new_site(files)
        self.sign(poi)
        folder = self.addon_folder()
        result = run_console(folder, base)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(stored_sequence(folder), 1)
        return files, poi, base, folder

    def assertRefused(self, folder, base, line, before, sequence, env=None):
        result = run_console(folder, base, env=env)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.lines, [OPENING, line], result)
        # Standard error says it as it says a list that could not be fetched.
        self.assertEqual(result.stderr, f"vornakupd: the update list from {base}{LIST} was "
                                        f"refused: {line}\n", result)
        self.assertEqual(tree(folder), before)
        self.assertEqual(stored_sequence(folder), sequence)

    def test_the_publishers_tool(self):
        keys = tempfile.mkdtemp(prefix="keys-", dir=self.tmp)
        key = os.path.join(keys, "publisher.pem")
        old_umask = os.umask(0)
        try:
            made = mklist(f"--make-key={key}")
        finally:
            os.umask(old_umask)
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        self.assertTrue(read(key).startswith(b"-----BEGIN PRIVATE KEY-----\n"))
        # Only the public key is printed: one line of base64.
        self.assertRegex(made.stdout.decode(), r"^[A-Za-z0-9+/]{122}==\n$")
        self.assertEqual(made.stderr, b"")
        self.assertEqual(mklist(f"--public-key={key}").stdout, made.stdout)
        # An existing key is never replaced.
        before = read(key)
        again = mklist(f"--make-key={key}", check=False)
        self.assertEqual(again.returncode, 1)
        self.assertEqual(read(key), before)

        poi, _ = self.new_site({"readme.txt": b"sample\n"})
        listing = read(os.path.join(poi, LIST))
        sig = os.path.join(poi, LIST + ".sig")
        for args, status in [
            ([f"--sign={os.path.join(poi, LIST)}"], 2),                      # no key
            ([f"--sign={os.path.join(poi, LIST)}", f"--key={key}", "--sequence=0"], 1),
            ([f"--sign={os.path.join(poi, LIST)}", f"--key={key}", "--sequence=x"], 2),
            ([f"--sign={os.path.join(poi, LIST)}", f"--key={key}",
              "--expires=2030-02-30T00:00:00Z"], 2),
            ([f"--public-key={key}", "--sequence=3"], 2),
            ([f"--sign={os.path.join(poi, LIST)}", f"--key={os.path.join(keys, 'none.pem')}"], 1),
        ]:
            with self.subTest(args=args):
                self.assertEqual(mklist(*args, check=False).returncode, status)
                self.assertFalse(os.path.exists(sig))
        mklist(f"--sign={os.path.join(poi, LIST)}", f"--key={key}", "--sequence=5")
        self.assertIn(b"\nsequence: 5\n", read(sig))
        self.assertEqual(read(os.path.join(keys, "publisher.pem.seq")), b"5\n")
        mklist(f"--sign={os.path.join(poi, LIST)}", f"--key={key}")
        self.assertIn(b"\nsequence: 6\n", read(sig))
        # A number that does not rise is refused and the signature file stays as it was.
        signed = read(sig)
        self.assertEqual(mklist(f"--sign={os.path.join(poi, LIST)}", f"--key={key}",
                                "--sequence=6", check=False).returncode, 1)
        self.assertEqual(read(sig), signed)
        self.assertEqual(read(os.path.join(poi, LIST)), listing)  # the list is not touched
        # The signature is not listed when the list is written again.
        self.republish(poi)
        self.assertNotIn(b".sig", read(os.path.join(poi, LIST)))

    def test_a_signed_pass_stores_every_file_and_remembers_the_sequence_number(self):
        files = sample_files()
        poi, base = self.new_site(files)
        signature = self.sign(poi, "--expires=2099-12-31T23:59:59Z")
        self.assertTrue(signature.startswith(b"VORNAK-LIST-SIGNATURE 1\nsequence: 1\nexpires: "))
        folder = self.addon_folder()
        before_log = len(self.nginx.access_log().splitlines())
        result = run_console(folder, base)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.lines[0], OPENING)
        self.assertEqual(result.lines[-1], DONE)
        self.assertEqual(set(result.outcomes(folder).values()), {"Updated"}, result)
        for relative, data in files.items():
            self.assertEqual(read(os.path.join(folder, relative)), stored_form(relative, data),
                             relative)
        self.assertEqual(stored_sequence(folder), 1)
        # The signature is asked for right after the list, before any file.
        requests = [line.split('"')[1].split()[1]
                    for line in self.nginx.access_log().splitlines()[before_log:]]
        site = base.split(str(self.nginx.port))[1]
        self.assertEqual(requests[:2], [site + LIST, site + LIST + ".sig"])
        self.assertEqual(len(requests), 2 + len(files))

        # A second pass over the same list (same sequence number) finds everything matching.
        again = run_console(folder, base)
        self.assertEqual(again.status, 0, again)
        self.assertEqual(set(again.outcomes(folder).values()), {"Matched"}, again)

    def test_hostile_lists_and_signatures_end_the_pass_with_nothing_written(self):
        # Each case: the publisher publishes a new version (sequence 2) of the add-on, and what
        # the player's updater then gets from the server is altered.
        def list_changed(poi, files):
            data = read(os.path.join(poi, LIST))
            write(os.path.join(poi, LIST), data.replace(b"<Size>", b"<Size>1", 1))

        def signature_missing(poi, files):
            os.remove(os.path.join(poi, LIST + ".sig"))

        def other_key(poi, files):
            self.sign(poi, key=self.other_key)

        def cut_short(poi, files):
            path = os.path.join(poi, LIST + ".sig")
            write(path, read(path)[:-20])

        def expired(poi, files):
            # A signature whose time is up (the publisher's tool refuses to make one).
            sign_expired(os.path.join(poi, LIST), os.path.join(os.path.dirname(poi), "key.pem"))

        cases = [
            ("list changed after signing", list_changed, MISMATCH),
            ("signature missing", signature_missing, MISSING),
            ("signature from another key", other_key, MISMATCH),
            ("signature cut short", cut_short, UNREADABLE),
            ("signature expired", expired, EXPIRED),
        ]
        for name, alter, line in cases:
            with self.subTest(name):
                files, poi, base, folder = self.filled_folder()
                before = tree(folder)
                files["images/maps/antonica.png"] = b"version 2"
                write(os.path.join(poi, "images/maps/antonica.png"), b"version 2")
                self.republish(poi)
                self.sign(poi)
                alter(poi, files)
                self.assertRefused(folder, base, line, before, 1)

    def test_a_damaged_kept_copy_of_the_list_is_dropped_and_the_list_fetched_whole(self):
        files = sample_files()
        poi, base = self.new_site(files)
        self.sign(poi)
        # A list modified well before it is fetched: its validators may stand, so the pass keeps
        # a copy and the next one asks for the list conditionally.
        os.utime(os.path.join(poi, LIST), (1700000000, 1700000000))
        folder = self.addon_folder()
        first = run_console(folder, base)
        self.assertEqual(first.status, 0, first)
        copy = os.path.join(folder, "vornakupd-list.cache")
        good = read(copy)
        # One entry appended to the copy on disk; the server still answers 304 for it.
        entry = b"<File><FileName>x.txt</FileName><MD5>exist</MD5><Name>x.txt</Name>" \
                b"<Modified>m</Modified><Size>1</Size><LocalPath></LocalPath>" \
                b"<ServerPath></ServerPath></File>"
        write(copy, good.replace(b"</Files>", entry + b"</Files>"))
        before_log = len(self.nginx.access_log().splitlines())
        for attempt in ("the damaged copy", "the copy written again"):
            with self.subTest(attempt):
                result = run_console(folder, base)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.lines[0], OPENING, result)
                self.assertEqual(result.lines[-1], DONE, result)
                self.assertEqual(set(result.outcomes(folder).values()), {"Matched"}, result)
                self.assertEqual(read(copy), good)
        statuses = [line.split('"')[2].split()[0]
                    for line in self.nginx.access_log().splitlines()[before_log:]
                    if f"/{LIST} " in line]
        self.assertEqual(statuses, ["304", "200", "304"])

    def test_an_older_signed_list_replayed_is_refused(self):
        files, poi, base, folder = self.filled_folder()
        old_list = read(os.path.join(poi, LIST))
        old_signature = read(os.path.join(poi, LIST + ".sig"))
        write(os.path.join(poi, "readme.txt"), b"version 2\n")
        self.republish(poi)
        self.sign(poi)
        newer = run_console(folder, base)
        self.assertEqual(newer.status, 0, newer)
        self.assertEqual(newer.outcomes(folder)["readme.txt"], "Updated")
        self.assertEqual(stored_sequence(folder), 2)
        before = tree(folder)

        # The server goes back to the first list, its signature and its files.
        write(os.path.join(poi, LIST), old_list)
        write(os.path.join(poi, LIST + ".sig"), old_signature)
        write(os.path.join(poi, "readme.txt"), files["readme.txt"])
        self.assertRefused(folder, base, REPLAYED, before, 2)
        # In Korean when the system language is.
        self.sign(poi, key=self.other_key)
        self.assertRefused(folder, base, KOREAN_MISMATCH, before, 2,
                           env={"LANG": "ko_KR.UTF-8", "LC_ALL": ""})

    def test_a_file_changed_on_the_server_keeps_the_old_file(self):
        files, poi, base, folder = self.filled_folder()
        write(os.path.join(poi, "readme.txt"), b"version 2\n")
        write(os.path.join(poi, "vornak/poi.xml"), b"<Zone/>\n")
        self.republish(poi)
        self.sign(poi)
        # The signed list names the new bytes; the server hands out others for one file.
        write(os.path.join(poi, "readme.txt"), b"not what was signed\n")
        before = tree(folder)
        result = run_console(folder, base)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.outcomes(folder)["readme.txt"], FILE_MISMATCH)
        self.assertEqual(result.outcomes(folder)["vornak/poi.xml"], "Updated")
        self.assertEqual(result.lines[-1], DONE)
        self.assertEqual(read(os.path.join(folder, "readme.txt")), before["readme.txt"])
        self.assertEqual(read(os.path.join(folder, "vornak/poi.xml")), b"<Zone/>\n")
        self.assertEqual(sorted(tree(folder)), sorted(before))  # no temporary file left
        self.assertEqual(stored_sequence(folder), 2)

    def test_an_exist_entry_under_a_signed_list(self):
        # "exist" names no digest: a present file is left alone, a missing one cannot be shown
        # to be the publisher's and is not stored.
        files = {"readme.txt": b"sample\n", "images/icons/quest.png": b"\x89PNG quest"}
        poi = make_site(os.path.join(self.tmp, "exist-site"), files, exist_globs=["readme.txt"])
        base = self.nginx.url("/exist-site/POI_files/")
        self.sign(poi)
        folder = self.addon_folder()
        result = run_console(folder, base)
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.outcomes(folder),
                         {"readme.txt": FILE_MISMATCH, "images/icons/quest.png": "Updated"})
        self.assertFalse(os.path.exists(os.path.join(folder, "readme.txt")))
        write(os.path.join(folder, "readme.txt"), b"the player's own\n")
        result = run_console(folder, base)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.outcomes(folder)["readme.txt"], "Exist")

    def test_without_a_key_signed_and_unsigned_lists_give_the_same_pass(self):
        files = sample_files()
        signed_poi, signed_base = self.new_site(files)
        self.sign(signed_poi)
        # Files on the signed site that the signature would refuse are taken without a key.
        write(os.path.join(signed_poi, "readme.txt"), b"changed after the list\n")
        plain_poi, plain_base = self.new_site(files)
        write(os.path.join(plain_poi, "readme.txt"), b"changed after the list\n")
        passes = []
        for base in (signed_base, plain_base):
            folder = self.addon_folder(key=False)
            before_log = len(self.nginx.access_log().splitlines())
            result = run_console(folder, base)
            log = self.nginx.access_log().splitlines()[before_log:]
            self.assertFalse([line for line in log if ".sig" in line], log)
            self.assertEqual(result.status, 0, result)
            self.assertEqual(read(os.path.join(folder, "readme.txt")), b"changed after the list\n")
            self.assertIsNone(stored_sequence(folder))
            passes.append((result.stdout.replace(folder, "FOLDER"), result.stderr, tree(folder)))
        self.assertEqual(passes[0], passes[1])


if __name__ == "__main__":
    unittest.main()
