"""`cmake --install` into a scratch root (DESTDIR): the files a Linux system expects, where it
expects them, and nothing else; manual pages and desktop entry that their checkers accept and
that match the programs; the installed programs run."""
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from packaging_support import (BUILD_DIR, EXECUTABLES, INSTALLED_FILES, PREFIX, PROGRAM_DIR,
                               VERSION, Site, clean_env, files_below, run)


def options_in_help(program):
    """The switches and options a program's --help names: "/AUTO", "--dir", ..."""
    text = subprocess.run([program, "--help"], capture_output=True, check=True).stdout.decode()
    return set(re.findall(r"(?<![\w-])(/[A-Z]+|--[a-z][a-z-]*)", text))


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="vornak-install-")
        subprocess.run(["cmake", "--install", BUILD_DIR], check=True, capture_output=True,
                       env=dict(os.environ, DESTDIR=cls.destdir))
        cls.root = os.path.join(cls.destdir, PREFIX.lstrip("/"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_the_install_holds_exactly_the_programs_and_their_files(self):
        self.assertEqual(files_below(self.destdir),
                         {os.path.join(PREFIX.lstrip("/"), f) for f in INSTALLED_FILES})
        for relative in INSTALLED_FILES - {"bin/vornakupd"}:
            with self.subTest(relative):
                mode = os.lstat(self.path(relative)).st_mode
                self.assertEqual(bool(mode & 0o111), relative in EXECUTABLES, oct(mode))
                self.assertFalse(mode & 0o022, oct(mode))

    def test_the_program_is_reached_through_a_relative_link(self):
        link = os.readlink(self.path("bin/vornakupd"))
        self.assertFalse(os.path.isabs(link), link)
        self.assertEqual(os.path.realpath(self.path("bin/vornakupd")),
                         os.path.realpath(self.path(f"{PROGRAM_DIR}/vornakupd")))

    def test_nothing_points_into_the_build_folder(self):
        build = os.path.realpath(BUILD_DIR).encode()
        for relative in INSTALLED_FILES - {"bin/vornakupd"}:
            with self.subTest(relative):
                with open(self.path(relative), "rb") as source:
                    data = source.read()
                self.assertNotIn(build, data)
                if data.startswith(b"\x7fELF"):
                    dynamic = subprocess.run(["readelf", "-d", self.path(relative)],
                                             capture_output=True, check=True).stdout.decode()
                    self.assertNotRegex(dynamic, r"\((RPATH|RUNPATH)\)")

    def test_the_programs_report_the_projects_version(self):
        self.assertTrue(VERSION)
        for relative, name in [("bin/vornakupd", "vornakupd"),
                               ("bin/vornak-mklist", "vornak-mklist")]:
            with self.subTest(name):
                result = run([self.path(relative), "--version"], clean_env(self.destdir))
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                 (0, f"{name} {VERSION}\n", b""))

    def test_manual_pages_are_clean_and_name_every_option(self):
        pages = tempfile.mkdtemp(prefix="vornak-man-")
        self.addCleanup(shutil.rmtree, pages, True)
        for name in ["vornakupd", "vornak-mklist"]:
            with self.subTest(name):
                page = os.path.join(pages, name + ".1")
                with gzip.open(self.path(f"share/man/man1/{name}.1.gz")) as source:
                    source_text = source.read()
                with open(page, "wb") as out:
                    out.write(source_text)
                shown = subprocess.run(
                    ["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True,
                    env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LANG="C.UTF-8"))
                self.assertEqual((shown.returncode, shown.stderr.decode()), (0, ""))
                text = shown.stdout.decode()
                self.assertRegex(text, r"NAME\s+" + re.escape(name) + r"\s+-\s+\S")
                # lexgrog is what mandb reads the one-line description with.
                whatis = subprocess.run(["lexgrog", page], capture_output=True).stdout.decode()
                self.assertIn(f"{name} - ", whatis)
                # Every option the program's --help shows is described in its page (looked for
                # in the page's source, as the formatter may break a long option at a hyphen).
                described = source_text.decode().replace("\\-", "-")
                options = options_in_help(self.path(f"bin/{name}"))
                self.assertLessEqual({"--help", "--version"}, options)
                for option in options:
                    self.assertRegex(described, r"\.(B|BR|BI|RB) .*" + re.escape(option), option)

    def test_the_desktop_entry_is_valid_and_starts_the_installed_launcher(self):
        entry = self.path("share/applications/vornakupd.desktop")
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True)
        self.assertEqual((checked.returncode, checked.stdout, checked.stderr), (0, b"", b""))
        groups = {}
        with open(entry, encoding="utf-8") as source:
            group = None
            for line in source:
                line = line.rstrip("\n")
                if line.startswith("[") and line.endswith("]"):
                    group = groups.setdefault(line[1:-1], {})
                elif "=" in line:
                    key, value = line.split("=", 1)
                    group[key] = value
        keys = groups["Desktop Entry"]
        self.assertEqual(keys["Exec"], f"{PREFIX}/{PROGRAM_DIR}/vornakupd-open %f")
        self.assertIn("vornakupd-open", {os.path.basename(f) for f in INSTALLED_FILES})
        self.assertEqual(keys["Icon"], "vornakupd")
        self.assertEqual(keys["TryExec"], "vornakupd")
        # It claims no kind of file: a desktop without a file manager would otherwise open every
        # folder with the updater and remember it as the add-on folder.
        self.assertNotIn("MimeType", keys)
        self.assertFalse(any(key.startswith("MimeType") for group in groups.values()
                             for key in group))
        # The add-on folder is chosen in the program (a first start asks for it), or anew through
        # the entry's action, which no desktop takes as a default handler.
        self.assertEqual(keys["Actions"], "ChooseFolder;")
        self.assertEqual(set(groups), {"Desktop Entry", "Desktop Action ChooseFolder"})
        action = groups["Desktop Action ChooseFolder"]
        self.assertEqual(action["Name"], "Choose add-on folder...")
        self.assertEqual(action["Exec"], f"{PREFIX}/{PROGRAM_DIR}/vornakupd --choose-dir")

    def test_the_installed_program_runs_a_pass(self):
        with Site(self.path("bin/vornak-mklist")) as site:
            addon = site.folder("addon")
            result = run([self.path("bin/vornakupd"), "--console", "--color=never",
                          f"--dir={addon}", f"--server={site.server}"], clean_env(site.scratch))
            self.assertEqual(result.returncode, 0, result)
            site.assert_updated(self, addon)


if __name__ == "__main__":
    unittest.main()
