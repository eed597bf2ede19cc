#!/usr/bin/env python3
"""A scripted HTTP server for the integration tests that drive the program from the command line.

It serves a folder like a plain file server under a URL prefix and, for the request paths named
in a JSON scenario file, misbehaves in a scripted way. It listens on 127.0.0.1, prints its port on
standard output (one line) once it accepts connections, and runs until it is terminated.

    python3 scripted_server.py --root DIR [--prefix /POI_files/] [--scenario FILE.json]
                               [--log FILE] [--port N] [--plus-as-space]

Plain serving: "GET <prefix><path>" answers "HTTP/1.0 200 OK" with Content-Length and the file
under DIR (the path %-decoded; with --plus-as-space a "+" is read as a space too), then closes.
A path outside the prefix or the folder, a folder, or a missing file gets "404 Not Found"; any
method but GET gets "501 Not Implemented". Every connection is closed after its one response.

--log FILE appends the raw bytes of each request head received (request line to blank line,
exactly as sent) to FILE, flushed per request; requests follow each other in the file.

Scenario file: a JSON object whose keys are request targets exactly as they appear in the request
line (path and query, still %-encoded) and whose values are actions:

    {
      "/POI_files/extrafile_list.xml": {"action": "status", "status": 404, "reason": "Not Found"},
      "/POI_files/a.png": {"action": "relocate", "location": "/POI_files/b.png"},
      "/POI_files/b.png": {"action": "dribble", "piece": 10, "pause": 0.2, "times": 1}
    }

Fields every action may have:
    "times"    the action answers the first N requests for that target; later ones are served
               plainly (default: every request)
    "headers"  extra header lines, an object {"Name": "value"}, sent after the status line
    "body"     the body as text (UTF-8); without it the body is the file the target names
               (empty when there is none)

Actions:
    status          "HTTP/1.0 <status> <reason>", Content-Length, the body. "status" (default
                    200) and "reason" (default "OK"); "reason": null sends no reason at all.
    relocate        a relocation: "status" (default 302), "reason" (default "Found"),
                    "location" (required), Content-Length, the body (default empty).
    chunked         "HTTP/1.1 200 OK", Transfer-Encoding: chunked, the body in chunks of
                    "chunk" bytes (default 1000), "extension" appended to each size line
                    (e.g. ";x=1"), then "0", the "trailer" lines (an object, default none) and
                    the blank line.
    cut             the head with the full Content-Length, then only "send" bytes of the body
                    (default half of it, at most all but one byte), then close. With
                    "chunked": true the body is chunked as above ("chunk") and "send" counts
                    bytes of the encoded body after the head (default half; never its end).
    close_delimited the head without Content-Length, the body, then close.
    stall           the head and "send" bytes of the body (default 0), then silence until the
                    client closes. "head": false sends nothing at all.
    dribble         the whole response (head and body) in writes of "piece" bytes (default 1)
                    with "pause" seconds (default 0.5) before each write but the first.
    reset           the head and "send" bytes of the body (default 0), then a reset
                    (SO_LINGER 0) instead of a close.
    garbage         "text" (default "SSH-2.0-OpenSSH_9.2\\r\\n") instead of a response, then close.
    endless_headers a valid status line, then header lines without end (until the client closes,
                    or "limit" bytes, default 16 MiB, have been sent; then close).
    raw             "text" exactly (UTF-8), then close.
    flood           "HTTP/1.0 200 OK" (1.1 when chunked), then "size" bytes of "fill" (default "x")
                    as the body, made as they are sent (never held in memory or on disk).
                    "framing": "length" (default) sends Content-Length "size", or "declare" when
                    given; "close" sends no length; "chunked" sends chunks of "chunk" bytes
                    (default 1 MiB), then the last chunk. With "send", only that many bytes of
                    the framed body go out, and the server then holds the connection open until
                    the client closes it. "mark" (a file path) is created once the server has
                    stopped sending, so a test can act at that point (e.g. kill the server).
"""
import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse

MAX_REQUEST_HEAD = 64 * 1024
FILE_PIECE = 256 * 1024
FLOOD_PIECE = 1 << 20


class Server:
    def __init__(self, root, prefix, scenario, log_path, plus_as_space):
        self.root = os.path.realpath(root)
        self.prefix = prefix
        self.scenario = scenario
        self.log_path = log_path
        self.plus_as_space = plus_as_space
        self.lock = threading.Lock()  # guards the use counts and the log file
        self.uses = {}

    # --- choosing the answer -------------------------------------------------------------------

    def action_for(self, target):
        action = self.scenario.get(target)
        if action is None:
            return None
        with self.lock:
            used = self.uses.get(target, 0)
            if "times" in action and used >= action["times"]:
                return None
            self.uses[target] = used + 1
        return action

    def file_for(self, target):
        """The file a target names, or None."""
        path = target.split("?", 1)[0].split("#", 1)[0]
        if not path.startswith(self.prefix):
            return None
        rest = path[len(self.prefix):]
        rest = urllib.parse.unquote_plus(rest) if self.plus_as_space else urllib.parse.unquote(rest)
        full = os.path.realpath(os.path.join(self.root, rest.lstrip("/")))
        if full != self.root and not full.startswith(self.root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def body_for(self, target, action):
        if action is not None and "body" in action:
            return action["body"].encode("utf-8")
        name = self.file_for(target)
        if name is None:
            return b""
        with open(name, "rb") as f:
            return f.read()

    def log(self, raw):
        if not self.log_path:
            return
        with self.lock:
            with open(self.log_path, "ab") as f:
                f.write(raw)

    # --- one connection ------------------------------------------------------------------------

    def handle(self, conn):
        try:
            raw = read_request_head(conn)
            self.log(raw)
            line = raw.split(b"\r\n", 1)[0].split(b"\n", 1)[0].decode("latin-1")
            words = line.split(" ")
            method = words[0] if words else ""
            target = words[1] if len(words) > 1 else ""
            if method != "GET":
                send_all(conn, response(501, "Not Implemented", b""))
                close_gracefully(conn)
                return
            action = self.action_for(target)
            if action is None:
                self.serve_plainly(conn, target)
            else:
                self.act(conn, target, action)
        except OSError:
            pass  # the client went away
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve_plainly(self, conn, target):
        name = self.file_for(target)
        if name is None:
            send_all(conn, response(404, "Not Found", b"Not Found"))
        else:
            size = os.path.getsize(name)
            send_all(conn, head(200, "OK", {"Content-Type": "application/octet-stream",
                                            "Content-Length": str(size)}))
            with open(name, "rb") as f:
                while True:
                    piece = f.read(FILE_PIECE)
                    if not piece:
                        break
                    send_all(conn, piece)
        close_gracefully(conn)

    def act(self, conn, target, action):
        kind = action.get("action", "status")
        extra = action.get("headers", {})
        if kind == "status":
            body = self.body_for(target, action)
            send_all(conn, response(action.get("status", 200), action.get("reason", "OK"), body,
                                    extra))
        elif kind == "relocate":
            body = action.get("body", "").encode("utf-8")
            send_all(conn, response(action.get("status", 302), action.get("reason", "Found"), body,
                                    dict(extra, Location=action["location"])))
        elif kind == "chunked":
            body = self.body_for(target, action)
            send_all(conn, chunked(body, action.get("chunk", 1000), action.get("extension", ""),
                                   action.get("trailer", {}), extra))
        elif kind == "cut":
            body = self.body_for(target, action)
            if action.get("chunked", False):
                start = chunked(b"", 1, "", {}, extra)[:-len(b"0\r\n\r\n")]
                encoded = chunked(body, action.get("chunk", 1000), "", {}, extra)[len(start):]
                send = min(action.get("send", len(encoded) // 2), len(encoded) - 1)
                send_all(conn, start + encoded[:send])
            else:
                send = min(action.get("send", len(body) // 2), max(0, len(body) - 1))
                send_all(conn, head(200, "OK", dict(extra, **{"Content-Length": str(len(body))}))
                         + body[:send])
        elif kind == "close_delimited":
            send_all(conn, head(200, "OK", extra) + self.body_for(target, action))
        elif kind == "stall":
            if action.get("head", True):
                body = self.body_for(target, action)
                send_all(conn, head(200, "OK", dict(extra, **{"Content-Length": str(len(body))}))
                         + body[:action.get("send", 0)])
            wait_for_client_close(conn)
            return
        elif kind == "dribble":
            body = self.body_for(target, action)
            whole = response(200, "OK", body, extra)
            piece = max(1, action.get("piece", 1))
            pause = action.get("pause", 0.5)
            for at in range(0, len(whole), piece):
                if at > 0:
                    time.sleep(pause)
                send_all(conn, whole[at:at + piece])
        elif kind == "reset":
            body = self.body_for(target, action)
            send_all(conn, head(200, "OK", dict(extra, **{"Content-Length": str(len(body))}))
                     + body[:action.get("send", 0)])
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return  # the close in handle() now resets the connection
        elif kind == "garbage":
            send_all(conn, action.get("text", "SSH-2.0-OpenSSH_9.2\r\n").encode("utf-8"))
        elif kind == "endless_headers":
            limit = action.get("limit", 16 << 20)
            send_all(conn, b"HTTP/1.0 200 OK\r\n")
            sent, n = 0, 0
            while sent < limit:
                line = b"X-Filler-%d: %s\r\n" % (n, b"x" * 64)
                send_all(conn, line)
                sent += len(line)
                n += 1
        elif kind == "raw":
            send_all(conn, action.get("text", "").encode("utf-8"))
        elif kind == "flood":
            if not flood(conn, action, extra):
                return
        else:
            raise SystemExit("unknown action %r for %s" % (kind, target))
        close_gracefully(conn)


def flood(conn, action, extra):
    """The flood action; False when it ends by holding the connection instead of closing it."""
    size = action["size"]
    framing = action.get("framing", "length")
    fields = dict(extra)
    if framing == "length":
        fields["Content-Length"] = str(action.get("declare", size))
    elif framing == "chunked":
        fields["Transfer-Encoding"] = "chunked"
    elif framing != "close":
        raise SystemExit("unknown framing %r" % framing)
    start = head(200, "OK", fields)
    if framing == "chunked":
        start = start.replace(b"HTTP/1.0", b"HTTP/1.1", 1)
    send_all(conn, start)

    budget = action.get("send")
    for piece in flood_body(size, framing, action):
        if budget is not None and len(piece) >= budget:
            send_all(conn, piece[:budget])
            break
        send_all(conn, piece)
        if budget is not None:
            budget -= len(piece)
    if "mark" in action:
        with open(action["mark"], "wb"):
            pass
    if budget is not None:
        wait_for_client_close(conn)
        return False
    return True


def flood_body(size, framing, action):
    """The framed body of a flood, in pieces of at most about 1 MiB."""
    fill = action.get("fill", "x").encode("utf-8")[:1] or b"x"
    block = fill * FLOOD_PIECE
    chunk = max(1, action.get("chunk", FLOOD_PIECE)) if framing == "chunked" else size
    left = size
    while left > 0:
        n = min(left, chunk)
        if framing == "chunked":
            yield b"%x\r\n" % n
        done = 0
        while done < n:
            m = min(n - done, FLOOD_PIECE)
            yield block if m == FLOOD_PIECE else block[:m]
            done += m
        if framing == "chunked":
            yield b"\r\n"
        left -= n
    if framing == "chunked":
        yield b"0\r\n\r\n"


def read_request_head(conn):
    data = b""
    while b"\r\n\r\n" not in data and b"\n\n" not in data and len(data) < MAX_REQUEST_HEAD:
        piece = conn.recv(4096)
        if not piece:
            break
        data += piece
    return data


def send_all(conn, data):
    conn.sendall(data)


def close_gracefully(conn):
    """FIN first, then wait for the client to close: a close with unread bytes would reset."""
    try:
        conn.shutdown(socket.SHUT_WR)
    except OSError:
        return
    wait_for_client_close(conn)


def wait_for_client_close(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def head(status, reason, fields):
    status_line = "HTTP/1.0 %d" % status if reason is None else "HTTP/1.0 %d %s" % (status, reason)
    lines = [status_line] + ["%s: %s" % (k, v) for k, v in fields.items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")


def response(status, reason, body, extra=None):
    fields = dict(extra or {})
    fields["Content-Length"] = str(len(body))
    return head(status, reason, fields) + body


def chunked(body, size, extension, trailer, extra):
    fields = dict(extra)
    fields["Transfer-Encoding"] = "chunked"
    out = head(200, "OK", fields).replace(b"HTTP/1.0", b"HTTP/1.1", 1)
    size = max(1, size)
    for at in range(0, len(body), size):
        part = body[at:at + size]
        out += b"%x%s\r\n" % (len(part), extension.encode("utf-8")) + part + b"\r\n"
    out += b"0\r\n"
    for name, value in trailer.items():
        out += ("%s: %s\r\n" % (name, value)).encode("utf-8")
    return out + b"\r\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--prefix", default="/")
    parser.add_argument("--scenario")
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--plus-as-space", action="store_true")
    args = parser.parse_args()

    scenario = {}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            scenario = json.load(f)
    prefix = args.prefix if args.prefix.startswith("/") else "/" + args.prefix
    server = Server(args.root, prefix, scenario, args.log, args.plus_as_space)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=server.handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
