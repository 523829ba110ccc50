#!/usr/bin/env python3
"""The operator's services of the demo deployment (the program; its parts are in
hmservices/ beside it).

What the micro-client and the plug-in ask of the operator, answered on
loopback only:

  statistics     GET <any path>/WriteUserMsg?str=TEXT    (the micro-client's
                 stage reports, percent-encoded UTF-8; the plug-in's machine
                 identity on /MyService.asmx/WriteUserMsg). Every report is
                 stored with its arrival time, source address, port, decoded
                 fields and game version (a path segment "v" + version, e.g.
                 /v11111124/WriteUserMsg, or --game-version) and appended to
                 a report log (one JSON object a line, the stored fields)
                 that tools without a database can read. It is answered only
                 once committed; reports arriving together share a commit.
  page check     GET /Service1.asmx/IsLegal?url=ORIGIN&nonce=HEX  ->  ASMX-style
                 XML whose <string> holds the lines "origin=ORIGIN",
                 "nonce=HEX", "verdict=true" (only for origins on the
                 allow-list file) or "verdict=false", then "signature=" with
                 the hexadecimal RSA PKCS#1 v1.5 SHA-256 signature of the
                 lines before it, made with the page-check private key. An
                 origin is "scheme://host:port" (http or https, the canonical
                 host: ASCII lower case, no trailing dot, letters, digits,
                 "-", "_", "."; the port always written); the plug-in asks in
                 that form and gets 400 for anything else. The list holds one
                 origin a line ('#' starts a comment; the port may be left
                 out for the scheme's own), so "http://host:8080" or
                 "http://host" for an entry "https://host" are never allowed;
                 a line that is no origin (a bare host) allows nothing.
  install source GET <any path>/b/ad/s/weiduan/?name=&pid=&mcode=&type=
                 (stored in the same database).
  files          GET of any other path: the file of that name under the files
                 folder (the news directory "news/news.ini?" + a number, the
                 full installer "WebGame/Plug/ReleaseFullZr.exe", the plug-in
                 package with its signed manifest PACKAGE.manifest beside it,
                 made by `hmsign manifest`); a query other than a number is
                 refused.
  dump FTP       a real FTP server (pyftpdlib) with one account that may only
                 upload new files into "dumpfile/": no listing, reading,
                 deleting, renaming, appending, resuming or overwriting. An
                 upload larger than the size cap is cut off (426) and its part
                 deleted; an address that starts more uploads a minute than
                 the rate limit allows is told to wait (450).

Every HTTP port answers every route, so the ports are only names for what a
deployment points at them: "stats" (the micro-client's "systeminfourl", the
plug-in's install report, 8098 in production), "daily" (the plug-in's daily
report, 8199), "check" (the page check, 8099) and "web" (news, installer,
package and install-source report). Bad requests (unknown paths, other
methods, over-long or malformed queries, invalid percent sequences, text that
is not UTF-8) get a plain-text 4xx answer; nothing is stored for them.

Commands (run with /usr/bin/python3: Debian's pyftpdlib and psycopg2):

  services.py serve [options]        runs in the foreground until SIGTERM/SIGINT
  services.py start --dir DIR [opts] runs `serve` in the background; returns once
                                     DIR/ports.txt exists (the fixture form)
  services.py stop --dir DIR         ends exactly the process `start` recorded
  services.py funnel --db FILE       prints, per day, how many distinct players
                                     reached each stage type, in stage order, then
                                     the window's funnel: players reached and
                                     drop-off per stage
      [--store URL] [--since T] [--until T] [--version V] [--html FILE]
                                     T: YYYY-MM-DD (--until: that whole day) or an
                                     ISO time (local unless it has an offset);
                                     --html writes a one-page report (the funnel
                                     and reports per minute as charts)
  services.py reports --db FILE      prints the stored reports as JSON lines
  Without --db or --store, funnel and reports read the store of --dir: its
  PostgreSQL store when start used one (starting its private cluster for the
  command when stopped), else DIR/reports.sqlite.

The store: SQLite (the default: --db FILE) or PostgreSQL (--store
postgresql://USER@HOST:PORT/DB?passfile=FILE, or "store" in the settings
file). Both hold the same tables, created and migrated by the services
themselves (table schema_version; a newer schema is refused, never
downgraded). The services keep no state of their own beyond the store, so
several processes (on other ports or machines) may serve one PostgreSQL
database. `start --store postgresql` makes a private cluster for the run
(initdb in DIR/postgres, loopback, a port the system chooses, its own
password in DIR/postgres/pgpass) and `stop` stops it.

Options of serve and start:
  --dir DIR             working folder (default: the current one); defaults below
  --db FILE             SQLite database (DIR/reports.sqlite)
  --store S             sqlite (default), a postgresql:// URL, or (start only)
                        postgresql: a private cluster in DIR/postgres
  --settings FILE       INI file whose [services] section may give "store" and
                        "game_version" (DIR/services.ini when it exists)
  --game-version V      the game version of reports whose path names none
  --report-log FILE     the report log (DIR/reports.log)
  --allow-list FILE     page-check allow-list (DIR/allow.txt; created with
                        "http://127.0.0.1:80" and "http://localhost:80" when
                        missing)
  --check-key PEM       the page-check private key that signs the answers
                        (the repository's demo key plugin/keys/
                        demo_page_check_key.pem by default; never for a real
                        deployment)
  --files DIR           folder of served files (DIR/www; a sample news.ini is
                        put at news/news.ini when missing)
  --ftp-root DIR        FTP root (DIR/ftp; uploads land in DIR/ftp/dumpfile)
  --ftp-user U --ftp-password P   the upload account (hmdump / demo-dump-upload,
                        the values of app/default_config.ini); the password may
                        come from $HAULMARK_FTP_PASSWORD instead (start hands it
                        to serve that way, never on a command line)
  --ftp-max-upload-mib N   size cap of one upload (64)
  --ftp-uploads-per-minute N   uploads one address may start a minute (10)
  --ftp-connections-per-address N   FTP connections one address may hold open (8)
  --stats-port N --daily-port N --check-port N --web-port N --ftp-port N
                        0 (the default) lets the system choose
  --namespace URI       XML namespace of the answers (WriteUserMsg: URI + "/",
                        IsLegal: URI)
  --ports-file FILE     where serve writes its ports (start: DIR/ports.txt)

As a CTest fixture: the tests "hm_services_start" / "hm_services_stop" (fixture
"hm_services", demo/services/CMakeLists.txt) run start/stop with --dir
BUILD/demo/services/run; a test that requires the fixture reads the ports and
paths from BUILD/demo/services/run/ports.txt.

On start-up serve prints one machine-readable line:
  HAULMARK_SERVICES {"stats": N, "daily": N, "check": N, "web": N, "ftp": N, ...}
and, with --ports-file, writes the same ports as "name value" lines (with
"db", "reportlog", "ftproot", "files", "allowlist", "checkkey" paths; "db" is the
postgresql:// URL for that store), renamed into place last.

The code lives beside this file in hmservices/: reports (decoding), schema,
store, sqlite_store, pg_store, funnel, routes (HTTP), ftp, pgcluster, cli.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from hmservices.cli import main  # noqa: E402
from hmservices.ftp import CappedFile, UploadRate, make_ftp_server  # noqa: E402,F401
from hmservices.funnel import format_funnel  # noqa: E402,F401
from hmservices.reports import STAGES, BadRequest, decode_component, parse_stage_text  # noqa: E402,F401
from hmservices.sqlite_store import SqliteStore as Store  # noqa: E402,F401
from hmservices.store import open_store  # noqa: E402,F401

# What the tests and other tools use from this module.
__all__ = ["main", "CappedFile", "UploadRate", "make_ftp_server", "format_funnel", "STAGES", "BadRequest",
           "decode_component", "parse_stage_text", "Store", "open_store"]

if __name__ == "__main__":
    sys.exit(main())
