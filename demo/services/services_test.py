#!/usr/bin/env python3
"""Tests of the operator services: the store and funnel on a real database,
and the running program over real HTTP and FTP on loopback. They run against
SQLite, or against PostgreSQL (a private cluster of the test) with
--store postgresql."""
import datetime
import ftplib
import http.client
import io
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import services  # noqa: E402
import test_support  # noqa: E402
from test_support import POSTGRES, query  # noqa: E402

SCRIPT = os.path.join(HERE, "services.py")
DEMO_CHECK_PUBLIC_KEY = os.path.join(os.path.dirname(os.path.dirname(HERE)), "plugin", "keys",
                                     "demo_page_check_key.pub.der")


def stage_text(account, stage, pt="dodud", rect="7", partner="-1", first="1"):
    return "%s_%s_%s=%d=%s=%s=chrome=0=-1=win7=1=desk=%s=%s" % (
        account, pt, rect, stage, pt, rect, partner, first)


def at(day, hour=12):
    return datetime.datetime(2026, 11, day, hour, 0, tzinfo=datetime.timezone.utc)


class StoreTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = test_support.new_store_location(self.dir)
        self.store = services.open_store(self.path)

    def tearDown(self):
        self.store.close()
        shutil.rmtree(self.dir)

    def test_stage_report_fields(self):
        self.store.add_report("127.0.0.1", 8098, "/WriteUserMsg",
                              stage_text("10001", 4, partner="合作=方"), at(17))
        self.store.add_report("127.0.0.1", 8199, "/MyService.asmx/WriteUserMsg",
                              "02FC00000001000306A9-00000000-00000000\n", at(17))
        self.store.add_report("127.0.0.1", 8098, "/WriteUserMsg", "hello", at(17))
        rows = self.store.rows("reports")
        self.assertEqual([r["kind"] for r in rows], ["stage", "identity", "text"])
        self.assertEqual(rows[1]["identity"], "02FC00000001000306A9-00000000-00000000")
        stage = rows[0]
        expected = {"account": "10001", "player": "10001_dodud", "identity": "10001_dodud_7",
                    "stage_type": 4, "pt": "dodud", "rect_id": "7", "wb": "chrome", "is_ie": "0",
                    "os": "win7", "disk_mark": "1", "login_type": "desk", "partner_code": "合作=方",
                    "first_run": 1, "day": "2026-11-17", "source": "127.0.0.1", "port": 8098}
        self.assertEqual({k: stage[k] for k in expected}, expected)
        self.assertTrue(stage["received_at"].startswith("2026-11-17T12:00:00"))

    def test_report_log_holds_each_stored_report_as_one_json_line(self):
        log = os.path.join(self.dir, "reports.log")
        store = services.open_store(test_support.new_store_location(self.dir), log)
        store.add_report("127.0.0.1", 8098, "/WriteUserMsg", stage_text("10001", 6, partner="合作"), at(17))
        store.add_report("127.0.0.1", 8098, "/WriteUserMsg", "hello", at(17))
        store.close()
        with open(log, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([(r["kind"], r.get("account"), r.get("stage_type")) for r in lines],
                         [("stage", "10001", 6), ("text", None, None)])
        self.assertEqual(lines[0]["partner_code"], "合作")

    def test_funnel_counts_distinct_players_per_day_in_stage_order(self):
        reports = [
            ("10001", 4, 17), ("10001", 4, 17), ("10001", 5, 17), ("10001", 13, 17),
            ("10001", 101, 17),
            ("10002", 4, 17), ("10002", 5, 17),
            ("10002", 5, 18), ("10003", 1, 18), ("10003", 200, 18),
        ]
        for account, stage, day in reports:
            self.store.add_report("127.0.0.1", 1, "/WriteUserMsg", stage_text(account, stage), at(day))
        # The same account on another platform is another player; "noid" is nobody.
        self.store.add_report("127.0.0.1", 1, "/WriteUserMsg", stage_text("10001", 4, pt="qzone"),
                              at(17))
        self.store.add_report("127.0.0.1", 1, "/WriteUserMsg", "noid=4=x=7=a=b=-1=c=1=desk=-1=1",
                              at(17))
        funnel = dict(services.open_store(self.path).funnel())  # read back from the database
        self.assertEqual(list(funnel), ["2026-11-17", "2026-11-18"])
        day17 = funnel["2026-11-17"]
        order = [s for s, _ in services.STAGES]
        self.assertEqual([s for s, _, _ in day17], order)
        counts = {s: n for s, _, n in day17}
        self.assertEqual((counts[4], counts[5], counts[101], counts[13], counts[1]), (3, 2, 1, 1, 0))
        self.assertLess(order.index(101), order.index(13))
        day18 = funnel["2026-11-18"]
        self.assertEqual(day18[-1], (200, "type 200", 1))  # unknown types follow, not dropped
        self.assertEqual({s: n for s, _, n in day18}[5], 1)
        text = services.format_funnel(services.open_store(self.path).funnel())
        self.assertIn("2026-11-17\n     1  HiddenStart1", text)


class RunningServiceTest(unittest.TestCase):
    """The program as the fixtures run it: start, requests, stop."""

    @classmethod
    def setUpClass(cls):
        cls.dir = test_support.make_dir()
        with open(os.path.join(cls.dir, "allow.txt"), "w") as f:
            f.write("# test origins\nhttp://cdn.example.com\n  HTTP://Pkg.Example.com:8080/  # mixed case\n"
                    "https://secure.example.com\nbare.example.com\n")
        store = ["--store", "postgresql"] if POSTGRES else []
        out = subprocess.run([sys.executable, SCRIPT, "start", "--dir", cls.dir, "--ftp-user", "up",
                              "--ftp-password", "secret"] + store, check=True, capture_output=True,
                             text=True, timeout=120).stdout
        cls.ports = {}
        for line in out.splitlines():
            key, value = line.split(" ", 1)
            cls.ports[key] = value
        cls.db = cls.ports["db"]

    @classmethod
    def tearDownClass(cls):
        subprocess.run([sys.executable, SCRIPT, "stop", "--dir", cls.dir], timeout=60)
        shutil.rmtree(cls.dir)

    def get(self, target, port="stats", method="GET"):
        conn = http.client.HTTPConnection("127.0.0.1", int(self.ports[port]), timeout=10)
        try:
            conn.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
            conn.putheader("Host", "127.0.0.1")
            conn.endheaders()
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def report_count(self):
        return query(self.db, "SELECT COUNT(*) FROM reports")[0][0] + \
            query(self.db, "SELECT COUNT(*) FROM install_reports")[0][0]

    def test_listens_on_loopback_only(self):
        listening = set()
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            with open(table) as f:
                for line in f.readlines()[1:]:
                    local, state = line.split()[1], line.split()[3]
                    if state == "0A":  # LISTEN
                        address, port = local.rsplit(":", 1)
                        listening.add((address, int(port, 16)))
        for name in ("stats", "daily", "check", "web", "ftp"):
            port = int(self.ports[name])
            self.assertEqual({a for a, p in listening if p == port}, {"0100007F"}, name)

    def test_reports_on_every_path_and_port(self):
        encoded = ("10001%5Fdodud%5F7%3D6%3Ddodud%3D7%3Dchrome%3D0%3D%2D1%3Dwin7%3D1%3Ddesk%3D"
                   "%E5%90%88%E4%BD%9C+%E6%96%B9%3D1")
        for port, path in (("stats", "/WriteUserMsg"), ("daily", "/MyService.asmx/WriteUserMsg")):
            status, body = self.get(path + "?str=" + encoded, port)
            self.assertEqual(status, 200)
            self.assertIn(b'"http://services.haulmark.invalid/stats/">true</string>', body)
        rows = query(self.db, "SELECT partner_code, stage_type, account, port, source FROM reports"
                     " WHERE stage_type = 6 ORDER BY id")
        self.assertEqual(rows, [("合作 方", 6, "10001", int(self.ports["stats"]), "127.0.0.1"),
                                ("合作 方", 6, "10001", int(self.ports["daily"]), "127.0.0.1")])
        store = ["--store" if POSTGRES else "--db", self.db]
        out = subprocess.run([sys.executable, SCRIPT, "funnel"] + store, check=True,
                             capture_output=True, text=True, timeout=60).stdout
        self.assertRegex(out, r"\n\s+6  FirstDownloadOver\s+1\n")

    def check(self, origin, nonce):
        """(verdict, answer lines) of a page-check question; the answer's
        signature is checked with the demo page-check public key."""
        status, body = self.get("/Service1.asmx/IsLegal?url=%s&nonce=%s" % (urllib.parse.quote(origin, safe=""),
                                                                          nonce), "check")
        self.assertEqual(status, 200, origin)
        text = body.decode()
        head = '<?xml version="1.0" encoding="utf-8"?>\r\n<string xmlns="http://services.haulmark.invalid/stats">'
        self.assertTrue(text.startswith(head) and text.endswith("</string>"), text)
        value = text[len(head):-len("</string>")]
        lines, _, signature = value.rstrip("\n").rpartition("\n")
        lines += "\n"
        self.assertTrue(signature.startswith("signature="), value)
        with tempfile.TemporaryDirectory() as tmp:
            sig = os.path.join(tmp, "sig")
            with open(sig, "wb") as f:
                f.write(bytes.fromhex(signature[len("signature="):]))
            checked = subprocess.run(["openssl", "dgst", "-sha256", "-verify", DEMO_CHECK_PUBLIC_KEY, "-keyform",
                                      "DER", "-signature", sig], input=lines.encode(), capture_output=True)
            self.assertEqual(checked.returncode, 0, checked.stderr)
        fields = dict(line.split("=", 1) for line in lines.splitlines())
        self.assertEqual((fields["origin"], fields["nonce"]), (origin, nonce))
        return fields["verdict"], lines

    def test_page_check(self):
        # Origins as the plug-in asks (scheme://host:port); the list's own
        # entries are read into that form, the scheme's port when none is given.
        nonce = "00112233445566778899aabbccddeeff"
        cases = [("http://cdn.example.com:80", "true"), ("http://pkg.example.com:8080", "true"),
                 ("https://secure.example.com:443", "true"),
                 ("http://cdn.example.com:8080", "false"),       # another port
                 ("https://cdn.example.com:443", "false"),       # another scheme
                 ("http://secure.example.com:80", "false"),      # http for an https-only entry
                 ("http://secure.example.com:443", "false"),
                 ("http://pkg.example.com:80", "false"),
                 ("http://bare.example.com:80", "false"),        # a bare host allows nothing
                 ("http://evil.example.com:80", "false"), ("http://cdn.example.com.evil:80", "false")]
        for origin, verdict in cases:
            self.assertEqual(self.check(origin, nonce)[0], verdict, origin)
        # Each answer is for its own question: another nonce, other signed bytes.
        _, first = self.check("http://cdn.example.com:80", nonce)
        _, second = self.check("http://cdn.example.com:80", "ffeeddccbbaa99887766554433221100")
        self.assertNotEqual(first, second)
        # Questions not in the plug-in's form get no signed answer.
        for query in ("url=cdn.example.com", "url=http://cdn.example.com:80", "url=http%3A%2F%2Fcdn.example.com",
                      "url=HTTP%3A%2F%2Fcdn.example.com%3A80&nonce=" + nonce,
                      "url=http%3A%2F%2Fcdn.example.com%3A80%2F&nonce=" + nonce,
                      "url=http%3A%2F%2Fcdn.example.com%3A80&nonce=" + nonce.upper(),
                      "url=http%3A%2F%2Fcdn.example.com%3A80&nonce=0011",
                      "url=http%3A%2F%2Fcdn.example.com%3A80&nonce=" + nonce + "&nonce=" + nonce,
                      "url=ftp%3A%2F%2Fcdn.example.com%3A80&nonce=" + nonce):
            self.assertEqual(self.get("/Service1.asmx/IsLegal?" + query, "check")[0], 400, query)

    def test_install_source_and_files(self):
        status, _ = self.get("/b/ad/s/weiduan/?name=ad77&pid=&mcode=02FC-1&type=0", "web")
        self.assertEqual(status, 200)
        status, _ = self.get("/b/ad/s/weiduan/?name=ad77&pid=10001&mcode=02FC-1&type=1", "web")
        self.assertEqual(status, 200)
        rows = query(self.db, "SELECT name, pid, mcode, type FROM install_reports ORDER BY id")
        self.assertEqual(rows[-2:], [("ad77", "", "02FC-1", "0"), ("ad77", "10001", "02FC-1", "1")])
        status, body = self.get("/news/news.ini?1734053000123", "web")
        self.assertEqual(status, 200)
        self.assertIn("[btnurl]", body.decode("gbk"))
        os.makedirs(os.path.join(self.ports["files"], "WebGame", "Plug"), exist_ok=True)
        with open(os.path.join(self.ports["files"], "WebGame", "Plug", "ReleaseFullZr.exe"), "wb") as f:
            f.write(b"MZ installer")
        self.assertEqual(self.get("/WebGame/Plug/ReleaseFullZr.exe", "web"), (200, b"MZ installer"))

    def test_bad_requests_are_refused_and_change_nothing(self):
        before = self.report_count()
        cases = [
            ("/nothing/here", 404), ("/WriteUserMsg", 400), ("/WriteUserMsg?x=1", 400),
            ("/WriteUserMsg?str=%G1", 400), ("/WriteUserMsg?str=abc%4", 400),
            ("/WriteUserMsg?str=%FF%FE", 400), ("/WriteUserMsg?str=%C0%AF", 400),
            ("/WriteUserMsg?str=a%00b", 400), ("/WriteUserMsg?str=" + "a" * 5000, 414),
            ("/Service1.asmx/IsLegal?host=x", 400), ("/Service1.asmx/IsLegal?url=%E4", 400),
            ("/b/ad/s/weiduan/?name=a&type=0", 400), ("/b/ad/s/weiduan/?name=a&pid=&mcode=m&type=2", 400),
            ("/b/ad/s/weiduan/?name=a&pid=&mcode=m&type=1", 400),
            ("/b/ad/s/weiduan/?name=a&name=b&pid=&mcode=m&type=0", 400),
            ("/news/news.ini?abc", 400), ("/../allow.txt", 404), ("/news/../../allow.txt", 404),
            ("/%2e%2e/allow.txt", 404), ("/news", 404), ("/news/", 404),
        ]
        for target, status in cases:
            self.assertEqual(self.get(target)[0], status, target)
        self.assertEqual(self.get("/WriteUserMsg?str=a", method="POST")[0], 405)
        # Raw bytes that are not ASCII, and a request line that is not HTTP.
        for raw in (b"GET /WriteUserMsg?str=\xd6\xd0 HTTP/1.0\r\n\r\n", b"\x16\x03\x01garbage\r\n\r\n"):
            with socket.create_connection(("127.0.0.1", int(self.ports["stats"])), timeout=10) as s:
                s.sendall(raw)
                self.assertRegex(s.recv(100), rb"^HTTP/1\.[01] 400")
        self.assertEqual(self.report_count(), before)
        self.assertEqual(self.get("/WriteUserMsg?str=still+alive")[0], 200)

    def test_concurrent_reports_are_all_stored(self):
        import threading
        errors = []

        def send(worker):
            for i in range(40):
                text = "w%d%%5Fdodud%%5F1%%3D5%%3Ddodud%%3D1%%3Da%%3Db%%3D%%2D1%%3Dc%%3D1%%3Ddesk%%3D%%2D1%%3D1" % worker
                status, _ = self.get("/WriteUserMsg?str=" + text, ("stats", "daily")[worker % 2])
                if status != 200:
                    errors.append(status)

        threads = [threading.Thread(target=send, args=(w,)) for w in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        counts = query(self.db, "SELECT account, COUNT(*) FROM reports WHERE account LIKE 'w_'"
                       " GROUP BY account")
        if not POSTGRES:
            self.assertEqual(query(self.db, "PRAGMA integrity_check")[0][0], "ok")
        self.assertEqual(sorted(counts), [("w%d" % w, 40) for w in range(8)])

    def test_ftp_account_may_only_upload_new_dumps(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", int(self.ports["ftp"]), timeout=10)
        with self.assertRaises(ftplib.error_perm):
            ftp.login("up", "wrong")
        ftp.login("up", "secret")
        ftp.storbinary("STOR dumpfile/10001-11-17-9-5-3.dmp", io.BytesIO(b"MDMP dump"))
        stored = os.path.join(self.ports["ftproot"], "dumpfile", "10001-11-17-9-5-3.dmp")
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), b"MDMP dump")
        refused = [
            lambda: ftp.storbinary("STOR dumpfile/10001-11-17-9-5-3.dmp", io.BytesIO(b"other")),
            lambda: ftp.storbinary("APPE dumpfile/10001-11-17-9-5-3.dmp", io.BytesIO(b"more")),
            lambda: ftp.storbinary("STOR top.dmp", io.BytesIO(b"x")),
            lambda: ftp.storbinary("STOR dumpfile/sub/x.dmp", io.BytesIO(b"x")),
            lambda: ftp.retrbinary("RETR dumpfile/10001-11-17-9-5-3.dmp", lambda b: None),
            lambda: ftp.nlst("dumpfile"),
            lambda: ftp.delete("dumpfile/10001-11-17-9-5-3.dmp"),
            lambda: ftp.rename("dumpfile/10001-11-17-9-5-3.dmp", "dumpfile/y.dmp"),
            lambda: ftp.mkd("dumpfile/sub"),
            lambda: ftp.sendcmd("REST 4"),
        ]
        for i, action in enumerate(refused):
            with self.assertRaises(ftplib.Error, msg="case %d" % i):
                action()
        ftp.quit()
        with open(stored, "rb") as f:
            self.assertEqual(f.read(), b"MDMP dump")
        self.assertEqual(sorted(os.listdir(os.path.join(self.ports["ftproot"], "dumpfile"))),
                         ["10001-11-17-9-5-3.dmp"])
        self.assertEqual(os.listdir(self.ports["ftproot"]), ["dumpfile"])


@unittest.skipUnless(POSTGRES, "the private cluster of a run folder")
class PrivateClusterTest(unittest.TestCase):
    """start --store postgresql makes the run's cluster, stop stops it, and
    funnel of the folder reads it afterwards (running it for the command)."""

    def setUp(self):
        self.dir = test_support.make_dir()

    def tearDown(self):
        subprocess.run([sys.executable, SCRIPT, "stop", "--dir", self.dir], timeout=120)
        shutil.rmtree(self.dir)

    def run_script(self, *args):
        return subprocess.run([sys.executable, SCRIPT] + list(args) + ["--dir", self.dir], check=True,
                              capture_output=True, text=True, timeout=120).stdout

    def test_the_run_folder_cluster_outlives_the_services(self):
        ports = dict(line.split(" ", 1) for line in self.run_script("start", "--store", "postgresql")
                     .splitlines())
        self.assertTrue(ports["db"].startswith("postgresql://hm@127.0.0.1:"), ports["db"])
        conn = http.client.HTTPConnection("127.0.0.1", int(ports["stats"]), timeout=10)
        conn.request("GET", "/v3/WriteUserMsg?str=" + stage_text("30001", 9).replace("=", "%3D"))
        self.assertEqual(conn.getresponse().status, 200)
        conn.close()
        self.run_script("stop")
        data = os.path.join(self.dir, "postgres", "server", "data")
        self.assertFalse(os.path.exists(os.path.join(data, "postmaster.pid")))
        out = self.run_script("funnel", "--version", "3")
        self.assertRegex(out, r"\n\s+9  StartLogin\s+1\n")
        self.assertFalse(os.path.exists(os.path.join(data, "postmaster.pid")))  # stopped again


@unittest.skipIf(POSTGRES, "the dump server has no store: checked in the SQLite run")
class FtpLimitsTest(unittest.TestCase):
    """The dump server's size cap and per-address rate limit, on a server of
    this process with small limits and a clock the test moves."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.now = 1000.0
        self.server = services.make_ftp_server(self.root, "up", "secret", 0, max_upload_bytes=1000,
                                               uploads_per_minute=3, connections_per_address=3,
                                               clock=lambda: self.now)
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"handle_exit": False},
                                       daemon=True)
        self.thread.start()
        self.ftp = self.connect()

    def connect(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.server.address[1], timeout=10)
        ftp.login("up", "secret")
        return ftp

    def tearDown(self):
        self.ftp.close()
        self.server.close_all()
        self.thread.join(10)
        shutil.rmtree(self.root)

    def stored(self):
        return sorted(os.listdir(os.path.join(self.root, "dumpfile")))

    def test_an_upload_over_the_size_cap_is_cut_off_and_deleted(self):
        self.ftp.storbinary("STOR dumpfile/full.dmp", io.BytesIO(b"m" * 1000))
        with self.assertRaises(ftplib.error_temp) as raised:
            self.ftp.storbinary("STOR dumpfile/over.dmp", io.BytesIO(b"m" * 1001))
        self.assertTrue(str(raised.exception).startswith("426"), raised.exception)
        self.assertEqual(self.stored(), ["full.dmp"])
        with open(os.path.join(self.root, "dumpfile", "full.dmp"), "rb") as f:
            self.assertEqual(len(f.read()), 1000)

    def test_every_storing_command_is_capped_in_size(self):
        # STOU names its own file; APPE is refused before a byte is taken.
        for command, data, code in [("STOR dumpfile/s.dmp", 1001, "426"),
                                    ("STOU dumpfile/u", 1001, "426"),
                                    ("APPE dumpfile/a.dmp", 10, "550")]:
            with self.subTest(command):
                with self.assertRaises(ftplib.Error) as raised:
                    self.ftp.storbinary(command, io.BytesIO(b"m" * data))
                self.assertTrue(str(raised.exception).startswith(code), raised.exception)
                self.assertEqual(self.stored(), [])
        self.ftp.storbinary("STOU dumpfile/u", io.BytesIO(b"m" * 1000))
        [name] = self.stored()
        self.assertTrue(name.startswith("u."), name)
        with open(os.path.join(self.root, "dumpfile", name), "rb") as f:
            self.assertEqual(len(f.read()), 1000)

    def test_every_storing_command_counts_towards_the_rate(self):
        self.ftp.storbinary("STOR dumpfile/d0.dmp", io.BytesIO(b"MDMP"))
        self.ftp.storbinary("STOU dumpfile/u", io.BytesIO(b"MDMP"))
        self.ftp.storbinary("STOU dumpfile/u", io.BytesIO(b"MDMP"))
        for command in ("STOU dumpfile/u", "STOR dumpfile/d1.dmp"):
            with self.subTest(command):
                with self.assertRaises(ftplib.error_temp) as raised:
                    self.ftp.storbinary(command, io.BytesIO(b"MDMP"))
                self.assertTrue(str(raised.exception).startswith("450"), raised.exception)
        self.assertEqual(len(self.stored()), 3)

    def test_connections_per_address_are_capped(self):
        others = [self.connect(), self.connect()]  # three with the test's own
        refused = ftplib.FTP()
        with self.assertRaises(ftplib.error_temp) as raised:
            refused.connect("127.0.0.1", self.server.address[1], timeout=10)
        refused.close()
        self.assertTrue(str(raised.exception).startswith("421"), raised.exception)
        # Once one leaves, another may come; the server forgets a connection
        # when its own loop closes it, so the new one may need a few tries.
        others.pop().quit()
        deadline = time.monotonic() + 10
        while True:
            try:
                others.append(self.connect())
                break
            except ftplib.error_temp:
                self.assertLess(time.monotonic(), deadline, "a freed connection was never given back")
                time.sleep(0.05)
        for ftp in others:
            ftp.quit()

    def test_uploads_per_address_and_minute_are_limited(self):
        for i in range(3):
            self.ftp.storbinary("STOR dumpfile/d%d.dmp" % i, io.BytesIO(b"MDMP"))
        self.now += 59
        with self.assertRaises(ftplib.error_temp) as raised:
            self.ftp.storbinary("STOR dumpfile/d3.dmp", io.BytesIO(b"MDMP"))
        self.assertTrue(str(raised.exception).startswith("450"), raised.exception)
        self.assertEqual(self.stored(), ["d0.dmp", "d1.dmp", "d2.dmp"])
        # A minute after the first three, the address may upload again.
        self.now += 1
        self.ftp.storbinary("STOR dumpfile/d3.dmp", io.BytesIO(b"MDMP"))
        self.assertEqual(self.stored(), ["d0.dmp", "d1.dmp", "d2.dmp", "d3.dmp"])

    def test_the_rate_is_counted_per_address(self):
        rate = services.UploadRate(2, clock=lambda: self.now)
        self.assertEqual([rate.allow("10.0.0.1") for _ in range(3)], [True, True, False])
        self.assertTrue(rate.allow("10.0.0.2"))
        self.now += 60
        self.assertTrue(rate.allow("10.0.0.1"))
        self.assertEqual(sorted(rate.starts), ["10.0.0.1"])  # the quiet address is forgotten


def tearDownModule():
    test_support.CLUSTER.close()


if __name__ == "__main__":
    unittest.main()
