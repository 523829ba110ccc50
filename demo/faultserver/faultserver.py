#!/usr/bin/env python3
"""A small HTTP server that misbehaves on request, for the download tests.

Every answer is built from the path; the body of a file of N bytes is the
pattern byte(i) = (7 * i + 3) % 251 for i in 0..N-1, so any slice of it can be
checked. An extra last path component (a file name) is ignored.

  /file/N                 the file; honours "Range: bytes=A-" with 206
  /norange/N              the file, always 200 and whole (Range ignored)
  /status/CODE            status CODE with a short text body
  /reset/N/AT             Content-Length N, AT bytes of the file, then a reset
  /short/N/AT             Content-Length N, AT bytes, then a normal close
  /slow/N/CHUNK/MS        the file (Range honoured), CHUNK bytes every MS ms
  /range0/N               a Range request gets 206, but the whole file from 0
                          (and a Content-Range that says so)
  /biglength/LEN/N        Content-Length LEN, N bytes of the file, then a close
  /hang                   reads the request and never answers

Paths are percent-decoded (UTF-8) before they are looked at. A "tag=NAME"
query parameter makes the server write the request head, as received, to
LOGDIR/NAME.txt, and the decoded path (UTF-8) to LOGDIR/NAME.path. Each
connection carries one request.

  faultserver.py --port-file FILE [--log-dir DIR] [--port N]
"""
import argparse
import os
import re
import socket
import struct
import threading
import time
import urllib.parse

PATTERN = bytes((7 * i + 3) % 251 for i in range(251 * 64))


def pattern(start, end):
    """Bytes start..end-1 of the pattern file."""
    out = bytearray()
    pos = start
    while pos < end:
        offset = pos % 251
        n = min(end - pos, len(PATTERN) - offset)
        out += PATTERN[offset:offset + n]
        pos += n
    return bytes(out)


REASONS = {200: "OK", 206: "Partial Content", 404: "Not Found", 416: "Range Not Satisfiable",
           500: "Internal Server Error", 503: "Service Unavailable"}


class Request:
    def __init__(self, head):
        lines = head.decode("latin-1").split("\r\n")
        self.method, self.target, _ = (lines[0].split(" ") + ["", ""])[:3]
        self.headers = []
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                self.headers.append((name.strip().lower(), value.strip()))
        url = urllib.parse.urlsplit(self.target)
        self.path = urllib.parse.unquote(url.path, encoding="utf-8", errors="replace")
        self.parts = [urllib.parse.unquote(p, encoding="utf-8", errors="replace")
                      for p in url.path.split("/") if p]
        self.query = urllib.parse.parse_qs(url.query)

    def header(self, name):
        for key, value in self.headers:
            if key == name:
                return value
        return None

    def range_start(self):
        value = self.header("range")
        if value is None:
            return None
        match = re.match(r"bytes\s*=\s*(\d+)\s*-\s*$", value, re.IGNORECASE)
        return int(match.group(1)) if match else None


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 65536:
            return None
    return data.split(b"\r\n\r\n", 1)[0]


def send_head(conn, status, length, extra=()):
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status")),
             "Content-Type: application/octet-stream",
             "Content-Length: %d" % length,
             "Connection: close"]
    lines += list(extra)
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))


def send_file(conn, request, size, honour_range=True, chunk=None, delay=0.0):
    start = request.range_start() if honour_range else None
    if start is not None and start > 0:
        if start >= size:
            send_head(conn, 416, 0, ["Content-Range: bytes */%d" % size])
            return
        send_head(conn, 206, size - start, ["Content-Range: bytes %d-%d/%d" % (start, size - 1, size)])
    else:
        start = 0
        send_head(conn, 200, size)
    pos = start
    step = chunk or 65536
    while pos < size:
        n = min(step, size - pos)
        conn.sendall(pattern(pos, pos + n))
        pos += n
        if delay and pos < size:
            time.sleep(delay)


def number(parts, i, default=0):
    try:
        return int(parts[i])
    except (IndexError, ValueError):
        return default


def handle(conn, log_dir):
    conn.settimeout(120)
    head = read_head(conn)
    if head is None:
        return
    request = Request(head)
    tag = request.query.get("tag", [None])[0]
    if tag and log_dir and re.fullmatch(r"[A-Za-z0-9_.-]+", tag):
        with open(os.path.join(log_dir, tag + ".txt"), "wb") as log:
            log.write(head + b"\r\n\r\n")
        with open(os.path.join(log_dir, tag + ".path"), "wb") as log:
            log.write(request.path.encode("utf-8"))
    kind = request.parts[0] if request.parts else ""
    if kind == "file":
        send_file(conn, request, number(request.parts, 1))
    elif kind == "norange":
        send_file(conn, request, number(request.parts, 1), honour_range=False)
    elif kind == "status":
        code = number(request.parts, 1, 500)
        body = ("status %d\r\n" % code).encode()
        send_head(conn, code, len(body))
        conn.sendall(body)
    elif kind == "reset":
        size, at = number(request.parts, 1), number(request.parts, 2)
        send_head(conn, 200, size)
        conn.sendall(pattern(0, at))
        time.sleep(0.2)
        # SO_LINGER with a zero time-out: close() sends a reset.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif kind == "short":
        size, at = number(request.parts, 1), number(request.parts, 2)
        send_head(conn, 200, size)
        conn.sendall(pattern(0, at))
        time.sleep(0.2)
        conn.shutdown(socket.SHUT_WR)
    elif kind == "slow":
        send_file(conn, request, number(request.parts, 1), chunk=number(request.parts, 2, 1024),
                  delay=number(request.parts, 3, 100) / 1000.0)
    elif kind == "range0":
        size = number(request.parts, 1)
        if request.range_start():
            send_head(conn, 206, size, ["Content-Range: bytes 0-%d/%d" % (size - 1, size)])
        else:
            send_head(conn, 200, size)
        conn.sendall(pattern(0, size))
    elif kind == "biglength":
        length, size = number(request.parts, 1), number(request.parts, 2)
        send_head(conn, 200, length)
        conn.sendall(pattern(0, size))
        time.sleep(0.2)
        conn.shutdown(socket.SHUT_WR)
    elif kind == "hang":
        while conn.recv(4096):
            pass
    else:
        body = b"unknown fault\r\n"
        send_head(conn, 404, len(body))
        conn.sendall(body)


def serve_one(conn, log_dir):
    try:
        handle(conn, log_dir)
    except OSError:
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log-dir")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if args.log_dir:
        os.makedirs(args.log_dir, exist_ok=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    temp = args.port_file + ".part"
    with open(temp, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.replace(temp, args.port_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_one, args=(conn, args.log_dir), daemon=True).start()


if __name__ == "__main__":
    main()
