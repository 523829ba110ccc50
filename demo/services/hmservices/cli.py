"""The command line of services.py: serve, start, stop, funnel, reports."""
import argparse
import asyncio
import configparser
import json
import os
import signal
import subprocess
import sys
import threading
import time

from .ftp import FTP_CONNECTIONS_PER_ADDRESS, FTP_MAX_UPLOAD_MIB, FTP_UPLOADS_PER_MINUTE, make_ftp_server
from .funnel import format_funnel, format_window_funnel, html_report, make_window
from .routes import start_http
from .store import is_postgres_url, open_store

DEFAULT_NAMESPACE = "http://services.haulmark.invalid/stats"
DEFAULT_FTP_USER = "hmdump"
DEFAULT_FTP_PASSWORD = "demo-dump-upload"
HTTP_PORTS = ("stats", "daily", "check", "web")
SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "services.py")
# The page check signs its answers with this key unless --check-key names
# another: the repository's demo pair, whose public half demo builds of the
# plug-in carry (never for a real deployment).
DEMO_CHECK_KEY = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))), "plugin", "keys", "demo_page_check_key.pem")

SAMPLE_NEWS = (
    "[0]\r\n0=开服公告：双线一区今日开放\r\n1=新手礼包领取方法\r\n"
    "[1]\r\n0=版本更新说明\r\n"
    "[btnurl]\r\nindex=http://127.0.0.1/\r\npay=http://127.0.0.1/pay\r\n"
    "QAService=http://127.0.0.1/service\r\nbbs=http://127.0.0.1/bbs\r\n"
    "[dysrc]\r\npicver=1\r\n"
)


class Config:
    pass


def read_settings(args, base):
    """The [services] keys of the settings file (--settings, or DIR/services.ini
    when it exists): "store" and "game_version", used where no option says."""
    path = args.settings or os.path.join(base, "services.ini")
    parser = configparser.ConfigParser(interpolation=None)
    if args.settings and not os.path.exists(path):
        sys.exit("services: no settings file at %s" % path)
    parser.read(path, encoding="utf-8")
    section = parser["services"] if parser.has_section("services") else {}
    if args.store is None:
        args.store = section.get("store")
    if args.game_version is None:
        args.game_version = section.get("game_version")


def prepare(args):
    base = os.path.abspath(args.dir or ".")
    os.makedirs(base, exist_ok=True)
    read_settings(args, base)
    config = Config()
    config.verbose = args.verbose
    config.namespace = args.namespace.rstrip("/")
    config.game_version = args.game_version
    config.allow_list = os.path.abspath(args.allow_list or os.path.join(base, "allow.txt"))
    if not os.path.exists(config.allow_list):
        with open(config.allow_list, "w") as f:
            # The demo page is served from loopback: its origin is on the list.
            f.write("# origins the page check allows, one a line: scheme://host[:port]\n"
                    "http://127.0.0.1:80\nhttp://localhost:80\n")
    config.check_key = os.path.abspath(args.check_key or DEMO_CHECK_KEY)
    if not os.path.exists(config.check_key):
        sys.exit("services: no page-check key at %s" % config.check_key)
    config.files = os.path.abspath(args.files or os.path.join(base, "www"))
    news = os.path.join(config.files, "news", "news.ini")
    if not os.path.exists(news):
        os.makedirs(os.path.dirname(news), exist_ok=True)
        with open(news, "wb") as f:
            f.write(SAMPLE_NEWS.encode("gbk"))
    config.report_log = os.path.abspath(args.report_log or os.path.join(base, "reports.log"))
    config.ftp_root = os.path.abspath(args.ftp_root or os.path.join(base, "ftp"))
    store = args.store or "sqlite"
    if is_postgres_url(store):
        config.db = store
    elif store == "sqlite":
        config.db = os.path.abspath(args.db or os.path.join(base, "reports.sqlite"))
    else:
        sys.exit("services: serve takes --store sqlite or a postgresql:// URL (start also"
                 " takes 'postgresql' for a private cluster)")
    config.store = open_store(config.db, config.report_log)
    return config


def serve(args):
    config = prepare(args)
    ftp = make_ftp_server(config.ftp_root, args.ftp_user, args.ftp_password, args.ftp_port,
                          args.ftp_max_upload_mib << 20, args.ftp_uploads_per_minute,
                          args.ftp_connections_per_address)
    threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()

    async def run():
        loop = asyncio.get_running_loop()
        stop = asyncio.Event()
        loop.add_signal_handler(signal.SIGTERM, stop.set)
        loop.add_signal_handler(signal.SIGINT, stop.set)
        servers = {name: await start_http(config, getattr(args, name + "_port")) for name in HTTP_PORTS}
        ports = {name: s.sockets[0].getsockname()[1] for name, s in servers.items()}
        ports["ftp"] = ftp.address[1]
        info = dict(ports, db=config.db, reportlog=config.report_log, ftproot=config.ftp_root,
                    files=config.files, allowlist=config.allow_list, checkkey=config.check_key)
        if args.ports_file:
            part = args.ports_file + ".part"
            with open(part, "w") as f:
                for key, value in info.items():
                    f.write("%s %s\n" % (key, value))
            os.replace(part, args.ports_file)
        print("HAULMARK_SERVICES " + json.dumps(info), flush=True)
        await stop.wait()
        for server in servers.values():
            server.close()
        # Requests already read get their answer (their reports are committed
        # by close below at the latest); a few seconds at most.
        pending = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
        closing = loop.run_in_executor(None, config.store.close)
        if pending:
            await asyncio.wait(pending, timeout=5)
        await closing

    asyncio.run(run())
    ftp.close_all()


def ours(pid, base):
    """True when pid is a live process that start launched for this folder."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return base.encode() in f.read()
    except OSError:
        return False


def private_cluster(base):
    from .pgcluster import PrivateCluster
    return PrivateCluster(os.path.join(base, "postgres"))


def has_private_cluster(base):
    return os.path.isdir(os.path.join(base, "postgres"))


def stop(base):
    pid_file = os.path.join(base, "services.pid")
    try:
        pid = int(open(pid_file).read())
    except (OSError, ValueError):
        pid = 0
    if pid > 0 and ours(pid, base):
        os.kill(pid, signal.SIGTERM)
        for _ in range(200):
            if not ours(pid, base):
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
    if os.path.exists(pid_file):
        os.remove(pid_file)
    if has_private_cluster(base):
        private_cluster(base).stop()


def start(args):
    base = os.path.abspath(args.dir)
    os.makedirs(base, exist_ok=True)
    stop(base)
    read_settings(args, base)
    ports_file = os.path.join(base, "ports.txt")
    if os.path.exists(ports_file):
        os.remove(ports_file)
    store_file = os.path.join(base, "store.url")
    store = args.store or "sqlite"
    cluster = None
    if store == "postgresql":
        cluster = private_cluster(base)
        cluster.start()
        store = cluster.url()
    if is_postgres_url(store):
        with open(store_file, "w") as f:
            f.write(store + "\n")  # where funnel and reports of this folder look
    elif os.path.exists(store_file):
        os.remove(store_file)
    command = [sys.executable, SCRIPT, "serve", "--ports-file", ports_file, "--dir", base,
               "--namespace", args.namespace, "--ftp-user", args.ftp_user, "--store", store]
    for name in ("db", "report_log", "allow_list", "files", "ftp_root", "settings", "check_key"):
        if getattr(args, name):
            command += ["--" + name.replace("_", "-"), os.path.abspath(getattr(args, name))]
    if args.game_version:
        command += ["--game-version", args.game_version]
    for name in HTTP_PORTS + ("ftp",):
        command += ["--%s-port" % name, str(getattr(args, name + "_port"))]
    command += ["--ftp-max-upload-mib", str(args.ftp_max_upload_mib),
                "--ftp-uploads-per-minute", str(args.ftp_uploads_per_minute),
                "--ftp-connections-per-address", str(args.ftp_connections_per_address)]
    if args.verbose:
        command.append("--verbose")
    with open(os.path.join(base, "services.log"), "ab") as log:
        # The password goes through the environment, not the process list.
        env = dict(os.environ, HAULMARK_FTP_PASSWORD=args.ftp_password)
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, close_fds=True, env=env)
    with open(os.path.join(base, "services.pid"), "w") as f:
        f.write("%d\n" % proc.pid)
    for _ in range(400):
        if os.path.exists(ports_file):
            print(open(ports_file).read(), end="")
            return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    stop(base)
    sys.exit("services: did not start; see %s" % os.path.join(base, "services.log"))


def store_location(args):
    """The store funnel and reports read, and the private cluster to start
    for the command when the folder's own is not running (or None)."""
    base = os.path.abspath(args.dir or ".")
    read_settings(args, base)
    if args.store and args.store != "sqlite":
        if not is_postgres_url(args.store):
            sys.exit("services: --store takes sqlite or a postgresql:// URL here")
        return args.store, None
    if args.db:
        return args.db, None
    store_file = os.path.join(base, "store.url")
    if args.store is None and os.path.exists(store_file):
        with open(store_file) as f:
            url = f.read().strip()
        if has_private_cluster(base):
            cluster = private_cluster(base)
            if not cluster.running():
                cluster.start()
                return cluster.url(), cluster
            return cluster.url(), None
        return url, None
    return os.path.join(base, "reports.sqlite"), None


def read_out(args):
    location, started = store_location(args)
    try:
        if not is_postgres_url(location) and not os.path.exists(location):
            sys.exit("services: no database at %s" % location)
        store = open_store(location)
        try:
            if args.action == "reports":
                for table in ("reports", "install_reports"):
                    for row in store.rows(table):
                        print(json.dumps(dict(row, table=table), ensure_ascii=False))
                return 0
            window = make_window(args.since, args.until, args.version)
            sys.stdout.write(format_funnel(store.funnel(window)))
            stages = store.window_funnel(window)
            sys.stdout.write("\n" + format_window_funnel(stages, window))
            if args.html:
                store_name = "PostgreSQL" if is_postgres_url(location) else "SQLite " + location
                page = html_report(stages, store.per_minute(window), window, store_name)
                with open(args.html, "w", encoding="utf-8") as f:
                    f.write(page)
                print("funnel page: %s" % os.path.abspath(args.html))
        finally:
            store.close()
    finally:
        if started is not None:
            started.stop()
    return 0


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    parser = argparse.ArgumentParser(description="The demo deployment's operator services.")
    parser.add_argument("action", choices=["serve", "start", "stop", "funnel", "reports"])
    parser.add_argument("--dir")
    parser.add_argument("--db")
    parser.add_argument("--store")
    parser.add_argument("--settings")
    parser.add_argument("--game-version")
    parser.add_argument("--report-log")
    parser.add_argument("--allow-list")
    parser.add_argument("--check-key")
    parser.add_argument("--files")
    parser.add_argument("--ftp-root")
    parser.add_argument("--ftp-user", default=DEFAULT_FTP_USER)
    parser.add_argument("--ftp-password",
                        default=os.environ.get("HAULMARK_FTP_PASSWORD", DEFAULT_FTP_PASSWORD))
    for name in HTTP_PORTS + ("ftp",):
        parser.add_argument("--%s-port" % name, type=int, default=0)
    parser.add_argument("--ftp-max-upload-mib", type=int, default=FTP_MAX_UPLOAD_MIB)
    parser.add_argument("--ftp-uploads-per-minute", type=int, default=FTP_UPLOADS_PER_MINUTE)
    parser.add_argument("--ftp-connections-per-address", type=int, default=FTP_CONNECTIONS_PER_ADDRESS)
    parser.add_argument("--namespace", default=DEFAULT_NAMESPACE)
    parser.add_argument("--ports-file")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--since")
    parser.add_argument("--until")
    parser.add_argument("--version")
    parser.add_argument("--html")
    args = parser.parse_args(argv)
    if args.action == "serve":
        serve(args)
    elif args.action == "start":
        if not args.dir:
            parser.error("start needs --dir")
        return start(args)
    elif args.action == "stop":
        if not args.dir:
            parser.error("stop needs --dir")
        stop(os.path.abspath(args.dir))
    else:
        try:
            return read_out(args)
        except ValueError as e:
            parser.error(str(e))
    return 0
