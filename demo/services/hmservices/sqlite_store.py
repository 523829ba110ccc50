"""The embedded store: one SQLite file (WAL), the default of the demo and
the tests. Several processes may share the file: a writer waits for the
write lock (busy time-out) instead of failing."""
import sqlite3

from .schema import migrate
from .store import Store

DIALECT = {
    "id": "INTEGER PRIMARY KEY",
    "bigint": "INTEGER",
    "epoch_ms": "CAST(ROUND((julianday(received_at) - 2440587.5) * 86400000) AS INTEGER)",
}
BUSY_MS = 30000


class SqliteStore(Store):
    placeholder = "?"
    writers = 1  # SQLite takes one writer at a time anyway

    def __init__(self, path, log_path=None):
        super().__init__(log_path)
        self.path = self.location = path
        connection = self._connect(for_writing=True)
        try:
            connection.execute("PRAGMA journal_mode=WAL")
            cursor = connection.cursor()
            cursor.execute("BEGIN IMMEDIATE")
            migrate(cursor, DIALECT)
            connection.commit()
        except BaseException:
            self._rollback(connection)
            connection.close()
            raise
        connection.close()
        self._start()

    def _connect(self, for_writing):
        connection = sqlite3.connect(self.path, check_same_thread=False, isolation_level=None,
                                     timeout=BUSY_MS / 1000)
        connection.execute("PRAGMA busy_timeout=%d" % BUSY_MS)
        connection.execute("PRAGMA synchronous=FULL")  # a commit is on disk when it returns
        return connection

    def _begin(self, cursor):
        cursor.execute("BEGIN IMMEDIATE")

    def _insert_rows(self, cursor, table, columns, rows):
        cursor.executemany("INSERT INTO %s (%s) VALUES (%s)" % (
            table, ", ".join(columns), ", ".join("?" * len(columns))), rows)

    @staticmethod
    def _rollback(connection):
        try:
            if connection.in_transaction:
                connection.execute("ROLLBACK")
        except Exception:
            pass
