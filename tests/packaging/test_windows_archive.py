"""The player's Windows archive as a player meets it: exactly the program and its console twin
(each with its icon, version information and manifest) and the two read-me files at the top
(unpacked into the add-on folder itself), read-me texts Notepad shows in English and Korean that
describe every switch, and the program run under Wine from a fresh folder it was unpacked into:
--version, and a console pass without --dir that updates that folder.

Environment: VORNAK_PACKAGE_DIR (where cpack wrote the archive), VORNAK_MKLIST (the Linux list
writer), WINE and WINEPREFIX (a prefix made for the run, as scripts/test-windows makes it)."""
import os
import re
import subprocess
import unittest
import zipfile

from packaging_support import SOURCE_DIR, Site, run

PACKAGE_DIR = os.environ.get("VORNAK_PACKAGE_DIR", "")
MKLIST = os.environ.get("VORNAK_MKLIST", "vornak-mklist")
WINE = os.environ.get("WINE", "wine")
READ_ME = {"README-EN.txt": "Where to put it", "README-KO.txt": "설치 위치"}
# The switches a player is told about: what `vornakupd --help` lists, but --color, which only a
# terminal has use for.
SWITCHES = ["/AUTO", "/FETISH", "/AUTORUN", "--console", "--dir", "--server", "--timeout",
            "--connections", "--limit-rate", "--help", "--version"]


def resource_types(program):
    """The resource types a PE file's resource directory lists at its top (3 icon, 14 icon group,
    16 version information, 24 manifest, ...)."""
    u16 = lambda at: int.from_bytes(program[at:at + 2], "little")  # noqa: E731
    u32 = lambda at: int.from_bytes(program[at:at + 4], "little")  # noqa: E731
    pe = u32(0x3C)
    sections, optional_size = u16(pe + 6), u16(pe + 20)
    optional = pe + 24
    assert u16(optional) == 0x20B, "PE32+"
    resource_rva = u32(optional + 112 + 2 * 8)
    for index in range(sections):
        section = optional + optional_size + 40 * index
        address, raw_size, raw_at = u32(section + 12), u32(section + 16), u32(section + 20)
        if address <= resource_rva < address + raw_size:
            directory = raw_at + resource_rva - address
            named, numbered = u16(directory + 12), u16(directory + 14)
            first = directory + 16 + 8 * named
            return {u32(first + 8 * i) for i in range(numbered)}
    return set()


def fixed_file_version(program):
    """(major, minor, patch, build) of the version information's fixed part."""
    at = program.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    assert at >= 0, "no fixed version information"
    high = int.from_bytes(program[at + 8:at + 12], "little")
    low = int.from_bytes(program[at + 12:at + 16], "little")
    return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as source:
        return re.search(r"project\(vornakupd VERSION ([0-9.]+)", source.read()).group(1)


def wine_env():
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update({"LC_ALL": "en_US.UTF-8", "LANG": "en_US.UTF-8"})
    return env


class WindowsArchive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.version = project_version()
        cls.archive = os.path.join(PACKAGE_DIR, f"vornakupd-{cls.version}-windows-x64.zip")
        with zipfile.ZipFile(cls.archive) as archive:
            cls.names = archive.namelist()
            cls.members = {name: archive.read(name) for name in cls.names}

    def test_the_archive_holds_the_program_its_console_twin_and_its_read_me_at_the_top(self):
        self.assertEqual(sorted(self.names),
                         ["README-EN.txt", "README-KO.txt", "vornakupd.com", "vornakupd.exe"])
        # The window program for the Windows subsystem (2), which opens no console; its twin
        # for the console subsystem (3), which the command prompt waits for.
        for name, subsystem in (("vornakupd.exe", 2), ("vornakupd.com", 3)):
            with self.subTest(name):
                program = self.members[name]
                self.assertEqual(program[:2], b"MZ")
                # A PE file for x86-64 (machine 0x8664) whose debugging symbols were stripped.
                pe = int.from_bytes(program[0x3C:0x40], "little")
                self.assertEqual(program[pe:pe + 6], b"PE\0\0\x64\x86")
                self.assertEqual(int.from_bytes(program[pe + 24 + 68:pe + 24 + 70], "little"),
                                 subsystem)
                self.assertNotIn(b".debug_info", program)
                # What Windows shows of it: the icon, the version information (of the
                # project's version) and the manifest.
                self.assertLessEqual({3, 14, 16, 24}, resource_types(program))
                major, minor = (int(part) for part in self.version.split(".")[:2])
                self.assertEqual(fixed_file_version(program)[:2], (major, minor))

    def test_the_read_me_files_are_for_notepad_and_describe_every_switch(self):
        for name, heading in READ_ME.items():
            with self.subTest(name):
                data = self.members[name]
                self.assertTrue(data.startswith(b"\xef\xbb\xbf"), "UTF-8 byte order mark")
                self.assertNotRegex(data, rb"(?<!\r)\n", "every line ends in CR LF")
                text = data[3:].decode("utf-8")
                self.assertIn(heading, text)
                self.assertIn(self.version, text)
                self.assertNotIn("@", text)  # every placeholder was filled in
                for switch in SWITCHES:
                    self.assertRegex(text, r"(?m)^\s+" + re.escape(switch) + r"\b", switch)

    def test_unpacked_into_a_fresh_folder_the_program_runs_from_there(self):
        with Site(MKLIST) as site:
            addon = site.folder("EverQuest II/UI/VORNAK")
            with zipfile.ZipFile(self.archive) as archive:
                archive.extractall(addon)
            program = os.path.join(addon, "vornakupd.exe")

            version = run([WINE, program, "--version"], wine_env(), timeout=300)
            self.assertEqual((version.returncode, version.stdout.replace(b"\r\n", b"\n")),
                             (0, f"vornakupd {self.version}\n".encode()), version)

            # As a player starts it: from the add-on folder, without --dir.
            passed = subprocess.run([WINE, "vornakupd.exe", "--console", "--color=never",
                                     "--server=" + site.server], cwd=addon, env=wine_env(),
                                    capture_output=True, timeout=300)
            self.assertEqual(passed.returncode, 0, passed)
            self.assertIn(b"Done.", passed.stdout)
            site.assert_updated(self, addon)

            # The command prompt, given "vornakupd", takes the console twin beside it.
            typed = subprocess.run([WINE, "cmd", "/c", "vornakupd --console --color=never --server="
                                    + site.server], cwd=addon, env=wine_env(),
                                   capture_output=True, timeout=300)
            self.assertEqual(typed.returncode, 0, typed)
            self.assertIn(b"Done.", typed.stdout)


if __name__ == "__main__":
    unittest.main()
