#!/usr/bin/env python3
"""Clients that tie up a server on 127.0.0.1 without asking it anything useful, for soak tests.

  soak_clients.py hold --port P --idle 1000 --slow 50 --duration 60
      Opens `idle` connections that never send a byte and `slow` connections that send a
      health request one byte a second. A connection the server closes is counted and opened
      again, so the numbers stay up for the whole duration. Prints one JSON line at the end.

  soak_clients.py probe --port P --interval 0.1 --duration 60
      Sends GET /health on a fresh connection every `interval` seconds and times each answer.
      Prints one JSON line with the count, failures and the slowest, median and 99th-percentile
      times in milliseconds.

Standard library only; every address is 127.0.0.1 and every loop ends after `duration`.
"""
import argparse
import json
import resource
import selectors
import socket
import sys
import time

SLOW_REQUEST = b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: soak-slow\r\n\r\n"


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        except (ValueError, OSError):
            pass


class Holder:
    def __init__(self, port):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.closed_by_server = {"idle": 0, "slow": 0}
        self.connect_failures = 0
        self.peak_open = 0

    def open(self, kind):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.connect(("127.0.0.1", self.port))
        except OSError:
            sock.close()
            self.connect_failures += 1
            return False
        sock.setblocking(False)
        self.selector.register(sock, selectors.EVENT_READ, {"kind": kind, "sent": 0})
        return True

    def open_count(self):
        return len(self.selector.get_map())

    def run(self, idle, slow, duration):
        for _ in range(idle):
            self.open("idle")
        for _ in range(slow):
            self.open("slow")
        self.peak_open = self.open_count()
        end = time.monotonic() + duration
        next_byte = time.monotonic()
        while time.monotonic() < end:
            timeout = max(0.0, min(next_byte, end) - time.monotonic())
            for key, _ in self.selector.select(timeout):
                self.on_readable(key)
            if time.monotonic() >= next_byte:
                self.send_slow_bytes()
                next_byte += 1.0
            self.peak_open = max(self.peak_open, self.open_count())
        for key in list(self.selector.get_map().values()):
            self.selector.unregister(key.fileobj)
            key.fileobj.close()

    def on_readable(self, key):
        sock, state = key.fileobj, key.data
        try:
            data = sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if data:
            return  # an answer (408 or the health report); the close follows
        self.selector.unregister(sock)
        sock.close()
        self.closed_by_server[state["kind"]] += 1
        self.open(state["kind"])

    def send_slow_bytes(self):
        for key in list(self.selector.get_map().values()):
            state = key.data
            if state["kind"] != "slow" or state["sent"] >= len(SLOW_REQUEST):
                continue
            try:
                key.fileobj.send(SLOW_REQUEST[state["sent"]:state["sent"] + 1])
                state["sent"] += 1
            except OSError:
                pass  # the read side sees the close


def hold(args):
    raise_fd_limit()
    holder = Holder(args.port)
    holder.run(args.idle, args.slow, args.duration)
    print(json.dumps({
        "peak_open": holder.peak_open,
        "closed_by_server": holder.closed_by_server,
        "connect_failures": holder.connect_failures,
    }))


def probe_once(port):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(b"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        reply = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            reply += chunk
    elapsed = (time.monotonic() - start) * 1000.0
    return elapsed, reply.startswith(b"HTTP/1.1 200 ")


def probe(args):
    times = []
    failures = 0
    end = time.monotonic() + args.duration
    next_probe = time.monotonic()
    while time.monotonic() < end:
        try:
            elapsed, ok = probe_once(args.port)
            times.append(elapsed)
            failures += 0 if ok else 1
        except OSError:
            failures += 1
        next_probe += args.interval
        time.sleep(max(0.0, next_probe - time.monotonic()))
    times.sort()

    def at(fraction):
        return round(times[min(len(times) - 1, int(fraction * len(times)))], 3) if times else None

    print(json.dumps({
        "count": len(times),
        "failures": failures,
        "max_ms": round(times[-1], 3) if times else None,
        "p50_ms": at(0.50),
        "p99_ms": at(0.99),
    }))


def main():
    parser = argparse.ArgumentParser()
    modes = parser.add_subparsers(dest="mode", required=True)
    hold_parser = modes.add_parser("hold")
    hold_parser.add_argument("--port", type=int, required=True)
    hold_parser.add_argument("--idle", type=int, default=1000)
    hold_parser.add_argument("--slow", type=int, default=50)
    hold_parser.add_argument("--duration", type=float, default=60)
    probe_parser = modes.add_parser("probe")
    probe_parser.add_argument("--port", type=int, required=True)
    probe_parser.add_argument("--interval", type=float, default=0.1)
    probe_parser.add_argument("--duration", type=float, default=60)
    args = parser.parse_args()
    if args.duration > 600:
        sys.exit("soak_clients.py: a duration above 600 s is refused")
    hold(args) if args.mode == "hold" else probe(args)


if __name__ == "__main__":
    main()
