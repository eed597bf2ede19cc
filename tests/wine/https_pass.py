"""The Windows program under Wine over https, through the system's own TLS (Wine's Schannel, whose
certificate checks read the host's trust store): against nginx with certificates from a test
authority made at test time and put in the system's trust store for the run (and taken out
after it), a pass by name and by address, each refused certificate (another authority's,
another host's, expired), a server that speaks only TLS 1.1, relocations from http up to https
and from https down to http, and a transfer that stalls inside TLS. Then the user's system proxy
setting (the "Internet Settings" registry values, written with `wine reg`) through tinyproxy for
http and https, and `[CONFIG] PROXY=none` over it.

Environment: VORNAKUPD_WINDOWS (the .exe), WINE, WINEPREFIX (a prefix made for the run) and
LOCPATH, as for console_pass.py. Needs root (the trust store).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from addon_tree import read, sample_files, serve_tree, stored_form, write  # noqa: E402
from console_harness import DONE, OPENING  # noqa: E402
from harness import (WINDOWS_EXE, WINE, HttpsSites, silent_tls_server, tinyproxy,  # noqa: E402
                     windows_path, wine_env)

# TLS 1.1 only: OpenSSL offers it at security level 0.
OLD_TLS_SERVER = """\
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.1;
        ssl_ciphers DEFAULT:@SECLEVEL=0;
        access_log {log} tls;
        root {root};
    }}
"""

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


class Pass:
    def __init__(self, completed, folder):
        self.status = completed.returncode
        self.stdout = completed.stdout.decode("utf-8", errors="replace")
        self.stderr = completed.stderr.decode("utf-8", errors="replace").replace("\r", "")
        self.lines = [line.rstrip("\r") for line in self.stdout.split("\n") if line.strip()]
        prefix = windows_path(folder) + "\\"
        self.outcomes = {}
        for line in self.lines:
            if line.startswith(prefix) and " - " in line:
                path, _, outcome = line[len(prefix):].rpartition(" - ")
                self.outcomes[path.replace("\\", "/")] = outcome

    def __repr__(self):
        return f"<exit {self.status}>\n{self.stdout}\n{self.stderr}"


def run_windows(folder, server, *switches, timeout=300):
    args = [WINE, WINDOWS_EXE, "--console", "--color=never", "--dir=" + windows_path(folder),
            "--server=" + server, *switches]
    return Pass(subprocess.run(args, capture_output=True, timeout=timeout, env=wine_env()),
                folder)


@unittest.skipUnless(os.geteuid() == 0, "puts a test authority in the system's trust store")
class WindowsHttps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-win-https-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        os.chmod(cls.tmp, 0o755)
        cls.files = sample_files()
        serve_tree(cls.tmp, "main", cls.files)
        cls.old_log = os.path.join(cls.tmp, "nginx", "old-access.log")

        def old_tls_server(sites):
            return ("    log_format tls '$ssl_protocol $request';\n" +
                    OLD_TLS_SERVER.format(port=sites.ports["old"],
                                          cert=sites.authority.cert("good"),
                                          key=sites.authority.key("good"), log=cls.old_log,
                                          root=cls.tmp))
        sites = cls.enterClassContext(HttpsSites(cls.tmp, extra_ports=["old"],
                                                 extra=old_tls_server))
        cls.authority = sites.authority
        cls.ports = sites.ports

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)

    def base(self, name, host="localhost"):
        return f"https://{host}:{self.ports[name]}/main/POI_files/"

    def assert_pass_stores_everything(self, result):
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.lines[-1], DONE, result)
        self.assertEqual(result.outcomes, {name: "Updated" for name in self.files}, result)
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(self.folder, relative)),
                             stored_form(relative, data), relative)

    def test_a_pass_over_https_by_name_then_by_address(self):
        self.assert_pass_stores_everything(run_windows(self.folder, self.base("good")))
        # The certificate names 127.0.0.1 as an IP address; one connection, each file on its own.
        write(os.path.join(self.folder, "vornak/poi.xml"), b"changed")
        again = run_windows(self.folder, self.base("good", "127.0.0.1"), "--connections=1")
        self.assertEqual(again.status, 0, again)
        expected = {name: "Matched" for name in self.files}
        expected["vornak/poi.xml"] = "Updated"
        self.assertEqual(again.outcomes, expected, again)
        self.assertEqual(read(os.path.join(self.folder, "vornak/poi.xml")),
                         stored_form("vornak/poi.xml", self.files["vornak/poi.xml"]))

    def test_refused_certificates_say_why(self):
        cases = [
            ("untrusted", "localhost", "Certificate is not trusted"),
            ("other", "localhost", "Certificate is for another host name"),
            ("expired", "localhost", "Certificate has expired"),
            # Trusted, but the address it names is not this one.
            ("other", "127.0.0.1", "Certificate is for another host name"),
        ]
        for name, host, reason in cases:
            with self.subTest(name=name, host=host):
                result = run_windows(self.folder, self.base(name, host))
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.lines,
                                 [OPENING, f"{self.base(name, host)}extrafile_list.xml - {reason}"],
                                 result)
                self.assertEqual(result.stderr.strip(),
                                 f"vornakupd: the update list could not be fetched from "
                                 f"{self.base(name, host)}extrafile_list.xml: {reason}")
                self.assertFalse(os.path.exists(os.path.join(self.folder, "vornak")))

    def test_a_protocol_older_than_tls_1_2_is_refused_before_any_request(self):
        result = run_windows(self.folder, self.base("old"))
        self.assertEqual(result.status, 1, result)
        prefix = (f"vornakupd: the update list could not be fetched from "
                  f"{self.base('old')}extrafile_list.xml: TLS handshake failed (")
        self.assertTrue(result.stderr.strip().startswith(prefix), result)
        self.assertEqual(read(self.old_log) if os.path.exists(self.old_log) else b"", b"")

    def test_relocations_up_to_https_followed_and_down_to_http_refused(self):
        up = run_windows(self.folder, f"http://127.0.0.1:{self.ports['http']}/main/POI_files/")
        self.assert_pass_stores_everything(up)
        down = run_windows(self.folder, self.base("good").replace("/main/POI_files/", "/down/"))
        self.assertEqual(down.status, 1, down)
        self.assertTrue(down.stderr.strip().endswith(": Relocation from https to http refused"),
                        down)

    def test_a_stall_inside_tls_times_out(self):
        """A TLS server that completes the handshake, then never answers."""
        port, _ = silent_tls_server(self, self.authority.cert("good"), self.authority.key("good"))
        base = f"https://localhost:{port}/POI_files/"
        result = run_windows(self.folder, base, "--timeout=1")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.stderr.strip(), "vornakupd: the update list could not be fetched "
                         f"from {base}extrafile_list.xml: Timeout")

    # The user's system proxy setting.

    def tinyproxy(self):
        port, self.proxy_log = tinyproxy(self, tempfile.mkdtemp(prefix="proxy-", dir=self.tmp))
        return port

    def proxy_lines(self):
        with open(self.proxy_log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def system_proxy(self, server, override):
        """The proxy values of the user's "Internet Settings", taken out again after the test."""
        values = [("ProxyEnable", "REG_DWORD", "1"), ("ProxyServer", "REG_SZ", server),
                  ("ProxyOverride", "REG_SZ", override)]
        for name, kind, data in values:
            subprocess.run([WINE, "reg", "add", INTERNET_SETTINGS, "/v", name, "/t", kind,
                            "/d", data, "/f"], check=True, capture_output=True, env=wine_env())

        def remove():
            for name, _, _ in values:
                subprocess.run([WINE, "reg", "delete", INTERNET_SETTINGS, "/v", name, "/f"],
                               capture_output=True, env=wine_env())
        self.addCleanup(remove)

    def test_the_system_proxy_carries_http_and_https_and_the_setting_overrides_it(self):
        port = self.tinyproxy()
        # Per scheme, as the system's dialog writes it; loopback hosts go through the proxy only
        # with "<-loopback>".
        self.system_proxy(f"http=127.0.0.1:{port};https=127.0.0.1:{port};socks=127.0.0.1:1",
                          "*.example;<-loopback>")
        start = f"http://127.0.0.1:{self.ports['http']}/main/POI_files/"
        result = run_windows(self.folder, start)
        self.assert_pass_stores_everything(result)
        log = self.proxy_lines()
        self.assertIn(f"GET http://127.0.0.1:{self.ports['http']}/main/POI_files/"
                      "extrafile_list.xml", log)
        self.assertIn(f"CONNECT localhost:{self.ports['good']}", log)

        # PROXY=none in the program's settings: straight to the server, the proxy sees nothing.
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
        write(os.path.join(self.folder, "vornakupd.ini"), b"[CONFIG]\r\nPROXY=none\r\n")
        before = self.proxy_lines()
        direct = run_windows(self.folder, start)
        self.assertEqual(direct.status, 0, direct)
        self.assertEqual(direct.lines[-1], DONE, direct)
        self.assertEqual(self.proxy_lines(), before)


if __name__ == "__main__":
    unittest.main()
