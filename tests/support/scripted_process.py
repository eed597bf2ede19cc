"""scripted_server.py as a process for the tests that drive the program: the scenario written to
a file, the server started and its port read, its request log read back."""
import json
import os
import select
import subprocess
import sys
import tempfile

SCRIPTED_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripted_server.py")

# The server prints its port once it accepts connections; one that has not after this long failed.
START_LIMIT = 60


class ScriptedServer:
    """tests/support/scripted_server.py as a process on 127.0.0.1, serving `root` as `prefix` with
    the scenario given (a dict); with `log` (a path) it records the raw request heads there. Use
    as a context manager."""

    def __init__(self, root, scenario=None, prefix="/POI_files/", log=None):
        self.root = root
        self.prefix = prefix
        self.scenario = scenario or {}
        self.log = log
        self.process = None
        self.port = None

    def __enter__(self):
        fd, self.scenario_path = tempfile.mkstemp(prefix="scenario-", suffix=".json")
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            json.dump(self.scenario, out)
        self.process = subprocess.Popen(
            [sys.executable, SCRIPTED_SERVER, "--root", self.root, "--prefix", self.prefix,
             "--scenario", self.scenario_path] + (["--log", self.log] if self.log else []),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], START_LIMIT)
        line = self.process.stdout.readline() if ready else b""
        if not line.strip().isdigit():
            self.__exit__(None, None, None)
            raise RuntimeError("the scripted server did not start")
        self.port = int(line)
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
        if self.process is not None:
            self.process.wait(timeout=60)
            self.process.stdout.close()
        os.unlink(self.scenario_path)

    def logged(self):
        """Everything the log holds so far (needs `log`)."""
        if not self.log or not os.path.exists(self.log):
            return b""
        with open(self.log, "rb") as source:
            return source.read()

    def request_heads(self):
        """The request heads received so far, in order, each exactly as sent up to and with its
        blank line (needs `log`)."""
        return [head + b"\r\n\r\n" for head in self.logged().split(b"\r\n\r\n")[:-1]]

    def requested(self):
        """The request targets received so far, in order (needs `log`)."""
        targets = []
        for line in self.logged().split(b"\r\n"):
            if line.startswith(b"GET "):
                targets.append(line.split(b" ")[1].decode("latin-1"))
        return targets

    def url(self, path=None):
        return f"http://127.0.0.1:{self.port}{path if path is not None else self.prefix}"
