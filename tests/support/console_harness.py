"""Runs `vornakupd --console` for the integration tests and reads its log back."""
import os
import subprocess

VORNAKUPD = os.environ.get("VORNAKUPD", "vornakupd")
# The program takes its proxies from these; a test names one when it wants one, so that a
# developer's own proxy settings never come between the program and the tests' servers.
PROXY_VARIABLES = ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                   "NO_PROXY"]


def without_proxies(env):
    for name in PROXY_VARIABLES:
        env.pop(name, None)
    return env


OPENING = "Download Update information files..."
DONE = "Done."


class Pass:
    def __init__(self, completed):
        self.status = completed.returncode
        self.stdout = completed.stdout.decode("utf-8", errors="replace")
        self.stderr = completed.stderr.decode("utf-8", errors="replace")
        self.lines = self.stdout.splitlines()

    def outcomes(self, folder):
        """{relative path: outcome} for the lines "FOLDER/relative - Outcome"."""
        prefix = folder.rstrip("/") + "/"
        result = {}
        for line in self.lines:
            if line.startswith(prefix) and " - " in line:
                path, _, outcome = line[len(prefix):].rpartition(" - ")
                result[path] = outcome
        return result

    def __repr__(self):
        return f"<exit {self.status}>\n{self.stdout}\n{self.stderr}"


def console_args(folder, server, switches):
    args = [VORNAKUPD, "--console", "--color=never", f"--dir={folder}"]
    if server is not None:
        args.append(f"--server={server}")
    return args + list(switches)


def run_console(folder, server, *switches, env=None, timeout=120):
    """One pass; `server` None leaves the address to the settings file."""
    args = console_args(folder, server, switches)
    full_env = without_proxies(dict(os.environ))
    full_env.pop("DISPLAY", None)
    full_env.setdefault("LANG", "C")
    if env:
        full_env.update(env)
    completed = subprocess.run(args, capture_output=True, timeout=timeout, env=full_env)
    return Pass(completed)


def start_console(folder, server, *switches, env=None, processors=None):
    """The pass, started and left running; `processors`: the only processors it may use (as
    taskset gives them)."""
    args = console_args(folder, server, switches)
    full_env = without_proxies(dict(os.environ))
    full_env.setdefault("LANG", "C")
    if env:
        full_env.update(env)
    hold = (lambda: os.sched_setaffinity(0, processors)) if processors else None
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                            preexec_fn=hold)
