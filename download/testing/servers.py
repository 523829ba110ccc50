#!/usr/bin/env python3
"""Starts and stops the loopback servers of the download tests.

  servers.py start --dir DIR --faultserver PATH [--hmpack PATH [--emulator PATH]
                   [--client-exe PATH]] [--sign-key PEM [--sign-copy PATH]...]
                   [--limit-rate RATE | --stalling-cdn FAULTY_CDN]
  servers.py stop  --dir DIR

start: nginx (its own prefix and configuration under DIR/nginx, serving
DIR/www on a free loopback port, not as a daemon) and the fault server
(DIR/requests receives its request logs) run in the background; their ports
go to DIR/ports.txt as "nginx PORT" and "fault PORT" lines, written last, so
a test that finds the file finds running servers. stop ends exactly the
processes that start recorded in DIR/pids.

With --hmpack, a small sample game (DIR/game, see GAME) is first published
as version "v1" into DIR/www/cdn with that hmpack (run through --emulator,
with Windows paths, when it is a Windows program). With --client-exe, that
program joins the game as vlm.exe, in the first-download set and stored as
it is (the sample client, demo/sample_client). With --sign-key (the
operator's private key, keys/demo_operator_key.pem in the tests) the manifest
is published signed (its statement V.zip.statement beside it), else
unsigned; each --sign-copy file (PATH or PATH=NAME) is copied to DIR/signed/
(under NAME) with its signed statement beside it (NAME.statement: version 1), for tests to serve.
--game names the game of every statement (default Velmora, the demo game).
With --stalling-cdn, demo/faultserver/faulty_cdn.py serves DIR/www in
nginx's place (its port is the "nginx" line), holding the first request of
every resource file in the middle of its body for ten minutes.
"""
import argparse
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import time


# The game the published manifests belong to: the demo game, whose name the
# micro-client's configuration gives by default.
GAME_NAME = "Velmora"


def signed_statement(key, path, game=GAME_NAME, version="1", serial=None):
    """PATH.statement: the operator's signed statement of PATH (its file name,
    GAME, VERSION, SERIAL and SHA-256), byte for byte what `hmsign statement`
    and `hmpack publish` write. SERIAL: by default one above the highest
    statement beside PATH, and not below the time in seconds, as hmpack
    chooses it."""
    folder = os.path.dirname(path)
    if serial is None:
        serial = max(int(time.time()), highest_serial(folder) + 1)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    body = ("file=%s\ngame=%s\nversion=%s\nserial=%d\nsha256=%s\n" % (
        os.path.basename(path), game, version, serial, digest)).encode("utf-8")
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=body,
                               stdout=subprocess.PIPE, check=True).stdout
    with open(path + ".statement", "wb") as f:
        f.write(body + b"signature=" + signature.hex().encode() + b"\n")


def highest_serial(folder):
    """The highest serial of the statements in FOLDER (0 when none)."""
    highest = 0
    for name in os.listdir(folder) if os.path.isdir(folder) else []:
        if name.endswith(".statement"):
            for line in open(os.path.join(folder, name), "rb"):
                if line.startswith(b"serial=") and line[7:].strip().isdigit():
                    highest = max(highest, int(line[7:].strip()))
    return highest


def run_publish(hmpack, emulator, args, cdn, version, sign_key, game=GAME_NAME):
    """Runs `hmpack publish` with ARGS (GAME_DIR CDN_DIR --version V ...): signed
    with SIGN_KEY (the statement V.zip.statement beside V.zip), or unsigned
    without one. A Windows hmpack (run through EMULATOR) cannot sign: it
    publishes unsigned, and the statement is made here afterwards, before
    anything serves the manifest. GAME: the game the statement names."""
    args = ["publish"] + list(args)
    if sign_key and not emulator:
        args += ["--sign-key", sign_key, "--game", game]
    else:
        args += ["--unsigned"]
    command = [hmpack]
    if emulator:
        command = [emulator, hmpack]
        args = ["Z:" + a.replace("/", "\\") if a.startswith("/") else a for a in args]
    subprocess.run(command + args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    if sign_key and emulator:
        signed_statement(sign_key, os.path.join(cdn, version + ".zip"), game=game, version=version)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def spawn(args, log_path, pid_dir, name):
    log = open(log_path, "ab")
    proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, close_fds=True)
    log.close()
    with open(os.path.join(pid_dir, name + ".pid"), "w") as f:
        f.write("%d\n" % proc.pid)
    return proc


NGINX_CONF = """\
{user}
daemon off;
worker_processes 1;
pid {nginx_pid};
error_log {error_log} warn;
events {{ worker_connections 512; }}
http {{
    access_log {access_log};
    client_body_temp_path {tmp_body};
    proxy_temp_path {tmp_proxy};
    fastcgi_temp_path {tmp_fastcgi};
    uwsgi_temp_path {tmp_uwsgi};
    scgi_temp_path {tmp_scgi};
    default_type application/octet-stream;
    types {{ }}
    sendfile on;
    server {{
        listen 127.0.0.1:{port};
        root {root};
        {limit}
        location / {{ }}
        {locations}
    }}
}}
"""


def quoted(path):
    """A path as an nginx configuration value."""
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'


def start_nginx(base, pid_dir, limit_rate=None, slow=()):
    """nginx serving BASE/www on a free loopback port; each (PREFIX, RATE) of
    SLOW limits the transfers under that URL prefix ("= PATH": that address
    only) to RATE a connection."""
    prefix = os.path.join(base, "nginx")
    os.makedirs(os.path.join(prefix, "tmp"), exist_ok=True)
    root = os.path.join(base, "www")
    os.makedirs(root, exist_ok=True)
    user = "user root;" if os.geteuid() == 0 else ""
    for _ in range(10):
        port = free_port()
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            limit = "limit_rate %s;" % limit_rate if limit_rate else ""
            # Paths are quoted: a checkout may live in a folder with spaces.
            paths = {name.replace("/", "_").replace(".", "_"): quoted(os.path.join(prefix, name))
                     for name in ("nginx.pid", "error.log", "access.log", "tmp/body", "tmp/proxy",
                                  "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi")}
            locations = " ".join("location %s { limit_rate %s; }" % (
                "= " + quoted(prefix_[2:]) if prefix_.startswith("= ") else quoted(prefix_), rate)
                for prefix_, rate in slow)
            f.write(NGINX_CONF.format(user=user, port=port, root=quoted(root), limit=limit, locations=locations,
                                      **paths))
        proc = spawn(["nginx", "-p", prefix, "-c", conf, "-e", os.path.join(prefix, "error.log")],
                     os.path.join(prefix, "stdout.log"), pid_dir, "nginx")
        for _ in range(100):
            if proc.poll() is not None:
                break  # failed, most likely the port was taken meanwhile
            if listening(port):
                return port
            time.sleep(0.05)
        if proc.poll() is None:
            proc.kill()
    raise SystemExit("servers: nginx did not start; see %s/error.log" % prefix)


def start_with_port_file(base, name, args, what, pid_dir):
    """Starts a server of ours that writes the port it took to BASE/NAME.port
    (ARGS get "--port-file PATH" appended) and waits until it listens there;
    its output goes to BASE/NAME.log."""
    port_file = os.path.join(base, name + ".port")
    if os.path.exists(port_file):
        os.remove(port_file)
    log = os.path.join(base, name + ".log")
    port = wait_for_port_file(spawn(args + ["--port-file", port_file], log, pid_dir, name), port_file)
    if port is None:
        raise SystemExit("servers: %s did not start; see %s" % (what, log))
    return port


def wait_for_port_file(proc, port_file):
    """The port that PROC, a server we started, wrote to PORT_FILE, once it
    listens there; None when it ends first or is not listening within 10 s."""
    for _ in range(200):
        if os.path.exists(port_file):
            port = int(open(port_file).read())
            if listening(port):
                return port
        if proc.poll() is not None:
            return None
        time.sleep(0.05)
    return None


def start_fault(base, script, pid_dir):
    return start_with_port_file(base, "fault", [sys.executable, script, "--log-dir", os.path.join(base, "requests")],
                                "the fault server", pid_dir)


def start_stalling_cdn(base, script, pid_dir):
    """faulty_cdn.py serving BASE/www in nginx's place: every resource file's
    first request stops in the middle of its body for ten minutes."""
    return start_with_port_file(base, "stalling",
                                [sys.executable, script, "--root", os.path.join(base, "www"),
                                 "--log", os.path.join(base, "stalling-requests.log"), "--fault", "stall",
                                 "--stall-ms", "600000"],
                                "the stalling CDN", pid_dir)


def ours(pid, base):
    """True when pid is a live process that start launched for this directory."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return base.encode() in f.read()
    except OSError:
        return False


def stop(base):
    pid_dir = os.path.join(base, "pids")
    if not os.path.isdir(pid_dir):
        return
    for name in sorted(os.listdir(pid_dir)):
        path = os.path.join(pid_dir, name)
        try:
            pid = int(open(path).read())
        except ValueError:
            pid = 0
        if pid > 0 and ours(pid, base):
            os.kill(pid, signal.SIGTERM)
            for _ in range(100):
                if not ours(pid, base):
                    break
                time.sleep(0.05)
            else:
                os.kill(pid, signal.SIGKILL)
        os.remove(path)


def deterministic(seed, size, text=False):
    """Reproducible file content: compressible text or mixed binary."""
    out = bytearray()
    state = seed
    words = [b"scene", b"object", b"mesh", b"texture", b"light", b"path", b"actor", b"\r\n"]
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        if text:
            out += words[state % len(words)] + b" "
        else:
            out += bytes([(state >> 16) & 0xFF]) * (1 + state % 5)
    return bytes(out[:size])


# The sample game: relative name, size, text content, needcompress, first, res.
GAME = [
    ("data/GameResources/FirstScene/FirstScene.tresource", 150000, False, 1, True, False),
    ("data/xml/AdvLoadSceneObjects.xml", 20000, True, 1, True, False),
    ("data/Plain/Readme.txt", 9000, True, 0, False, False),
    ("data/kept/Packed.bin", 40000, False, 2, False, False),
    ("res/Texture.dds", 70000, False, 1, False, True),
    ("res/raw.bin", 12345, False, 0, False, True),
    ("data/empty.bin", 0, False, 0, False, False),
]


# The game client, when one is given: published as it is, needed first.
CLIENT = ("vlm.exe", 0, True, False)


def publish(base, hmpack, emulator, client_exe=None, sign_key=None, game_name=GAME_NAME):
    game = os.path.join(base, "game")
    shutil.rmtree(game, ignore_errors=True)
    for i, (name, size, text, _, _, _) in enumerate(GAME):
        path = os.path.join(game, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(deterministic(i + 1, size, text))
    entries = [(name, npc, first, res) for name, _, _, npc, first, res in GAME]
    if client_exe:
        shutil.copyfile(client_exe, os.path.join(game, CLIENT[0]))
        entries.append(CLIENT)
    cdn = os.path.join(base, "www", "cdn")
    args = [game, cdn, "--version", "v1", "--needcompress", "0"]
    for name, npc, first, res in entries:
        args += ["--needcompress-for", "%s=%d" % (name, npc)]
        if first:
            args += ["--first", name]
        if res:
            args += ["--res", name]
    run_publish(hmpack, emulator, args, cdn, "v1", sign_key, game_name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--faultserver")
    parser.add_argument("--hmpack", help="publish the sample game with this hmpack")
    parser.add_argument("--emulator", help="runs a Windows hmpack")
    parser.add_argument("--client-exe", help="publish this game client as vlm.exe (with --hmpack)")
    parser.add_argument("--limit-rate", help="nginx limit_rate per connection, e.g. 200k")
    parser.add_argument("--sign-key", help="the operator's private key (PEM): sign the manifest")
    parser.add_argument("--game", default=GAME_NAME, help="the game the statements name (default %(default)s)")
    parser.add_argument("--stalling-cdn", metavar="FAULTY_CDN",
                        help="serve DIR/www with this faulty_cdn.py instead of nginx, every resource file's "
                             "first request stalling in the middle of its body for ten minutes")
    parser.add_argument("--sign-copy", action="append", default=[],
                        help="PATH[=NAME]: copy this file to DIR/signed/ (as NAME) with its statement (needs --sign-key)")
    args = parser.parse_args()
    base = os.path.abspath(args.dir)
    stop(base)
    ports = os.path.join(base, "ports.txt")
    if os.path.exists(ports):
        os.remove(ports)
    if args.action == "stop":
        return
    for sub in ("www", "requests", "signed"):
        shutil.rmtree(os.path.join(base, sub), ignore_errors=True)
        os.makedirs(os.path.join(base, sub))
    pid_dir = os.path.join(base, "pids")
    os.makedirs(pid_dir, exist_ok=True)
    if args.hmpack:
        publish(base, args.hmpack, args.emulator, args.client_exe, args.sign_key, args.game)
    for given in args.sign_copy:
        if not args.sign_key:
            raise SystemExit("servers: --sign-copy needs --sign-key")
        path, _, name = given.rpartition("=") if "=" in os.path.basename(given) else (given, "", "")
        copy = os.path.join(base, "signed", name or os.path.basename(path))
        shutil.copyfile(path, copy)
        signed_statement(args.sign_key, copy, game=args.game)
    if args.stalling_cdn:
        nginx = start_stalling_cdn(base, args.stalling_cdn, pid_dir)
    else:
        nginx = start_nginx(base, pid_dir, args.limit_rate)
    fault = start_fault(base, args.faultserver, pid_dir)
    with open(ports + ".part", "w") as f:
        f.write("nginx %d\nfault %d\n" % (nginx, fault))
    os.replace(ports + ".part", ports)
    print("servers: nginx on %d, fault server on %d" % (nginx, fault))


if __name__ == "__main__":
    main()
