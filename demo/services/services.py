#!/usr/bin/env python3
"""The operator's services of the demo deployment, in one small program.

What the micro-client and the plug-in ask of the operator, answered on
loopback only:

  statistics     GET <any path>/WriteUserMsg?str=TEXT    (the micro-client's
                 stage reports, percent-encoded UTF-8; the plug-in's machine
                 identity on /MyService.asmx/WriteUserMsg). Every report is
                 stored in an SQLite database with its arrival time, source
                 address, port and decoded fields, and appended to a report
                 log (one JSON object a line, the stored fields) that tools
                 without SQLite can read.
  page check     GET /Service1.asmx/IsLegal?url=HOST  ->  ASMX-style XML whose
                 <string> holds "true" only for hosts on the allow-list file
                 (one host a line, '#' starts a comment). The plug-in asks in
                 one canonical form (ASCII lower case, no trailing dot, no
                 port: letters, digits, "-", "_", "."); the list is read into
                 that form and the asked text must equal an entry exactly, so
                 "Host", " host" or "host:80" are never allowed.
  install source GET <any path>/b/ad/s/weiduan/?name=&pid=&mcode=&type=
                 (stored in the same database).
  files          GET of any other path: the file of that name under the files
                 folder (the news directory "news/news.ini?" + a number, the
                 full installer "WebGame/Plug/ReleaseFullZr.exe", the plug-in
                 package with its signed manifest PACKAGE.manifest beside it,
                 made by `hmsign manifest`); a query other than a number is
                 refused.
  dump FTP       a real FTP server (pyftpdlib) with one account that may only
                 upload new files into "dumpfile/": no listing, reading,
                 deleting, renaming, appending, resuming or overwriting. An
                 upload larger than the size cap is cut off (426) and its part
                 deleted; an address that starts more uploads a minute than
                 the rate limit allows is told to wait (450).

Every HTTP port answers every route, so the ports are only names for what a
deployment points at them: "stats" (the micro-client's "systeminfourl", the
plug-in's install report, 8098 in production), "daily" (the plug-in's daily
report, 8199), "check" (the page check, 8099) and "web" (news, installer,
package and install-source report). Bad requests (unknown paths, other
methods, over-long or malformed queries, invalid percent sequences, text that
is not UTF-8) get a plain-text 4xx answer; nothing is stored for them.

Commands (run with /usr/bin/python3: Debian's pyftpdlib):

  services.py serve [options]        runs in the foreground until SIGTERM/SIGINT
  services.py start --dir DIR [opts] runs `serve` in the background; returns once
                                     DIR/ports.txt exists (the fixture form)
  services.py stop --dir DIR         ends exactly the process `start` recorded
  services.py funnel --db FILE       prints, per day, how many distinct players
                                     reached each stage type, in stage order
  services.py reports --db FILE      prints the stored reports as JSON lines

Options of serve and start:
  --dir DIR             working folder (default: the current one); defaults below
  --db FILE             SQLite database (DIR/reports.sqlite)
  --report-log FILE     the report log (DIR/reports.log)
  --allow-list FILE     page-check allow-list (DIR/allow.txt; created with
                        "127.0.0.1" and "localhost" when missing)
  --files DIR           folder of served files (DIR/www; a sample news.ini is
                        put at news/news.ini when missing)
  --ftp-root DIR        FTP root (DIR/ftp; uploads land in DIR/ftp/dumpfile)
  --ftp-user U --ftp-password P   the upload account (hmdump / demo-dump-upload,
                        the values of app/default_config.ini); the password may
                        come from $HAULMARK_FTP_PASSWORD instead (start hands it
                        to serve that way, never on a command line)
  --ftp-max-upload-mib N   size cap of one upload (64)
  --ftp-uploads-per-minute N   uploads one address may start a minute (10)
  --stats-port N --daily-port N --check-port N --web-port N --ftp-port N
                        0 (the default) lets the system choose
  --namespace URI       XML namespace of the answers (WriteUserMsg: URI + "/",
                        IsLegal: URI)
  --ports-file FILE     where serve writes its ports (start: DIR/ports.txt)

As a CTest fixture: the tests "hm_services_start" / "hm_services_stop" (fixture
"hm_services", demo/services/CMakeLists.txt) run start/stop with --dir
BUILD/demo/services/run; a test that requires the fixture reads the ports and
paths from BUILD/demo/services/run/ports.txt.

On start-up serve prints one machine-readable line:
  HAULMARK_SERVICES {"stats": N, "daily": N, "check": N, "web": N, "ftp": N, ...}
and, with --ports-file, writes the same ports as "name value" lines (with
"db", "reportlog", "ftproot", "files", "allowlist" paths), renamed into place
last.
"""
import argparse
import datetime
import errno
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = "127.0.0.1"
MAX_TARGET = 2048            # longest request target accepted (the path and query)
DEFAULT_NAMESPACE = "http://services.haulmark.invalid/stats"
DEFAULT_FTP_USER = "hmdump"
DEFAULT_FTP_PASSWORD = "demo-dump-upload"

# Stage types in the order a new player passes them; names are the call sites'.
STAGES = [
    (1, "HiddenStart1"), (2, "HiddenStart2"), (4, "FirstLoginSuccess"), (5, "DownloadStart"),
    (6, "FirstDownloadOver"), (7, "StartConnectServer"), (8, "ConnectServerSuccess"),
    (9, "StartLogin"), (10, "LoginSuccess"), (11, "CreateRolePage"), (12, "ClickCreateRole"),
    (101, "SendCreateRole"), (13, "CreateRoleSent"), (14, "CreateRoleSuccess"),
    (15, "SceneLoaded"), (16, "FinishFirstTask"), (17, "Level3"),
]
STAGE_FIELDS = ["identity", "stage_type", "pt", "rect_id", "wb", "is_ie", "fixed", "os",
                "disk_mark", "login_type", "partner_code", "first_run"]

SAMPLE_NEWS = (
    "[0]\r\n0=开服公告：双线一区今日开放\r\n1=新手礼包领取方法\r\n"
    "[1]\r\n0=版本更新说明\r\n"
    "[btnurl]\r\nindex=http://127.0.0.1/\r\npay=http://127.0.0.1/pay\r\n"
    "QAService=http://127.0.0.1/service\r\nbbs=http://127.0.0.1/bbs\r\n"
    "[dysrc]\r\npicver=1\r\n"
)


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


# ---------------------------------------------------------------- decoding

_BAD_PERCENT = re.compile(r"%(?![0-9A-Fa-f]{2})")


def decode_component(text, plus_is_space):
    """Percent-decodes one query value strictly into text (UTF-8)."""
    if _BAD_PERCENT.search(text):
        raise BadRequest(400, "invalid percent sequence")
    if plus_is_space:
        text = text.replace("+", " ")
    try:
        return urllib.parse.unquote_to_bytes(text).decode("utf-8")
    except UnicodeDecodeError:
        raise BadRequest(400, "query text is not UTF-8")


def parse_stage_text(text):
    """The fields of a micro-client stage report, or None for other texts.

    identity=type=PT=rect=wb=isIE=-1=os=disk=logintype=partner=firstrun; the
    partner title code is the one field that may itself hold "=".
    """
    parts = text.split("=")
    if len(parts) < 12:
        return None
    fields = parts[:10] + ["=".join(parts[10:-1]), parts[-1]]
    record = dict(zip(STAGE_FIELDS, fields))
    if not re.fullmatch(r"-?\d{1,9}", record["stage_type"]) or record["first_run"] not in ("0", "1"):
        return None
    record["stage_type"] = int(record["stage_type"])
    suffix = "_%s_%s" % (record["pt"], record["rect_id"])
    identity = record["identity"]
    if identity == "noid":
        record["account"] = None
    elif identity.endswith(suffix):
        record["account"] = identity[:-len(suffix)]
    else:
        record["account"] = identity.split("_", 1)[0]
    del record["fixed"]
    return record


# ---------------------------------------------------------------- the store

SCHEMA = """
CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY,
    received_at TEXT NOT NULL,      -- local time of arrival, ISO 8601 with offset
    day TEXT NOT NULL,              -- local date of arrival, YYYY-MM-DD
    source TEXT NOT NULL,           -- the sender's address
    port INTEGER NOT NULL,          -- the port it came to
    path TEXT NOT NULL,
    kind TEXT NOT NULL,             -- 'stage', 'identity' (plug-in) or 'text'
    text TEXT NOT NULL,             -- the decoded report text
    player TEXT,                    -- account + '_' + PT for stage reports
    identity TEXT, account TEXT, stage_type INTEGER, pt TEXT, rect_id TEXT, wb TEXT, is_ie TEXT, os TEXT,
    disk_mark TEXT, login_type TEXT, partner_code TEXT, first_run INTEGER
);
CREATE INDEX IF NOT EXISTS reports_funnel ON reports (day, stage_type, player);
CREATE TABLE IF NOT EXISTS install_reports (
    id INTEGER PRIMARY KEY,
    received_at TEXT NOT NULL, day TEXT NOT NULL, source TEXT NOT NULL, port INTEGER NOT NULL,
    name TEXT NOT NULL, pid TEXT NOT NULL, mcode TEXT NOT NULL, type TEXT NOT NULL
);
"""


class Store:
    """The report database. One connection, one lock: each report is one
    transaction, so a failing request never leaves half a row."""

    def __init__(self, path, log_path=None):
        self.lock = threading.Lock()
        self.log_path = log_path
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.executescript(SCHEMA)

    def close(self):
        with self.lock:
            self.db.close()

    @staticmethod
    def _when(received_at):
        when = received_at or datetime.datetime.now().astimezone()
        return when.isoformat(timespec="milliseconds"), when.date().isoformat()

    def add_report(self, source, port, path, text, received_at=None):
        stamp, day = self._when(received_at)
        stage = parse_stage_text(text)
        row = {"received_at": stamp, "day": day, "source": source, "port": port, "path": path,
               "text": text}
        if stage is not None:
            row.update(stage)
            row["kind"] = "stage"
            row["player"] = None if stage["account"] is None else stage["account"] + "_" + stage["pt"]
        elif re.fullmatch(r"[0-9A-F]{12}[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}\s*", text):
            row["kind"] = "identity"  # the plug-in's machine identity
            row["identity"] = text.strip()
        else:
            row["kind"] = "text"
        columns = sorted(row)
        with self.lock:
            self.db.execute("INSERT INTO reports (%s) VALUES (%s)" % (
                ", ".join(columns), ", ".join("?" * len(columns))), [row[c] for c in columns])
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(row, ensure_ascii=False, sort_keys=True) + "\n")

    def add_install(self, source, port, name, pid, mcode, type_, received_at=None):
        stamp, day = self._when(received_at)
        with self.lock:
            self.db.execute(
                "INSERT INTO install_reports (received_at, day, source, port, name, pid, mcode, type)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)", (stamp, day, source, port, name, pid, mcode, type_))

    def funnel(self):
        """[(day, [(type, name, players)])] in day order, stages in stage order."""
        with self.lock:
            rows = self.db.execute(
                "SELECT day, stage_type, COUNT(DISTINCT player) FROM reports"
                " WHERE kind = 'stage' AND player IS NOT NULL GROUP BY day, stage_type").fetchall()
        known = dict(STAGES)
        days = {}
        for day, stage, players in rows:
            days.setdefault(day, {})[stage] = players
        out = []
        for day in sorted(days):
            counts = days[day]
            order = [s for s, _ in STAGES] + sorted(s for s in counts if s not in known)
            out.append((day, [(s, known.get(s, "type %d" % s), counts.get(s, 0)) for s in order]))
        return out

    def rows(self, table):
        with self.lock:
            cursor = self.db.execute("SELECT * FROM %s ORDER BY id" % table)
            names = [d[0] for d in cursor.description]
            return [dict(zip(names, r)) for r in cursor.fetchall()]


def format_funnel(funnel):
    lines = []
    for day, stages in funnel:
        lines.append("%s" % day)
        for stage, name, players in stages:
            lines.append("  %4d  %-22s %6d" % (stage, name, players))
    return "\n".join(lines) + ("\n" if lines else "")


# ---------------------------------------------------------------- HTTP

CANONICAL_HOST = re.compile(r"[a-z0-9_-]+(\.[a-z0-9_-]+)*")


def canonical_host(text):
    """The host form the plug-in asks about, or None: lower case, one
    trailing dot dropped, only letters, digits, "-", "_" and dots between
    labels, at most 253 characters."""
    host = text.lower()
    if host.endswith("."):
        host = host[:-1]
    if len(host) > 253 or not CANONICAL_HOST.fullmatch(host):
        return None
    return host


def read_allow_list(path):
    hosts = set()
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                host = canonical_host(line.split("#", 1)[0].strip())
                if host:
                    hosts.add(host)
    except OSError:
        pass
    return hosts


def asmx_reply(namespace, value):
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n<string xmlns="%s">%s</string>'
            % (namespace, value)).encode("utf-8")


class ServiceHandler(BaseHTTPRequestHandler):
    server_version = "HaulmarkServices/1"
    protocol_version = "HTTP/1.0"
    default_request_version = "HTTP/1.0"  # errors on garbage still get a status line
    timeout = 10  # a client that stops sending its request is dropped

    def log_message(self, format, *args):
        if self.server.config.verbose:
            super().log_message(format, *args)

    def log_error(self, format, *args):
        super().log_message(format, *args)

    def _answer(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        try:
            self._route()
        except BadRequest as e:
            self._answer(e.status, (str(e) + "\n").encode())
        except sqlite3.Error as e:
            self.log_error("database: %s", e)
            self._answer(503, b"storage unavailable\n")

    def _not_allowed(self):
        self._answer(405, b"only GET\n")

    do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = _not_allowed

    def _route(self):
        target = self.path
        if len(target) > MAX_TARGET:
            raise BadRequest(414, "request target too long")
        if not target.startswith("/") or any(ord(c) < 0x21 or ord(c) > 0x7E for c in target):
            raise BadRequest(400, "malformed request target")
        path, _, query = target.partition("?")
        config = self.server.config
        source, port = self.client_address[0], self.server.server_address[1]
        if path.endswith("/WriteUserMsg"):
            if not query.startswith("str="):
                raise BadRequest(400, "expected str=")
            text = decode_component(query[4:], plus_is_space=True)
            if "\0" in text:
                raise BadRequest(400, "report text holds a NUL")
            config.store.add_report(source, port, path, text)
            self._answer(200, asmx_reply(config.namespace + "/", "true"), "text/xml; charset=utf-8")
        elif path == "/Service1.asmx/IsLegal":
            if not query.startswith("url="):
                raise BadRequest(400, "expected url=")
            # Exactly the text that was asked: the plug-in sends the canonical form.
            host = decode_component(query[4:], plus_is_space=False)
            legal = host != "" and host in read_allow_list(config.allow_list)
            self._answer(200, asmx_reply(config.namespace, "true" if legal else "false"),
                         "text/xml; charset=utf-8")
        elif path.endswith("/b/ad/s/weiduan/"):
            values = self._install_values(query)
            config.store.add_install(source, port, **values)
            self._answer(200, b"ok\n")
        else:
            self._serve_file(path, query)

    @staticmethod
    def _install_values(query):
        values = {}
        for item in query.split("&"):
            key, eq, value = item.partition("=")
            if not eq or key not in ("name", "pid", "mcode", "type") or key in values:
                raise BadRequest(400, "expected name, pid, mcode and type once each")
            values[key] = decode_component(value, plus_is_space=True)
        if len(values) != 4 or values["type"] not in ("0", "1"):
            raise BadRequest(400, "expected name, pid, mcode and type (0 or 1)")
        if values["type"] == "1" and not values["pid"]:
            raise BadRequest(400, "type 1 carries the account")
        values["type_"] = values.pop("type")
        return values

    def _serve_file(self, path, query):
        if query and not query.isdigit():
            raise BadRequest(400, "only a number may follow '?' here")
        relative = decode_component(path, plus_is_space=False).lstrip("/")
        parts = relative.split("/")
        if relative == "" or any(p in ("", ".", "..") or "\\" in p or "\0" in p for p in parts):
            raise BadRequest(404, "not found")
        root = os.path.realpath(self.server.config.files)
        full = os.path.realpath(os.path.join(root, *parts))
        if not full.startswith(root + os.sep) or not os.path.isfile(full):
            raise BadRequest(404, "not found")
        with open(full, "rb") as f:
            body = f.read()
        self._answer(200, body, "application/octet-stream")


class ServiceHttpServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, port, config):
        super().__init__((LOOPBACK, port), ServiceHandler)
        self.config = config


# ---------------------------------------------------------------- FTP

FTP_MAX_UPLOAD_MIB = 64       # a minidump is well under a megabyte
FTP_UPLOADS_PER_MINUTE = 10   # a crashing player uploads one dump


class UploadRate:
    """Upload starts per address over the last minute; thread-safe (the FTP
    server runs a thread per connection)."""

    def __init__(self, per_minute, clock=time.monotonic):
        self.per_minute = per_minute
        self.clock = clock
        self.lock = threading.Lock()
        self.starts = {}

    def allow(self, address):
        """Counts an upload start of `address`; False when it is one too many."""
        now = self.clock()
        with self.lock:
            recent = [t for t in self.starts.get(address, []) if now - t < 60]
            allowed = len(recent) < self.per_minute
            if allowed:
                recent.append(now)
            self.starts[address] = recent
            # Addresses quiet for a minute are forgotten, so the table stays small.
            for other in [a for a, ts in self.starts.items() if not ts or now - ts[-1] >= 60]:
                del self.starts[other]
            return allowed


class CappedFile:
    """A file being stored that refuses to grow past `limit` bytes: the
    write that would cross it deletes the part and raises, which pyftpdlib
    answers with 426 (so the part is gone before the client hears of it)."""

    def __init__(self, file, limit):
        self._file = file
        self._left = limit

    def write(self, data):
        self._left -= len(data)
        if self._left < 0:
            os.remove(self._file.name)  # open still: pyftpdlib closes it
            raise OSError(errno.EFBIG, "upload larger than the size cap")
        return self._file.write(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


def make_ftp_server(root, user, password, port, max_upload_bytes=FTP_MAX_UPLOAD_MIB << 20,
                    uploads_per_minute=FTP_UPLOADS_PER_MINUTE, clock=time.monotonic):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer

    class CreateOnlyFS(AbstractedFS):
        # Stored files are created, never reopened: an existing name fails.
        def open(self, filename, mode):
            if "w" in mode:
                mode = mode.replace("w", "x")
            elif "+" in mode or "a" in mode:
                raise PermissionError("files are never changed once stored")
            file = super().open(filename, mode)
            return CappedFile(file, max_upload_bytes) if "x" in mode else file

    rate = UploadRate(uploads_per_minute, clock)

    class DumpHandler(FTPHandler):
        abstracted_fs = CreateOnlyFS
        banner = "dump upload"
        permit_foreign_addresses = False
        passive_ports = None

        def ftp_REST(self, line):
            self.respond("502 Resuming is not offered.")

        def ftp_STOR(self, file, mode="w"):
            if not rate.allow(self.remote_ip):
                self.respond("450 Too many uploads from this address; try again later.")
                return
            return super().ftp_STOR(file, mode)

        def on_incomplete_file_received(self, file):
            # A cut-off or broken upload leaves nothing behind.
            try:
                os.remove(file)
            except OSError:
                pass

    drop = os.path.join(root, "dumpfile")
    os.makedirs(drop, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="e")
    authorizer.override_perm(user, drop, perm="ew", recursive=False)
    DumpHandler.authorizer = authorizer
    server = ThreadedFTPServer((LOOPBACK, port), DumpHandler)
    server.max_cons = 64
    return server


# ---------------------------------------------------------------- running

class Config:
    pass


def prepare(args):
    base = os.path.abspath(args.dir or ".")
    os.makedirs(base, exist_ok=True)
    config = Config()
    config.verbose = args.verbose
    config.namespace = args.namespace.rstrip("/")
    config.allow_list = os.path.abspath(args.allow_list or os.path.join(base, "allow.txt"))
    if not os.path.exists(config.allow_list):
        with open(config.allow_list, "w") as f:
            # The demo page is served from loopback: its host is on the list.
            f.write("# hosts the page check allows, one a line\n127.0.0.1\nlocalhost\n")
    config.files = os.path.abspath(args.files or os.path.join(base, "www"))
    news = os.path.join(config.files, "news", "news.ini")
    if not os.path.exists(news):
        os.makedirs(os.path.dirname(news), exist_ok=True)
        with open(news, "wb") as f:
            f.write(SAMPLE_NEWS.encode("gbk"))
    config.db = os.path.abspath(args.db or os.path.join(base, "reports.sqlite"))
    config.report_log = os.path.abspath(args.report_log or os.path.join(base, "reports.log"))
    config.ftp_root = os.path.abspath(args.ftp_root or os.path.join(base, "ftp"))
    config.store = Store(config.db, config.report_log)
    return config


def serve(args):
    config = prepare(args)
    servers = {}
    for name in ("stats", "daily", "check", "web"):
        servers[name] = ServiceHttpServer(getattr(args, name + "_port"), config)
    ftp = make_ftp_server(config.ftp_root, args.ftp_user, args.ftp_password, args.ftp_port,
                          args.ftp_max_upload_mib << 20, args.ftp_uploads_per_minute)
    ports = {name: s.server_address[1] for name, s in servers.items()}
    ports["ftp"] = ftp.address[1]
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers.values()]
    threads.append(threading.Thread(target=ftp.serve_forever, kwargs={"handle_exit": False},
                                    daemon=True))
    for t in threads:
        t.start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    info = dict(ports, db=config.db, reportlog=config.report_log, ftproot=config.ftp_root, files=config.files,
                allowlist=config.allow_list)
    if args.ports_file:
        part = args.ports_file + ".part"
        with open(part, "w") as f:
            for key, value in info.items():
                f.write("%s %s\n" % (key, value))
        os.replace(part, args.ports_file)
    print("HAULMARK_SERVICES " + json.dumps(info), flush=True)
    stop.wait()
    for s in servers.values():
        s.shutdown()
    ftp.close_all()
    config.store.close()


def ours(pid, base):
    """True when pid is a live process that start launched for this folder."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return base.encode() in f.read()
    except OSError:
        return False


def stop(base):
    pid_file = os.path.join(base, "services.pid")
    try:
        pid = int(open(pid_file).read())
    except (OSError, ValueError):
        return
    if pid > 0 and ours(pid, base):
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if not ours(pid, base):
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
    os.remove(pid_file)


def start(args):
    base = os.path.abspath(args.dir)
    os.makedirs(base, exist_ok=True)
    stop(base)
    ports_file = os.path.join(base, "ports.txt")
    if os.path.exists(ports_file):
        os.remove(ports_file)
    command = [sys.executable, os.path.abspath(__file__), "serve", "--ports-file", ports_file,
               "--dir", base, "--namespace", args.namespace, "--ftp-user", args.ftp_user]
    for name in ("db", "report_log", "allow_list", "files", "ftp_root"):
        if getattr(args, name):
            command += ["--" + name.replace("_", "-"), os.path.abspath(getattr(args, name))]
    for name in ("stats", "daily", "check", "web", "ftp"):
        command += ["--%s-port" % name, str(getattr(args, name + "_port"))]
    command += ["--ftp-max-upload-mib", str(args.ftp_max_upload_mib),
                "--ftp-uploads-per-minute", str(args.ftp_uploads_per_minute)]
    if args.verbose:
        command.append("--verbose")
    with open(os.path.join(base, "services.log"), "ab") as log:
        # The password goes through the environment, not the process list.
        env = dict(os.environ, HAULMARK_FTP_PASSWORD=args.ftp_password)
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, close_fds=True, env=env)
    with open(os.path.join(base, "services.pid"), "w") as f:
        f.write("%d\n" % proc.pid)
    for _ in range(200):
        if os.path.exists(ports_file):
            print(open(ports_file).read(), end="")
            return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    sys.exit("services: did not start; see %s" % os.path.join(base, "services.log"))


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    parser = argparse.ArgumentParser(description="The demo deployment's operator services.")
    parser.add_argument("action", choices=["serve", "start", "stop", "funnel", "reports"])
    parser.add_argument("--dir")
    parser.add_argument("--db")
    parser.add_argument("--report-log")
    parser.add_argument("--allow-list")
    parser.add_argument("--files")
    parser.add_argument("--ftp-root")
    parser.add_argument("--ftp-user", default=DEFAULT_FTP_USER)
    parser.add_argument("--ftp-password",
                        default=os.environ.get("HAULMARK_FTP_PASSWORD", DEFAULT_FTP_PASSWORD))
    for name in ("stats", "daily", "check", "web", "ftp"):
        parser.add_argument("--%s-port" % name, type=int, default=0)
    parser.add_argument("--ftp-max-upload-mib", type=int, default=FTP_MAX_UPLOAD_MIB)
    parser.add_argument("--ftp-uploads-per-minute", type=int, default=FTP_UPLOADS_PER_MINUTE)
    parser.add_argument("--namespace", default=DEFAULT_NAMESPACE)
    parser.add_argument("--ports-file")
    parser.add_argument("--verbose", action="store_true")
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
        db = args.db or os.path.join(os.path.abspath(args.dir or "."), "reports.sqlite")
        if not os.path.exists(db):
            sys.exit("services: no database at %s" % db)
        store = Store(db)
        if args.action == "funnel":
            sys.stdout.write(format_funnel(store.funnel()))
        else:
            for table in ("reports", "install_reports"):
                for row in store.rows(table):
                    print(json.dumps(dict(row, table=table), ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
