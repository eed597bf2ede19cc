"""The Debian package made by CPack, as a player's machine meets it: its contents and lintian's
view, then installed with dpkg -i, used from the installed paths (a console pass, the add-on
folder remembered from --dir, the desktop entry's command with and without a folder, the window
module opened beside the program), and removed with nothing left behind. The steps run in the
order of their names; the package is removed at the end whatever happened."""
import glob
import os
import shlex
import subprocess
import unittest

from packaging_support import (INSTALLED_FILES, PACKAGE_DIR, PREFIX, PROGRAM_DIR, VERSION, Site,
                               clean_env, read, run)

PACKAGE = "vornakupd"
PROGRAM = os.path.join(PREFIX, "bin/vornakupd")


def package_status():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True)
    return result.stdout.decode() if result.returncode == 0 else ""


def desktop_command(folder):
    """The desktop entry's Exec line as a desktop would run it: %f becomes the folder handed over,
    or goes away when none is."""
    with open(os.path.join(PREFIX, "share/applications/vornakupd.desktop"), encoding="utf-8") as f:
        exec_line = next(line.split("=", 1)[1].strip() for line in f if line.startswith("Exec="))
    args = []
    for word in shlex.split(exec_line):
        if word == "%f":
            if folder is not None:
                args.append(folder)
        else:
            args.append(word)
    return args


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        debs = glob.glob(os.path.join(PACKAGE_DIR, f"{PACKAGE}_{VERSION}_*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"expected one package in {PACKAGE_DIR}, found {debs}")
        cls.deb = debs[0]
        # A package left installed by an interrupted earlier run would hide what this one does.
        if package_status():
            subprocess.run(["dpkg", "--purge", PACKAGE], check=True, capture_output=True)
        cls.site = Site(os.path.join(PREFIX, "bin/vornak-mklist"))

    @classmethod
    def tearDownClass(cls):
        if package_status():
            subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True)

    def test_1_contents_and_lintian(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.deb], capture_output=True,
                                 check=True).stdout.decode().splitlines()
        entries = {line.split(None, 5)[5].split(" -> ")[0] for line in listing
                   if not line.startswith("d")}
        self.assertEqual(entries, {f".{PREFIX}/{f}" for f in INSTALLED_FILES})
        fields = subprocess.run(["dpkg-deb", "--field", self.deb, "Package", "Version"],
                                capture_output=True, check=True).stdout.decode()
        self.assertEqual(fields, f"Package: {PACKAGE}\nVersion: {VERSION}\n")
        lint = subprocess.run(["lintian", "--suppress-tags", "running-with-root-privileges",
                               self.deb], capture_output=True, timeout=600)
        self.assertEqual(lint.stdout.decode().strip(), "", lint.stderr.decode())

    def test_2_installs_with_dpkg(self):
        installed = subprocess.run(["dpkg", "-i", self.deb], capture_output=True, timeout=300)
        self.assertEqual(installed.returncode, 0, installed.stderr.decode())
        self.assertEqual(package_status(), "install ok installed")
        for relative in INSTALLED_FILES:
            self.assertTrue(os.path.lexists(os.path.join(PREFIX, relative)), relative)

    def test_3_the_installed_program_runs_a_pass_and_remembers_the_folder(self):
        with self.site as site:
            home = site.folder("home")
            addon = site.folder("prefix/drive_c/Games/VORNAK add-on")
            env = clean_env(home)
            version = run([PROGRAM, "--version"], env)
            self.assertEqual(version.stdout.decode(), f"vornakupd {VERSION}\n")

            # The console's --dir is for its run: nothing is remembered.
            remembered = os.path.join(home, ".config/vornakupd/addon-folder")
            checked = site.folder("publisher check")
            check = run([PROGRAM, "--console", "--color=never", f"--dir={checked}",
                         f"--server={site.server}"], env)
            self.assertEqual(check.returncode, 0, check)
            site.assert_updated(self, checked)
            self.assertFalse(os.path.exists(remembered))

            # A start without --console (here without a display, so its pass runs in the
            # console) is a window start: its --dir is remembered.
            first = run([PROGRAM, "/AUTO", f"--dir={addon}", f"--server={site.server}"], env)
            self.assertEqual(first.returncode, 0, first)
            site.assert_updated(self, addon)
            self.assertEqual(read(remembered), (addon + "/\n").encode())
            recheck = run([PROGRAM, "--console", "--color=never", f"--dir={checked}",
                           f"--server={site.server}"], env)
            self.assertEqual(recheck.returncode, 0, recheck)
            self.assertEqual(read(remembered), (addon + "/\n").encode())

            # Without --dir the installed program takes the remembered folder, never its own.
            os.remove(os.path.join(addon, "images/maps/antonica.png"))
            second = run([PROGRAM, "--console", "--color=never", f"--server={site.server}"],
                         env)
            self.assertEqual(second.returncode, 0, second)
            self.assertIn(f"{addon}/images/maps/antonica.png", second.stdout.decode())
            site.assert_updated(self, addon)
            self.assertFalse(os.path.exists(os.path.join(PREFIX, PROGRAM_DIR, "vornak")))

            # XDG_CONFIG_HOME, when set, is where the folder is remembered.
            other = site.folder("other add-on")
            config = site.folder("config")
            third = run([PROGRAM, f"--dir={other}", f"--server={site.server}"],
                        dict(env, XDG_CONFIG_HOME=config))
            self.assertEqual(third.returncode, 0, third)
            self.assertEqual(read(os.path.join(config, "vornakupd/addon-folder")),
                             (other + "/\n").encode())

            # A fresh home without --dir: one line that says how to name the folder.
            fresh = run([PROGRAM, "--console"], clean_env(site.folder("fresh home")))
            self.assertEqual(fresh.returncode, 2, fresh)
            self.assertIn("--dir=PATH", fresh.stderr.decode())

    def test_4_the_desktop_entry_opens_a_folder_and_then_remembers_it(self):
        with self.site as site:
            home = site.folder("home")
            addon = site.folder("prefix/drive_c/VORNAK; it's \"quoted\" $(true)")
            # The server comes from the add-on folder's settings, as a player's would.
            with open(os.path.join(addon, "vornakupd.ini"), "w", encoding="utf-8") as ini:
                ini.write(f"[CONFIG]\nSERVER={site.server}\n")
            # Another vornakupd first on the search path is not what the entry starts.
            decoy = site.folder("decoy")
            with open(os.path.join(decoy, "vornakupd"), "w", encoding="utf-8") as script:
                script.write("#!/bin/sh\nexit 97\n")
            os.chmod(os.path.join(decoy, "vornakupd"), 0o755)
            env = clean_env(home, PATH=decoy + os.pathsep + os.environ.get("PATH", ""))
            opened = run(desktop_command(addon), env)
            self.assertEqual(opened.returncode, 0, opened)
            site.assert_updated(self, addon)

            os.remove(os.path.join(addon, "readme.txt"))
            from_menu = run(desktop_command(None), env)
            self.assertEqual(from_menu.returncode, 0, from_menu)
            site.assert_updated(self, addon)

    def test_5_the_window_module_is_found_beside_the_installed_program(self):
        with self.site as site:
            addon = site.folder("addon")
            env = clean_env(site.folder("home"), QT_QPA_PLATFORM="offscreen")
            shown = run([PROGRAM, "/AUTO", f"--dir={addon}", f"--server={site.server}"], env)
            self.assertNotIn("no window", shown.stderr.decode())
            self.assertEqual(shown.returncode, 0, shown)
            site.assert_updated(self, addon)

    def test_6_removal_leaves_nothing_behind(self):
        removed = subprocess.run(["dpkg", "-r", PACKAGE], capture_output=True, timeout=300)
        self.assertEqual(removed.returncode, 0, removed.stderr.decode())
        self.assertIn(package_status(),
                      ("", "unknown ok not-installed", "deinstall ok not-installed"))
        for relative in INSTALLED_FILES:
            self.assertFalse(os.path.lexists(os.path.join(PREFIX, relative)), relative)
        for folder in [PROGRAM_DIR, "share/doc/vornakupd"]:
            self.assertFalse(os.path.lexists(os.path.join(PREFIX, folder)), folder)


if __name__ == "__main__":
    unittest.main()
