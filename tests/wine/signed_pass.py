"""Signed lists with the Windows program under Wine, side by side with the Linux build: the same
signatures (made by the Linux vornak-mklist) checked by the system's own API there, the same
lines for a good signed pass and for each refused list (nothing written, the sequence number
kept in vornakupd.ini through the profile service), the Korean refusal in code page 949, and a
file swapped on the server kept out.

Environment as for console_pass.py: VORNAKUPD_WINDOWS, VORNAKUPD, VORNAK_MKLIST, WINE,
WINEPREFIX, LOCPATH.
"""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from addon_tree import MKLIST, read, sample_files, write, write_list  # noqa: E402
from console_pass import lines_of, relative_lines, run_linux, run_windows, tree  # noqa: E402
from expired_signature import sign_expired  # noqa: E402
from harness import serve_for_class, windows_path  # noqa: E402

LIST = "extrafile_list.xml"
OPENING = b"Download Update information files..."
DONE = b"Done."
MISMATCH = b"The update list's signature does not match: the list is not the publisher's"
KOREAN_MISMATCH = "업데이트 목록의 서명이 맞지 않습니다: 배포자가 서명한 목록이 아닙니다"


def mklist(*args):
    return subprocess.run([MKLIST, *args], capture_output=True, check=True, timeout=60)


def stored_sequence(folder):
    match = re.search(rb"^LISTSEQ=(\d+)\r?$", read(os.path.join(folder, "vornakupd.ini")), re.M)
    return int(match.group(1)) if match else None


class SignedListsUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = sample_files()
        cls.poi = serve_for_class(cls, "vornak-win-signed-", "site", cls.files)
        cls.key = os.path.join(cls.tmp, "publisher.pem")
        cls.other_key = os.path.join(cls.tmp, "other.pem")
        cls.public_key = mklist(f"--make-key={cls.key}").stdout.decode().strip()
        mklist(f"--make-key={cls.other_key}")

    def sign(self, *options, key=None):
        mklist(f"--sign={os.path.join(self.poi, LIST)}", f"--key={key or self.key}", *options)

    def publish(self, relative, data):
        write(os.path.join(self.poi, relative), data)
        write_list(self.poi, exclude_globs=["*+*"])
        self.sign()

    def folder(self, name):
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        write(os.path.join(folder, "vornakupd.ini"),
              f"[CONFIG]\r\nLISTKEY={self.public_key}\r\n".encode())
        return folder

    def both(self, windows, linux, locale="en_US.UTF-8"):
        """One pass each: the exit status (the same on both) and each side's lines with the
        folder cut off (the Windows side's separators turned into "/")."""
        win = run_windows(windows, self.base, locale=locale)
        lin = run_linux(linux, self.base, locale=locale)
        win_lines = relative_lines(lines_of(win), windows_path(windows).encode() + b"\\", b"\\")
        lin_lines = relative_lines(lines_of(lin), linux.encode() + b"/", b"/")
        self.assertEqual(win.returncode, lin.returncode, (win.stdout, win.stderr))
        return win.returncode, win_lines, lin_lines

    def assert_refused(self, windows, linux, line, sequence, locale="en_US.UTF-8",
                       windows_line=None):
        """The pass ends after the opening line with `line` (on Windows `windows_line`, when the
        system's code page gives it other bytes), nothing written on either side."""
        before = (tree(windows), tree(linux))
        status, win_lines, lin_lines = self.both(windows, linux, locale)
        self.assertEqual(status, 1)
        self.assertEqual(win_lines, [OPENING, windows_line or line])
        self.assertEqual(lin_lines, [OPENING, line])
        self.assertEqual((tree(windows), tree(linux)), before)
        self.assertEqual((stored_sequence(windows), stored_sequence(linux)), (sequence, sequence))

    def test_signed_passes_and_refusals_match_the_linux_build(self):
        self.sign()
        windows, linux = self.folder("addon-win"), self.folder("addon-linux")
        status, lines, linux_lines = self.both(windows, linux)
        self.assertEqual(lines, linux_lines)
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines[-1], DONE)
        self.assertTrue(all(line.endswith(b" - Updated") for line in lines[1:-1]), lines)
        self.assertEqual((stored_sequence(windows), stored_sequence(linux)), (1, 1))
        first_list = read(os.path.join(self.poi, LIST))
        first_signature = read(os.path.join(self.poi, LIST + ".sig"))

        self.publish("readme.txt", b"version 2\n")
        good_list = read(os.path.join(self.poi, LIST))
        good_signature = read(os.path.join(self.poi, LIST + ".sig"))

        def restore():
            write(os.path.join(self.poi, LIST), good_list)
            write(os.path.join(self.poi, LIST + ".sig"), good_signature)

        write(os.path.join(self.poi, LIST), good_list.replace(b"<Size>", b"<Size>1", 1))
        self.assert_refused(windows, linux, MISMATCH, 1)
        restore()
        self.sign(key=self.other_key)
        self.assert_refused(windows, linux, MISMATCH, 1)
        # Korean: code page 949 from the Windows program, UTF-8 from the Linux one.
        self.assert_refused(windows, linux, KOREAN_MISMATCH.encode("utf-8"), 1,
                            locale="ko_KR.UTF-8", windows_line=KOREAN_MISMATCH.encode("cp949"))
        restore()
        write(os.path.join(self.poi, LIST + ".sig"), good_signature[:-30])
        self.assert_refused(windows, linux, b"The update list's signature is unreadable", 1)
        os.remove(os.path.join(self.poi, LIST + ".sig"))
        self.assert_refused(windows, linux,
                            b"The update list's signature could not be fetched (Not Found)", 1)
        restore()
        sign_expired(os.path.join(self.poi, LIST), self.key)  # the tool refuses to make one
        self.assert_refused(windows, linux, b"The update list's signature has expired", 1)

        # The good second version, with one file swapped on the server after signing.
        restore()
        write(os.path.join(self.poi, "readme.txt"), b"not what was signed\n")
        status, lines, linux_lines = self.both(windows, linux)
        self.assertEqual(lines, linux_lines)
        self.assertEqual(status, 1)
        self.assertIn(b"<addon>/readme.txt - Does not match the signed list", lines)
        self.assertEqual(read(os.path.join(windows, "readme.txt")), self.files["readme.txt"])
        self.assertEqual((stored_sequence(windows), stored_sequence(linux)), (2, 2))

        # The first list, its signature and its files again: older than the one applied.
        write(os.path.join(self.poi, "readme.txt"), self.files["readme.txt"])
        write(os.path.join(self.poi, LIST), first_list)
        write(os.path.join(self.poi, LIST + ".sig"), first_signature)
        self.assert_refused(windows, linux,
                            b"The update list is older than the one already applied", 2)


if __name__ == "__main__":
    unittest.main()
