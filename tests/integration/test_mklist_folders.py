"""vornak-mklist and the folders the updater makes: a file in any other folder fails with "Fail"
for a player who does not have that folder, so the tool warns once per such folder, on standard
error, with the two ways out (--exclude to leave the files out, --allow-folder to list them
knowingly), and still writes the whole list."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import MKLIST, write  # noqa: E402

WARNING = re.compile(
    r'^vornak-mklist: warning: (\d+) files? in folder "([^"]*)", which the updater does not make'
    r".*--exclude=(.*) or list them knowingly with --allow-folder=(.*)$")

STANDARD = ["top.png", "vornak/a.xml", "images/b.png", "images/icons/c.png", "images/maps/d.png",
            "Images/Maps/letter case.png", "VORNAK/e.xml"]
OTHER = {"images/maps/zone 1": ["images/maps/zone 1/f.png", "images/maps/zone 1/g.png"],
         "extra": ["extra/h.txt"],
         "vornak/sub/deep": ["vornak/sub/deep/i.xml"]}


def listed_paths(listing):
    return {(e.findtext("LocalPath") or "") + e.findtext("FileName")
            for e in ElementTree.fromstring(listing)}


class FolderWarnings(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornak-mklist-folders-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def tree(self, relatives):
        for relative in relatives:
            write(os.path.join(self.root, relative), relative.encode())

    def run_mklist(self, *args):
        result = subprocess.run([MKLIST, *args, self.root], capture_output=True, timeout=60)
        warnings = {}
        for line in result.stderr.decode().splitlines():
            match = WARNING.match(line)
            self.assertIsNotNone(match, "unexpected line on standard error: " + line)
            warnings[match.group(2)] = match
        return result, warnings

    def test_warnings_name_each_folder_the_updater_does_not_make(self):
        every_other = [f for files in OTHER.values() for f in files]
        cases = [
            ("standard folders in any letter case", STANDARD, [], {}),
            ("one warning per folder, with its count", STANDARD + every_other, [],
             {folder: len(files) for folder, files in OTHER.items()}),
            ("an allowed folder is listed without a warning", STANDARD + every_other,
             ["--allow-folder=extra", "--allow-folder=/images/maps/zone 1/"],
             {"vornak/sub/deep": 1}),
            ("allowing a parent does not allow its sub-folders", every_other,
             ["--allow-folder=vornak/sub"],
             {folder: len(files) for folder, files in OTHER.items()}),
        ]
        for name, relatives, args, expected in cases:
            with self.subTest(name):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                self.tree(relatives)
                result, warnings = self.run_mklist(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual({folder: int(m.group(1)) for folder, m in warnings.items()},
                                 expected)
                # Warned or not, every file is listed.
                self.assertEqual(listed_paths(result.stdout), set(relatives))

    def test_the_ways_out_that_a_warning_names_work(self):
        self.tree(STANDARD + OTHER["images/maps/zone 1"])
        _, warnings = self.run_mklist()
        warning = warnings["images/maps/zone 1"]
        exclude, allow = (shlex.split(warning.group(3))[0], shlex.split(warning.group(4))[0])

        result, after = self.run_mklist("--exclude=" + exclude)
        self.assertEqual((result.returncode, after), (0, {}))
        self.assertEqual(listed_paths(result.stdout), set(STANDARD))

        result, after = self.run_mklist("--allow-folder=" + allow)
        self.assertEqual((result.returncode, after), (0, {}))
        self.assertEqual(listed_paths(result.stdout), set(STANDARD + OTHER["images/maps/zone 1"]))

    def test_an_empty_allowed_folder_is_a_usage_error(self):
        self.tree(STANDARD)
        for value in ["", "/", "//"]:
            with self.subTest(value=value):
                result = subprocess.run([MKLIST, "--allow-folder=" + value, self.root],
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
