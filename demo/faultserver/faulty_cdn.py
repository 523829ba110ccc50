#!/usr/bin/env python3
"""A CDN that misbehaves: serves a published tree, but the first request for
most files goes wrong, in one of the ways real networks go wrong.

  faulty_cdn.py --root DIR --port-file FILE [--log FILE] [--stall-ms MS]
                [--slow PATH=BYTES_PER_SECOND]... [--fault NAME]

Every path gets a fault chosen from its name (the same on every run), applied
to its first request only; later requests are answered correctly, so a client
that retries as it should ends with every file intact:

  reset     the headers and part of the body, then the connection is reset
  short     the headers promise the whole file, half of it comes, then a close
  503       "503 Service Unavailable"
  stall     part of the body, a pause of --stall-ms (default 3000), the rest
  corrupt   the whole length, with bytes changed in the middle
  none      the file as it is

With --fault, the first request of every resource file (a path ending in
".my") gets that fault instead, and other paths (the manifest, its
statement, pages) none: "--fault stall --stall-ms 600000" holds every
transfer in the middle of its body.

A path given with --slow is sent at that many bytes a second (after its
fault, if any). Range requests ("bytes=A-" and "bytes=A-B") are honoured with 206. Missing
files get 404 (never a fault). The log gets one line a request:
"PATH FAULT STATUS". The port is chosen by the system and written to the
port file once the server listens.
"""
import argparse
import hashlib
import os
import socket
import struct
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FAULTS = ["reset", "short", "503", "stall", "corrupt", "none"]


def fault_for(path):
    """The fault of a path's first request, from its name alone."""
    digest = hashlib.sha256(path.encode("utf-8")).digest()
    return FAULTS[digest[0] % len(FAULTS)]


class State:
    def __init__(self, root, log_path, stall_ms, slow, fault=None):
        self.root = os.path.realpath(root)
        self.fault = fault
        self.slow = slow
        self.log_path = log_path
        self.stall = stall_ms / 1000.0
        self.seen = {}
        self.lock = threading.Lock()

    def next_fault(self, path):
        with self.lock:
            count = self.seen.get(path, 0)
            self.seen[path] = count + 1
        if count != 0:
            return "none"
        if self.fault:
            return self.fault if path.endswith(".my") else "none"
        return fault_for(path)

    def log(self, line):
        if self.log_path:
            with self.lock, open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            local = os.path.realpath(os.path.join(state.root, path.lstrip("/")))
            if not local.startswith(state.root + os.sep) or not os.path.isfile(local):
                state.log("%s - 404" % path)
                return self.plain(404, b"not found")
            with open(local, "rb") as f:
                data = f.read()
            start, end = 0, len(data)
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes="):
                first, _, last = ranged[6:].partition("-")
                try:
                    start = int(first)
                    end = int(last) + 1 if last else len(data)
                except ValueError:
                    return self.plain(416, b"bad range")
                if start >= len(data) or end > len(data) or start >= end:
                    return self.plain(416, b"range not satisfiable")
            fault = state.next_fault(path)
            body = data[start:end]
            if fault == "503":
                state.log("%s %s 503" % (path, fault))
                return self.plain(503, b"busy")
            if fault == "corrupt" and len(body) > 0:
                middle = len(body) // 2
                changed = bytes(b ^ 0x5A for b in body[middle:middle + 64])
                body = body[:middle] + changed + body[middle + len(changed):]
            status = 206 if ranged else 200
            state.log("%s %s %d" % (path, fault, status))
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            if ranged:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            half = len(body) // 2
            if fault == "reset":
                self.wfile.write(body[:half])
                self.wfile.flush()
                # SO_LINGER with a zero time-out: close sends a reset.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return
            if fault == "short":
                self.wfile.write(body[:half])
                self.wfile.flush()
                self.close_connection = True
                return
            if fault == "stall":
                self.wfile.write(body[:half])
                self.wfile.flush()
                time.sleep(state.stall)
                self.wfile.write(body[half:])
                self.close_connection = True
                return
            rate = state.slow.get(path)
            if rate:
                chunk = max(1, rate // 10)
                for at in range(0, len(body), chunk):
                    self.wfile.write(body[at:at + chunk])
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.wfile.write(body)
            self.close_connection = True

        def plain(self, status, text):
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(text)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(text)
            self.close_connection = True

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--stall-ms", type=int, default=3000)
    parser.add_argument("--slow", action="append", default=[])
    parser.add_argument("--fault", choices=FAULTS)
    args = parser.parse_args()
    slow = {}
    for item in args.slow:
        path, _, rate = item.rpartition("=")
        slow[path] = int(rate)
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(State(args.root, args.log, args.stall_ms, slow, args.fault)))
    server.daemon_threads = True
    with open(args.port_file + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(args.port_file + ".part", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
