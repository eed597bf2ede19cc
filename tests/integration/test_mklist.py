"""vornak-mklist: the list file a publisher writes for a tree, read back field by field."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import MKLIST, stored_form, write  # noqa: E402
from program_copy import copy_for_nobody  # noqa: E402

FIELDS = ["FileName", "Name", "MD5", "Modified", "Size", "LocalPath", "ServerPath"]
# The updater's temporary name for a file whose name is too long to take the dot and the suffix
# whole: cut short, with a digest of the whole name, 255 bytes in all.
CUT_SHORT_TEMPORARY = "." + "n" * 230 + "~0123abcd.vornakupd-part"


def entries(listing):
    root = ElementTree.fromstring(listing)
    assert root.tag == "Files"
    return [{child.tag: child.text or "" for child in entry} for entry in root]


class MakeList(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornak-mklist-")
        self.files = {
            "b.png": b"\x89PNG" + bytes(100),
            "images/maps/a map & more.png": b"map",
            "images/icons/<odd>.png": b"icon",
            "vornak/styles.xml": b"\xef\xbb\xbf<a/>\r\n<b/>\r\n",
            "vornak/plain.xml": b"<a/>\r\n",
            "vornak/user.cfg": b"user",
            "extrafile_list.xml": b"the old list",
            "images/.x.png.vornakupd-part": b"a temporary file",
            "images/" + CUT_SHORT_TEMPORARY: b"a cut-short temporary file",
            "vornak/..vornakupd-part": b"nothing between the dot and the suffix: not a temporary",
        }
        for relative, data in self.files.items():
            write(os.path.join(self.root, relative), data)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_mklist(self, *args):
        return subprocess.run([MKLIST, *args, self.root], check=True, capture_output=True).stdout

    def test_every_file_once_in_path_order_with_all_seven_fields(self):
        listed = entries(self.run_mklist())
        paths = [e["LocalPath"] + e["FileName"] for e in listed]
        self.assertEqual(paths, sorted(paths, key=lambda p: p.encode()))
        self.assertEqual(set(paths), {
            "b.png", "images/maps/a map & more.png", "images/icons/<odd>.png",
            "vornak/styles.xml", "vornak/plain.xml", "vornak/user.cfg",
            "vornak/..vornakupd-part"})
        for entry in listed:
            self.assertEqual(list(entry), FIELDS)
            self.assertEqual(entry["LocalPath"], entry["ServerPath"])
            self.assertTrue(entry["LocalPath"] == "" or entry["LocalPath"].endswith("/"))
            data = self.files[entry["LocalPath"] + entry["FileName"]]
            self.assertEqual(entry["Size"], str(len(data)))
            self.assertRegex(entry["Modified"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_digests_are_those_of_the_bytes_the_updater_stores(self):
        for entry in entries(self.run_mklist()):
            relative = entry["LocalPath"] + entry["FileName"]
            expected = hashlib.md5(stored_form(relative, self.files[relative])).hexdigest()
            self.assertEqual(entry["MD5"], expected, relative)
        # The byte order mark file's digest differs from its raw bytes' digest.
        styles = [e for e in entries(self.run_mklist()) if e["FileName"] == "styles.xml"][0]
        self.assertNotEqual(styles["MD5"],
                            hashlib.md5(self.files["vornak/styles.xml"]).hexdigest())

    def test_markup_characters_are_escaped(self):
        listing = self.run_mklist()
        self.assertIn(b"<FileName>a map &amp; more.png</FileName>", listing)
        self.assertIn(b"<FileName>&lt;odd&gt;.png</FileName>", listing)

    def test_exist_and_exclude_globs(self):
        listed = entries(self.run_mklist("--exist=*.cfg", "--exclude=images/*"))
        by_name = {e["FileName"]: e for e in listed}
        self.assertEqual(by_name["user.cfg"]["MD5"], "exist")
        self.assertNotIn("a map & more.png", by_name)
        self.assertRegex(by_name["b.png"]["MD5"], r"^[0-9a-f]{32}$")

    def test_a_missing_folder_is_an_error(self):
        missing = subprocess.run([MKLIST, os.path.join(self.root, "nothing")], capture_output=True)
        self.assertEqual(missing.returncode, 2)
        self.assertEqual(missing.stdout, b"")


def as_unprivileged_user():
    """subprocess.run arguments that run the tool as "nobody" when the tests run as root (as CI
    does): root could open a read-only file for writing and so hide a tool that needs to."""
    if os.geteuid() != 0:
        return {}
    return {"user": 65534, "group": 65534, "extra_groups": []}


class ReadOnlyTree(unittest.TestCase):
    """A publisher's served tree is often read-only: the tool only ever reads it."""

    @classmethod
    def setUpClass(cls):
        cls.bin = tempfile.mkdtemp(prefix="vornak-mklist-bin-")
        cls.program = copy_for_nobody(MKLIST, cls.bin)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bin, ignore_errors=True)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornak-mklist-ro-")
        self.files = {
            "b.png": bytes(range(256)) * 100,
            "tiles/two-pieces.bin": bytes(range(256)) * 64,  # 16 KiB: whole read pieces only
            "empty.dat": b"",
            "vornak/long.xml": b"\xef\xbb\xbf<a/>\r\n" + b"<b/>\r\n" * 3000,
            "vornak/styles.xml": b"\xef\xbb\xbf<a/>\r\n<b/>\r\n",
            "vornak/user.cfg": b"user",
        }
        for relative, data in self.files.items():
            write(os.path.join(self.root, relative), data)

    def tearDown(self):
        for folder, _, _ in os.walk(self.root):
            os.chmod(folder, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)

    def lock(self, file_mode):
        for folder, _, names in os.walk(self.root):
            for name in names:
                os.chmod(os.path.join(folder, name), file_mode)
            os.chmod(folder, 0o555)

    def run_mklist(self):
        return subprocess.run([self.program, self.root], capture_output=True,
                              **as_unprivileged_user())

    def test_read_only_files_are_listed_with_their_digests(self):
        self.lock(0o444)
        result = self.run_mklist()
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = {e["LocalPath"] + e["FileName"]: e["MD5"] for e in entries(result.stdout)}
        self.assertEqual(listed, {
            relative: hashlib.md5(stored_form(relative, data)).hexdigest()
            for relative, data in self.files.items()})

    def test_a_file_the_user_may_not_read_is_an_error(self):
        for relative in ["vornak/user.cfg", "vornak/styles.xml"]:
            with self.subTest(relative):
                self.lock(0o444)
                os.chmod(os.path.join(self.root, relative), 0o000)
                result = self.run_mklist()
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, b"vornak-mklist: File open error\n")


if __name__ == "__main__":
    unittest.main()
