#!/usr/bin/env python3
"""Time to play: how long the first-download set takes the download engine
(hmfetch, the same engine as the micro-client) with the once-a-second tick
alone and with eager passes, against the transfer-only lower bound: the same
requests (read back from nginx's access log of the eager run: manifest,
signature, every file) fetched by curl with at most as many connections at
once as the engine may run (30). Two sets: the demo's first-download set and
a set of about 2,000 files; two CDNs: nginx at full speed on loopback and
nginx limited to 20 Mbit/s a connection (limit_rate). Prints each time and
the ratios to the lower bound; a benchmark, not a test.

  bench_time_to_play.py --build BUILD_DIR [--work DIR] [--runs N] [--big-files N]
                        [--rate BYTES_PER_S] [--sets demo,big]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "download", "testing"))
import servers  # noqa: E402  (the loopback nginx of the download tests)

VERSION = "1.0.0"
MAX_CONNECTIONS = 30  # TransferBudget::kMaxTransfers
# The demo's publication (scripts/demo.sh) and one with every file first.
DEMO_OPTIONS = ["--needcompress", "1", "--needcompress-for", "data/GameResources/Sound/**=0",
                "--needcompress-for", "data/GameResources/UI/**=2", "--needcompress-for", "*.exe=0",
                "--first", "data/config/**", "--first", "data/GameResources/UI/**", "--first", "vlm.exe",
                "--first", "launch.exe", "--res", "data/GameResources/Effect/**",
                "--res", "data/GameResources/Characters/**"]
BIG_OPTIONS = ["--needcompress", "1", "--needcompress-for", "data/GameResources/Sound/**=0",
               "--needcompress-for", "*.exe=0", "--first", "**"]


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def game_of(name):
    """Each set is a game of its own: the engine keeps the highest serial it
    accepted per game in the player's profile, so sets sharing a game would
    refuse the one published first as a rollback on the next run."""
    return "Bench-" + name


def make_set(work, name, files, options, build):
    """Generates and publishes one game; its CDN tree is WORK/NAME/full/www/cdn."""
    base = os.path.join(work, name)
    marker = os.path.join(base, "published-" + game_of(name))
    if os.path.exists(marker):
        return base
    shutil.rmtree(base, ignore_errors=True)
    game = os.path.join(base, "game")
    gen = [sys.executable, os.path.join(ROOT, "demo", "sample_game", "make_sample_game.py"), game]
    if files is not None:
        gen += ["--files", str(files)]
    run(gen, stdout=subprocess.DEVNULL)
    cdn = os.path.join(base, "full", "www", "cdn")
    run([os.path.join(build, "tools", "hmpack", "hmpack"), "publish", game, cdn, "--version", VERSION]
        + options + ["--game", game_of(name), "--sign-key", os.path.join(ROOT, "keys", "demo_operator_key.pem")],
        stdout=subprocess.DEVNULL)
    # The limited server serves the same tree.
    os.makedirs(os.path.join(base, "limited"), exist_ok=True)
    os.symlink(os.path.join(base, "full", "www"), os.path.join(base, "limited", "www"))
    open(marker, "w").close()
    return base


def access_log(base):
    return os.path.join(base, "nginx", "access.log")


def log_size(base):
    path = access_log(base)
    return os.path.getsize(path) if os.path.exists(path) else 0


def requests_since(base, offset):
    """The paths of the successful GETs logged after `offset`."""
    with open(access_log(base), "rb") as f:
        f.seek(offset)
        text = f.read().decode("utf-8", "replace")
    paths = []
    for m in re.finditer(r'"GET (\S+) HTTP/[0-9.]+" (\d{3}) ', text):
        if m.group(2) in ("200", "206"):
            paths.append(m.group(1))
    return paths


def hmfetch(build, work, cdn, mode, label, game):
    home = os.path.join(work, "homes", label)
    shutil.rmtree(home, ignore_errors=True)
    args = [os.path.join(build, "tools", "hmfetch", "hmfetch"), "--timeout", "900", "--game", game]
    if mode == "eager":
        args.append("--eager-passes")
    args += [home, "ID=bench,Key=k,Ip=127.0.0.1,Port=8001,RectID=1,cdnurl=%s,resurl=%s,version=%s,charIndex=3"
             % (cdn, cdn, VERSION)]
    start = time.monotonic()
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    elapsed = time.monotonic() - start
    m = re.search(r"first-download set complete: (\d+) files, ([0-9.]+) MB", out.stdout)
    if out.returncode != 0 or not m:
        sys.stdout.write(out.stdout)
        raise SystemExit("bench: hmfetch %s failed" % mode)
    shutil.rmtree(home, ignore_errors=True)
    return elapsed, int(m.group(1)), float(m.group(2))


def lower_bound(port, paths, work):
    """curl fetching the same paths with at most MAX_CONNECTIONS at once."""
    config = os.path.join(work, "curl.cfg")
    with open(config, "w") as f:
        for p in paths:
            f.write('url = "http://127.0.0.1:%d%s"\noutput = "/dev/null"\n' % (port, p))
    start = time.monotonic()
    run(["curl", "--silent", "--no-progress-meter", "--show-error", "--fail", "--parallel", "--parallel-max", str(MAX_CONNECTIONS),
         "--config", config])
    return time.monotonic() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--runs", type=int, default=1, help="runs of each measurement (median)")
    ap.add_argument("--big-files", type=int, default=1930, help="resources of the big game (default 1930)")
    ap.add_argument("--rate", default="2500000", help="limit_rate of the limited CDN (default 20 Mbit/s)")
    ap.add_argument("--sets", default="demo,big")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-time-to-play"))
    os.makedirs(work, exist_ok=True)

    sets = {"demo": (None, DEMO_OPTIONS), "big": (args.big_files, BIG_OPTIONS)}
    results = []
    for name in args.sets.split(","):
        files, options = sets[name]
        base = make_set(work, name, files, options, build)
        for server, rate in (("full speed", None), ("20 Mbit/s a connection", args.rate)):
            sbase = os.path.join(base, "full" if rate is None else "limited")
            servers.stop(sbase)
            pid_dir = os.path.join(sbase, "pids")
            os.makedirs(pid_dir, exist_ok=True)
            port = servers.start_nginx(sbase, pid_dir, limit_rate=rate)
            try:
                cdn = "http://127.0.0.1:%d/cdn/" % port
                times = {"tick": [], "eager": [], "bound": []}
                count = size = 0
                for r in range(args.runs):
                    for mode in ("tick", "eager"):
                        offset = log_size(sbase)
                        t, count, size = hmfetch(build, work, cdn, mode, "%s-%s" % (name, mode), game_of(name))
                        times[mode].append(t)
                        if mode == "eager":
                            paths = requests_since(sbase, offset)
                    times["bound"].append(lower_bound(port, paths, work))
                med = {k: statistics.median(v) for k, v in times.items()}
                results.append((name, server, count, size, len(paths), med))
                print("%-5s %-24s %5d files %7.1f MB (%d requests): tick %7.2f s  eager %6.2f s  "
                      "lower bound %6.2f s  eager/bound %5.2f  tick/bound %6.2f" % (
                          name, server, count, size, len(paths), med["tick"], med["eager"], med["bound"],
                          med["eager"] / med["bound"], med["tick"] / med["bound"]), flush=True)
            finally:
                servers.stop(sbase)
    print("\ngoal: eager within 1.5x of the lower bound on every set and CDN: %s" % (
        "met" if all(m["eager"] <= 1.5 * m["bound"] for *_, m in results) else "NOT MET"))


if __name__ == "__main__":
    main()
