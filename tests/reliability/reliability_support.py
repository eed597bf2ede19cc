"""What the reliability tests share: the scripted server as a process, one updater pass with its
peak memory and run time, snapshots of a folder tree, and the summary each test script writes for
the robustness table of docs/testing.md (see robustness_table.py)."""
import hashlib
import json
import os
import signal
import stat
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

# The tests here take these from this module with the rest of what they share.
from addon_tree import read, write  # noqa: E402,F401
from console_harness import DONE, OPENING, VORNAKUPD  # noqa: E402,F401
from scripted_process import ScriptedServer  # noqa: E402,F401

# Where each test script leaves its summary; unset when a script is run by hand.
RESULTS_DIR = os.environ.get("VORNAK_ROBUSTNESS_DIR")

PART_SUFFIX = ".vornakupd-part"

# Every pass is bounded: one that has not ended after this long is killed and the test fails.
PASS_LIMIT = 180.0


def url_encode_name(name):
    """The updater's encoding of a file name in a request: letters and digits as they are, a
    space as "+", every other byte as %XX."""
    if isinstance(name, str):
        name = name.encode("utf-8")
    out = []
    for byte in name:
        c = chr(byte)
        if c == " ":
            out.append("+")
        elif c.isascii() and c.isalnum():
            out.append(c)
        else:
            out.append("%%%02X" % byte)
    return "".join(out)


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def xml_text(value):
    """A field's text for a hand-written list: bytes with the markup characters escaped."""
    if isinstance(value, str):
        value = value.encode("utf-8")
    return value.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")


def list_entry(file_name, local_path, md5="0123456789abcdef0123456789abcdef", server_path=b"",
               raw=False):
    """One <File> element. With raw=True the names are put in as given (references and all)."""
    def field(value):
        if isinstance(value, str):
            value = value.encode("utf-8")
        return value if raw else xml_text(value)
    return (b"<File><FileName>" + field(file_name) + b"</FileName><Name>n</Name><MD5>"
            + md5.encode() + b"</MD5><Modified>m</Modified><Size>1</Size><LocalPath>"
            + field(local_path) + b"</LocalPath><ServerPath>" + field(server_path)
            + b"</ServerPath></File>\n")


def list_file(entries):
    return b"<?xml version=\"1.0\"?>\n<Files>\n" + b"".join(entries) + b"</Files>\n"


class Pass:
    """The outcome of one updater pass."""

    def __init__(self, status, stdout, stderr, elapsed, max_rss_kib, killed):
        self.status = status
        self.stdout = stdout.decode("utf-8", errors="replace")
        self.stderr = stderr.decode("utf-8", errors="replace")
        self.lines = self.stdout.splitlines()
        self.elapsed = elapsed
        self.max_rss_kib = max_rss_kib
        self.killed = killed

    def outcome_of(self, local):
        """The text after "LOCAL - " on the last line about that local path, or None."""
        found = None
        for line in self.lines:
            if line.startswith(local + " - "):
                found = line[len(local) + 3:]
        return found

    def __repr__(self):
        tail = "\n".join(line[:300] for line in self.lines[-20:])
        return (f"<exit {self.status}, {self.elapsed:.1f} s, {self.max_rss_kib} KiB"
                f"{', killed' if self.killed else ''}>\n{tail}\n{self.stderr[-2000:]}")


def updater_args(folder, server, stall, switches=(), program=None):
    return [program or VORNAKUPD, "--console", "--color=never", f"--dir={folder}",
            f"--server={server}", f"--timeout={stall}", *switches]


def start_updater(folder, server, stall=1.0, switches=(), wrapper=(), preexec_fn=None,
                  program=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["LANG"] = "C"
    env.pop("LC_ALL", None)
    return subprocess.Popen([*wrapper, *updater_args(folder, server, stall, switches, program)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            preexec_fn=preexec_fn)


def finish(process, limit=PASS_LIMIT):
    """Waits for a started pass (killing it after `limit` seconds) and collects its outcome,
    with the peak memory of that process alone (wait4's usage, not all children's)."""
    out, err = [], []
    readers = [threading.Thread(target=lambda s=s, sink=sink: sink.append(s.read()), daemon=True)
               for s, sink in ((process.stdout, out), (process.stderr, err))]
    for reader in readers:
        reader.start()
    killed = threading.Event()

    def kill():
        killed.set()
        process.kill()

    watchdog = threading.Timer(limit, kill)
    watchdog.start()
    started = time.monotonic()
    try:
        _, wait_status, usage = os.wait4(process.pid, 0)
    finally:
        watchdog.cancel()
    elapsed = time.monotonic() - started
    process.returncode = os.waitstatus_to_exitcode(wait_status)
    for reader in readers:
        reader.join(60)
    process.stdout.close()
    process.stderr.close()
    return Pass(process.returncode, b"".join(out), b"".join(err), elapsed, usage.ru_maxrss,
                killed.is_set())


def run_updater(folder, server, stall=1.0, switches=(), wrapper=(), preexec_fn=None,
                limit=PASS_LIMIT, program=None):
    started = time.monotonic()
    process = start_updater(folder, server, stall, switches, wrapper, preexec_fn, program)
    result = finish(process, limit)
    result.elapsed = time.monotonic() - started
    return result


def snapshot(root, skip=()):
    """{relative path: what is there} for everything below root, links not followed; the
    folders named in `skip` (relative) are left out with everything below them."""
    tree = {}
    for folder, dirs, files in os.walk(root, followlinks=False):
        relative_folder = os.path.relpath(folder, root)
        for name in list(dirs):
            relative = os.path.normpath(os.path.join(relative_folder, name))
            if relative in skip:
                dirs.remove(name)
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.normpath(os.path.join(relative_folder, name))
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                tree[relative] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                tree[relative] = ("folder", stat.S_IMODE(info.st_mode))
            elif stat.S_ISREG(info.st_mode):
                tree[relative] = ("file", stat.S_IMODE(info.st_mode), info.st_mtime_ns,
                                  md5_hex(read(path)))
            else:
                tree[relative] = ("special", stat.S_IFMT(info.st_mode), info.st_mtime_ns)
    return tree


def leftover_parts(root):
    """Temporary files of a replacement ("." + name + ".vornakupd-part") anywhere below root."""
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.join(folder, f) for f in files if f.endswith(PART_SUFFIX)]
    return found


def part_path(target):
    folder, name = os.path.split(target)
    return os.path.join(folder, "." + name + PART_SUFFIX)


def make_sentinels(outer):
    """Files and folders around an add-on folder that no pass may touch: beside it, above it
    (outer is the add-on folder's parent) and in a folder named like the standard ones."""
    write(os.path.join(outer, "sentinel.txt"), b"outside the add-on folder\n")
    write(os.path.join(outer, "images", "maps", "outside.png"), b"outside\n")
    write(os.path.join(outer, "vornak", "poi.xml"), b"<Zone/>\n")
    write(os.path.join(outer, "C:", "evil.dll"), b"a folder named like a drive\n")


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Summary:
    """The cases one test script proved, grouped in rows of the robustness table. A case is
    recorded only after all its assertions passed; the file is written when the script ends."""

    def __init__(self, script):
        self.script = script
        self.rows = {}  # row title -> {"checks": text, "cases": [[case, outcome], ...]}
        self.order = []
        # A summary from an earlier run must not stand in for this one if it breaks off.
        if RESULTS_DIR and os.path.exists(self.path()):
            os.unlink(self.path())

    def path(self):
        return os.path.join(RESULTS_DIR, self.script + ".json")

    def row(self, title, checks):
        if title not in self.rows:
            self.rows[title] = {"checks": checks, "cases": []}
            self.order.append(title)

    def record(self, title, case, outcome):
        self.rows[title]["cases"].append([case, outcome])

    def skip(self, title, case, reason):
        self.rows[title]["cases"].append([case, "skipped: " + reason])

    def write(self):
        if not RESULTS_DIR:
            return
        os.makedirs(RESULTS_DIR, exist_ok=True)
        rows = [dict(title=t, **self.rows[t]) for t in self.order]
        with open(self.path(), "w", encoding="utf-8") as out:
            json.dump({"script": self.script, "rows": rows}, out, indent=1, ensure_ascii=False)


def drop_privileges_wrapper():
    """The command prefix that runs a program as nobody (uid and gid 65534, no groups)."""
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def is_root():
    return os.geteuid() == 0


def kill_quietly(process):
    if process.poll() is None:
        try:
            process.send_signal(signal.SIGKILL)
        except ProcessLookupError:
            pass
