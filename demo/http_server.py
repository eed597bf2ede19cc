#!/usr/bin/env python3
"""Python's http.server for the demo's map data server, with one change: a "+" in a request path
is a space. The updater sends a space in a file name as "+" (a "+" of the name itself goes as
"%2B"), as the add-on's own map data server has always understood it.

    http_server.py DIRECTORY [PORT]

Prints "Serving HTTP on 127.0.0.1 port N" once it listens.
"""
import functools
import http.server
import sys


class AddonHandler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        head, _, _ = path.partition("?")
        return super().translate_path(head.replace("+", " "))

    def log_message(self, format, *args):
        pass


def main():
    directory = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    handler = functools.partial(AddonHandler, directory=directory)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"Serving HTTP on 127.0.0.1 port {server.server_address[1]}", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
