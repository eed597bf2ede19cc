"""The set-ups the Python suites share (tests/integration, tests/wine, tests/app/win32,
tests/reliability, tests/packaging): a site served by nginx for a test class, the https sites of a
test authority, a silent TLS server and tinyproxy for one test, a program run on a terminal of its
own, what Wine needs (its command, paths and environment), and small probes (a port that answers,
the signals a process blocks)."""
import contextlib
import os
import pty
import select
import shutil
import subprocess
import tempfile
import time

from addon_tree import serve_tree
from console_harness import without_proxies
from nginx_server import (TLS_SERVER, NginxServer, free_port, port_answers, private_config,
                          start_nginx)
from tls_authority import TestAuthority

WINE = os.environ.get("WINE", "wine")
# The Windows programs the Wine suites run, as scripts/test-windows names them.
WINDOWS_EXE = os.environ.get("VORNAKUPD_WINDOWS", "vornakupd.exe")
# The console twin, vornakupd.com, built beside the window program.
CONSOLE_TWIN = os.environ.get("VORNAKUPD_CONSOLE_TWIN",
                              os.path.splitext(WINDOWS_EXE)[0] + ".com")
FAKE_GAME = os.environ.get("VORNAK_FAKE_GAME", "fake_game.exe")
CTRL_C_RUNNER = os.environ.get("VORNAK_CTRL_C_RUNNER", "ctrl_c_runner.exe")


def wait_for_port(port, seconds=10):
    """Waits until 127.0.0.1:`port` accepts a connection; RuntimeError after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if port_answers(port):
            return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def blocked_signals(pid):
    """The signals the process's main thread blocks, from /proc (a set of numbers; empty once the
    process is gone)."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as status:
            for line in status:
                if line.startswith("SigBlk:"):
                    mask = int(line.split()[1], 16)
                    return {n for n in range(1, 65) if mask & (1 << (n - 1))}
    except OSError:
        pass
    return set()


# A list of one file whose transfer the scripted server (scripted_process.py) holds open with
# STALL_FIRST: a pass that stays busy until it is stopped.
ONE_STALLED_FILE = b"""<?xml version="1.0"?>
<Files>
  <File><FileName>first.png</FileName><Name>first</Name><MD5>0123456789abcdef0123456789abcdef</MD5>
  <Modified>x</Modified><Size>1</Size><LocalPath>images/</LocalPath><ServerPath>images/</ServerPath></File>
</Files>
"""
STALL_FIRST = {"/POI_files/images/first%2Epng": {"action": "stall", "head": False}}


def nginx_for_class(case, prefix):
    """For a test class's setUpClass: a temporary folder (case.tmp) served by nginx
    (case.nginx). Both go when the class is done, also when its set-up failed."""
    case.tmp = tempfile.mkdtemp(prefix=prefix)
    case.addClassCleanup(shutil.rmtree, case.tmp, ignore_errors=True)
    case.nginx = case.enterClassContext(NginxServer(case.tmp))


def serve_for_class(case, prefix, name, files, exist_globs=()):
    """nginx_for_class with the site `name` in it holding `files` (addon_tree.serve_tree), whose
    POI_files address is case.base. Returns the site's POI_files folder."""
    nginx_for_class(case, prefix)
    poi = serve_tree(case.tmp, name, files, exist_globs)
    case.base = case.nginx.url(f"/{name}/POI_files/")
    return poi


# In each https server of HttpsSites: /down/ relocates to the http port.
DOWN_TO_HTTP = """\
        location /down/ {{
            return 302 http://127.0.0.1:{http_port}/main/POI_files/extrafile_list.xml;
        }}
"""

# The http port: every request relocated to the same path on the good https server.
HTTP_SERVER = """\
    server {{
        listen 127.0.0.1:{port};
        location / {{ return 301 https://localhost:{good_port}$request_uri; }}
    }}
"""


class HttpsSites:
    """nginx serving `root` over https on 127.0.0.1 with each certificate of a test authority that
    is put in the system's trust store (needs root): "good" (for localhost and 127.0.0.1),
    "other" (another host's), "expired" and "untrusted" (another authority's), each on its port
    in `ports`, and ports["http"], which relocates every request to the good server. `extra`:
    further names of ports, and a function of this object giving further server blocks and
    directives for nginx's http block. A context manager: on its exit, also after a failed start,
    nginx ends and the authority leaves the trust store."""

    CERTIFICATES = ("good", "other", "expired", "untrusted")

    def __init__(self, root, extra_ports=(), extra=None):
        self.root = root
        self.extra_ports = tuple(extra_ports)
        self.extra = extra
        self.authority = None
        self.ports = {}
        self.prefix = os.path.join(root, "nginx")
        self._stack = contextlib.ExitStack()

    def __enter__(self):
        with self._stack as stack:
            self.authority = stack.enter_context(
                TestAuthority(os.path.join(self.root, "authority")))
            stack.enter_context(self.authority.installed())
            names = self.CERTIFICATES + ("http",) + self.extra_ports
            self.ports = {name: free_port() for name in names}
            servers = "".join(
                TLS_SERVER.format(port=self.ports[name], cert=self.authority.cert(name),
                                  key=self.authority.key(name), root=self.root,
                                  locations=DOWN_TO_HTTP.format(http_port=self.ports["http"]))
                for name in self.CERTIFICATES)
            servers += HTTP_SERVER.format(port=self.ports["http"], good_port=self.ports["good"])
            if self.extra:
                servers = self.extra(self) + servers
            os.makedirs(self.prefix)
            http = (f"    access_log {self.prefix}/access.log;\n"
                    "    default_type application/octet-stream;\n" + servers)
            process = start_nginx(self.prefix, private_config(self.prefix, http),
                                  lambda: port_answers(self.ports["good"]))
            if process is None:
                raise RuntimeError("nginx did not start; see " +
                                   os.path.join(self.prefix, "error.log"))
            stack.callback(process.wait, timeout=30)
            stack.callback(process.terminate)
            self._stack = stack.pop_all()
        return self

    def __exit__(self, *exc):
        self._stack.close()
        return False


def silent_tls_server(case, cert, key):
    """`openssl s_server` on 127.0.0.1 with the certificate `cert`, ended with the test `case`:
    the handshake completes, then nothing is ever answered. Returns its port and its standard
    output, where what the client sends comes out."""
    port = free_port()
    server = subprocess.Popen(
        ["openssl", "s_server", "-quiet", "-accept", f"127.0.0.1:{port}", "-cert", cert,
         "-key", key],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def end():
        server.kill()
        server.wait()
        server.stdin.close()
        server.stdout.close()
    case.addCleanup(end)
    wait_for_port(port)
    return port, server.stdout


def tinyproxy(case, folder, password=None):
    """tinyproxy on 127.0.0.1 in the foreground, its files in `folder`, ended with the test
    `case`; with `password`, it asks the user "player" for it. Returns its port and the path of
    its log, which names each request (LogLevel Connect)."""
    os.makedirs(folder, exist_ok=True)
    port = free_port()
    config = os.path.join(folder, "tinyproxy.conf")
    with open(config, "w", encoding="ascii") as out:
        out.write(f"Port {port}\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\n"
                  f"LogFile \"{folder}/tinyproxy.log\"\nLogLevel Connect\n"
                  f"PidFile \"{folder}/tinyproxy.pid\"\nAllow 127.0.0.1\n"
                  "DisableViaHeader Yes\n")
        if password:
            out.write(f"BasicAuth player {password}\n")
    proxy = subprocess.Popen(["tinyproxy", "-d", "-c", config], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    case.addCleanup(lambda: (proxy.terminate(), proxy.wait(timeout=30)))
    wait_for_port(port)
    return port, os.path.join(folder, "tinyproxy.log")


def status_on_terminal(args, env, seconds):
    """Runs `args` on a terminal of its own (Wine gives console programs a console to send
    events through only then), reading and dropping what it writes; killed after `seconds`.
    Returns its exit status."""
    master, slave = pty.openpty()
    process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env)
    os.close(slave)
    deadline = time.monotonic() + seconds
    try:
        while process.poll() is None and time.monotonic() < deadline:
            if select.select([master], [], [], 0.1)[0]:
                os.read(master, 4096)  # the terminal's output is not looked at
    except OSError:
        pass
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(master)
    return process.returncode


def windows_path(path):
    """The Z: drive path Wine gives a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(locale="en_US.UTF-8", display=False):
    """The environment of a program run under Wine: the locale (LC_ALL and LANG), no proxy
    variables, and no display unless `display` (a console program then never opens a window)."""
    env = without_proxies(dict(os.environ, LC_ALL=locale, LANG=locale))
    if not display:
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
    return env
