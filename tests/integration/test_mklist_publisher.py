"""vornak-mklist as a publisher first meets it: its own output file and the files of version
control, editors and file managers never in the list, names the updater cannot reach warned
about, names written in the code page of the players the list is for, usage errors that say what
was wrong, --help naming every option, and signing that refuses what cannot work before it
writes anything or uses up a sequence number."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import MKLIST, read, write  # noqa: E402
from console_harness import DONE, OPENING, run_console  # noqa: E402
from nginx_server import NginxServer  # noqa: E402

HANGUL = "지도.png"  # "map"
LATIN = "café.png"


def mklist(*args, timeout=60):
    return subprocess.run([MKLIST, *args], capture_output=True, timeout=timeout)


def listed_paths(listing):
    """Relative paths of the list's entries, as the list's bytes spell them."""
    body = listing.split(b"?>", 1)[1]  # the updater never applies the declaration's encoding
    root = ElementTree.fromstring(b'<?xml version="1.0" encoding="ISO-8859-1"?>' + body)
    return {((e.findtext("LocalPath") or "") + e.findtext("FileName")).encode("latin-1")
            for e in root}


def declared_encoding(listing):
    match = re.match(rb'<\?xml version="1\.0" encoding="([^"]+)"\?>\n<Files>\n', listing)
    return match.group(1).decode() if match else None


def warnings_of(result):
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    for line in lines:
        assert line.startswith("vornak-mklist: warning: "), line
    return [line[len("vornak-mklist: warning: "):] for line in lines]


class Tree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vornak-mklist-pub-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def fresh(self, relatives):
        shutil.rmtree(self.root)
        os.mkdir(self.root)
        for relative in relatives:
            write(os.path.join(self.root, relative), relative.encode())


class OwnOutputAndJunk(Tree):
    def test_the_output_file_in_the_tree_is_left_out(self):
        self.fresh(["a.png", "vornak/b.xml"])
        cases = ["list.tmp", "extrafile_list.xml.new", "vornak/somewhere.xml"]
        for output in cases:
            with self.subTest(output=output):
                path = os.path.join(self.root, output)
                with open(path, "wb") as out:
                    result = subprocess.run([MKLIST, self.root], stdout=out,
                                            stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(listed_paths(read(path)), {b"a.png", b"vornak/b.xml"})
                os.remove(path)
        # The same file under another name is the same file: compared by device and inode.
        write(os.path.join(self.root, "old.tmp"), b"")
        os.link(os.path.join(self.root, "old.tmp"), os.path.join(self.root, "images.png"))
        with open(os.path.join(self.root, "old.tmp"), "wb") as out:
            subprocess.run([MKLIST, self.root], stdout=out, check=True, timeout=60)
        self.assertEqual(listed_paths(read(os.path.join(self.root, "old.tmp"))),
                         {b"a.png", b"vornak/b.xml"})

    def test_files_of_version_control_editors_and_file_managers_are_left_out_with_a_warning(self):
        kept = ["a.png", "vornak/poi.xml", "images/gitignore.png", "images/a~b.png",
                "images/x.swp", "images/maps/thumbs.png", "images/maps/CVS.png.bak"]
        # (files in the tree, what the warning names)
        junk = [
            (["images/.git/HEAD", "images/.git/objects/ab/cd"], 'the folder "images/.git/"'),
            ([".git"], '".git"'),  # a work tree's .git file
            ([".svn/entries"], 'the folder ".svn/"'),
            ([".hg/store/x"], 'the folder ".hg/"'),
            (["CVS/Root"], 'the folder "CVS/"'),
            (["__MACOSX/images/._a.png"], 'the folder "__MACOSX/"'),
            ([".gitignore"], '".gitignore"'),
            ([".DS_Store"], '".DS_Store"'),
            (["images/maps/._antonica.png"], '"images/maps/._antonica.png"'),
            (["images/Thumbs.db"], '"images/Thumbs.db"'),
            (["images/maps/THUMBS.DB"], '"images/maps/THUMBS.DB"'),
            (["vornak/desktop.ini"], '"vornak/desktop.ini"'),
            (["vornak/Desktop.ini"], '"vornak/Desktop.ini"'),
            (["vornak/poi.xml~"], '"vornak/poi.xml~"'),
            (["vornak/.poi.xml.swp"], '"vornak/.poi.xml.swp"'),
            (["vornak/#poi.xml#"], '"vornak/#poi.xml#"'),
        ]
        self.fresh(kept + [f for files, _ in junk for f in files])
        result = mklist(self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listed_paths(result.stdout), {k.encode() for k in kept})
        warnings = warnings_of(result)
        for _, named in junk:
            with self.subTest(named):
                self.assertEqual(len([w for w in warnings if w.startswith("left out " + named)]),
                                 1, warnings)
        self.assertEqual(len(warnings), len(junk), warnings)

        # Left out knowingly with --exclude: no warning.
        self.fresh(kept + ["vornak/poi.xml~", ".git/HEAD"])
        result = mklist("--exclude=*~", "--exclude=.git", self.root)
        self.assertEqual((result.returncode, warnings_of(result)), (0, []))
        self.assertEqual(listed_paths(result.stdout), {k.encode() for k in kept})

    def test_the_updaters_own_files_are_left_out_with_a_warning(self):
        kept = ["a.png", "images/vornakupd.ini", "vornak/vornakupd.exe", "images/..vornakupd-part"]
        own = ["vornakupd.ini", "vornakupd-list.cache", "VORNAKUPD.EXE", "vornakupd.com",
               "vornakupd", "libvornakupd-window.so", ".a.png.vornakupd-part",
               "images/maps/.x.png.vornakupd-part", ".vornakupd.ini.vornakupd-31-2"]
        self.fresh(kept + own)
        result = mklist(self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listed_paths(result.stdout), {k.encode() for k in kept})
        warnings = warnings_of(result)
        for name in own:
            with self.subTest(name):
                self.assertEqual(len([w for w in warnings
                                      if w.startswith(f'left out "{name}": the updater')
                                      or w.startswith(f'left out "{name}": a name the updater')]),
                                 1, warnings)
        self.assertEqual(len(warnings), len(own), warnings)
        # Left out knowingly with --exclude: no warning.
        result = mklist("--exclude=vornakupd*", "--exclude=VORNAKUPD*", "--exclude=lib*",
                        "--exclude=*.vornakupd-*", self.root)
        self.assertEqual((result.returncode, warnings_of(result)), (0, []))

    def test_a_name_with_both_plus_and_space_is_warned_about(self):
        cases = [("images/a+b c.png", True), ("images/a b+.png", True), ("images/a+b.png", False),
                 ("images/a b.png", False), ("images/a+b c/d.png", False)]
        self.fresh([relative for relative, _ in cases])
        result = mklist("--allow-folder=images/a+b c", self.root)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listed_paths(result.stdout), {r.encode() for r, _ in cases})
        warned = {w.split('"')[1] for w in warnings_of(result) if "both" in w}
        self.assertEqual(warned, {r for r, warn in cases if warn})
        for warning in warnings_of(result):
            self.assertIn('holds both a "+" and a space', warning)
            self.assertIn("--exclude", warning)


class CodePages(Tree):
    """Names are written in the players' code page; what it cannot write is left out."""

    def test_names_in_each_code_page(self):
        names = ["images/maps/" + HANGUL, "images/maps/" + LATIN, "images/maps/plain.png"]
        # (switch, declaration, names listed as bytes, names left out)
        cases = [
            (None, "UTF-8", [n.encode() for n in names], []),
            ("--code-page=utf-8", "UTF-8", [n.encode() for n in names], []),
            ("--code-page=949", "CP949", [names[0].encode("cp949"), names[2].encode()],
             [names[1]]),
            ("--code-page=cp949", "CP949", [names[0].encode("cp949"), names[2].encode()],
             [names[1]]),
            ("--code-page=1252", "windows-1252", [names[1].encode("cp1252"), names[2].encode()],
             [names[0]]),
            ("--code-page=windows-1252", "windows-1252",
             [names[1].encode("cp1252"), names[2].encode()], [names[0]]),
        ]
        for switch, declared, listed, left_out in cases:
            with self.subTest(switch=switch):
                self.fresh(names)
                result = mklist(*([switch] if switch else []), "--link-names" if left_out else
                                "--exclude=nothing", self.root)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(declared_encoding(result.stdout), declared)
                self.assertEqual(listed_paths(result.stdout), set(listed))
                warnings = warnings_of(result)
                for name in left_out:
                    self.assertEqual(len([w for w in warnings if w.startswith(
                        f'left out "{name}": its name cannot be written in')]), 1, warnings)
                # One line says which players get the names outside ASCII.
                self.assertEqual(len([w for w in warnings if "outside ASCII" in w]), 1)
                self.assertEqual(len(warnings), len(left_out) + 1, warnings)

    def test_the_line_on_who_gets_the_names_outside_ascii(self):
        # (switch, names, the line)
        utf8 = ("Windows players only when their system code page is UTF-8; Korean or English "
                "Windows stores {}: for those players write the list with --code-page=949 or "
                "--code-page=1252")
        cases = [
            (None, [HANGUL], "1 name outside ASCII is written in UTF-8: Linux players get it "
             "under its name, and " + utf8.format("it under a garbled name")),
            (None, [HANGUL, LATIN], "2 names outside ASCII are written in UTF-8: Linux players "
             "get them under their names, and " + utf8.format("them under garbled names")),
            ("--code-page=949", [HANGUL], "1 name outside ASCII is written in code page 949: "
             "players whose system code page is 949 (Korean Windows) get it under its name; "
             "other players store it under a garbled name"),
            ("--code-page=1252", [LATIN, "n\u00e4me.png"], "2 names outside ASCII are written in "
             "code page 1252: players whose system code page is 1252 (English and Western "
             "European Windows) get them under their names; other players store them under "
             "garbled names"),
        ]
        for switch, names, line in cases:
            with self.subTest(switch=switch, names=len(names)):
                self.fresh(["images/maps/" + name for name in names])
                switches = [switch, "--link-names"] if switch else []
                result = mklist(*switches, self.root)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual([w for w in warnings_of(result) if "outside ASCII" in w], [line])

    def test_links_under_the_names_the_updater_asks_for(self):
        maps = os.path.join(self.root, "images", "maps")
        self.fresh(["images/maps/" + HANGUL])
        hangul = os.path.join(maps, HANGUL)
        link = os.path.join(maps.encode(), HANGUL.encode("cp949"))

        # Without the link the server cannot answer: warned, still listed.
        result = mklist("--code-page=949", self.root)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(any("--link-names" in w and "Not Found" in w
                            for w in warnings_of(result)), result.stderr)
        self.assertFalse(os.path.exists(link))

        result = mklist("--code-page=949", "--link-names", self.root)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(os.path.samefile(link, hangul))
        # The next run knows the link for what it is: not listed, nothing to warn about but the
        # line on who gets the names.
        for args in (["--link-names"], []):
            result = mklist("--code-page=949", *args, self.root)
            self.assertEqual(listed_paths(result.stdout),
                             {b"images/maps/" + HANGUL.encode("cp949")})
            self.assertEqual([w for w in warnings_of(result) if "outside ASCII" not in w], [])

        # The file replaced (as a publisher's copy does): the old link is replaced as well.
        os.remove(hangul)
        write(hangul, b"version 2")
        mklist("--code-page=949", "--link-names", self.root)
        self.assertTrue(os.path.samefile(link, hangul))
        self.assertEqual(len(os.listdir(maps.encode())), 2)  # no temporary file left

        # A list for UTF-8 players leaves the 949 name out: it is not UTF-8.
        result = mklist(self.root)
        self.assertEqual(listed_paths(result.stdout), {b"images/maps/" + HANGUL.encode()})
        self.assertTrue(any("not UTF-8" in w for w in warnings_of(result)), result.stderr)

    def test_bad_code_pages_are_usage_errors(self):
        self.fresh(["a.png"])
        cases = [(["--code-page=klingon"], "unknown code page"),
                 (["--code-page=99999"], "unknown code page"),
                 (["--code-page="], "unknown code page"),
                 (["--link-names"], "--link-names goes with a --code-page")]
        for args, text in cases:
            with self.subTest(args=args):
                result = mklist(*args, self.root)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertIn(text, result.stderr.decode().splitlines()[0])


class HangulEndToEnd(Tree):
    """The tool's UTF-8 list through nginx to the Linux updater, which stores the Hangul name."""

    def test_the_linux_updater_stores_the_hangul_name(self):
        poi = os.path.join(self.root, "POI_files")
        write(os.path.join(poi, "images", "maps", HANGUL), b"hangul map")
        write(os.path.join(poi, "vornak", LATIN), b"latin")
        result = mklist(poi)
        self.assertEqual(result.returncode, 0, result.stderr)
        write(os.path.join(poi, "extrafile_list.xml"), result.stdout)
        folder = os.path.join(self.root, "addon")
        os.mkdir(folder)
        with NginxServer(self.root) as nginx:
            run = run_console(folder, nginx.url("/POI_files/"), env={"LANG": "C.UTF-8"})
        self.assertEqual(run.status, 0, run)
        self.assertEqual(run.lines[0], OPENING)
        self.assertEqual(run.lines[-1], DONE)
        self.assertEqual(run.outcomes(folder),
                         {f"images/maps/{HANGUL}": "Updated", f"vornak/{LATIN}": "Updated"})
        self.assertEqual(read(os.path.join(folder, "images", "maps", HANGUL)), b"hangul map")
        self.assertEqual(read(os.path.join(folder, "vornak", LATIN)), b"latin")


class UsageAndHelp(Tree):
    OPTIONS = ["--exist", "--exclude", "--allow-folder", "--code-page", "--link-names",
               "--make-key", "--public-key", "--sign", "--key", "--sequence", "--expires",
               "--help", "--version"]

    def test_help_names_every_option(self):
        result = mklist("--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        shown = set(re.findall(r"(--[a-z][a-z-]*)", result.stdout.decode()))
        self.assertEqual(shown, set(self.OPTIONS))

    def test_a_wrong_command_line_says_what_is_wrong(self):
        self.fresh(["a.png"])
        cases = [
            (["--bogus", self.root], 'unknown option "--bogus"'),
            (["-x", self.root], 'unknown option "-x"'),
            (["--exist", self.root], 'unknown option "--exist"'),
            ([self.root, "--key=k.pem"], "--key belongs to the signing commands"),
            ([self.root, self.root], "one DIR only"),
            ([], "no DIR given"),
            (["--sign=l.xml"], "--sign needs --key=KEY"),
            (["--sign=l.xml", "--key=k", "--bogus"], 'unknown option "--bogus"'),
            (["--sign=l.xml", "--key=k", self.root], f'unexpected argument "{self.root}"'),
            (["--sign=l.xml", "--key=k", "--sequence=x"], '--sequence needs a whole number: "x"'),
            (["--sign=l.xml", "--key=k", "--expires=tomorrow"], '--expires needs a time'),
            (["--make-key=k", "--sign=l.xml"], "give one of"),
            (["--make-key=k", "--key=k"], "go with --sign only"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                result = mklist(*args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                first = result.stderr.decode().splitlines()[0]
                self.assertTrue(first.startswith("vornak-mklist: "), first)
                self.assertIn(text, first)
                self.assertIn("Usage:", result.stderr.decode())


class Signing(Tree):
    def setUp(self):
        super().setUp()
        self.key = os.path.join(self.root, "keys", "publisher.pem")
        os.makedirs(os.path.dirname(self.key))
        self.assertEqual(mklist(f"--make-key={self.key}").returncode, 0)
        self.site = os.path.join(self.root, "site")
        write(os.path.join(self.site, "a.png"), b"a")
        self.list = os.path.join(self.site, "extrafile_list.xml")
        write(self.list, mklist(self.site).stdout)

    def sign(self, path, *options):
        return mklist(f"--sign={path}", f"--key={self.key}", *options)

    def assert_nothing_signed(self, result, status, text):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertIn(text, result.stderr.decode().splitlines()[0])
        self.assertFalse([n for n in os.listdir(self.site) if n.endswith(".sig")])
        self.assertFalse(os.path.exists(self.key + ".seq"))

    def test_an_expiry_that_has_passed_is_refused_before_anything_is_written(self):
        for expires in ["2001-01-01T00:00:00Z", "1970-01-01T00:00:00Z"]:
            with self.subTest(expires=expires):
                result = self.sign(self.list, f"--expires={expires}")
                self.assert_nothing_signed(result, 2, f"--expires={expires} has passed already")
        # The sequence number was not used up: the first good signing takes 1.
        result = self.sign(self.list, "--expires=2999-01-01T00:00:00Z")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"sequence: 1\n", read(self.list + ".sig"))

    def test_only_a_list_file_is_signed(self):
        list_body = read(self.list)
        cases = [
            ("a.png", b"\x89PNG\r\n\x1a\n" + bytes(40), "is not a list file"),
            ("page.html", b"<html><body>list</body></html>", "its root element is not <Files>"),
            ("lower.xml", list_body.replace(b"Files>", b"files>"), "root element is not <Files>"),
            ("bom.xml", b"\xef\xbb\xbf" + list_body, "is not a list file"),
            ("empty.xml", b"", "is not a list file"),
            ("cut.xml", list_body[:-20], "is not a list file"),
        ]
        for name, data, text in cases:
            with self.subTest(name):
                path = os.path.join(self.site, name)
                write(path, data)
                self.assert_nothing_signed(self.sign(path), 1, text)
                os.remove(path)
        # The signature file itself is no list either.
        self.assertEqual(self.sign(self.list).returncode, 0)
        signature = read(self.list + ".sig")
        result = self.sign(self.list + ".sig")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"is not a list file", result.stderr)
        self.assertFalse(os.path.exists(self.list + ".sig.sig"))
        self.assertEqual(read(self.list + ".sig"), signature)
        self.assertEqual(read(self.key + ".seq"), b"1\n")


if __name__ == "__main__":
    unittest.main()
