"""A private PostgreSQL cluster for the demo and the tests: initdb in a
folder of the run, the server on loopback only (no Unix socket), on a port
the system chooses, with a password of its own, stopped afterwards.

PostgreSQL refuses to run as root: run as root, the server's folder belongs
to the "postgres" user (the Debian package's) and initdb, pg_ctl and the
server run as that user. The folder's parents must let that user through;
when they do not (a checkout under /root), the server's folder is made under
the system's temporary folder instead and its place recorded.

Layout of HOME (the caller's folder):
  pgpass            the client's password file (libpq format, mode 600)
  port              the port of the running server
  server.location   where the server's folder is, when not HOME/server
  server/data       the cluster; server/server.log its log
"""
import glob
import os
import secrets
import shutil
import socket
import subprocess
import tempfile

USER = "hm"          # the cluster's one role
DATABASE = "hm"      # the database the services use
SERVER_USER = "postgres"
WAIT_SECONDS = 60


def bin_dir():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"),
                   key=lambda p: int(p.split("/")[4]) if p.split("/")[4].isdigit() else 0)
    if not found:
        raise RuntimeError("no PostgreSQL server found (package postgresql; scripts/setup.sh installs it)")
    return os.path.dirname(found[-1])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PrivateCluster:
    def __init__(self, home):
        self.home = os.path.abspath(home)
        self.bin = bin_dir()
        self.as_root = os.geteuid() == 0

    # ------------------------------------------------------------ places

    @property
    def server_dir(self):
        try:
            with open(os.path.join(self.home, "server.location")) as f:
                return f.read().strip()
        except OSError:
            return os.path.join(self.home, "server")

    @property
    def data(self):
        return os.path.join(self.server_dir, "data")

    @property
    def log(self):
        return os.path.join(self.server_dir, "server.log")

    @property
    def port(self):
        with open(os.path.join(self.home, "port")) as f:
            return int(f.read())

    def exists(self):
        return os.path.exists(os.path.join(self.data, "PG_VERSION"))

    def url(self, database=DATABASE):
        return "postgresql://%s@127.0.0.1:%d/%s?passfile=%s" % (
            USER, self.port, database, os.path.join(self.home, "pgpass"))

    # ------------------------------------------------------------ running

    def _run(self, *command, timeout=WAIT_SECONDS):
        command = [os.path.join(self.bin, command[0])] + list(command[1:])
        if self.as_root:
            command = ["runuser", "-u", SERVER_USER, "--"] + command
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout, cwd="/")

    def _reachable(self, folder):
        if not self.as_root:
            return True
        return subprocess.run(["runuser", "-u", SERVER_USER, "--", "test", "-w", folder],
                              capture_output=True, timeout=30).returncode == 0

    def _make_server_dir(self):
        os.makedirs(self.home, exist_ok=True)
        folder = os.path.join(self.home, "server")
        if self.as_root:
            os.chmod(self.home, 0o711)  # let the server's user through, not list
            os.makedirs(folder, exist_ok=True)
            shutil.chown(folder, SERVER_USER, SERVER_USER)
            os.chmod(folder, 0o700)
            if not self._reachable(folder):
                os.rmdir(folder)
                parent = tempfile.mkdtemp(prefix="hm-postgres-")
                os.chmod(parent, 0o711)
                folder = os.path.join(parent, "server")
                os.makedirs(folder)
                shutil.chown(folder, SERVER_USER, SERVER_USER)
                os.chmod(folder, 0o700)
                with open(os.path.join(self.home, "server.location"), "w") as f:
                    f.write(folder + "\n")
        else:
            os.makedirs(folder, mode=0o700, exist_ok=True)

    def create(self):
        """initdb with a new password, unless the cluster exists."""
        if self.exists():
            return
        self._make_server_dir()
        password = secrets.token_urlsafe(18)
        pgpass = os.path.join(self.home, "pgpass")
        with open(os.open(pgpass, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write("127.0.0.1:*:*:%s:%s\n" % (USER, password))
        pwfile = os.path.join(self.server_dir, "initdb.pw")
        with open(os.open(pwfile, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
            f.write(password + "\n")
        if self.as_root:
            shutil.chown(pwfile, SERVER_USER, SERVER_USER)
        try:
            result = self._run("initdb", "-D", self.data, "-U", USER, "--pwfile", pwfile,
                               "--auth", "scram-sha-256", "-E", "UTF8", "--locale", "C",
                               "--no-sync", "--no-instructions", timeout=120)
        finally:
            os.remove(pwfile)
        if result.returncode != 0:
            raise RuntimeError("initdb failed: %s" % (result.stderr or result.stdout).strip())
        settings = os.path.join(self.data, "postgresql.conf")
        with open(settings, "a") as f:
            f.write("\n# A private cluster: loopback only, no Unix socket, every commit flushed.\n"
                    "listen_addresses = '127.0.0.1'\nunix_socket_directories = ''\n"
                    "max_connections = 60\nshared_buffers = 64MB\nfsync = on\n"
                    "synchronous_commit = on\n")

    def running(self):
        return os.path.exists(os.path.join(self.data, "postmaster.pid")) and \
            self._run("pg_ctl", "-D", self.data, "status").returncode == 0

    def start(self, port=None):
        """Starts the server on port, or on a free one; returns the port."""
        self.create()
        chosen = port
        for _ in range(1 if chosen else 3):  # a free port may be taken before the server binds it
            port = chosen or free_port()
            result = self._run("pg_ctl", "-D", self.data, "-l", self.log, "-w", "-t", str(WAIT_SECONDS),
                               "-o", "-p %d" % port, "start", timeout=WAIT_SECONDS + 30)
            if result.returncode == 0:
                with open(os.path.join(self.home, "port"), "w") as f:
                    f.write("%d\n" % port)
                self._ensure_database()
                return port
        raise RuntimeError("the private PostgreSQL server did not start: %s\n%s"
                           % (result.stderr.strip(), self.log_tail()))

    def stop(self, mode="fast"):
        """Stops the server ("immediate": as if it crashed; the next start recovers)."""
        if os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self._run("pg_ctl", "-D", self.data, "-m", mode, "-w", "-t", str(WAIT_SECONDS), "stop",
                      timeout=WAIT_SECONDS + 30)

    def log_tail(self):
        try:
            with open(self.log, errors="replace") as f:
                return "".join(f.readlines()[-20:])
        except OSError:
            return ""

    def create_database(self, name):
        import psycopg2
        connection = psycopg2.connect(self.url("postgres"), connect_timeout=10)
        try:
            connection.autocommit = True
            with connection.cursor() as cursor:
                cursor.execute("SELECT 1 FROM pg_database WHERE datname = %s", (name,))
                if cursor.fetchone() is None:
                    cursor.execute('CREATE DATABASE "%s"' % name)
        finally:
            connection.close()
        return self.url(name)

    def _ensure_database(self):
        self.create_database(DATABASE)
