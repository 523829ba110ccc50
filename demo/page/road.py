#!/usr/bin/env python3
"""One game start, from the platform's page to the embedded game and back,
with every part real: the page host loads the plug-in DLL, the plug-in
checks the page and the package with the operator's page check, downloads
the signed micro-client package from the package host and starts it; the
micro-client downloads the signed game from the CDN, starts the game client,
embeds it and is embedded in the page; the game client plays its scenario;
the stage reports land in the operator's store; the page goes away.

  road.py up   --dir DIR --build BUILD [--hmpack PATH [--emulator PATH]] [--faulty-cdn]
  road.py run  --dir DIR --build BUILD [--idle SECONDS] [--screenshot PNG]
  road.py down --dir DIR

BUILD is a Windows build tree (build/win, or build/win64 where 32-bit
programs cannot run); `run` and the Windows hmpack of `up` need its Wine
environment (scripts/with-wine.sh BUILD ...). DIR holds everything of the
road: the sample game (game/), the CDN and package tree (www/), nginx, the
operator services (services/, SQLite store), the plug-in's copy with its
settings (plugin/), the page's events, the game client's script and log.
The plug-in installs into the Wine prefix's drive C: (\\hmroad\\NxGame\\game\\),
where `up` writes the configuration the installed micro-client reads.

`run` prints the road's timeline (what the page, the micro-client, the game
client and the operator's store saw, in seconds from the page's first call),
the window tree, the operator's funnel of this run and the measurements, then
checks what arrived where: the page's calls, the reports in the store and the
files on disk. A failure names the step and the logs to read; exit status 1.
"""
import argparse
import datetime
import fnmatch
import hashlib
import json
import os
import shutil
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "download", "testing"))
import servers  # noqa: E402  (nginx and publishing helpers of the download tests)

PYTHON = "/usr/bin/python3"  # Debian's, with pyftpdlib for the services
SERVICES = os.path.join(ROOT, "demo", "services", "services.py")
SERVICES_NAMESPACE = "http://services.haulmark.invalid/stats"
GAME_VERSION = "1.0.0"
PACKAGE_VERSION = 2
HOMEPATH = "\\hmroad"          # the plug-in's %homepath%: install dir C:\hmroad\NxGame\
PACKAGE_FILE = "game/Haulmark.exe"
# The micro-client's home: the default search (first the user profile, then
# each drive; a fresh one goes on the drive with the most free space, C: here),
# so that the road is a player's first run.
APPPATH = "Velmora"
# The map's on-demand file comes slowly (about this many seconds), so that
# the game client sees the map's progress ("p,") between the scheduler's ticks.
SLOW_SECONDS = 4
ACCOUNT = "road-player"
# The sample game's first-download set and its other classes (as the main job publishes it).
FIRST = ["data/config/**", "data/GameResources/UI/**", "vlm.exe", "launch.exe"]
PUBLISH_ARGS = [
    "--needcompress", "1",
    "--needcompress-for", "data/GameResources/Sound/**=0",
    "--needcompress-for", "data/GameResources/UI/**=2",
    "--needcompress-for", "*.exe=0",
    "--res", "data/GameResources/Effect/**", "--res", "data/GameResources/Characters/**",
] + [a for f in FIRST for a in ("--first", f)]


def fail(step, logs):
    sys.exit("road: the road stopped at: %s\n      read: %s" % (step, logs))


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def read_ports(path):
    ports = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                ports[parts[0]] = parts[1]
    return ports


def drive_c(build):
    return os.path.join(build, "wineprefix", "drive_c")


def install_dir(build):
    return os.path.join(drive_c(build), HOMEPATH.strip("\\"), "NxGame")


def home_candidates(build):
    """Where the micro-client's search may put or find its home: the user
    profiles, then the drives C: and Z: (the host's root)."""
    users = os.path.join(drive_c(build), "users")
    profiles = [os.path.join(users, u, APPPATH) for u in sorted(os.listdir(users))] if os.path.isdir(users) else []
    return profiles + [os.path.join(drive_c(build), APPPATH), os.path.join("/", APPPATH)]


def sign(key, data):
    return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=data,
                          stdout=subprocess.PIPE, check=True).stdout


# ------------------------------------------------------------------ up

def publish_game(base, build, hmpack, emulator):
    game = os.path.join(base, "game")
    client = os.path.join(build, "demo", "sample_client", "hm_sample_client.exe")
    subprocess.run([PYTHON, os.path.join(ROOT, "demo", "sample_game", "make_sample_game.py"), game,
                    "--client-exe", client], check=True, stdout=subprocess.DEVNULL)
    cdn = os.path.join(base, "www", "cdn")
    servers.run_publish(hmpack, emulator, [game, cdn, "--version", GAME_VERSION] + PUBLISH_ARGS, cdn,
                        GAME_VERSION, os.path.join(ROOT, "keys", "demo_operator_key.pem"))
    return game


def publish_package(base, build):
    """Haulmark.exe with its signed manifest, as `hmsign manifest` writes it."""
    folder = os.path.join(base, "www", "plug", os.path.dirname(PACKAGE_FILE))
    os.makedirs(folder, exist_ok=True)
    package = os.path.join(folder, os.path.basename(PACKAGE_FILE))
    shutil.copyfile(os.path.join(build, "haulmark", "Haulmark.exe"), package)
    with open(package, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    body = ("name=%s\nversion=%d\nsha256=%s\n" % (os.path.basename(PACKAGE_FILE), PACKAGE_VERSION, digest)).encode()
    signature = sign(os.path.join(ROOT, "plugin", "keys", "demo_package_key.pem"), body)
    with open(package + ".manifest", "wb") as f:
        f.write(body + b"signature=" + signature.hex().encode() + b"\n")


def choose_on_demand_file(base, hmpack, emulator):
    """The map's file that the game client asks for: the largest one that is
    neither in the first-download set, nor a resource, nor a scene object of
    the idle-time prefetch. Returns its name, its address on the CDN and its
    published size."""
    manifest = os.path.join(base, "manifest.xml")
    compressed = os.path.join(base, "www", "cdn", GAME_VERSION + ".zip")
    command = [hmpack, "decompress", compressed, manifest]
    if emulator:
        command = [emulator, hmpack, "decompress", windows_path(compressed), windows_path(manifest)]
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(os.path.join(base, "game", "data", "xml", "AdvLoadSceneObjects.xml"), encoding="utf-8",
              errors="replace") as f:
        prefetched = f.read().lower()
    best = None
    for entry in ET.parse(manifest).getroot().iter("file"):
        name = entry.get("file")
        if entry.get("NeedFirstDownLoad") != "0" or entry.get("isres") != "0" or name.lower() in prefetched:
            continue
        size = int(entry.get("size"))
        if best is None or size > best[2]:
            best = (name, "/cdn/%s/%s_%s.my" % (GAME_VERSION, GAME_VERSION, entry.get("idx")), size)
    if best is None:
        fail("choosing the map's on-demand file", manifest)
    return best


def start_faulty_cdn(base, pid_dir, slow_address, slow_rate):
    port_file = os.path.join(base, "faulty.port")
    proc = servers.spawn([PYTHON, os.path.join(ROOT, "demo", "faultserver", "faulty_cdn.py"),
                          "--root", os.path.join(base, "www"), "--port-file", port_file,
                          "--slow", "%s=%d" % (slow_address, max(1024, slow_rate)),
                          "--log", os.path.join(base, "faulty-cdn.log")],
                         os.path.join(base, "faulty-cdn.out"), pid_dir, "faulty")
    port = servers.wait_for_port_file(proc, port_file)
    if port is None:
        fail("starting the faulty CDN", os.path.join(base, "faulty-cdn.out"))
    return port


def write_ini(path, section, values):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("[%s]\r\n" % section)
        for key, value in values:
            f.write("%s=%s\r\n" % (key, value))


def up(args):
    base = os.path.abspath(args.dir)
    build = os.path.abspath(args.build)
    down(args)
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    pid_dir = os.path.join(base, "pids")
    os.makedirs(pid_dir)

    print("== road: publishing the sample game (signed) and the micro-client package (signed manifest)")
    hmpack = args.hmpack or os.path.join(build, "tools", "hmpack", "hmpack.exe")
    emulator = args.emulator
    if hmpack.endswith(".exe") and not emulator:
        emulator = os.path.join(build, "wine-run")
    game = publish_game(base, build, hmpack, emulator)
    publish_package(base, build)

    print("== road: starting nginx (CDN and package host) and the operator services on loopback")
    demand, address, size = choose_on_demand_file(base, hmpack, emulator)
    rate = "%dk" % max(1, size // 1024 // SLOW_SECONDS)
    nginx = servers.start_nginx(base, pid_dir, slow=[("= " + address, rate)])
    cdn_port = start_faulty_cdn(base, pid_dir, address, size // SLOW_SECONDS) if args.faulty_cdn else nginx
    # The page check allows the origins of the page (the page host's loopback
    # page) and of the package host, nothing else.
    os.makedirs(os.path.join(base, "services"), exist_ok=True)
    with open(os.path.join(base, "services", "allow.txt"), "w") as f:
        f.write("# origins the page check allows: the road's page and package host\n"
                "http://127.0.0.1:80\nhttp://127.0.0.1:%d\n" % nginx)
    subprocess.run([PYTHON, SERVICES, "start", "--dir", os.path.join(base, "services")], check=True,
                   stdout=subprocess.DEVNULL)
    ports = read_ports(os.path.join(base, "services", "ports.txt"))

    # The plug-in's copy, pointed at these services and this package host.
    plugin_dir = os.path.join(base, "plugin")
    os.makedirs(plugin_dir)
    shutil.copyfile(os.path.join(build, "plugin", "npNxGamePlugin", "npNxGamePlugin.dll"),
                    os.path.join(plugin_dir, "npNxGamePlugin.dll"))
    write_ini(os.path.join(plugin_dir, "npNxGamePlugin.ini"), "Services", [
        ("Server", "127.0.0.1"), ("InstallReportPort", ports["stats"]), ("DailyReportPort", ports["daily"]),
        ("CheckPort", ports["check"]), ("PackagePort", nginx),
        ("ReportNamespace", SERVICES_NAMESPACE + "/"), ("CheckNamespace", SERVICES_NAMESPACE)])

    # A fresh install directory with the configuration the installed micro-client
    # reads, and no home directory of an earlier run anywhere it would be found.
    shutil.rmtree(os.path.dirname(install_dir(build)), ignore_errors=True)
    for home in home_candidates(build):
        # The host's root only when it holds a home the micro-client made there.
        if home.startswith(drive_c(build)) or os.path.exists(os.path.join(home, "TimeRecord.txt")):
            shutil.rmtree(home, ignore_errors=True)
    program_dir = os.path.join(install_dir(build), os.path.dirname(PACKAGE_FILE))
    os.makedirs(program_dir)
    cdn = "http://127.0.0.1:%d/cdn/" % cdn_port
    web = "http://127.0.0.1:%s/" % ports["web"]
    write_ini(os.path.join(program_dir, "config.ini"), "ServerInfo", [
        ("apppath", APPPATH + "\\"), ("gameresource_isdownload", "1"), ("threadnum", "30"),
        ("debug", "0"), ("launchname", "vlm.exe"),
        ("systeminfourl", "http://127.0.0.1:%s/" % ports["stats"]),
        ("loginurl", cdn + "platform/zonelist.html?"), ("wanloginurl", cdn + "platform/zonelist.html?"),
        ("newsurl", web + "news/"), ("adreporturl", web + "b/ad/s/weiduan/"),
        ("appframeurl", web + "platform/appframe.html"), ("gsurl", web + "platform/gs.html")])

    road = {"nginx": nginx, "cdn": cdn, "demand": demand, "web": web, "ports": ports, "faulty": bool(args.faulty_cdn),
            "game": game, "build": build}
    with open(os.path.join(base, "road.json"), "w") as f:
        json.dump(road, f, indent=1)
    print("   CDN %s%s, package host http://127.0.0.1:%d/plug/, services %s" %
          (cdn, " (faulty: resets, short bodies, 503s, stalls, corrupt bodies)" if args.faulty_cdn else "",
           nginx, " ".join("%s=%s" % (k, ports[k]) for k in ("stats", "daily", "check", "web", "ftp"))))


def down(args):
    base = os.path.abspath(args.dir)
    servers.stop(base)
    if os.path.isdir(os.path.join(base, "services")):
        subprocess.run([PYTHON, SERVICES, "stop", "--dir", os.path.join(base, "services")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ------------------------------------------------------------------ run

def client_script(demand, web):
    return "\n".join([
        "connect",
        "send cmd_startconnectserver:",
        "send cmd_connectserversuccess:",
        "send cmd_startlogin:",
        "send cmd_loginsuccess:",
        "send cmd_brigtclient:",
        # The map: its progress ("p,") and an on-demand file.
        "send cmd_resetdownload:",
        "send cmd_downloadfile:" + demand,
        "wait-file %s 60000" % demand,
        "wait-reply p, 30000",
        "send cmd_downloadover:",
        "send cmd_loadsceneover:",
        # The shop and the pay box.
        "send cmd_buygoodspay:%sshop/item.html?id=7" % web,
        "send cmd_paybox:%spay/box.html" % web,
        "send cmd_gameplaying:1",
        "log scenario-done",
    ]) + "\n"


def time_record(path, start_ms):
    """The lines of a trace ("TEXT = HH:MM:SS:mmm", code page 936: the
    micro-client's and the plug-in's) with their time in ms from start_ms (the
    stamps are local times of day)."""
    lines = []
    if not os.path.exists(path):
        return lines
    start = datetime.datetime.fromtimestamp(start_ms / 1000.0)
    midnight = start.replace(hour=0, minute=0, second=0, microsecond=0)
    with open(path, "rb") as f:
        for raw in f.read().decode("gbk", "replace").splitlines():
            text, sep, stamp = raw.rpartition(" = ")
            parts = stamp.split(":")
            if not sep or len(parts) != 4 or not all(p.isdigit() for p in parts):
                continue
            h, m, s, ms = (int(p) for p in parts)
            at = midnight + datetime.timedelta(hours=h, minutes=m, seconds=s, milliseconds=ms)
            if at < start - datetime.timedelta(hours=12):
                at += datetime.timedelta(days=1)
            lines.append(((at - start).total_seconds() * 1000.0, text))
    return lines


# What of the micro-client's trace goes into the timeline.
TRACE_MARKS = ["started", "manifest", "DownloadStart", "first download", "entergame", "游戏在启动中",
               "进入游戏成功", "embedded", "report stage", "closing", "downloads stopped", "game clients closed",
               "GameOver sent", "LaunchProcess", "web windows closed"]


def stored_reports(base):
    out = subprocess.run([PYTHON, SERVICES, "reports", "--db", os.path.join(base, "services", "reports.sqlite")],
                         stdout=subprocess.PIPE, check=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def check_files(game, home):
    """Every downloaded file equals the published one; the first-download set
    is complete. Returns (identical, problems)."""
    originals = {}
    for gp, _, names in os.walk(game):
        for n in names:
            path = os.path.join(gp, n)
            originals[os.path.relpath(path, game).replace(os.sep, "/").lower()] = path
    problems, identical = [], 0
    present = set()
    for dirpath, _, names in os.walk(home):
        for n in names:
            path = os.path.join(dirpath, n)
            rel = os.path.relpath(path, home).replace(os.sep, "/")
            if rel.startswith("data/system/") or "/" not in rel and not rel.endswith(".exe"):
                continue  # the micro-client's own lists, trace and state files
            if rel.endswith((".temp", ".tmp", ".tmp.id")) or n == "sample_client.log":
                continue  # a transfer the close stopped, kept for a later resume
            data = open(path, "rb").read()
            key = rel.lower()
            if key.endswith(".zip") and key[:-4] in originals:  # kept compressed: checked decoded
                key = key[:-4]
                data = None
            original = originals.get(key)
            if original is None:
                problems.append("unknown file " + rel)
                continue
            present.add(key)
            if data is not None and data != open(original, "rb").read():
                problems.append("differs from the published game: " + rel)
            else:
                identical += 1
    for key, path in originals.items():
        rel = os.path.relpath(path, game).replace(os.sep, "/")
        if any(fnmatch.fnmatch(rel, pattern.replace("**", "*")) for pattern in FIRST) and key not in present:
            problems.append("first-download file missing: " + rel)
    return identical, problems


def run(args):
    base = os.path.abspath(args.dir)
    road = json.load(open(os.path.join(base, "road.json")))
    build = road["build"]
    plugin = os.path.join(base, "plugin")
    program_dir = os.path.join(install_dir(build), os.path.dirname(PACKAGE_FILE))
    homes = [h for h in home_candidates(build) if os.path.exists(os.path.join(h, "TimeRecord.txt"))]
    home = homes[0] if homes else home_candidates(build)[-2]
    trace = os.path.join(home, "TimeRecord.txt")
    plugin_record = os.path.join(install_dir(build), "PluginRecord.txt")
    client_log = os.path.join(base, "game-client.log")
    if os.path.exists(client_log):
        os.remove(client_log)
    logs = "%s, %s, %s" % (trace, plugin_record, client_log)

    demand = road["demand"]
    script = client_script(demand, road["web"])
    with open(os.path.join(base, "client_script.txt"), "w", encoding="utf-8") as f:
        f.write(script)
    env = dict(os.environ, HM_SAMPLE_CLIENT_SCRIPT=windows_path(os.path.join(base, "client_script.txt")),
               HM_SAMPLE_CLIENT_LOG=windows_path(client_log))
    page_args = ",".join([
        "ID=" + ACCOUNT, "Key=k", "Ip=127.0.0.1", "Port=8001", "RectID=1", "Servername=%E6%BC%94%E7%A4%BA",
        "cdnurl=" + road["cdn"], "resurl=" + road["cdn"], "version=" + GAME_VERSION, "charIndex=3",
        "ShowFlag=1", "AutoStart=1"])
    events = os.path.join(base, "page-events.tsv")
    command = [os.path.join(build, "wine-run"), os.path.join(build, "demo", "page", "demo_page.exe"),
               "--plugin", windows_path(os.path.join(plugin, "npNxGamePlugin.dll")),
               "--home", HOMEPATH, "--page", "http://127.0.0.1/game/index.html",
               "--package", "http://127.0.0.1/plug/" + PACKAGE_FILE, "--file", PACKAGE_FILE,
               "--version", str(PACKAGE_VERSION), "--args", page_args,
               "--client-log", windows_path(client_log), "--events", windows_path(events),
               "--seconds", str(args.seconds), "--idle", str(args.idle)]
    print("== road: the page (plug-in loaded through NPAPI) starts the game%s" %
          (" through the faulty CDN" if road["faulty"] else ""))
    page = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    shot_taken = False
    # The page bounds each of its own waits; this bounds the whole run even
    # when the page hangs without a word.
    watchdog = threading.Timer(args.seconds + 300, page.kill)
    watchdog.start()
    for raw in page.stdout:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        print("   " + line, flush=True)
        # The page idles for its measurement once the scenario is done: the
        # moment to photograph the embedded game.
        if args.screenshot and not shot_taken and "note scenario-done" in line:
            shot_taken = screenshot(args.screenshot)
    status = page.wait()
    watchdog.cancel()
    if status != 0:
        fail("the page (demo_page exit status %d)" % status, logs)

    # What arrived where, read from where it arrived.
    with open(events, encoding="utf-8") as f:
        start_ms = int(f.readline().split("\t")[1])
        page_events = [(float(ms), side, text) for ms, side, text in
                       (line.rstrip("\n").split("\t", 2) for line in f if line.strip())]
    reports = stored_reports(base)
    timeline = list(page_events)
    for ms, text in time_record(trace, start_ms):
        if any(mark in text for mark in TRACE_MARKS):
            timeline.append((ms, "micro-client", text))
    for ms, text in time_record(plugin_record, start_ms):
        if not text.startswith("demo signing key"):
            timeline.append((ms, "plug-in", text))
    for r in reports:
        at = datetime.datetime.fromisoformat(r["received_at"]).timestamp() * 1000.0 - start_ms
        what = ("stage %s (%s)" % (r.get("stage_type"), r.get("player")) if r.get("kind") == "stage"
                else "%s report %s" % (r.get("kind") or r.get("type"), r.get("text") or r.get("name") or ""))
        timeline.append((at, "operator", " ".join(what.split())[:120]))
    timeline.sort(key=lambda e: e[0])
    print("\n== the road's timeline (seconds from the page's first call)")
    for ms, side, text in timeline:
        if side == "measured":
            continue
        print("  %8.3f  %-12s %s" % (ms / 1000.0, side, text))

    print("\n== the window tree at \"ShowGame\" (game client -> micro-client -> the page's plug-in window -> browser)")
    tree = [text.strip() for _, side, text in page_events if side == "page" and text.startswith("  ")]
    for depth, text in enumerate(tree):
        print("   " + "  " * depth + text)

    print("\n== the operator's funnel of this run (services.py funnel)")
    funnel = subprocess.run([PYTHON, SERVICES, "funnel", "--db", os.path.join(base, "services", "reports.sqlite")],
                            stdout=subprocess.PIPE, text=True).stdout
    print("".join("   " + l + "\n" for l in funnel.splitlines()))

    print("== measured")
    for _, side, text in page_events:
        if side == "measured":
            print("   " + text)

    problems = []
    calls = [text for _, side, text in page_events if side == "page"]
    for wanted in ("PMessage(StartExe)", "PMessage(DownloadStart)", "PMessage(DownloadFinish)",
                   "PMessage(StartClient)", "PMessage(ShowGame)"):
        if wanted not in calls:
            problems.append("the page never got " + wanted)
    if not any(c.startswith("PMessage(Percent=") for c in calls):
        problems.append("the page never got the download's progress (PMessage(Percent=...))")
    if len(tree) < 4 or not tree[0].startswith("HmSampleClient") or not tree[1].startswith("Velmora") or \
            not tree[2].startswith("HmPageHostObject"):
        problems.append("the window tree does not show both embeddings")
    stages = {r.get("stage_type") for r in reports if r.get("kind") == "stage"}
    for stage in (7, 8, 9, 10):
        if stage not in stages:
            problems.append("no stage %d report in the store" % stage)
    if not any(r.get("kind") == "identity" for r in reports):
        problems.append("no report of the plug-in in the store")
    client = open(client_log, encoding="utf-8", errors="replace").read() if os.path.exists(client_log) else ""
    for wanted in ("file " + demand, "got-reply p,"):
        if wanted not in client:
            problems.append("the game client's log lacks \"%s\"" % wanted)
    identical, file_problems = check_files(road["game"], home)
    problems += file_problems
    print("   %d downloaded files identical to the published game%s" %
          (identical, "" if not file_problems else ", %d problems" % len(file_problems)))
    if road["faulty"]:
        faults = {}
        for line in open(os.path.join(base, "faulty-cdn.log"), encoding="utf-8"):
            parts = line.split()
            if len(parts) >= 3 and parts[-2] != "none":
                faults[parts[-2]] = faults.get(parts[-2], 0) + 1
        print("   faults the CDN injected: " + ", ".join("%s %d" % kv for kv in sorted(faults.items())))
    if args.screenshot:
        print("   screenshot of the page with the embedded game: %s%s" %
              (args.screenshot, "" if shot_taken else " (not taken)"))
    if problems:
        for p in problems:
            print("road: " + p, file=sys.stderr)
        fail("checking what arrived where", logs)
    print("== road: the whole road ran: page -> plug-in -> package -> micro-client -> CDN -> game embedded -> page closed")


def screenshot(path):
    """The virtual display as the player would see it."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    return subprocess.run(["import", "-window", "root", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["up", "run", "down"])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--build")
    parser.add_argument("--hmpack")
    parser.add_argument("--emulator")
    parser.add_argument("--faulty-cdn", action="store_true")
    parser.add_argument("--idle", type=int, default=10)
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if args.action == "up" and not args.build:
        parser.error("up needs --build")
    {"up": up, "run": run, "down": down}[args.action](args)


if __name__ == "__main__":
    main()
