"""Starts a private nginx on 127.0.0.1 for the integration tests and benchmarks: its own prefix,
config and logs under a temporary folder, `daemon off`, a port the kernel picked, served root
as given; given a certificate and its key, also over https (TLS 1.2 and 1.3) on a second port,
the same root. Use as a context manager:

    with NginxServer(root) as server:
        server.url("/POI_files/")
    with NginxServer(root, tls=(cert, key)) as server:
        server.url("/POI_files/"), server.https_url("/POI_files/")

or as a program, for tests in other languages: `nginx_server.py [--keepalive] ROOT` prints
"PORT PREFIX" once nginx serves and runs until it is sent SIGTERM (or SIGINT).

Each access log line is nginx's combined form followed by "p" for a request that came before
the answer to the one ahead of it on its connection ("." otherwise) and the connection's number.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"


def private_config(prefix, http, connections=256):
    """The nginx.conf of a private nginx: in the foreground, one worker, its logs, pid and
    temporary folders under `prefix` (as root its worker stays root, to read the tests' files);
    `http`, the directives of its http block, each line indented."""
    user = "user root;" if os.geteuid() == 0 else ""
    return f"""\
daemon off;
{user}
worker_processes 1;
error_log {prefix}/error.log warn;
pid {prefix}/nginx.pid;
events {{ worker_connections {connections}; }}
http {{
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
{http}}}
"""


def nginx_command(prefix):
    """nginx on `prefix`/nginx.conf with its error log in `prefix`."""
    return [NGINX, "-p", prefix, "-c", os.path.join(prefix, "nginx.conf"),
            "-e", os.path.join(prefix, "error.log")]


def start_nginx(prefix, config, ready, seconds=10, checked=False):
    """Writes `config` to `prefix`/nginx.conf and starts nginx on it. Returns the process once
    `ready()` is true; None, with no process left, when nginx ended first or was not ready after
    `seconds` (a port taken meanwhile: the caller picks others and tries again). `checked`: the
    configuration is tested first (nginx -t), a RuntimeError with nginx's words when it fails."""
    with open(os.path.join(prefix, "nginx.conf"), "w", encoding="utf-8") as out:
        out.write(config)
    if checked:
        test = subprocess.run(nginx_command(prefix) + ["-t"], capture_output=True, timeout=60)
        if test.returncode != 0:
            raise RuntimeError(test.stderr.decode(errors="replace"))
    process = subprocess.Popen(nginx_command(prefix), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return None
        if ready():
            return process
        time.sleep(0.05)
    end_process(process)
    return None


# NginxServer's http block.
HTTP = """\
    log_format vornak '$remote_addr - $remote_user [$time_local] "$request" $status '
                      '$body_bytes_sent "$http_referer" "$http_user_agent" $pipe $connection';
    access_log {prefix}/access.log vornak;
    types {{ text/xml xml; image/png png; text/plain txt; }}
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout {keepalive};
    server {{
        listen 127.0.0.1:{port};
        root {root};
        location / {{ }}
    }}
{tls_server}"""

TLS_SERVER = """\
    server {{
        listen 127.0.0.1:{port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        root {root};
{locations}        location / {{ }}
    }}
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_answers(port):
    """Whether something accepts a connection on 127.0.0.1:`port` now."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def end_process(process):
    """Ends a server process that may still run (or None): a polite request, then a kill after
    ten seconds."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class NginxServer:
    """`keepalive`: keep a connection open for the client's next request, as nginx does unless
    told otherwise (the benchmarks); by default each response closes its connection. `tls`: a
    (certificate, key) pair of files to serve https with as well, on `tls_port`."""

    def __init__(self, root, keepalive=False, tls=None):
        self.root = os.path.abspath(root)
        self.keepalive = "75s" if keepalive else "0"
        self.tls = tls
        self.prefix = None
        self.process = None
        self.port = None
        self.tls_port = None

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def https_url(self, path="/"):
        return f"https://127.0.0.1:{self.tls_port}{path}"

    def access_log(self):
        path = os.path.join(self.prefix, "access.log")
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def __enter__(self):
        self.prefix = tempfile.mkdtemp(prefix="vornak-nginx-")
        for attempt in range(5):
            self.port = free_port()
            tls_server = ""
            if self.tls:
                self.tls_port = free_port()
                cert, key = self.tls
                tls_server = TLS_SERVER.format(port=self.tls_port, cert=cert, key=key,
                                               root=self.root, locations="")
            http = HTTP.format(prefix=self.prefix, port=self.port, root=self.root,
                               keepalive=self.keepalive, tls_server=tls_server)
            self.process = start_nginx(
                self.prefix, private_config(self.prefix, http, connections=1024),
                lambda: port_answers(self.port) and (not self.tls or port_answers(self.tls_port)))
            if self.process is not None:
                return self
        raise RuntimeError("nginx did not start; see " + os.path.join(self.prefix, "error.log"))

    def _stop(self):
        end_process(self.process)
        self.process = None

    def __exit__(self, *exc):
        self._stop()
        shutil.rmtree(self.prefix, ignore_errors=True)
        return False


def main():
    import argparse
    import signal
    import sys

    parser = argparse.ArgumentParser(description="Serves ROOT with nginx on 127.0.0.1.")
    parser.add_argument("root")
    parser.add_argument("--keepalive", action="store_true")
    args = parser.parse_args()
    # The context's exit stops nginx and removes its prefix, also on SIGTERM.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        with NginxServer(args.root, keepalive=args.keepalive) as server:
            print(server.port, server.prefix, flush=True)
            while True:
                signal.pause()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
