#!/usr/bin/env python3
"""The headless driver's --timeout covers the whole run, the manifest stage
included: against a CDN that trickles the manifest one byte at a time (so no
receive time-out ever fires), hmfetch gives up with a message and a non-zero
status soon after its time limit.

  timeout_test.py --hmfetch PATH --work DIR [--emulator PATH]
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import threading
import time


def trickle_server(listener, stop):
    listener.settimeout(0.5)
    while not stop.is_set():
        try:
            conn, _ = listener.accept()
        except OSError:
            continue
        threading.Thread(target=trickle, args=(conn, stop), daemon=True).start()


def trickle(conn, stop):
    try:
        conn.recv(65536)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")
        while not stop.is_set():
            conn.sendall(b"x")
            time.sleep(0.5)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hmfetch", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--emulator")
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "Home Dir")
    os.makedirs(home)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    stop = threading.Event()
    threading.Thread(target=trickle_server, args=(listener, stop), daemon=True).start()

    line = "cdnurl=http://127.0.0.1:%d/,resurl=http://127.0.0.1:%d/,version=v1,ID=p,Ip=127.0.0.1" % (port, port)
    home_arg = ("Z:" + home.replace("/", "\\")) if args.emulator else home
    command = ([args.emulator] if args.emulator else []) + [args.hmfetch, "--timeout", "4", home_arg, line]
    started = time.monotonic()
    try:
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
    except subprocess.TimeoutExpired:
        print("FAIL: hmfetch --timeout 4 was still running after 240 s")
        return 1
    finally:
        stop.set()
    elapsed = time.monotonic() - started
    output = (result.stdout + result.stderr).decode("utf-8", "replace")
    print("hmfetch exited with %d after %.1f s" % (result.returncode, elapsed))
    if result.returncode == 0:
        print("FAIL: a run that could not fetch its manifest reported success\n" + output)
        return 1
    if "timed out" not in output:
        print("FAIL: no time-out message\n" + output)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
