"""What a report is: the strict decoding of query values, the fields of a
micro-client stage report, and the row each report becomes in the store."""
import datetime
import re
import urllib.parse

# Stage types in the order a new player passes them; names are the call sites'.
STAGES = [
    (1, "HiddenStart1"), (2, "HiddenStart2"), (4, "FirstLoginSuccess"), (5, "DownloadStart"),
    (6, "FirstDownloadOver"), (7, "StartConnectServer"), (8, "ConnectServerSuccess"),
    (9, "StartLogin"), (10, "LoginSuccess"), (11, "CreateRolePage"), (12, "ClickCreateRole"),
    (101, "SendCreateRole"), (13, "CreateRoleSent"), (14, "CreateRoleSuccess"),
    (15, "SceneLoaded"), (16, "FinishFirstTask"), (17, "Level3"),
]
STAGE_FIELDS = ["identity", "stage_type", "pt", "rect_id", "wb", "is_ie", "fixed", "os",
                "disk_mark", "login_type", "partner_code", "first_run"]

# The stored columns of a report and of an install report, in insert order.
REPORT_COLUMNS = ["received_at", "received_ms", "day", "source", "port", "path", "kind", "text",
                  "player", "identity", "account", "stage_type", "pt", "rect_id", "wb", "is_ie",
                  "os", "disk_mark", "login_type", "partner_code", "first_run", "game_version"]
INSTALL_COLUMNS = ["received_at", "received_ms", "day", "source", "port", "name", "pid", "mcode",
                   "type"]

# A path segment "v" + version names the game version the report belongs to:
# the operator points each release's "systeminfourl" at e.g. /v11111124/.
_VERSION_SEGMENT = re.compile(r"v([0-9][0-9A-Za-z._-]{0,31})")
_IDENTITY = re.compile(r"[0-9A-F]{12}[0-9A-F]{8}-[0-9A-F]{8}-[0-9A-F]{8}\s*")
_BAD_PERCENT = re.compile(r"%(?![0-9A-Fa-f]{2})")


class BadRequest(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def decode_component(text, plus_is_space):
    """Percent-decodes one query value strictly into text (UTF-8)."""
    if _BAD_PERCENT.search(text):
        raise BadRequest(400, "invalid percent sequence")
    if plus_is_space:
        text = text.replace("+", " ")
    try:
        return urllib.parse.unquote_to_bytes(text).decode("utf-8")
    except UnicodeDecodeError:
        raise BadRequest(400, "query text is not UTF-8")


def parse_stage_text(text):
    """The fields of a micro-client stage report, or None for other texts.

    identity=type=PT=rect=wb=isIE=-1=os=disk=logintype=partner=firstrun; the
    partner title code is the one field that may itself hold "=".
    """
    parts = text.split("=")
    if len(parts) < 12:
        return None
    fields = parts[:10] + ["=".join(parts[10:-1]), parts[-1]]
    record = dict(zip(STAGE_FIELDS, fields))
    if not re.fullmatch(r"-?\d{1,9}", record["stage_type"]) or record["first_run"] not in ("0", "1"):
        return None
    record["stage_type"] = int(record["stage_type"])
    suffix = "_%s_%s" % (record["pt"], record["rect_id"])
    identity = record["identity"]
    if identity == "noid":
        record["account"] = None
    elif identity.endswith(suffix):
        record["account"] = identity[:-len(suffix)]
    else:
        record["account"] = identity.split("_", 1)[0]
    del record["fixed"]
    return record


def version_of_path(path):
    """The game version a report path names ("/v1.0.7/WriteUserMsg"), or None."""
    for segment in reversed(path.split("/")[:-1]):
        match = _VERSION_SEGMENT.fullmatch(segment)
        if match:
            return match.group(1)
    return None


def arrival(received_at=None):
    """(ISO text with offset, epoch milliseconds, local day) of an arrival."""
    when = received_at or datetime.datetime.now().astimezone()
    return (when.isoformat(timespec="milliseconds"), int(when.timestamp() * 1000),
            when.date().isoformat())


def report_row(source, port, path, text, received_at=None, game_version=None):
    """The stored fields of one statistics report (only the ones it has)."""
    stamp, ms, day = arrival(received_at)
    row = {"received_at": stamp, "received_ms": ms, "day": day, "source": source, "port": port,
           "path": path, "text": text}
    version = version_of_path(path) or game_version
    if version:
        row["game_version"] = version
    stage = parse_stage_text(text)
    if stage is not None:
        row.update(stage)
        row["kind"] = "stage"
        row["player"] = None if stage["account"] is None else stage["account"] + "_" + stage["pt"]
    elif _IDENTITY.fullmatch(text):
        row["kind"] = "identity"  # the plug-in's machine identity
        row["identity"] = text.strip()
    else:
        row["kind"] = "text"
    return row


def install_row(source, port, name, pid, mcode, type_, received_at=None):
    stamp, ms, day = arrival(received_at)
    return {"received_at": stamp, "received_ms": ms, "day": day, "source": source, "port": port,
            "name": name, "pid": pid, "mcode": mcode, "type": type_}
