"""The store of a deployment past one machine: PostgreSQL (psycopg2).

Any number of service processes may write to one database; the schema is
migrated by whichever starts first, under an advisory lock. A commit returns
once PostgreSQL has flushed it (synchronous_commit is left on), so an
acknowledged report survives the service process and the server being killed."""
import psycopg2
import psycopg2.extras

from .schema import migrate
from .store import Store

DIALECT = {
    "id": "BIGSERIAL PRIMARY KEY",
    "bigint": "BIGINT",
    "epoch_ms": "CAST(EXTRACT(EPOCH FROM CAST(received_at AS timestamptz)) * 1000 AS BIGINT)",
}
MIGRATION_LOCK = 7210443  # the advisory lock the services migrate under


class PostgresStore(Store):
    placeholder = "%s"
    # One writer a process: while its commit is being flushed the next batch
    # gathers, and more writer threads only contend for the interpreter (measured:
    # three were slower than one). Several processes give several connections.
    writers = 1

    def __init__(self, url, log_path=None, writers=None):
        super().__init__(log_path)
        self.url = url
        self.location = url
        if writers:
            self.writers = writers
        connection = self._connect(for_writing=True)
        try:
            cursor = connection.cursor()
            cursor.execute("SELECT pg_advisory_xact_lock(%s)", (MIGRATION_LOCK,))
            migrate(cursor, DIALECT)
            connection.commit()
        finally:
            connection.close()
        self._start()

    def _connect(self, for_writing):
        connection = psycopg2.connect(self.url, connect_timeout=10,
                                      application_name="haulmark-services")
        connection.autocommit = not for_writing
        return connection

    def _usable(self, connection):
        # After the server went away the connection is dead: open a new one.
        if connection.closed:
            return self._connect(for_writing=True)
        return connection

    def _begin(self, cursor):
        pass  # psycopg2 opens the transaction with the first statement

    def _insert_rows(self, cursor, table, columns, rows):
        psycopg2.extras.execute_values(
            cursor, "INSERT INTO %s (%s) VALUES %%s" % (table, ", ".join(columns)), rows,
            page_size=len(rows))

    def query(self, sql, params=()):
        try:
            return super().query(sql, params)
        except psycopg2.OperationalError:
            # A reader whose server restarted: one more try on a new connection.
            with self._read_lock:
                if self._reader is not None:
                    self._reader.close()
                    self._reader = None
            return super().query(sql, params)
