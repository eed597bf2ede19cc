#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that puts a round trip of latency between its clients and a server,
so that a server on this machine answers as one across the internet would.

    delay_proxy.py --upstream HOST:PORT [--listen-port P] [--rtt-ms MS] [--port-file F]
                   [--stats-file F]

Each connection a client opens costs one round trip before it is connected upstream: the TCP
handshake. What the client sends in that time waits for the handshake, as it would. After that
every piece of data, in either direction, is handed on half a round trip after it arrived, in
order. That is latency alone: the pieces are pipelined, as many in flight as the sender sends, and
no rate is imposed. An end of stream (a half-close) travels the same way, after the data before
it; a reset or a failed upstream connection aborts both sides at once.

The proxy counts the connections it accepted, the most client connections open at once (a client's
connection is open until it has closed its side and has been handed everything, its end of stream
too), the bytes it delivered downstream (server to client) and upstream (client to server), and
the upstream connections that failed.

As a script it prints the port it listens on (--listen-port 0, the default, lets the kernel pick)
on its first line and writes it to --port-file if one is given. On SIGTERM or SIGINT it stops and
writes the counters as one JSON object to --stats-file, or to standard output without one.
SIGUSR1 writes them the same way without stopping.

From Python, DelayProxy runs it on a thread of its own:

    proxy = DelayProxy(("127.0.0.1", 8080), rtt_ms=100)
    port = proxy.start()
    ...
    proxy.stats()        # {"accepted": ..., "peak_open": ..., "bytes_down": ..., ...}
    proxy.reset_stats()  # counting starts again (the peak from the connections open now)
    proxy.wait_idle(5)   # until no client connection is open, 5 s at most
    proxy.stop()

It also works as a context manager (start on entry, stop on exit).

Only loopback addresses are used: it listens on 127.0.0.1 and refuses an upstream address that
is not a loopback one.
"""
import argparse
import asyncio
import collections
import ipaddress
import json
import os
import resource
import signal
import socket
import struct
import sys
import threading
import time

CHUNK = 256 * 1024  # the most one read takes from a socket
# Bytes one direction of one connection may hold before it stops reading from its sender (TCP's
# own flow control then slows the sender). Far above what a round trip of these benchmarks
# carries: a bound on memory, not a bandwidth limit.
MAX_HELD = 64 * 1024 * 1024
CONNECT_TIMEOUT = 10.0  # seconds for the upstream connect itself, after the round trip's delay
STOP_TIMEOUT = 10.0  # seconds start() and stop() wait for the proxy's thread
COUNTERS = ("accepted", "open", "peak_open", "bytes_down", "bytes_up", "upstream_failures")


def parse_host_port(text):
    host, sep, port = text.rpartition(":")
    if not sep or not host or not port.isdigit():
        raise ValueError(f"not HOST:PORT: {text!r}")
    return host.strip("[]"), int(port)


def require_loopback(host, port):
    """The upstream address, resolved: a loopback one, or ValueError."""
    infos = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
    for family, _, _, _, address in infos:
        if ipaddress.ip_address(address[0]).is_loopback:
            return address[0]
    raise ValueError(f"upstream {host} is not a loopback address")


def raise_file_limit():
    """Each connection takes two descriptors; hundreds at once may pass the usual soft limit of
    1,024, so it goes up to the hard limit."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or hard > soft:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        except (ValueError, OSError):
            pass


class _Lane:
    """One direction of one connection: pieces read from `source`, each held until its time,
    then written to `sink` in the order read. The sink is known only once connected."""

    def __init__(self, loop, delay, not_before, count):
        self.loop = loop
        self.delay = delay
        self.not_before = not_before  # data counts as sent from here on at the earliest
        self.count = count  # called with the size of each piece delivered
        self.pending = collections.deque()  # (due time, bytes, or None for the end of stream)
        self.held = 0
        self.arrived = asyncio.Event()  # set while `pending` has something
        self.room = asyncio.Event()  # set while `held` is under MAX_HELD
        self.room.set()

    async def read_from(self, source):
        while True:
            await self.room.wait()
            data = await source.read(CHUNK)
            due = max(self.loop.time(), self.not_before) + self.delay
            self.pending.append((due, data or None))
            self.arrived.set()
            if not data:
                return
            self.held += len(data)
            if self.held >= MAX_HELD:
                self.room.clear()

    async def write_to(self, sink):
        while True:
            if not self.pending:
                self.arrived.clear()
                await self.arrived.wait()
                continue
            due, data = self.pending[0]
            wait = due - self.loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            self.pending.popleft()
            if data is None:
                if sink.can_write_eof():
                    sink.write_eof()
                return
            sink.write(data)
            await sink.drain()
            self.held -= len(data)
            if self.held < MAX_HELD:
                self.room.set()
            self.count(len(data))


def _reset(writer):
    """Closes a connection with a reset, as a failure ends it, not with an end of stream."""
    sock = writer.get_extra_info("socket")
    if sock is not None:
        try:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
    writer.transport.abort()


class _ProxyCore:
    """The proxy on the running event loop: the server, the connections, the counters."""

    def __init__(self, upstream, rtt_ms, listen_port, lock):
        self.upstream = upstream
        self.rtt = rtt_ms / 1000.0
        self.listen_port = listen_port
        self.lock = lock  # guards self.counters against readers on other threads
        self.counters = dict.fromkeys(COUNTERS, 0)
        self.server = None
        self.tasks = set()

    async def open(self):
        self.server = await asyncio.start_server(self._serve, "127.0.0.1", self.listen_port,
                                                 backlog=1024, limit=CHUNK)
        return self.server.sockets[0].getsockname()[1]

    async def close(self):
        if self.server:
            self.server.close()
        for task in list(self.tasks):
            task.cancel()
        if self.tasks:
            await asyncio.wait(list(self.tasks), timeout=STOP_TIMEOUT)
        if self.server:
            await asyncio.wait_for(self.server.wait_closed(), STOP_TIMEOUT)

    def _count(self, key, amount):
        with self.lock:
            self.counters[key] += amount

    def _sample_peak(self):
        with self.lock:
            self.counters["peak_open"] = max(self.counters["peak_open"], self.counters["open"])

    def snapshot(self):
        with self.lock:
            return dict(self.counters)

    def reset(self):
        with self.lock:
            opened = self.counters["open"]
            self.counters = dict.fromkeys(COUNTERS, 0)
            self.counters["open"] = opened
            self.counters["peak_open"] = opened

    async def _serve(self, client_reader, client_writer):
        task = asyncio.current_task()
        self.tasks.add(task)
        self._count("accepted", 1)
        self._count("open", 1)
        loop = asyncio.get_running_loop()
        # The peak is sampled half a round trip after each accept, while the new connection
        # still waits for its handshake, not at the accept itself: a client that closes one
        # connection and opens the next at once sends the end of stream first, but the proxy
        # may see the new connection a moment before it has seen that end, and would count both.
        loop.call_later(self.rtt / 2, self._sample_peak)
        half = self.rtt / 2
        # The client's bytes are read as they come, but none is due before the handshake's
        # round trip is over and half a round trip more has passed.
        up = _Lane(loop, half, loop.time() + self.rtt, lambda n: self._count("bytes_up", n))
        down = _Lane(loop, half, 0.0, lambda n: self._count("bytes_down", n))
        server_writer = None
        clean = False
        counted_open = True
        running = [asyncio.ensure_future(up.read_from(client_reader))]
        try:
            await asyncio.sleep(self.rtt)
            if running[0].done() and running[0].exception():
                return  # the client reset the connection before the handshake was over
            try:
                server_reader, server_writer = await asyncio.wait_for(
                    asyncio.open_connection(*self.upstream, limit=CHUNK), CONNECT_TIMEOUT)
            except (OSError, asyncio.TimeoutError):
                self._count("upstream_failures", 1)
                return
            running += [asyncio.ensure_future(up.write_to(server_writer)),
                        asyncio.ensure_future(down.read_from(server_reader)),
                        asyncio.ensure_future(down.write_to(client_writer))]
            pending = set(running)
            while pending:
                done, pending = await asyncio.wait(pending,
                                                   return_when=asyncio.FIRST_COMPLETED)
                if any(not t.cancelled() and t.exception() for t in done):
                    return  # a reset or a write to a closed socket: abort both sides
                if counted_open and running[0].done() and running[3].done():
                    # The client has closed its side and has everything, its end of stream
                    # too: its connection is over, whatever is still on its way upstream.
                    counted_open = False
                    self._count("open", -1)
            clean = True  # both ends of stream delivered
        except asyncio.CancelledError:
            pass  # the proxy stops
        finally:
            for t in running:
                t.cancel()
            await asyncio.gather(*running, return_exceptions=True)
            for writer in (client_writer, server_writer):
                if writer is None:
                    continue
                if clean:
                    writer.close()
                else:
                    _reset(writer)
            if counted_open:
                self._count("open", -1)
            self.tasks.discard(task)


class DelayProxy:
    """The proxy on a thread of its own, for Python callers; see the module's text."""

    def __init__(self, upstream, rtt_ms=100.0, listen_port=0):
        host, port = upstream
        self.upstream = (require_loopback(host, port), port)
        self.rtt_ms = rtt_ms
        self.listen_port = listen_port
        self.port = None
        self._lock = threading.Lock()
        self._core = None
        self._loop = None
        self._thread = None
        self._error = None

    def start(self):
        """Starts listening; returns the port."""
        raise_file_limit()
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(ready,), name="delay-proxy",
                                        daemon=True)
        self._thread.start()
        if not ready.wait(STOP_TIMEOUT):
            raise RuntimeError("the delay proxy did not start")
        if self._error:
            raise self._error
        return self.port

    def _run(self, ready):
        loop = asyncio.new_event_loop()
        self._loop = loop
        self._core = _ProxyCore(self.upstream, self.rtt_ms, self.listen_port, self._lock)
        try:
            self.port = loop.run_until_complete(self._core.open())
        except OSError as error:
            self._error = error
            ready.set()
            loop.close()
            return
        ready.set()
        try:
            loop.run_forever()
            loop.run_until_complete(self._core.close())
        finally:
            loop.close()

    def stop(self):
        if self._thread is None:
            return
        if self._loop and self._thread.is_alive():
            self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(STOP_TIMEOUT * 2)
        self._thread = None

    def stats(self):
        """The counters now: accepted, open, peak_open, bytes_down, bytes_up,
        upstream_failures."""
        return self._core.snapshot() if self._core else dict.fromkeys(COUNTERS, 0)

    def reset_stats(self):
        if self._core:
            self._core.reset()

    def wait_idle(self, timeout=5.0):
        """Waits, at most `timeout` seconds, until no client connection is open (the proxy sees
        a client's end of stream a moment after the client has closed); True if none is."""
        deadline = time.monotonic() + timeout
        while self.stats()["open"]:
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.01)
        return True

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def write_whole(path, text):
    """Writes `text` to `path` so that a reader never sees half of it."""
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


def write_json(path, value):
    """The counters as one line of JSON, to the file `path` or else to standard output."""
    text = json.dumps(value, sort_keys=True) + "\n"
    if path:
        write_whole(path, text)
    else:
        sys.stdout.write(text)
        sys.stdout.flush()


async def run_script(options):
    host, port = parse_host_port(options.upstream)
    upstream = (require_loopback(host, port), port)
    core = _ProxyCore(upstream, options.rtt_ms, options.listen_port, threading.Lock())
    # The signals are handled before the port is told: a caller may signal as soon as it knows.
    loop = asyncio.get_running_loop()
    stopping = asyncio.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, stopping.set)
    loop.add_signal_handler(signal.SIGUSR1,
                            lambda: write_json(options.stats_file, core.snapshot()))
    listening = await core.open()
    print(listening, flush=True)
    if options.port_file:
        write_whole(options.port_file, f"{listening}\n")
    await stopping.wait()
    await core.close()
    write_json(options.stats_file, core.snapshot())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen-port", type=int, default=0,
                        help="port on 127.0.0.1 to listen on (0: the kernel picks)")
    parser.add_argument("--upstream", required=True, help="HOST:PORT of the server (loopback)")
    parser.add_argument("--rtt-ms", type=float, default=100.0, help="round trip in ms")
    parser.add_argument("--port-file", help="file to write the listening port to")
    parser.add_argument("--stats-file", help="file the counters go to as JSON at the end")
    options = parser.parse_args(argv)
    if options.rtt_ms < 0:
        parser.error("--rtt-ms must not be negative")
    try:
        require_loopback(*parse_host_port(options.upstream))
    except (ValueError, OSError) as error:
        parser.error(str(error))
    raise_file_limit()
    asyncio.run(run_script(options))
    return 0


if __name__ == "__main__":
    sys.exit(main())
