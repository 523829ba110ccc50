#!/usr/bin/env python3
"""The store beyond single reports, on either database (--store postgresql
for PostgreSQL): the schema's migration, the funnel of a time window and a
game version, batches with a refused row, concurrent writers, and the
funnel's text and HTML page as the command prints and writes them."""
import concurrent.futures
import datetime
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_support  # noqa: E402
from test_support import POSTGRES, query  # noqa: E402
from hmservices import funnel, schema  # noqa: E402
from hmservices.reports import STAGES, report_row  # noqa: E402
from hmservices.store import Window, open_store  # noqa: E402

SCRIPT = os.path.join(HERE, "services.py")
UTC = datetime.timezone.utc


def stage_text(account, stage, pt="dodud"):
    return "%s_%s_7=%d=%s=7=chrome=0=-1=win7=1=desk=-1=1" % (account, pt, stage, pt)


def at(day, hour=12, minute=0):
    return datetime.datetime(2026, 11, day, hour, minute, tzinfo=UTC)


def ms(when):
    return int(when.timestamp() * 1000)


def execute(location, statements):
    """Runs statements in one transaction on a raw connection."""
    if POSTGRES:
        import psycopg2
        connection = psycopg2.connect(location)
    else:
        import sqlite3
        connection = sqlite3.connect(location)
    try:
        cursor = connection.cursor()
        for statement in statements:
            cursor.execute(statement)
        connection.commit()
    finally:
        connection.close()


def dialect():
    if POSTGRES:
        from hmservices.pg_store import DIALECT
    else:
        from hmservices.sqlite_store import DIALECT
    return DIALECT


class StoreTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.location = test_support.new_store_location(self.dir)
        self.stores = []

    def tearDown(self):
        for store in self.stores:
            store.close()
        shutil.rmtree(self.dir)

    def open(self, **options):
        store = open_store(self.location, **options)
        self.stores.append(store)
        return store


class SchemaTest(StoreTestCase):
    def test_a_first_version_database_is_migrated_with_its_rows(self):
        # A database as the first deployments left it: the tables, no version table.
        first = [s.format(**dialect()) for s in schema.MIGRATIONS[0][1]]
        execute(self.location, first + [
            "INSERT INTO reports (received_at, day, source, port, path, kind, text, player,"
            " stage_type) VALUES ('2026-11-17T20:00:00.000+08:00', '2026-11-17', '127.0.0.1', 1,"
            " '/WriteUserMsg', 'stage', 'old', 'p_dodud', 4)"])
        store = self.open()
        self.assertEqual(query(self.location, "SELECT version FROM schema_version"),
                         [(schema.SCHEMA_VERSION,)])
        row = store.rows("reports")[0]
        self.assertEqual(row["received_ms"], ms(at(17, 12)))  # the offset is honoured
        self.assertEqual(row["game_version"], None)
        window = Window(ms(at(17, 11)), ms(at(17, 13)))
        self.assertEqual(dict((s, n) for s, _, n in store.window_funnel(window))[4], 1)
        # Opening it again changes nothing.
        self.open()
        self.assertEqual(query(self.location, "SELECT COUNT(*) FROM schema_version"), [(1,)])

    def test_a_newer_schema_is_refused_and_left_as_it_is(self):
        self.open().close()
        execute(self.location, ["UPDATE schema_version SET version = %d" % (schema.SCHEMA_VERSION + 1)])
        with self.assertRaises(schema.SchemaTooNew):
            open_store(self.location)
        self.assertEqual(query(self.location, "SELECT version FROM schema_version"),
                         [(schema.SCHEMA_VERSION + 1,)])
        # The command line says so instead of serving.
        result = subprocess.run([sys.executable, SCRIPT, "funnel", "--store" if POSTGRES else "--db",
                                 self.location], capture_output=True, text=True, timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not downgraded", result.stderr)


class WritingTest(StoreTestCase):
    def test_a_refused_row_fails_alone_and_its_batch_is_kept(self):
        store = self.open()
        batch = []
        for i in range(6):
            row = report_row("127.0.0.1", 1, "/WriteUserMsg", "r%d" % i)
            if i == 3:
                row["text"] = None  # NOT NULL: the database refuses this row
            batch.append(("reports", row, concurrent.futures.Future()))
        connection = store._connect(for_writing=True)
        try:
            store._commit_batch(connection, batch)
        finally:
            connection.close()
        failed = [i for i, (_, _, f) in enumerate(batch) if f.exception(timeout=10)]
        self.assertEqual(failed, [3])
        self.assertEqual(sorted(r["text"] for r in store.rows("reports")), ["r0", "r1", "r2", "r4", "r5"])

    def test_concurrent_writers_lose_nothing(self):
        store = self.open()
        errors = []

        def send(worker):
            try:
                futures = [store.submit_report("127.0.0.1", 1, "/WriteUserMsg", "w%d-%d" % (worker, i))
                           for i in range(150)]
                for f in futures:
                    f.result(timeout=60)
            except Exception as e:  # pragma: no cover - reported below
                errors.append(e)

        threads = [threading.Thread(target=send, args=(w,)) for w in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(errors, [])
        texts = [t for (t,) in query(self.location, "SELECT text FROM reports")]
        self.assertEqual(sorted(texts), sorted("w%d-%d" % (w, i) for w in range(8) for i in range(150)))


class FunnelTest(StoreTestCase):
    def setUp(self):
        super().setUp()
        store = self.open()
        reports = [  # (account, stage, day, minute, path, default version)
            ("a", 4, 17, 0, "/v7/WriteUserMsg", None), ("a", 5, 17, 0, "/v7/WriteUserMsg", None),
            ("a", 6, 17, 1, "/v7/WriteUserMsg", None), ("b", 4, 17, 1, "/v7/WriteUserMsg", None),
            ("b", 5, 17, 3, "/WriteUserMsg", "7"), ("c", 4, 17, 3, "/WriteUserMsg", "7"),
            ("d", 4, 17, 3, "/v8/WriteUserMsg", None), ("d", 5, 17, 3, "/v8/WriteUserMsg", None),
            ("a", 7, 18, 0, "/v7/WriteUserMsg", None),  # the next day: outside the window below
            ("e", 250, 17, 2, "/v7/WriteUserMsg", None),
        ]
        for account, stage, day, minute, path, version in reports:
            store.add_report("127.0.0.1", 1, path, stage_text(account, stage), at(day, 12, minute), version)
        store.add_report("127.0.0.1", 1, "/v7/WriteUserMsg", "not a stage", at(17, 12, 3))

    def test_window_and_version(self):
        store = self.open()
        window = Window(ms(at(17, 0)), ms(at(18, 0)), "7")
        counts = {s: n for s, _, n in store.window_funnel(window)}
        self.assertEqual((counts[4], counts[5], counts[6], counts[7], counts[250]), (3, 2, 1, 0, 1))
        rows = {s: (n, drop) for s, _, n, drop, _ in funnel.drop_offs(store.window_funnel(window))}
        self.assertEqual((rows[4], rows[5], rows[6], rows[7]), ((3, None), (2, 1), (1, 1), (0, 1)))
        self.assertEqual(rows[250], (1, None))  # after a stage nobody reached: no drop-off
        everything = {s: n for s, _, n in store.window_funnel(Window())}
        self.assertEqual((everything[4], everything[5], everything[7]), (4, 3, 1))
        minutes = store.per_minute(window)
        self.assertEqual([(m - ms(at(17, 12))) // 60000 for m, _ in minutes], [0, 1, 2, 3])
        self.assertEqual([n for _, n in minutes], [2, 2, 1, 3])  # the text report counts too

    def test_funnel_command_prints_the_window_and_writes_the_page(self):
        page = os.path.join(self.dir, "funnel.html")
        store = ["--store" if POSTGRES else "--db", self.location]
        out = subprocess.run([sys.executable, SCRIPT, "funnel", "--since", "2026-11-17T00:00:00+00:00",
                              "--until", "2026-11-17T23:59:59+00:00", "--version", "7", "--html", page]
                             + store, check=True, capture_output=True, text=True, timeout=60).stdout
        self.assertTrue(out.startswith("2026-11-17\n     1  HiddenStart1"), out)
        self.assertNotIn("2026-11-18", out)
        self.assertRegex(out, r"game version 7\n")
        self.assertRegex(out, r"\n\s+4  FirstLoginSuccess\s+3\n")
        self.assertRegex(out, r"\n\s+5  DownloadStart\s+2\s+1\s+33\.3%\n")
        parsed = PageParser()
        with open(page, encoding="utf-8") as f:
            parsed.feed(f.read())
        stages = [(int(a["data-type"]), int(a["data-players"])) for a in parsed.stage_groups]
        self.assertEqual([s for s, _ in stages], [s for s, _ in STAGES] + [250])
        self.assertEqual(dict(stages)[4], 3)
        self.assertEqual([int(a["data-reports"]) for a in parsed.minutes], [2, 2, 1, 3])
        self.assertEqual(parsed.svg_ids, ["funnel", "per-minute"])
        self.assertEqual(parsed.external, [])  # one file: no scripts, no fetched resources
        self.assertIn("game version 7", parsed.text)
        # With no option but the database, the daily view is all there, then the funnel.
        out = subprocess.run([sys.executable, SCRIPT, "funnel"] + store, check=True,
                             capture_output=True, text=True, timeout=60).stdout
        self.assertTrue(out.startswith("2026-11-17\n     1  HiddenStart1"), out)
        self.assertIn("\n2026-11-18\n", out)
        self.assertIn("funnel from the first report to the last, every game version", out)


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stage_groups, self.minutes, self.svg_ids, self.external, self.text = [], [], [], [], ""

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "g" and attrs.get("class") == "stage":
            self.stage_groups.append(attrs)
        if tag == "rect" and attrs.get("class") == "minute":
            self.minutes.append(attrs)
        if tag == "svg":
            self.svg_ids.append(attrs.get("id"))
        if tag in ("script", "link", "img", "iframe") or "src" in attrs or "href" in attrs:
            self.external.append(tag)

    def handle_data(self, data):
        self.text += data


def tearDownModule():
    test_support.CLUSTER.close()


if __name__ == "__main__":
    unittest.main()
