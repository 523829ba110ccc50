#!/usr/bin/env python3
"""Several service processes on one store, and what an acknowledged report
survives: the SIGKILL of a service process and, on PostgreSQL (--store
postgresql), an immediate shutdown of the database server. Every report a
service answered with "true" must be in the store afterwards."""
import http.client
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_support  # noqa: E402
from test_support import POSTGRES, query  # noqa: E402

SCRIPT = os.path.join(HERE, "services.py")
WAIT = 60  # seconds any one wait below may take at most


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Load:
    """Clients sending stage reports to the given ports until stopped; the
    texts answered with "true" are kept per port."""

    def __init__(self, tag, ports, clients=8):
        self.tag, self.ports, self.stop = tag, ports, threading.Event()
        self.acked = {port: [] for port in ports}
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._client, args=(c,)) for c in range(clients)]
        for t in self.threads:
            t.start()

    def _client(self, client):
        port = self.ports[client % len(self.ports)]
        seq = 0
        while not self.stop.is_set():
            seq += 1
            text = "%sx%dx%d_dodud_1=5=dodud=1=chrome=0=-1=win7=1=desk=-1=1" % (self.tag, client, seq)
            try:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                conn.request("GET", "/WriteUserMsg?str=" + urllib.parse.quote(text, safe=""))
                response = conn.getresponse()
                ok = response.status == 200 and b">true</string>" in response.read()
                conn.close()
            except OSError:
                ok = False
                time.sleep(0.01)
            if ok:
                with self.lock:
                    self.acked[port].append(text)

    def count(self, port=None):
        with self.lock:
            return sum(len(v) for p, v in self.acked.items() if port in (None, p))

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join(WAIT)
        return [text for texts in self.acked.values() for text in texts]


class DeploymentTest(unittest.TestCase):
    def setUp(self):
        self.dir = test_support.make_dir()
        self.location = test_support.new_store_location(self.dir)
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
                process.wait(WAIT)
        shutil.rmtree(self.dir)

    def serve(self, name):
        """A service process of its own folder on the shared store; its ports."""
        folder = os.path.join(self.dir, name)
        os.makedirs(folder)
        ports_file = os.path.join(folder, "ports.txt")
        store = ["--store", self.location] if POSTGRES else ["--db", self.location]
        with open(os.path.join(folder, "services.log"), "wb") as log:
            self.processes.append(subprocess.Popen(
                [sys.executable, SCRIPT, "serve", "--dir", folder, "--ports-file", ports_file] + store,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        wait_for(lambda: os.path.exists(ports_file), "the ports of " + name)
        with open(ports_file) as f:
            ports = dict(line.rstrip("\n").split(" ", 1) for line in f)
        return self.processes[-1], int(ports["stats"])

    def stored(self, tag):
        return {t for (t,) in query(self.location, "SELECT text FROM reports WHERE text LIKE ?", tag + "%")}

    def test_two_processes_serve_one_store(self):
        (_, a), (_, b) = self.serve("a"), self.serve("b")
        load = Load("two", [a, b])
        wait_for(lambda: load.count(a) >= 50 and load.count(b) >= 50, "reports through both")
        acked = load.finish()
        self.assertEqual(self.stored("two"), set(acked))
        store = ["--store" if POSTGRES else "--db", self.location]
        out = subprocess.run([sys.executable, SCRIPT, "funnel"] + store, check=True,
                             capture_output=True, text=True, timeout=WAIT).stdout
        players = len({t.split("_", 1)[0] for t in acked})
        self.assertRegex(out, r"\n\s+5  DownloadStart\s+%d\n" % players)

    def test_acknowledged_reports_survive_a_killed_service_process(self):
        (victim, a), (_, b) = self.serve("a"), self.serve("b")
        load = Load("kill", [a, b], clients=16)
        wait_for(lambda: load.count(a) >= 100, "reports through the first process")
        victim.send_signal(signal.SIGKILL)
        victim.wait(WAIT)
        after = load.count(b)
        wait_for(lambda: load.count(b) >= after + 100, "reports through the second process")
        acked = load.finish()
        self.assertEqual(set(acked) - self.stored("kill"), set())  # none lost

    @unittest.skipUnless(POSTGRES, "the database server of PostgreSQL")
    def test_acknowledged_reports_survive_an_immediate_server_shutdown(self):
        cluster = test_support.CLUSTER.get()
        _, a = self.serve("a")
        load = Load("crash", [a])
        wait_for(lambda: load.count() >= 100, "reports before the shutdown")
        cluster.stop("immediate")
        before = load.count()
        time.sleep(0.3)  # reports meanwhile are refused (503), never acknowledged
        cluster.start(cluster.port)
        wait_for(lambda: load.count() >= before + 100, "reports after the restart")
        acked = load.finish()
        self.assertEqual(set(acked) - self.stored("crash"), set())  # none lost


def tearDownModule():
    test_support.CLUSTER.close()


if __name__ == "__main__":
    unittest.main()
