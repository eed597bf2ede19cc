"""A list signature whose expiry has passed, for the tests of the updater's refusal: vornak-mklist
refuses to make one, so this makes it the way the tool signs (ECDSA P-256 over SHA-256 of the
signed header and the list's bytes, the key file's next sequence number), through the openssl
command line."""
import base64
import os
import subprocess

FORMAT_LINE = "VORNAK-LIST-SIGNATURE 1"


def _raw_signature(der):
    """The 64 bytes r || s of a DER ECDSA signature (SEQUENCE of two INTEGERs)."""
    assert der[0] == 0x30
    at = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    halves = []
    for _ in range(2):
        assert der[at] == 0x02
        length = der[at + 1]
        number = der[at + 2:at + 2 + length].lstrip(b"\x00")
        assert len(number) <= 32
        halves.append(number.rjust(32, b"\x00"))
        at += 2 + length
    return b"".join(halves)


def sign_expired(list_path, key_path, expires="2001-01-01T00:00:00Z"):
    """Writes list_path + ".sig" with the given expiry and the key's next sequence number, and
    keeps that number in key_path + ".seq" as the tool does; returns the number."""
    sequence_path = key_path + ".seq"
    last = 0
    if os.path.exists(sequence_path):
        with open(sequence_path) as source:
            last = int(source.read().strip())
    sequence = last + 1
    head = f"{FORMAT_LINE}\nsequence: {sequence}\nexpires: {expires}\n"
    with open(list_path, "rb") as source:
        message = (head + "\n").encode() + source.read()
    der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key_path], input=message,
                         capture_output=True, check=True, timeout=60).stdout
    signature = base64.b64encode(_raw_signature(der)).decode()
    with open(list_path + ".sig", "w") as out:
        out.write(f"{head}signature: {signature}\n")
    with open(sequence_path, "w") as out:
        out.write(f"{sequence}\n")
    return sequence
