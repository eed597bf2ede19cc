"""A test authority made at test time with the openssl command line, and the certificates the
TLS tests need: one for localhost and 127.0.0.1, one for another host name, one that expired,
and one from a second authority that nobody trusts. `installed()` puts the authority in the
system's trust store (Debian's ca-certificates) for the duration of a `with` block and takes it
out again, whatever happens inside; that needs root. Test runs side by side (two stages of the
test command, or two checkouts on one machine) share that store: a lock file makes each change to
it wait until no other block is inside, so no run's authority vanishes while its tests use it.

    with TestAuthority(folder) as authority, authority.installed():
        authority.cert("good"), authority.key("good")
"""
import contextlib
import fcntl
import os
import shutil
import subprocess
import time
import uuid

LOCAL_CA_DIR = "/usr/local/share/ca-certificates"
# Held shared while a block relies on the store, exclusive while the store is changed.
STORE_LOCK = "/run/lock/vornak-test-trust-store.lock"
# A run that waits this long for the store gives up with a message instead of hanging.
STORE_WAIT_SECONDS = 600


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


class TestAuthority:
    def __init__(self, folder):
        self.folder = folder
        self.tag = uuid.uuid4().hex[:12]

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        self._authority("ca", f"VORNAK test authority {self.tag}")
        self._authority("rogue", f"VORNAK untrusted authority {self.tag}")
        self._issue("good", "ca", "DNS:localhost,IP:127.0.0.1")
        self._issue("other", "ca", "DNS:other.example")
        self._issue("untrusted", "rogue", "DNS:localhost,IP:127.0.0.1")
        self._issue_expired("expired", "DNS:localhost,IP:127.0.0.1")
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.folder, ignore_errors=True)

    def cert(self, name):
        return os.path.join(self.folder, name + ".crt")

    def key(self, name):
        return os.path.join(self.folder, name + ".key")

    def _key(self, name):
        _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-out", name + ".key", cwd=self.folder)

    def _authority(self, name, common_name):
        self._key(name)
        _openssl("req", "-x509", "-new", "-key", name + ".key", "-out", name + ".crt", "-days", "2",
                 "-subj", "/CN=" + common_name,
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.folder)

    def _request(self, name):
        self._key(name)
        _openssl("req", "-new", "-key", name + ".key", "-out", name + ".csr",
                 "-subj", "/CN=" + name, cwd=self.folder)

    def _extensions(self, name, names):
        path = os.path.join(self.folder, name + ".ext")
        with open(path, "w", encoding="ascii") as out:
            out.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n")
        return name + ".ext"

    def _issue(self, name, authority, names):
        self._request(name)
        _openssl("x509", "-req", "-in", name + ".csr", "-CA", authority + ".crt",
                 "-CAkey", authority + ".key", "-CAcreateserial", "-days", "2",
                 "-out", name + ".crt", "-extfile", self._extensions(name, names),
                 cwd=self.folder)

    def _issue_expired(self, name, names):
        # `openssl ca` takes fixed start and end dates; the x509 command only counts days from now.
        self._request(name)
        database = os.path.join(self.folder, "index.txt")
        open(database, "w").close()
        config = os.path.join(self.folder, "ca.cnf")
        with open(config, "w", encoding="ascii") as out:
            out.write("[ ca ]\ndefault_ca = test\n[ test ]\n"
                      f"database = {database}\nnew_certs_dir = {self.folder}\n"
                      f"serial = {os.path.join(self.folder, 'serial.txt')}\n"
                      "default_md = sha256\npolicy = any\nunique_subject = no\n"
                      "[ any ]\ncommonName = supplied\n")
        with open(os.path.join(self.folder, "serial.txt"), "w") as out:
            out.write("1000\n")
        _openssl("ca", "-batch", "-config", config, "-cert", "ca.crt", "-keyfile", "ca.key",
                 "-in", name + ".csr", "-out", name + ".crt", "-notext",
                 "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                 "-extfile", self._extensions(name, names), cwd=self.folder)

    @contextlib.contextmanager
    def installed(self):
        """The authority in the system's trust store while the block runs."""
        target = os.path.join(LOCAL_CA_DIR, f"vornak-test-{self.tag}.crt")
        os.makedirs(LOCAL_CA_DIR, exist_ok=True)
        os.makedirs(os.path.dirname(STORE_LOCK), exist_ok=True)
        with open(STORE_LOCK, "a", encoding="ascii") as lock:
            _lock(lock, fcntl.LOCK_EX)
            try:
                shutil.copyfile(self.cert("ca"), target)
                subprocess.run(["update-ca-certificates"], check=True, capture_output=True)
            except BaseException:
                _remove_authority(target)
                raise
            finally:
                fcntl.flock(lock, fcntl.LOCK_UN)
            try:
                # Between the two locks another run may change the store; ours stays in it.
                _lock(lock, fcntl.LOCK_SH)
                yield
            finally:
                fcntl.flock(lock, fcntl.LOCK_UN)
                _lock(lock, fcntl.LOCK_EX)
                try:
                    _remove_authority(target)
                finally:
                    fcntl.flock(lock, fcntl.LOCK_UN)


def _lock(lock, kind):
    deadline = time.monotonic() + STORE_WAIT_SECONDS
    while True:
        try:
            fcntl.flock(lock, kind | fcntl.LOCK_NB)
            return
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the system trust store stayed in use by another test run for "
                                   f"{STORE_WAIT_SECONDS} s ({STORE_LOCK})") from None
            time.sleep(0.1)


def _remove_authority(target):
    if os.path.exists(target):
        os.remove(target)
    # --fresh: the plain run leaves the removed authority's links in /etc/ssl/certs.
    subprocess.run(["update-ca-certificates", "--fresh"], check=True, capture_output=True)
