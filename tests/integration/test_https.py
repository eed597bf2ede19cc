"""The updater over https against nginx, with certificates from a test authority made at test
time and put in the system's trust store for the run (and taken out after it): a pass, each
refused certificate (another authority's, another host's, expired), relocations from http up to
https and from https down to http, and a transfer that stalls or is stopped inside TLS. Then
through a proxy (tinyproxy): http by absolute address, https by a tunnel, no_proxy, the
program's own setting over the variables, a proxy that wants a password, one that is down."""
import os
import shutil
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import sample_files, serve_tree, stored_form, read  # noqa: E402
from console_harness import DONE, console_args, run_console, without_proxies  # noqa: E402
from harness import HttpsSites, silent_tls_server, tinyproxy  # noqa: E402
from nginx_server import free_port  # noqa: E402


@unittest.skipUnless(os.geteuid() == 0, "puts a test authority in the system's trust store")
class Https(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-https-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        os.chmod(cls.tmp, 0o755)
        cls.files = sample_files()
        serve_tree(cls.tmp, "main", cls.files)
        sites = cls.enterClassContext(HttpsSites(cls.tmp))
        cls.authority = sites.authority
        cls.ports = sites.ports

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)

    def base(self, name, host="localhost"):
        return f"https://{host}:{self.ports[name]}/main/POI_files/"

    def assert_pass_stores_everything(self, result):
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.lines[-1], DONE)
        self.assertEqual(result.outcomes(self.folder), {name: "Updated" for name in self.files})
        for relative, data in self.files.items():
            self.assertEqual(read(os.path.join(self.folder, relative)),
                             stored_form(relative, data), relative)

    def test_a_pass_over_https_by_name_and_by_address(self):
        for host, connections in (("localhost", "6"), ("127.0.0.1", "1")):
            with self.subTest(host=host, connections=connections):
                folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
                self.folder = folder
                result = run_console(folder, self.base("good", host),
                                     f"--connections={connections}")
                self.assert_pass_stores_everything(result)
                again = run_console(folder, self.base("good", host))
                self.assertEqual(again.outcomes(folder), {name: "Matched" for name in self.files})

    def test_refused_certificates_say_why(self):
        cases = {
            "untrusted": "Certificate is not trusted",
            "other": "Certificate is for another host name",
            "expired": "Certificate has expired",
        }
        for name, reason in cases.items():
            with self.subTest(name):
                result = run_console(self.folder, self.base(name))
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.lines, ["Download Update information files...",
                                                f"{self.base(name)}extrafile_list.xml - {reason}"])
                self.assertEqual(result.stderr.strip(),
                                 f"vornakupd: the update list could not be fetched from "
                                 f"{self.base(name)}extrafile_list.xml: {reason}")

    def test_a_relocation_from_http_to_https_is_followed(self):
        result = run_console(self.folder, f"http://127.0.0.1:{self.ports['http']}/main/POI_files/")
        self.assert_pass_stores_everything(result)

    def test_a_relocation_from_https_down_to_http_is_refused(self):
        result = run_console(self.folder, self.base("good") .replace("/main/POI_files/", "/down/"))
        self.assertEqual(result.status, 1, result)
        self.assertTrue(result.stderr.strip().endswith(": Relocation from https to http refused"),
                        result)

    def silent_tls_server(self):
        """A TLS server that completes the handshake, then never answers (silent_tls_server);
        what the client sends comes out on self.silent_output."""
        port, self.silent_output = silent_tls_server(self, self.authority.cert("good"),
                                                     self.authority.key("good"))
        return f"https://localhost:{port}/POI_files/"

    def test_a_stall_inside_tls_times_out(self):
        base = self.silent_tls_server()
        result = run_console(self.folder, base, "--timeout=1")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.stderr.strip(), "vornakupd: the update list could not be fetched "
                         f"from {base}extrafile_list.xml: Timeout")

    def test_a_stop_inside_tls_aborts_the_transfer(self):
        base = self.silent_tls_server()
        env = without_proxies(dict(os.environ, LANG="C"))
        env.pop("DISPLAY", None)
        program = subprocess.Popen(console_args(self.folder, base, ["--timeout=60"]),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        # The stop comes once the handshake is done and the request has arrived, however slow
        # the machine: the server prints the request it received.
        received = b""
        deadline = time.monotonic() + 30
        while b"\r\n\r\n" not in received and time.monotonic() < deadline:
            ready, _, _ = select.select([self.silent_output], [], [], 0.5)
            if ready:
                piece = os.read(self.silent_output.fileno(), 4096)
                if not piece:
                    break
                received += piece
        self.assertIn(b"GET /POI_files/extrafile_list.xml ", received)
        program.send_signal(signal.SIGINT)
        out, err = program.communicate(timeout=30)
        self.assertEqual(program.returncode, 1)
        self.assertEqual(err.decode().strip(), "vornakupd: the update list could not be fetched "
                         f"from {base}extrafile_list.xml: Connection aborted on request")

    # Through a proxy.

    def tinyproxy(self, password=None):
        """tinyproxy on 127.0.0.1, ended with the test; its port."""
        folder = tempfile.mkdtemp(prefix="proxy-", dir=self.tmp)
        port, self.proxy_log = tinyproxy(self, folder, password)
        return port

    def proxy_lines(self):
        with open(self.proxy_log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def test_http_and_https_through_a_proxy(self):
        port = self.tinyproxy()
        proxy = f"http://127.0.0.1:{port}"
        # The http address relocates to https: the first request goes by absolute address, the
        # rest through tunnels.
        result = run_console(self.folder, f"http://127.0.0.1:{self.ports['http']}/main/POI_files/",
                             env={"http_proxy": proxy, "HTTPS_PROXY": proxy})
        self.assert_pass_stores_everything(result)
        log = self.proxy_lines()
        self.assertIn(
            f"GET http://127.0.0.1:{self.ports['http']}/main/POI_files/extrafile_list.xml", log)
        self.assertIn(f"CONNECT localhost:{self.ports['good']}", log)

    def test_no_proxy_and_the_setting_reach_the_server_directly(self):
        dead = f"http://127.0.0.1:{free_port()}"
        result = run_console(self.folder, self.base("good"),
                             env={"https_proxy": dead, "no_proxy": "example.org,localhost"})
        self.assert_pass_stores_everything(result)
        # PROXY=none in the add-on folder's settings wins over the variables.
        folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
        with open(os.path.join(folder, "vornakupd.ini"), "w", encoding="ascii") as out:
            out.write("[CONFIG]\r\nPROXY=none\r\n")
        self.folder = folder
        result = run_console(folder, self.base("good"), env={"https_proxy": dead})
        self.assert_pass_stores_everything(result)

    def test_a_proxy_that_wants_a_password(self):
        port = self.tinyproxy(password="s3cret-Word")
        for credentials, reason in (("player:s3cret-Word", None),
                                    # tinyproxy's 407 says "Unauthorized"
                                    ("player:wrong", "Proxy: Unauthorized")):
            with self.subTest(credentials=credentials):
                folder = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
                self.folder = folder
                result = run_console(folder, self.base("good"),
                                     env={"https_proxy": f"http://{credentials}@127.0.0.1:{port}"})
                if reason is None:
                    self.assert_pass_stores_everything(result)
                else:
                    self.assertEqual(result.status, 1, result)
                    self.assertEqual(result.stderr.strip(),
                                     "vornakupd: the update list could not be fetched from "
                                     f"{self.base('good')}extrafile_list.xml: {reason}")
                # The password is never shown.
                self.assertNotIn("s3cret", result.stdout + result.stderr)
                self.assertNotIn("wrong", result.stdout + result.stderr)

    def test_a_proxy_that_is_down_says_so(self):
        dead = f"http://127.0.0.1:{free_port()}"
        result = run_console(self.folder, self.base("good"), env={"https_proxy": dead})
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.stderr.strip(), "vornakupd: the update list could not be fetched "
                         f"from {self.base('good')}extrafile_list.xml: "
                         "Proxy: Connection refused (Error #111)")


if __name__ == "__main__":
    unittest.main()
