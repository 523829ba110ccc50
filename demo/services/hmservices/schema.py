"""The one schema of both stores, as numbered migrations.

The store applies, in one transaction under a write lock, every migration
past the version recorded in schema_version, and refuses a database whose
version is newer than this program knows (it is never downgraded). Each
dialect fills in the few words that differ: {id} (the row key), {bigint} and
{epoch_ms} (the arrival text as epoch milliseconds, for rows written before
that column existed)."""

MIGRATIONS = [
    # 1: the tables as the first deployments created them (without a
    # version table: such a file is adopted as version 1).
    (1, [
        """CREATE TABLE IF NOT EXISTS reports (
            id {id},
            received_at TEXT NOT NULL,      -- local time of arrival, ISO 8601 with offset
            day TEXT NOT NULL,              -- local date of arrival, YYYY-MM-DD
            source TEXT NOT NULL,           -- the sender's address
            port INTEGER NOT NULL,          -- the port it came to
            path TEXT NOT NULL,
            kind TEXT NOT NULL,             -- 'stage', 'identity' (plug-in) or 'text'
            text TEXT NOT NULL,             -- the decoded report text
            player TEXT,                    -- account + '_' + PT for stage reports
            identity TEXT, account TEXT, stage_type INTEGER, pt TEXT, rect_id TEXT, wb TEXT,
            is_ie TEXT, os TEXT, disk_mark TEXT, login_type TEXT, partner_code TEXT,
            first_run INTEGER
        )""",
        "CREATE INDEX IF NOT EXISTS reports_funnel ON reports (day, stage_type, player)",
        """CREATE TABLE IF NOT EXISTS install_reports (
            id {id},
            received_at TEXT NOT NULL, day TEXT NOT NULL, source TEXT NOT NULL,
            port INTEGER NOT NULL, name TEXT NOT NULL, pid TEXT NOT NULL, mcode TEXT NOT NULL,
            type TEXT NOT NULL
        )""",
    ]),
    # 2: arrival as epoch milliseconds (time windows that ignore the offset
    # each row was written with) and the game version of a report.
    (2, [
        "ALTER TABLE reports ADD COLUMN received_ms {bigint}",
        "ALTER TABLE reports ADD COLUMN game_version TEXT",
        "ALTER TABLE install_reports ADD COLUMN received_ms {bigint}",
        "UPDATE reports SET received_ms = {epoch_ms} WHERE received_ms IS NULL",
        "UPDATE install_reports SET received_ms = {epoch_ms} WHERE received_ms IS NULL",
        "CREATE INDEX IF NOT EXISTS reports_window ON reports (received_ms)",
    ]),
]

SCHEMA_VERSION = MIGRATIONS[-1][0]
TABLES = ("reports", "install_reports")


class SchemaTooNew(Exception):
    """The database was written by a newer program; it is left as it is."""


def migrate(cursor, dialect):
    """Brings the schema to SCHEMA_VERSION inside the caller's transaction
    (which already holds the write lock); returns the version found."""
    cursor.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)")
    cursor.execute("SELECT MAX(version) FROM schema_version")
    found = cursor.fetchone()[0] or 0
    if found > SCHEMA_VERSION:
        raise SchemaTooNew("the database's schema is version %d, newer than this program's %d;"
                           " it is not downgraded" % (found, SCHEMA_VERSION))
    for version, statements in MIGRATIONS:
        if version > found:
            for statement in statements:
                cursor.execute(statement.format(**dialect))
    if found < SCHEMA_VERSION:
        cursor.execute("DELETE FROM schema_version")
        cursor.execute("INSERT INTO schema_version (version) VALUES (%d)" % SCHEMA_VERSION)
    return found
