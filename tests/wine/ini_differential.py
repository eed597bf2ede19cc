"""Our INI code against the Windows profile service itself, run under Wine: the same table of
settings files, reads and writes goes through tests/wine/ini_service_probe.exe (the service's
GetPrivateProfileStringA and WritePrivateProfileStringA) and through the Linux build's
tests/platform/ini/ini_probe (our code). For every case the value read, whether a write
succeeded, and what every later read of every section and key in sight gives must be the same;
the file's bytes after a write must be the same too, except where a case says our code keeps more
of the file (comments, blank lines) than the service does.

Environment: VORNAK_INI_SERVICE_PROBE (the .exe), VORNAK_INI_PROBE (the Linux probe), WINE,
WINEPREFIX (a prefix made for the run).

    python3 ini_differential.py --show    prints both sides' output case by case
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from harness import WINE, windows_path  # noqa: E402

SERVICE_PROBE = os.environ.get("VORNAK_INI_SERVICE_PROBE", "ini_service_probe.exe")
OUR_PROBE = os.environ.get("VORNAK_INI_PROBE", "ini_probe")

SAME_BYTES = "same bytes"
# Every later read gives the same, but our code keeps what the service rewrites: the file's own
# line endings (LF, or none after the last line), blank lines, indentation, blanks around names,
# a new key right after the section's last key rather than after its trailing comments, LF in a
# new file on Linux.
SAME_READS = "same reads"
# The service stores these and then reads back something else (a line break or "=" splits the
# line); our code refuses them: the write fails and the file stays as it was.
REFUSED = "refused"


def case(name, file, section="CONFIG", key="FETISH", write=None, bytes_rule=SAME_BYTES):
    """file: bytes, or None for no file. write: the value to store, or None for a read."""
    return {"name": name, "file": file, "section": section, "key": key, "write": write,
            "bytes": bytes_rule}


def write_case(name, file, value="1", bytes_rule=SAME_BYTES, **names):
    return case("write: " + name, file, write=value, bytes_rule=bytes_rule, **names)


CASES = [
    # Reading FETISH in CONFIG.
    case("plain", b"[CONFIG]\r\nFETISH=1\r\n"),
    case("missing file", None),
    case("empty file", b""),
    case("missing section", b"[OTHER]\r\nFETISH=1\r\n"),
    case("missing key", b"[CONFIG]\r\nSERVER=x\r\n"),
    case("similar key names", b"[CONFIG]\r\nFETISH2=1\r\nXFETISH=1\r\n"),
    case("section in other letter case", b"[config]\r\nFETISH=1\r\n"),
    case("key in other letter case", b"[CONFIG]\r\nfetish=1\r\n"),
    case("asked in other letter case", b"[CONFIG]\r\nFETISH=1\r\n", section="Config",
         key="Fetish"),
    case("blanks around names and value", b"  [ CONFIG ]  \r\n\t FETISH \t=  1 \t\r\n"),
    case("tabs around names and value", b"\t[\tCONFIG\t]\t\r\n\tFETISH\t=\t1\t\r\n"),
    case("blanks inside the value", b"[CONFIG]\r\nFETISH= a  b \r\n"),
    case("inner blanks in a key name", b"[CONFIG]\r\nMY  KEY = 1\r\n", key="MY  KEY"),
    case("value of blanks only", b"[CONFIG]\r\nFETISH=   \r\n"),
    case("double quotes", b"[CONFIG]\r\nFETISH=\"1\"\r\n"),
    case("single quotes", b"[CONFIG]\r\nFETISH='1'\r\n"),
    case("quotes with blanks inside", b"[CONFIG]\r\nFETISH=\" x \"\r\n"),
    case("blanks outside the quotes", b"[CONFIG]\r\nFETISH=  \"x\"  \r\n"),
    case("empty quotes", b"[CONFIG]\r\nFETISH=\"\"\r\n"),
    case("unmatched quotes", b"[CONFIG]\r\nFETISH=\"1'\r\n"),
    case("a lone quote", b"[CONFIG]\r\nFETISH=\"\r\n"),
    case("quote only at the start", b"[CONFIG]\r\nFETISH=\"1\r\n"),
    case("two pairs of quotes", b"[CONFIG]\r\nFETISH=\"\"1\"\"\r\n"),
    case("duplicate section, key in the first",
         b"[CONFIG]\r\nFETISH=1\r\n[X]\r\n[CONFIG]\r\nFETISH=2\r\n"),
    case("duplicate section, key in the second",
         b"[CONFIG]\r\nA=1\r\n[X]\r\n[CONFIG]\r\nFETISH=2\r\n"),
    case("duplicate section in other letter case", b"[CONFIG]\r\nA=1\r\n[config]\r\nFETISH=2\r\n"),
    case("duplicate key", b"[CONFIG]\r\nFETISH=1\r\nFETISH=0\r\n"),
    case("key line without =", b"[CONFIG]\r\nFETISH\r\n"),
    case("key line without = and blanks", b"[CONFIG]\r\n  FETISH  \r\n"),
    case("key line without = before the key", b"[CONFIG]\r\nFETISH\r\nFETISH=1\r\n"),
    case("key line without = after the key", b"[CONFIG]\r\nFETISH=1\r\nFETISH\r\n"),
    case("key line with = and no value", b"[CONFIG]\r\nFETISH =\r\n"),
    case("empty key name", b"[CONFIG]\r\n=1\r\nFETISH=2\r\n"),
    case("comment line", b"[CONFIG]\r\n;FETISH=1\r\n"),
    case("indented comment line", b"[CONFIG]\r\n  ; FETISH=1\r\n"),
    case("hash line is a key", b"[CONFIG]\r\n#FETISH=1\r\n", key="#FETISH"),
    case("semicolon in a value", b"[CONFIG]\r\nFETISH=1 ; on\r\n"),
    case("key before the first section", b"FETISH=1\r\n[CONFIG]\r\n"),
    case("lines before the first section", b"; head\r\nx=y\r\n[CONFIG]\r\nFETISH=1\r\n"),
    case("LF line endings", b"[CONFIG]\nFETISH=1\n"),
    case("CR line endings", b"[CONFIG]\rFETISH=1\r"),
    case("CR inside a line ends it", b"[CONFIG]\nFETISH=1\r2=3\n"),
    case("CR inside a line, the key after it", b"[CONFIG]\nFETISH=1\r2=3\n", key="2"),
    case("empty value", b"[CONFIG]\r\nFETISH=\r\n"),
    case("value with =", b"[CONFIG]\r\nFETISH=a=b\r\n"),
    case("no final newline", b"[CONFIG]\r\nFETISH=1"),
    case("header without ]", b"[CONFIG\r\nFETISH=1\r\n"),
    case("header without ] inside another section", b"[A]\r\n[CONFIG\r\nFETISH=1\r\n",
         section="A"),
    case("header without ], asked as a key", b"[A]\r\n[CONFIG\r\nFETISH=1\r\n", section="A",
         key="[CONFIG"),
    case("text after ]", b"[CONFIG] ; main\r\nFETISH=1\r\n"),
    case("text right after ]", b"[CONFIG]x\r\nFETISH=1\r\n"),
    case("a header's name runs to its last ]", b"[CONFIG] ; see [x]\r\nFETISH=1\r\n"),
    case("a header's name runs to its last ], asked by it", b"[CONFIG] ; see [x]\r\nFETISH=1\r\n",
         section="CONFIG] ; see [x"),
    case("empty section name", b"[]\r\nFETISH=1\r\n", section=""),
    case("empty header ends the section", b"[CONFIG]\r\n[]\r\nFETISH=1\r\n"),
    case("UTF-8 byte order mark", b"\xef\xbb\xbf[CONFIG]\r\nFETISH=1\r\n"),
    case("bytes above 0x7F", b"[CONFIG]\r\nFETISH=\xea\xb0\x80\r\n"),
    case("NUL ends a value", b"[CONFIG]\r\nFETISH=a\x00b\r\n"),
    case("NUL ends a quoted value", b"[CONFIG]\r\nFETISH=\"a\x00b\"\r\n"),
    case("NUL ends only its value", b"[CONFIG]\r\nA=a\x00b\r\nFETISH=1\r\n"),
    case("NUL ends a key's name", b"[CONFIG]\r\nFETISH\x00X=1\r\n"),
    case("NUL ends a key's name, not its line", b"[CONFIG]\r\nFETISH\x00=X=1\r\n"),
    # Writing FETISH (or another key) in CONFIG.
    write_case("new file", None, bytes_rule=SAME_READS),
    write_case("empty file", b"", bytes_rule=SAME_READS),
    write_case("plain", b"[CONFIG]\r\nFETISH=0\r\n"),
    write_case("same value again", b"[CONFIG]\r\nFETISH=1\r\n"),
    write_case("everything else kept",
               b"; settings\r\n\r\n[Other]\r\nFETISH=9\r\n\r\n[CONFIG]\r\nSERVER=http://x/\r\n"
               b"FETISH=0\r\n", bytes_rule=SAME_READS),
    write_case("new key into an existing section", b"[CONFIG]\r\nSERVER=x\r\n"),
    write_case("new key, section followed by others",
               b"[CONFIG]\r\nA=1\r\nB=2\r\n[Next]\r\nC=3\r\n"),
    write_case("new key, blank line ends the section",
               b"[CONFIG]\r\nA=1\r\n\r\n[Next]\r\nC=3\r\n", bytes_rule=SAME_READS),
    write_case("new key, comment after the section's keys",
               b"[CONFIG]\r\nA=1\r\n; end\r\n\r\n[Next]\r\nC=3\r\n", bytes_rule=SAME_READS),
    write_case("new key into an empty section", b"[CONFIG]\r\n[Next]\r\nC=3\r\n"),
    write_case("new key after a key line without =", b"[CONFIG]\r\nA\r\n\r\n[N]\r\n",
               bytes_rule=SAME_READS),
    write_case("new key, no final newline", b"[CONFIG]\r\nA=1"),
    write_case("other key of the section", b"[CONFIG]\r\nFETISH=1\r\n", key="SERVER",
               value="http://h/"),
    write_case("new section", b"[Other]\r\nk=v\r\n"),
    write_case("new section, LF file", b"[Other]\nk=v\n", bytes_rule=SAME_READS),
    write_case("new section, no final newline", b"[Other]\r\nk=v"),
    write_case("new section named with ]", b"[CONFIG]\r\nFETISH=0\r\n", section="A]B"),
    write_case("value, no final newline", b"[CONFIG]\r\nFETISH=0", bytes_rule=SAME_READS),
    write_case("LF file", b"[CONFIG]\nFETISH=0\nSERVER=x\n", bytes_rule=SAME_READS),
    write_case("CR file", b"[CONFIG]\rA=1\r", bytes_rule=SAME_READS),
    write_case("section and key in other letter case", b"[config]\r\nfetish=0\r\n"),
    write_case("blanks around names and value", b"  [ CONFIG ]  \r\n\t FETISH \t=  0 \t\r\n",
               bytes_rule=SAME_READS),
    write_case("quoted value", b"[CONFIG]\r\nFETISH=\"0\"\r\n"),
    write_case("duplicate section, key in the first",
               b"[CONFIG]\r\nFETISH=0\r\n[X]\r\n[CONFIG]\r\nFETISH=2\r\n"),
    write_case("duplicate section, key in the second",
               b"[CONFIG]\r\nA=1\r\n[X]\r\n[CONFIG]\r\nFETISH=2\r\n"),
    write_case("duplicate section, key in neither",
               b"[CONFIG]\r\nA=1\r\n[X]\r\nB=2\r\n[CONFIG]\r\nC=3\r\n"),
    write_case("duplicate key", b"[CONFIG]\r\nFETISH=0\r\nFETISH=2\r\n"),
    write_case("key line without =", b"[CONFIG]\r\nFETISH\r\nA=1\r\n"),
    write_case("key line without = and blanks", b"[CONFIG]\r\n  FETISH  \r\n",
               bytes_rule=SAME_READS),
    write_case("key line without = before the key", b"[CONFIG]\r\nFETISH\r\nFETISH=0\r\n"),
    write_case("header without ]", b"[CONFIG\r\nFETISH=0\r\n"),
    write_case("comment lines", b"; head\r\n[CONFIG]\r\n;FETISH=0\r\nFETISH=0\r\n"),
    write_case("lines before the first section", b"x=y\r\nFETISH=0\r\n[CONFIG]\r\nA=1\r\n"),
    write_case("NUL and the rest of its line replaced", b"[CONFIG]\r\nFETISH=0\x00x\r\n"),
    write_case("byte order mark kept", b"\xef\xbb\xbf[CONFIG]\r\nFETISH=0\r\n"),
    write_case("empty value", b"[CONFIG]\r\nFETISH=0\r\n", value=""),
    write_case("value with =", b"[CONFIG]\r\nFETISH=0\r\n", value="a=b"),
    write_case("value with blanks around it", b"[CONFIG]\r\nFETISH=0\r\n", value=" a "),
    write_case("value with tabs around it", b"[CONFIG]\r\nFETISH=0\r\n", value="\ta\t"),
    write_case("value of blanks only", b"[CONFIG]\r\nFETISH=0\r\n", value="  "),
    write_case("value in quotes", b"[CONFIG]\r\nFETISH=0\r\n", value="\"a\""),
    write_case("value with CR", b"[CONFIG]\r\nFETISH=0\r\n", value="a\rb", bytes_rule=REFUSED),
    write_case("value with LF", b"[CONFIG]\r\nFETISH=0\r\n", value="a\nb", bytes_rule=REFUSED),
    write_case("key with =", b"[CONFIG]\r\nFETISH=0\r\n", key="A=B", bytes_rule=REFUSED),
]


def escape(data):
    out = bytearray()
    for byte in data:
        if byte == 0x5C:
            out += b"\\\\"
        elif byte == 0x0D:
            out += b"\\r"
        elif byte == 0x0A:
            out += b"\\n"
        elif byte == 0x09:
            out += b"\\t"
        elif byte < 0x20 or byte >= 0x7F:
            out += b"\\x%02x" % byte
        else:
            out.append(byte)
    return bytes(out)


def names_in(file):
    """The section and key names a later read might ask for: every header's name, every key
    line's name, every other line's text (a key line without "="), trimmed."""
    sections, keys = set(), set()
    for raw in (file or b"").split(b"\n"):
        line = raw.replace(b"\r", b"").strip(b" \t")
        if line.startswith(b"\xef\xbb\xbf"):
            line = line[3:].strip(b" \t")
        if not line or line.startswith(b";"):
            continue
        if line.startswith(b"["):
            sections.add(line[1:].split(b"]")[0].strip(b" \t"))
        else:
            keys.add(line.split(b"=")[0].strip(b" \t"))
    return sections, keys


def table_line(c):
    section, key = c["section"].encode(), c["key"].encode()
    sections, keys = names_in(c["file"])
    sections.add(section)
    keys.add(key)
    probes = [(s, k) for s in sorted(sections) for k in sorted(keys) if s and k]
    fields = [c["name"].encode(), b"write" if c["write"] is not None else b"read",
              b"none" if c["file"] is None else b"=" + c["file"], section, key,
              (c["write"] or "").encode()]
    for s, k in probes:
        fields += [s, k]
    return b"\t".join(escape(f) for f in fields) + b"\n"


def parse(output):
    """{case name: {"result": ..., "probes": {...}, "file": ...}} from a probe's output."""
    results, current = {}, None
    for line in output.decode("latin-1").replace("\r\n", "\n").split("\n"):
        if not line:
            continue
        word, _, rest = line.partition(" ")
        if word == "case":
            current = results.setdefault(rest, {"probes": {}})
        elif word in ("read", "write"):
            current["result"] = line
        elif word == "probe":
            section, key, value = rest.split(" ", 2)
            current["probes"][(section, key)] = value
        elif word == "file":
            current["file"] = rest
    return results


def run_probes(cases):
    with tempfile.TemporaryDirectory(prefix="vornak-ini-") as folder:
        table = os.path.join(folder, "cases.tsv")
        with open(table, "wb") as f:
            for c in cases:
                f.write(table_line(c))
        service_folder = os.path.join(folder, "service")
        our_folder = os.path.join(folder, "ours")
        os.mkdir(service_folder)
        os.mkdir(our_folder)
        service_args = [WINE, SERVICE_PROBE, windows_path(table),
                        windows_path(service_folder) + "\\"]
        our_args = [OUR_PROBE, table, our_folder + "/"]
        results = []
        for args in (service_args, our_args):
            # Two processes: what "inspect" reads comes from the files, not from a cache.
            merged = parse(b"")
            for step in ("act", "inspect"):
                out = subprocess.run(args + [step], capture_output=True, timeout=300,
                                     check=True).stdout
                for name, found in parse(out).items():
                    merged.setdefault(name, {"probes": {}})
                    merged[name]["probes"].update(found.pop("probes"))
                    merged[name].update(found)
            results.append(merged)
    return results[0], results[1]


def name_of(c):
    """A case's name as the probes print it."""
    return escape(c["name"].encode()).decode("latin-1").replace(" ", "\\x20")


class IniAgainstTheProfileService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service, cls.ours = run_probes(CASES)

    def test_every_case_ran_on_both_sides(self):
        names = {name_of(c) for c in CASES}
        self.assertEqual(set(self.service), names)
        self.assertEqual(set(self.ours), names)

    def test_same_value_read_and_same_write_result(self):
        for c in CASES:
            if c["bytes"] == REFUSED:
                continue
            with self.subTest(case=c["name"]):
                self.assertEqual(self.ours[name_of(c)]["result"],
                                 self.service[name_of(c)]["result"])

    def test_every_later_read_gives_the_same(self):
        for c in CASES:
            if c["bytes"] == REFUSED:
                continue
            with self.subTest(case=c["name"]):
                self.assertEqual(self.ours[name_of(c)]["probes"],
                                 self.service[name_of(c)]["probes"])

    def test_same_bytes_where_meant_to_be(self):
        for c in CASES:
            if c["bytes"] != SAME_BYTES:
                continue
            with self.subTest(case=c["name"]):
                self.assertEqual(self.ours[name_of(c)]["file"], self.service[name_of(c)]["file"])

    def test_what_the_service_would_garble_is_refused_and_the_file_kept(self):
        for c in CASES:
            if c["bytes"] != REFUSED:
                continue
            with self.subTest(case=c["name"]):
                self.assertEqual(self.service[name_of(c)]["result"], "write ok")
                self.assertEqual(self.ours[name_of(c)]["result"], "write failed")
                self.assertEqual(self.ours[name_of(c)]["file"],
                                 "=" + escape(c["file"]).decode("latin-1").replace(" ", "\\x20"))


def show():
    service, ours = run_probes(CASES)
    for name, s in service.items():
        o = ours.get(name, {})
        marks = []
        if s.get("result") != o.get("result"):
            marks.append("RESULT")
        if s.get("probes") != o.get("probes"):
            marks.append("PROBES")
        if s.get("file") != o.get("file"):
            marks.append("BYTES")
        print("%-60s %s" % (name, " ".join(marks) or "same"))
        if marks:
            print("   service:", s.get("result"), s.get("file"))
            print("   ours:   ", o.get("result"), o.get("file"))
            for key in sorted(set(s.get("probes", {})) | set(o.get("probes", {}))):
                if s["probes"].get(key) != o.get("probes", {}).get(key):
                    print("   probe", key, "service", s["probes"].get(key), "ours",
                          o.get("probes", {}).get(key))


if __name__ == "__main__":
    if sys.argv[1:] == ["--show"]:
        show()
    else:
        unittest.main()
