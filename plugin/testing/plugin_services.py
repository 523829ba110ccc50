#!/usr/bin/env python3
"""Loopback stand-ins for the operator's services, for the plug-in's tests.

  plugin_services.py start --dir DIR --key PEM --check-key PEM
  plugin_services.py stop  --dir DIR

start runs this script again as "serve" in the background and returns once
DIR/ports.txt exists. The server listens on five loopback ports chosen by the
system, written to DIR/ports.txt as "NAME PORT" lines:

  install  statistics service, install reports (the plug-in's 8098)
  daily    statistics service, daily reports (8199)
  check    page-check service, "/Service1.asmx/IsLegal?url=ORIGIN&nonce=HEX"
           (8099): answers every question with its own origin and nonce and
           the verdict "true", signed with the page-check key (--check-key),
           as the operator's service answers an allowed origin
  package  package files from DIR/www (the plug-in's port 80); the signed
           manifest "NAME.manifest" is served from DIR/www when present,
           otherwise made on request for DIR/www/NAME (name, version, SHA-256,
           and the RSA PKCS#1 v1.5 SHA-256 signature made with the key PEM by
           openssl: what the operator's `hmsign manifest` writes)
  control  test control: /reset, /log,
           /check?verdict=false (signed refusals), /check?reply=TEXT (TEXT as
           the whole answer: a forged or recorded one), /check?as=ORIGIN
           (signed answers with the question's nonce about ORIGIN instead:
           what a go-between gets by asking about another origin),
           /check?stall=1 (the answer never comes; the connection is held),
           /mode?name=/P&fail404=N&short=1&nosig=1&version=N&manifestname=NAME
           (nosig: no manifest; version: the manifest's, 1 by default;
           manifestname: the file name the manifest gives)

Every request to the first four is logged as "LISTENER PATH?QUERY" (as sent);
GET /log on the control port returns the lines.
"""
import argparse
import hashlib
import http.server
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

CHECK_ENVELOPE = '<?xml version="1.0" encoding="utf-8"?>\r\n<string xmlns="http://tempuri.org">%s</string>'
STALL_SECONDS = 30
REPORT_REPLY = '<?xml version="1.0" encoding="utf-8"?>\r\n<string xmlns="http://tempuri.org/">ok</string>'


class State:
    def __init__(self, root, key, check_key):
        self.lock = threading.Lock()
        self.root = root
        self.key = key
        self.check_key = check_key
        self.reset()

    def reset(self):
        with self.lock:
            self.log = []
            self.modes = {}
            self.check_mode = {}


def make_handler(name, state):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, status, body, content_type="text/xml; charset=utf-8"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if name == "control":
                return self.control()
            with state.lock:
                state.log.append("%s %s" % (name, self.path))
            if name == "check":
                return self.check()
            if name in ("install", "daily"):
                return self.reply(200, REPORT_REPLY.encode())
            return self.package()

        def check(self):
            with state.lock:
                mode = dict(state.check_mode)
            if "reply" in mode:
                return self.reply(200, mode["reply"].encode("utf-8"))
            if mode.get("stall"):
                time.sleep(STALL_SECONDS)
                self.close_connection = True
                return
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
            origin, nonce = query.get("url", ""), query.get("nonce", "")
            origin = mode.get("as", origin)
            lines = "origin=%s\nnonce=%s\nverdict=%s\n" % (origin, nonce, mode.get("verdict", "true"))
            sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", state.check_key], input=lines.encode(),
                                 stdout=subprocess.PIPE, check=True).stdout
            return self.reply(200, (CHECK_ENVELOPE % (lines + "signature=" + sig.hex() + "\n")).encode("utf-8"))

        def package(self):
            path = urllib.parse.urlsplit(self.path).path
            is_manifest = path.endswith(".manifest")
            base = path[: -len(".manifest")] if is_manifest else path
            with state.lock:
                mode = state.modes.setdefault(base, {})
                version = mode.get("version", 1)
                manifest_name = mode.get("manifestname") or os.path.basename(base)
                if not is_manifest and mode.get("fail404", 0) > 0:
                    mode["fail404"] -= 1
                    mode_now = "404"
                else:
                    mode_now = "short" if mode.get("short") else "nosig" if mode.get("nosig") else ""
            local = os.path.join(state.root, base.lstrip("/"))
            if mode_now == "404" or ".." in path or not os.path.isfile(local):
                return self.reply(404, b"not found", "text/plain")
            if is_manifest:
                if mode_now == "nosig":
                    return self.reply(404, b"not found", "text/plain")
                if os.path.isfile(local + ".manifest"):
                    with open(local + ".manifest", "rb") as f:
                        return self.reply(200, f.read(), "text/plain")
                with open(local, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                body = ("name=%s\nversion=%d\nsha256=%s\n" % (manifest_name, version, digest)).encode()
                sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", state.key], input=body,
                                     stdout=subprocess.PIPE, check=True).stdout
                return self.reply(200, body + b"signature=" + sig.hex().encode() + b"\n", "text/plain")
            with open(local, "rb") as f:
                body = f.read()
            if mode_now == "short":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            return self.reply(200, body, "application/octet-stream")

        def control(self):
            parts = urllib.parse.urlsplit(self.path)
            query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
            if parts.path == "/reset":
                state.reset()
            elif parts.path == "/log":
                with state.lock:
                    text = "".join(line + "\n" for line in state.log)
                return self.reply(200, text.encode("utf-8"), "text/plain")
            elif parts.path == "/mode":
                with state.lock:
                    state.modes[query["name"]] = {
                        "fail404": int(query.get("fail404", "0")),
                        "short": query.get("short") == "1",
                        "nosig": query.get("nosig") == "1",
                        "version": int(query.get("version", "1")),
                        "manifestname": query.get("manifestname", ""),
                    }
            elif parts.path == "/check":
                with state.lock:
                    state.check_mode = query
            else:
                return self.reply(404, b"unknown", "text/plain")
            return self.reply(200, b"ok", "text/plain")

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def serve(base, key, check_key):
    state = State(os.path.join(base, "www"), key, check_key)
    os.makedirs(state.root, exist_ok=True)
    servers = []
    for name in ("install", "daily", "check", "package", "control"):
        server = Server(("127.0.0.1", 0), make_handler(name, state))
        servers.append((name, server))
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tmp = os.path.join(base, "ports.tmp")
    with open(tmp, "w") as f:
        for name, server in servers:
            f.write("%s %d\n" % (name, server.server_address[1]))
    os.replace(tmp, os.path.join(base, "ports.txt"))
    signal.sigwait([signal.SIGTERM, signal.SIGINT])


def start(base, key, check_key):
    stop(base)
    os.makedirs(base, exist_ok=True)
    ports = os.path.join(base, "ports.txt")
    if os.path.exists(ports):
        os.remove(ports)
    log = open(os.path.join(base, "server.log"), "ab")
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", "--dir", base, "--key", key,
                             "--check-key", check_key],
                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, close_fds=True)
    with open(os.path.join(base, "server.pid"), "w") as f:
        f.write("%d\n" % proc.pid)
    for _ in range(200):
        if os.path.exists(ports):
            return
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    raise SystemExit("plugin_services: the server did not start; see %s/server.log" % base)


def ours(pid, base):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return base.encode() in f.read()
    except OSError:
        return False


def stop(base):
    pid_file = os.path.join(base, "server.pid")
    if not os.path.exists(pid_file):
        return
    pid = int(open(pid_file).read() or 0)
    if pid > 0 and ours(pid, base):
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not ours(pid, base):
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
    os.remove(pid_file)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["start", "stop", "serve"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--key")
    parser.add_argument("--check-key")
    args = parser.parse_args()
    base = os.path.abspath(args.dir)
    if args.command == "serve":
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
        serve(base, args.key, args.check_key)
    elif args.command == "start":
        start(base, os.path.abspath(args.key), os.path.abspath(args.check_key))
    else:
        stop(base)


if __name__ == "__main__":
    main()
