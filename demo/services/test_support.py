"""What the services' tests share: which store they run against (SQLite, or
PostgreSQL with --store postgresql on the command line or
HM_SERVICES_STORE=postgresql) and, for PostgreSQL, one private cluster for
the test process with a fresh database per test."""
import itertools
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from hmservices.pgcluster import PrivateCluster  # noqa: E402

STORE = os.environ.get("HM_SERVICES_STORE", "sqlite")
if "--store" in sys.argv:
    at = sys.argv.index("--store")
    STORE = sys.argv[at + 1]
    del sys.argv[at:at + 2]
POSTGRES = STORE == "postgresql"


def make_dir():
    """A temporary folder the server's user may pass through (not list)."""
    path = tempfile.mkdtemp(prefix="hm-services-test-")
    os.chmod(path, 0o711)
    return path


class _Cluster:
    def __init__(self):
        self.dir = None
        self.cluster = None
        self.numbers = itertools.count(1)

    def get(self):
        if self.cluster is None:
            self.dir = make_dir()
            self.cluster = PrivateCluster(os.path.join(self.dir, "pg"))
            self.cluster.start()
        return self.cluster

    def new_database(self):
        return self.get().create_database("test_%d_%d" % (os.getpid(), next(self.numbers)))

    def close(self):
        if self.cluster is not None:
            # The cluster is thrown away: no shutdown checkpoint to wait for.
            self.cluster.stop("immediate")
            shutil.rmtree(self.dir, ignore_errors=True)
            self.cluster = None


CLUSTER = _Cluster()


def new_store_location(folder):
    """A fresh, empty store of the chosen kind: a URL or a file in folder."""
    if POSTGRES:
        return CLUSTER.new_database()
    return os.path.join(folder, "reports-%d.sqlite" % next(CLUSTER.numbers))


def query(location, sql, *params):
    """Rows of one read of the store at location (SQL written with '?')."""
    if location.startswith("postgresql://"):
        import psycopg2
        connection = psycopg2.connect(location, connect_timeout=10)
        try:
            with connection.cursor() as cursor:
                cursor.execute(sql.replace("?", "%s"), params)
                return [tuple(r) for r in cursor.fetchall()]
        finally:
            connection.close()
    import sqlite3
    connection = sqlite3.connect(location)
    try:
        return connection.execute(sql, params).fetchall()
    finally:
        connection.close()
