#!/usr/bin/env python3
"""End-to-end check of the headless driver: killed with SIGKILL in the middle
of a download and started again, it resumes from its ".tmp" files and ends
with every file identical to the published game.

  resume_test.py --hmfetch PATH --hmpack PATH --work DIR [--emulator PATH]

With --emulator the two programs are Windows programs run through it (paths
are handed over as Z:\\... paths).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PY = "/usr/bin/python3"
sys.path.insert(0, os.path.join(ROOT, "download", "testing"))
import servers as servers_script  # noqa: E402  (publishes signed, as the fixtures do)


def win(path, emulator):
    return "Z:" + path.replace("/", "\\") if emulator else path


# A game of its own: the serial it accepts is remembered in the player's
# profile, which every test under the same prefix shares, and must not hold
# back another test's release of the demo game.
GAME = "Velmora-resume"


def run_fetch(args, home, line, emulator, timeout):
    command = ([args.emulator] if emulator else []) + [args.hmfetch, "--timeout", str(timeout),
                                                      "--on-demand", "0", "--game", GAME,
                                                      win(home, emulator), line]
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)


def partial_files(home):
    found = {}
    for dirpath, _, names in os.walk(home):
        for n in names:
            if n.endswith(".tmp"):
                path = os.path.join(dirpath, n)
                found[os.path.relpath(path, home)] = os.path.getsize(path)
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hmfetch", required=True)
    ap.add_argument("--hmpack", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--emulator")
    args = ap.parse_args()
    emulator = args.emulator
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    game = os.path.join(work, "game")
    servers = os.path.join(work, "servers")
    home = os.path.join(work, "home")

    subprocess.run([PY, os.path.join(ROOT, "demo/sample_game/make_sample_game.py"), game,
                    "--files", "24", "--seed", "7"], check=True)
    # Slow enough that the first run is still downloading when it is killed.
    subprocess.run([PY, os.path.join(ROOT, "download/testing/servers.py"), "start", "--dir", servers,
                    "--faultserver", os.path.join(ROOT, "demo/faultserver/faultserver.py"),
                    "--limit-rate", "100k"], check=True, stdout=subprocess.DEVNULL)
    try:
        cdn_dir = os.path.join(servers, "www", "cdn")
        servers_script.run_publish(args.hmpack, emulator,
                                   [game, cdn_dir, "--version", "r1", "--needcompress", "0",
                                    "--needcompress-for", "data/GameResources/Scene/**=1",
                                    "--needcompress-for", "data/GameResources/UI/**=2"],
                                   cdn_dir, "r1", os.path.join(ROOT, "keys", "demo_operator_key.pem"), GAME)
        port = [l.split()[1] for l in open(os.path.join(servers, "ports.txt")) if l.startswith("nginx")][0]
        cdn = "http://127.0.0.1:%s/cdn/" % port
        line = "ID=tester,Ip=127.0.0.1,RectID=1,cdnurl=%s,resurl=%s,version=r1,charIndex=2" % (cdn, cdn)

        first = run_fetch(args, home, line, emulator, 300)
        deadline = time.time() + 60
        while time.time() < deadline and sum(partial_files(home).values()) < 60000:
            if first.poll() is not None:
                print(first.stdout.read().decode("gbk" if emulator else "utf-8", "replace"))
                raise SystemExit("FAIL: the first run ended before it could be killed")
            time.sleep(0.1)
        os.killpg(first.pid, signal.SIGKILL)
        first.wait()
        time.sleep(0.5)
        left = partial_files(home)
        print("killed the first run with %d partial files (%d bytes)" % (len(left), sum(left.values())))
        if not left:
            raise SystemExit("FAIL: no partial file was left to resume")

        log = os.path.join(servers, "nginx", "access.log")
        before = len(open(log).readlines())
        second = run_fetch(args, home, line, emulator, 300)
        out, _ = second.communicate(timeout=400)
        text = out.decode("gbk" if emulator else "utf-8", "replace")
        print(text[-2000:])
        if second.returncode != 0:
            raise SystemExit("FAIL: the second run exited with %d" % second.returncode)
        ranges = [l for l in open(log).readlines()[before:] if '" 206 ' in l]
        print("second run: %d range requests" % len(ranges))
        if not ranges:
            raise SystemExit("FAIL: the second run did not resume any file")
    finally:
        subprocess.run([PY, os.path.join(ROOT, "download/testing/servers.py"), "stop", "--dir", servers])

    # Every game file is on disk, as published (names lower-cased; needcompress
    # 2 files stay compressed and are checked by their decoded bytes).
    bad = 0
    for dirpath, _, names in os.walk(game):
        for n in names:
            rel = os.path.relpath(os.path.join(dirpath, n), game)
            target = os.path.join(home, rel.lower())
            want = open(os.path.join(dirpath, n), "rb").read()
            if os.path.exists(target):
                got = open(target, "rb").read()
            elif os.path.exists(target + ".zip"):
                restored = target + ".check"
                command = ([emulator] if emulator else []) + [args.hmpack, "decompress",
                                                              win(target + ".zip", emulator), win(restored, emulator)]
                subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
                got = open(restored, "rb").read()
                os.remove(restored)
            else:
                got = None
            if got != want:
                bad += 1
                print("MISMATCH", rel)
    leftovers = partial_files(home)
    if bad or leftovers:
        raise SystemExit("FAIL: %d files differ, %d partial files left" % (bad, len(leftovers)))
    print("PASS: every file identical after the resumed run")


if __name__ == "__main__":
    main()
