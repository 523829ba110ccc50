#!/usr/bin/env python3
"""Benchmark of the services' report intake (prints figures; not a test).

For each store (SQLite, PostgreSQL in a private cluster) and one and two
service processes: reports per second that 64 concurrent loopback clients
get acknowledged (bench_client, one connection per report as the
micro-client sends them), each run on a fresh store, checked afterwards to
hold every acknowledged report. Then the losses: acknowledged reports absent
from the store after a SIGKILL of one of two service processes in the middle
of a run, and on PostgreSQL after an immediate shutdown of the server
(pg_ctl stop -m immediate) in the middle of a run (goal: 0). For scale, the
same client against a trivial server that parses and stores nothing ("none").

  bench_services.py --client PATH [--clients 64] [--per-client 400]
                    [--seconds 30] [--work DIR]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from hmservices.pgcluster import PrivateCluster  # noqa: E402
from hmservices.store import open_store  # noqa: E402

SCRIPT = os.path.join(HERE, "services.py")


def trivial_server(ports_file):
    """The floor of any service on this machine: an asyncio server that
    answers every connection with a fixed acknowledgement, parsing and
    storing nothing (the same client, the same cores)."""
    import asyncio
    body = b'<?xml version="1.0" encoding="utf-8"?>\r\n<string xmlns="x/">true</string>'
    answer = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body

    class Answer(asyncio.Protocol):
        def connection_made(self, transport):
            self.transport, self.head = transport, b""

        def data_received(self, data):
            self.head += data
            if b"\r\n\r\n" in self.head:
                self.transport.write(answer)
                self.transport.close()

    async def run():
        server = await asyncio.get_running_loop().create_server(Answer, "127.0.0.1", 0, backlog=1024)
        with open(ports_file + ".part", "w") as f:
            f.write("stats %d\n" % server.sockets[0].getsockname()[1])
        os.replace(ports_file + ".part", ports_file)
        await server.serve_forever()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    asyncio.run(run())


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work or tempfile.mkdtemp(prefix="hm-bench-services-")
        os.makedirs(self.work, exist_ok=True)
        os.chmod(self.work, 0o711)  # the PostgreSQL server's user passes through
        self.cluster = None
        self.runs = 0

    def fresh_store(self, kind):
        self.runs += 1
        if kind == "sqlite":
            return os.path.join(self.work, "run%d.sqlite" % self.runs)
        if self.cluster is None:
            self.cluster = PrivateCluster(os.path.join(self.work, "postgres"))
            self.cluster.start()
        return self.cluster.create_database("bench%d_%d" % (os.getpid(), self.runs))

    def serve(self, location, count):
        """count service processes on the store; [(process, stats port)]."""
        out = []
        for i in range(count):
            folder = os.path.join(self.work, "svc%d-%d" % (self.runs, i))
            os.makedirs(folder)
            ports = os.path.join(folder, "ports.txt")
            store = ["--store", location] if location and location.startswith("postgresql://") \
                else ["--db", location]
            log = open(os.path.join(folder, "services.log"), "wb")
            if location is None:
                command = [sys.executable, os.path.abspath(__file__), "--trivial-server", ports]
            else:
                command = [sys.executable, SCRIPT, "serve", "--dir", folder, "--ports-file", ports,
                           "--report-log", os.devnull] + store
            process = subprocess.Popen(command,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 60
            while not os.path.exists(ports):
                if process.poll() is not None or time.monotonic() > deadline:
                    sys.exit("bench: a service process did not start; see %s" % folder)
                time.sleep(0.05)
            with open(ports) as f:
                port = int(dict(line.split() for line in f)["stats"])
            out.append((process, port))
        return out

    @staticmethod
    def stop(services):
        for process, _ in services:
            if process.poll() is None:
                process.terminate()
        for process, _ in services:
            process.wait(60)

    def client(self, ports, tag, acked=None, per_client=None, seconds=None):
        command = [self.args.client, "--clients", str(self.args.clients), "--tag", tag,
                   "--per-client", str(per_client or self.args.per_client),
                   "--seconds", str(seconds or self.args.seconds)]
        for port in ports:
            command += ["--port", str(port)]
        if acked:
            command += ["--acked", acked]
        out = subprocess.run(command, check=True, capture_output=True, text=True,
                             timeout=(seconds or self.args.seconds) + 120).stdout.split()
        return int(out[1]), int(out[3]), float(out[5])  # acked, failed, seconds

    @staticmethod
    def missing(location, tag, acked_file):
        with open(acked_file) as f:
            acked = {line.rstrip("\n") for line in f}
        store = open_store(location)
        try:
            stored = set(store.texts_like("b" + tag + "x"))
        finally:
            store.close()
        return len(acked), len(acked - stored)

    def throughput(self, kind, count):
        if kind == "none":
            self.runs += 1
            location = None
        else:
            location = self.fresh_store(kind)
        services = self.serve(location, count)
        try:
            tag = "t%d" % self.runs
            acked_file = os.path.join(self.work, tag + ".acked")
            self.client([p for _, p in services], "w" + tag, per_client=2)  # warm-up
            acked, failed, seconds = self.client([p for _, p in services], tag, acked_file)
        finally:
            self.stop(services)
        lost = 0 if location is None else self.missing(location, tag, acked_file)[1]
        return acked, failed, seconds, lost

    def killed_service(self, kind):
        location = self.fresh_store(kind)
        services = self.serve(location, 2)
        tag = "k%d" % self.runs
        acked_file = os.path.join(self.work, tag + ".acked")
        victim = services[0][0]
        timer = threading.Timer(2.0, victim.send_signal, [signal.SIGKILL])
        timer.start()
        try:
            acked, failed, _ = self.client([p for _, p in services], tag, acked_file,
                                           per_client=10 ** 6, seconds=6)
        finally:
            timer.cancel()
            self.stop(services)
        total, lost = self.missing(location, tag, acked_file)
        return total, failed, lost

    def server_shutdown(self):
        location = self.fresh_store("postgresql")
        services = self.serve(location, 2)
        tag = "c%d" % self.runs
        acked_file = os.path.join(self.work, tag + ".acked")
        port = self.cluster.port

        def crash():
            time.sleep(2.0)
            self.cluster.stop("immediate")
            time.sleep(1.0)
            self.cluster.start(port)

        thread = threading.Thread(target=crash)
        thread.start()
        try:
            acked, failed, _ = self.client([p for _, p in services], tag, acked_file,
                                           per_client=10 ** 6, seconds=8)
        finally:
            thread.join(120)
            self.stop(services)
        total, lost = self.missing(location, tag, acked_file)
        return total, failed, lost

    def close(self):
        if self.cluster is not None:
            self.cluster.stop("immediate")
        if not self.args.work:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client")
    parser.add_argument("--trivial-server", help=argparse.SUPPRESS)
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--per-client", type=int, default=400)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--work")
    args = parser.parse_args()
    if args.trivial_server:
        return trivial_server(args.trivial_server)
    if not args.client:
        parser.error("--client is required")
    bench = Bench(args)
    try:
        print("report intake, %d concurrent loopback clients, one connection per report"
              " (%d cores)" % (args.clients, os.cpu_count()))
        print("%-11s %9s %9s %8s %8s %12s %6s" % ("store", "processes", "acked", "refused", "seconds",
                                                  "reports/s", "lost"))
        for kind in ("sqlite", "postgresql"):
            for count in (1, 2):
                acked, failed, seconds, lost = bench.throughput(kind, count)
                print("%-11s %9d %9d %8d %8.2f %12.0f %6d" % (kind, count, acked, failed, seconds,
                                                               acked / seconds, lost), flush=True)
        for count in (1, 2):
            acked, failed, seconds, _ = bench.throughput("none", count)
            print("%-11s %9d %9d %8d %8.2f %12.0f %6s   (a server that parses and stores nothing)"
                  % ("none", count, acked, failed, seconds, acked / seconds, "-"), flush=True)
        print("acknowledged reports lost (goal 0):")
        for kind in ("sqlite", "postgresql"):
            total, failed, lost = bench.killed_service(kind)
            print("  %-10s SIGKILL of one of 2 service processes mid-run: %d acknowledged,"
                  " %d refused, %d lost" % (kind, total, failed, lost), flush=True)
        total, failed, lost = bench.server_shutdown()
        print("  postgresql pg_ctl stop -m immediate mid-run (restarted 1 s later): %d acknowledged,"
              " %d refused, %d lost" % (total, failed, lost), flush=True)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
