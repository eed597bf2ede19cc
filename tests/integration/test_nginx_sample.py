"""The sample nginx site in docs/nginx-vornak.conf, as a publisher would put it in place: nginx
accepts it, the updater fetches a tree written by vornak-mklist through it (names with spaces,
several spaces, a "+" of their own), every answer carries the caching header, and nothing but
GET requests below /POI_files/ is served. Its commented https pair, filled in as its comment
says, serves the same over https and sends http there."""
import http.client
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from addon_tree import read, stored_form, write, write_list  # noqa: E402
from console_harness import run_console  # noqa: E402
from nginx_server import end_process, free_port, private_config, start_nginx  # noqa: E402
from tls_authority import TestAuthority  # noqa: E402

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                      "nginx-vornak.conf")


def main_config(prefix, site):
    """What nginx.conf around the site gives it on a Debian system, with the paths of a private
    run."""
    return private_config(prefix, "    include /etc/nginx/mime.types;\n"
                                  "    default_type application/octet-stream;\n"
                                  f"    access_log {prefix}/access.log;\n"
                                  f"    include {site};\n", connections=64)


FILES = {
    "eq2ui_mainhud_map.xml": b"<Page/>\n",
    "vornak/styles.xml": b"\xef\xbb\xbf<?xml version=\"1.0\"?>\r\n<Styles/>\r\n",
    "images/maps/old town.png": b"one space",
    "images/maps/a  b   c.png": b"runs of spaces",
    "images/maps/n i n e s p a c e s.png": b"nine spaces",
    "images/icons/plus+sign.png": b"a plus of its own",
}


class NginxSample(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vornak-nginx-sample-")
        os.chmod(self.tmp, 0o755)
        self.poi = os.path.join(self.tmp, "srv", "POI_files")
        for relative, data in FILES.items():
            write(os.path.join(self.poi, relative), data)
        write_list(self.poi)
        self.prefix = os.path.join(self.tmp, "nginx")
        os.mkdir(self.prefix)
        self.process = None
        self.start()

    def tearDown(self):
        end_process(self.process)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def site_config(self, port):
        with open(SAMPLE, encoding="utf-8") as source:
            site = source.read()
        # The publisher's three settings; each must be there exactly once to be set, outside the
        # commented https blocks.
        for pattern, value in [(r"listen 80;", f"listen 127.0.0.1:{port};"),
                               (r"root /srv/vornak;", f"root {os.path.join(self.tmp, 'srv')};")]:
            site, count = re.subn(r"^(\s*)" + re.escape(pattern), r"\g<1>" + value, site,
                                  flags=re.M)
            self.assertEqual(count, 1, pattern)
        self.assertEqual(len(re.findall(r"^\s*server_name ", site, re.M)), 1)
        return site

    def start(self):
        def serves():
            try:
                urllib.request.urlopen(self.url("/POI_files/extrafile_list.xml"), timeout=1)
                return True
            except (urllib.error.URLError, ConnectionError):
                return False
        for _ in range(5):
            self.port = free_port()
            site = os.path.join(self.prefix, "vornak-site.conf")
            write(site, self.site_config(self.port).encode())
            self.process = start_nginx(self.prefix, main_config(self.prefix, site), serves,
                                       checked=True)
            if self.process is not None:
                return
        self.fail("nginx did not start with the sample site")

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def test_the_updater_fetches_every_file_through_the_sample(self):
        addon = os.path.join(self.tmp, "addon")
        os.mkdir(addon)
        result = run_console(addon, self.url("/POI_files/"))
        self.assertEqual(result.status, 0, result)
        outcomes = result.outcomes(addon)
        self.assertEqual(outcomes, {relative: "Updated" for relative in FILES}, result)
        for relative, data in FILES.items():
            self.assertEqual(read(os.path.join(addon, relative)), stored_form(relative, data),
                             relative)
        # A second pass finds everything matching.
        again = run_console(addon, self.url("/POI_files/"))
        self.assertEqual(set(again.outcomes(addon).values()), {"Matched"}, again)

    def test_every_answer_may_be_cached_only_if_asked_again(self):
        for path in ["/POI_files/extrafile_list.xml", "/POI_files/images/maps/old+town%2Epng",
                     "/POI_files/images/icons/plus%2Bsign%2Epng"]:
            with self.subTest(path):
                with urllib.request.urlopen(self.url(path), timeout=10) as answer:
                    self.assertEqual(answer.status, 200)
                    self.assertEqual(answer.headers["Cache-Control"], "no-cache")
                    self.assertTrue(answer.headers["ETag"])
                    self.assertTrue(answer.headers["Last-Modified"])

    def test_only_get_below_poi_files_is_served(self):
        cases = [("GET", "/", 404), ("GET", "/POI_files/", 403), ("GET", "/elsewhere.txt", 404),
                 ("POST", "/POI_files/extrafile_list.xml", 403),
                 ("PUT", "/POI_files/new.png", 403),
                 ("GET", "/POI_files/missing+file%2Epng", 404)]
        for method, path, status in cases:
            with self.subTest(method=method, path=path):
                request = urllib.request.Request(self.url(path), method=method, data=(
                    b"x" if method != "GET" else None))
                with self.assertRaises(urllib.error.HTTPError) as raised:
                    urllib.request.urlopen(request, timeout=10)
                self.assertEqual(raised.exception.code, status)


def https_pair(sample, http_port, https_port, root, certificate, key):
    """The sample's commented https blocks in place of its plain one, filled in as a publisher
    would: the location blocks copied where the comment says, the certificate, this run's ports
    and root. Each setting must be there exactly once to be set."""
    plain = sample[sample.index("server {"):sample.index("# Over https")]
    locations = plain[plain.index("    # Only the add-on is served."):plain.rindex("}")]
    commented = sample[sample.index("# server {"):]
    site = "\n".join(line[2:] if line.startswith("# ") else line.lstrip("#")
                     for line in commented.splitlines()) + "\n"
    for old, new in [("    ... the two location blocks above, unchanged ...\n", locations),
                     ("listen 443 ssl;", f"listen 127.0.0.1:{https_port} ssl;"),
                     ("listen 80;", f"listen 127.0.0.1:{http_port};"),
                     ("/etc/letsencrypt/live/vornak.example/fullchain.pem", certificate),
                     ("/etc/letsencrypt/live/vornak.example/privkey.pem", key),
                     ("root /srv/vornak;", f"root {root};"),
                     # A port other than 443 must be named in the relocation.
                     ("https://$host$request_uri", f"https://$host:{https_port}$request_uri")]:
        if site.count(old) != 1:
            raise AssertionError(f"{old!r} is not in the sample's https blocks once")
        site = site.replace(old, new)
    return site.replace("server_name vornak.example;", "server_name localhost;")


@unittest.skipUnless(os.geteuid() == 0, "puts a test authority in the system's trust store")
class NginxSampleOverHttps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vornak-nginx-sample-https-")
        os.chmod(self.tmp, 0o755)
        self.poi = os.path.join(self.tmp, "srv", "POI_files")
        for relative, data in FILES.items():
            write(os.path.join(self.poi, relative), data)
        write_list(self.poi)
        self.prefix = os.path.join(self.tmp, "nginx")
        os.mkdir(self.prefix)
        self.authority = TestAuthority(os.path.join(self.tmp, "authority")).__enter__()
        self.trust = self.authority.installed()
        self.trust.__enter__()
        self.process = None
        self.start()

    def tearDown(self):
        end_process(self.process)
        self.trust.__exit__(None, None, None)
        self.authority.__exit__(None, None, None)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self):
        with open(SAMPLE, encoding="utf-8") as source:
            sample = source.read()

        def serves():
            try:
                self.http_answer("/POI_files/extrafile_list.xml")
                return True
            except ConnectionError:
                return False
        for _ in range(5):
            self.http_port, self.https_port = free_port(), free_port()
            site = os.path.join(self.prefix, "vornak-site.conf")
            write(site, https_pair(sample, self.http_port, self.https_port,
                                   os.path.join(self.tmp, "srv"), self.authority.cert("good"),
                                   self.authority.key("good")).encode())
            self.process = start_nginx(self.prefix, main_config(self.prefix, site), serves,
                                       checked=True)
            if self.process is not None:
                return
        self.fail("nginx did not start with the sample's https blocks")

    def http_answer(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=10)
        try:
            connection.request("GET", path, headers={"Host": "localhost"})
            answer = connection.getresponse()
            return answer.status, answer.getheader("Location")
        finally:
            connection.close()

    def test_http_is_sent_to_https_and_the_updater_fetches_every_file_there(self):
        self.assertEqual(self.http_answer("/POI_files/images/maps/old+town%2Epng"),
                         (301, f"https://localhost:{self.https_port}"
                               "/POI_files/images/maps/old+town%2Epng"))
        for server in (f"http://localhost:{self.http_port}/POI_files/",
                       f"https://localhost:{self.https_port}/POI_files/"):
            with self.subTest(server=server):
                addon = tempfile.mkdtemp(prefix="addon-", dir=self.tmp)
                result = run_console(addon, server)
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.outcomes(addon), {relative: "Updated"
                                                          for relative in FILES}, result)
                for relative, data in FILES.items():
                    self.assertEqual(read(os.path.join(addon, relative)),
                                     stored_form(relative, data), relative)


if __name__ == "__main__":
    unittest.main()
