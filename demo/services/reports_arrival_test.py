#!/usr/bin/env python3
"""Reports of the real program arrive at the operator services.

Runs report_probe (the micro-client's ReportStage and ReportAdInstall; the
Windows build through its Wine runner) against a services.py instance of its
own, with the addresses written into the probe's configuration file, then
checks what the database holds. Also measures how long a report stalls its
caller when the service accepts the connection and never answers.

  reports_arrival_test.py --probe PATH [--emulator PATH]
"""
import argparse
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "services.py")
OPTIONS = None


def program_path(path, windows):
    """A folder as the probe sees it, with the closing separator."""
    if windows:
        return "Z:" + path.replace("/", "\\") + "\\"
    return path + "/"


class ArrivalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        out = subprocess.run([sys.executable, SCRIPT, "start", "--dir", os.path.join(cls.dir, "svc")],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        cls.ports = dict(line.split(" ", 1) for line in out.splitlines())
        cls.windows = OPTIONS.emulator is not None
        cls.program = os.path.join(cls.dir, "program")
        os.makedirs(cls.program)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([sys.executable, SCRIPT, "stop", "--dir", os.path.join(cls.dir, "svc")],
                       timeout=60)
        shutil.rmtree(cls.dir)

    def configure(self, stats_port, web_port):
        # Where the client reads its configuration: config.ini of its program folder.
        text = ("[ServerInfo]\r\ndirmode=local\r\n"
                "systeminfourl=http://127.0.0.1:%d/\r\n"
                "adreporturl=http://127.0.0.1:%d/b/ad/s/weiduan/\r\n" % (stats_port, web_port))
        with open(os.path.join(self.program, "config.ini"), "wb") as f:
            f.write(text.encode("gbk"))

    def probe(self, *args):
        command = [OPTIONS.probe, program_path(self.program, self.windows)] + list(args)
        if self.windows:
            command = [OPTIONS.emulator] + command
        out = subprocess.run(command, check=True, capture_output=True, timeout=120).stdout
        for line in out.decode("utf-8", "replace").splitlines():
            if line.startswith("elapsed_ms "):
                return int(line.split()[1])
        self.fail("no elapsed_ms line in %r" % out)

    def rows(self, sql, *params):
        with sqlite3.connect(self.ports["db"]) as db:
            return db.execute(sql, params).fetchall()

    def test_stage_report_is_stored_with_its_fields(self):
        self.configure(int(self.ports["stats"]), int(self.ports["web"]))
        self.probe("stage", "6", "20001", "qzone", "12", "合作 方=1")
        rows = self.rows("SELECT kind, account, stage_type, pt, rect_id, wb, is_ie, os, disk_mark,"
                         " login_type, partner_code, first_run, player, source, port, path"
                         " FROM reports WHERE account = '20001'")
        self.assertEqual(rows, [("stage", "20001", 6, "qzone", "12", "ie8", "1", "win7", "1", "desk",
                                 "合作 方=1", 1, "20001_qzone", "127.0.0.1", int(self.ports["stats"]),
                                 "/WriteUserMsg")])

    def test_install_source_reports_are_stored(self):
        self.configure(int(self.ports["stats"]), int(self.ports["web"]))
        self.probe("install", "ad77", "0", "20002", "02FC00000001000306A9-00000000-00000000")
        self.probe("install", "ad77", "1", "20002", "02FC00000001000306A9-00000000-00000000")
        rows = self.rows("SELECT name, pid, mcode, type, port FROM install_reports"
                         " WHERE name = 'ad77' ORDER BY id")
        mcode = "02FC00000001000306A9-00000000-00000000"
        web = int(self.ports["web"])
        self.assertEqual(rows, [("ad77", "", mcode, "0", web), ("ad77", "20002", mcode, "1", web)])

    def test_a_silent_service_delays_a_report_by_about_its_time_outs(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        accepted = []
        stop = threading.Event()

        def accept():
            silent.settimeout(0.2)
            while not stop.is_set():
                try:
                    accepted.append(silent.accept()[0])  # and never answer
                except socket.timeout:
                    pass

        thread = threading.Thread(target=accept)
        thread.start()
        try:
            port = silent.getsockname()[1]
            self.configure(port, port)
            stage_ms = self.probe("stage", "5", "20003", "dodud", "1", "-1")
            install_ms = self.probe("install", "ad1", "1", "20003", "M")
        finally:
            stop.set()
            thread.join()
            for s in accepted:
                s.close()
            silent.close()
        print("silent service: stage report %d ms, install report %d ms" % (stage_ms, install_ms))
        self.assertTrue(accepted, "the probe never connected")
        # One-second time-outs: a few seconds at most, never "for ever".
        self.assertLess(stage_ms, 8000)
        self.assertLess(install_ms, 8000)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--emulator")
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
