"""The report store: what both databases share.

Requests hand their rows to the store, which commits them in batches on a
few writer threads of its own (group commit): every report waiting when a
writer is free goes into that writer's next transaction, and the request is
answered only once that transaction has committed. A batch that fails is
retried row by row, so one row the database refuses never takes the others
with it, and a row that is refused is reported to its own request only.
Reads (the funnel, the rows) run the same SQL text on both databases; only
the placeholder differs."""
import concurrent.futures
import json
import queue
import threading

from .reports import INSTALL_COLUMNS, REPORT_COLUMNS, STAGES, install_row, report_row
from .schema import TABLES

COLUMNS = {"reports": REPORT_COLUMNS, "install_reports": INSTALL_COLUMNS}


class Window:
    """Which reports a funnel counts: arrival in [since_ms, until_ms) and one
    game version; None leaves that side open."""

    def __init__(self, since_ms=None, until_ms=None, version=None):
        self.since_ms, self.until_ms, self.version = since_ms, until_ms, version

    def where(self, stages_only=True):
        clauses, params = [], []
        if stages_only:
            clauses.append("kind = 'stage' AND player IS NOT NULL")
        if self.since_ms is not None:
            clauses.append("received_ms >= ?")
            params.append(self.since_ms)
        if self.until_ms is not None:
            clauses.append("received_ms < ?")
            params.append(self.until_ms)
        if self.version is not None:
            clauses.append("game_version = ?")
            params.append(self.version)
        return (" WHERE " + " AND ".join(clauses)) if clauses else "", params


ALL = Window()


class Store:
    """Base of SqliteStore and PostgresStore. A subclass provides
    _connect(for_writing), _begin(connection), _insert_rows(cursor, table,
    rows), the dialect words of the schema and its placeholder."""

    placeholder = "?"
    writers = 1        # writer threads (each with its own connection)
    max_batch = 500    # rows in one transaction at most

    def __init__(self, log_path=None):
        self.log_path = log_path
        self.location = None
        self._log_lock = threading.Lock()
        self._queue = queue.Queue()
        self._read_lock = threading.Lock()
        self._reader = None
        self._threads = []
        self._closed = False

    def _start(self):
        for _ in range(self.writers):
            connection = self._connect(for_writing=True)
            thread = threading.Thread(target=self._write_loop, args=(connection,), daemon=True)
            thread.start()
            self._threads.append(thread)

    def close(self):
        """Commits what was handed over, then closes the connections."""
        if self._closed:
            return
        self._closed = True
        for _ in self._threads:
            self._queue.put(None)
        for thread in self._threads:
            thread.join(60)
        with self._read_lock:
            if self._reader is not None:
                self._reader.close()
                self._reader = None

    # ------------------------------------------------------------ writing

    def submit_report(self, source, port, path, text, received_at=None, game_version=None):
        """A future that completes once the report is committed."""
        return self._submit("reports", report_row(source, port, path, text, received_at, game_version))

    def submit_install(self, source, port, name, pid, mcode, type_, received_at=None):
        return self._submit("install_reports", install_row(source, port, name, pid, mcode, type_,
                                                           received_at))

    def add_report(self, *args, **kwargs):
        self.submit_report(*args, **kwargs).result()

    def add_install(self, *args, **kwargs):
        self.submit_install(*args, **kwargs).result()

    def _submit(self, table, row):
        future = concurrent.futures.Future()
        if self._closed:
            future.set_exception(RuntimeError("the store is closed"))
        else:
            self._queue.put((table, row, future))
        return future

    def _write_loop(self, connection):
        stopping = False
        while not stopping:
            item = self._queue.get()
            if item is None:
                break
            batch = [item]
            while len(batch) < self.max_batch:
                try:
                    item = self._queue.get_nowait()
                except queue.Empty:
                    break
                if item is None:
                    stopping = True
                    break
                batch.append(item)
            connection = self._commit_batch(connection, batch)
        try:
            connection.close()
        except Exception:
            pass

    def _commit_batch(self, connection, batch):
        try:
            connection = self._usable(connection)
            self._transaction(connection, batch)
            done, failed = batch, []
        except Exception as error:
            self._rollback(connection)
            if len(batch) == 1:
                done, failed = [], [(batch[0], error)]
            else:
                done, failed = [], []
                for item in batch:
                    try:
                        connection = self._usable(connection)
                        self._transaction(connection, [item])
                        done.append(item)
                    except Exception as one_error:
                        self._rollback(connection)
                        failed.append((item, one_error))
        self._log(done)
        for _, _, future in done:
            future.set_result(None)
        for (_, _, future), error in failed:
            future.set_exception(error)
        return connection

    def _transaction(self, connection, batch):
        cursor = connection.cursor()
        self._begin(cursor)
        for table in TABLES:
            rows = [row for t, row, _ in batch if t == table]
            if rows:
                columns = COLUMNS[table]
                self._insert_rows(cursor, table, columns, [tuple(r.get(c) for c in columns) for r in rows])
        connection.commit()

    @staticmethod
    def _rollback(connection):
        try:
            connection.rollback()
        except Exception:
            pass

    def _usable(self, connection):
        return connection

    def _log(self, done):
        """Appends the committed reports to the report log (one JSON object a
        line: the stored fields), after the commit."""
        if not self.log_path:
            return
        lines = [json.dumps(row, ensure_ascii=False, sort_keys=True) + "\n"
                 for table, row, _ in done if table == "reports"]
        if lines:
            with self._log_lock, open(self.log_path, "a", encoding="utf-8") as log:
                log.write("".join(lines))

    # ------------------------------------------------------------ reading

    def query(self, sql, params=()):
        """Rows and column names of one read; the SQL is written with '?'."""
        with self._read_lock:
            if self._reader is None:
                self._reader = self._connect(for_writing=False)
            cursor = self._reader.cursor()
            cursor.execute(sql.replace("?", self.placeholder), list(params))
            names = [d[0] for d in cursor.description]
            rows = cursor.fetchall()
            self._end_read(self._reader)
            return rows, names

    def _end_read(self, connection):
        pass

    def rows(self, table):
        if table not in TABLES:
            raise ValueError(table)
        rows, names = self.query("SELECT * FROM %s ORDER BY id" % table)
        return [dict(zip(names, r)) for r in rows]

    def funnel(self, window=ALL):
        """[(day, [(type, name, players)])] in day order, stages in stage order."""
        where, params = window.where()
        rows, _ = self.query("SELECT day, stage_type, COUNT(DISTINCT player) FROM reports" + where +
                             " GROUP BY day, stage_type", params)
        days = {}
        for day, stage, players in rows:
            days.setdefault(day, {})[stage] = players
        return [(day, stage_list(days[day])) for day in sorted(days)]

    def window_funnel(self, window=ALL):
        """[(type, name, players)] over the whole window, in stage order."""
        where, params = window.where()
        rows, _ = self.query("SELECT stage_type, COUNT(DISTINCT player) FROM reports" + where +
                             " GROUP BY stage_type", params)
        return stage_list(dict(rows))

    def per_minute(self, window=ALL):
        """[(minute start in epoch ms, reports)] of every kind, in time order."""
        where, params = window.where(stages_only=False)
        where = (where + " AND" if where else " WHERE") + " received_ms IS NOT NULL"
        rows, _ = self.query("SELECT received_ms / 60000, COUNT(*) FROM reports" + where +
                             " GROUP BY received_ms / 60000 ORDER BY 1", params)
        return [(int(minute) * 60000, count) for minute, count in rows]

    def texts_like(self, prefix):
        """The report texts that begin with prefix (a plain word)."""
        rows, _ = self.query("SELECT text FROM reports WHERE text LIKE ?", [prefix + "%"])
        return [r[0] for r in rows]


def stage_list(counts):
    """Known stages in order (0 when absent), then unknown types in number order."""
    known = dict(STAGES)
    order = [s for s, _ in STAGES] + sorted(s for s in counts if s not in known)
    return [(s, known.get(s, "type %d" % s), counts.get(s, 0)) for s in order]


def is_postgres_url(location):
    return location.startswith(("postgresql://", "postgres://"))


def open_store(location, log_path=None, **options):
    """The store at location: a postgresql:// URL, or an SQLite file path."""
    if is_postgres_url(location):
        from .pg_store import PostgresStore
        return PostgresStore(location, log_path, **options)
    from .sqlite_store import SqliteStore
    return SqliteStore(location, log_path, **options)
