"""The HTTP side: every port answers every route (statistics, page check,
install source, files), on one asyncio loop.

A connection carries one request (HTTP/1.0, as the micro-client and the
plug-in send them): the request line is read, routed, answered and the
connection closed. A statistics or install report is answered only once the
store has committed it; while it waits the loop serves the other
connections, so many reports share one commit. The allow-list and the
served files are small and read on the loop.

The page check is asked about an origin with a nonce
("IsLegal?url=ORIGIN&nonce=HEX") and answers, in its XML envelope, the lines
"origin=", "nonce=" and "verdict=" (true or false) and then "signature=" with
the hexadecimal RSA PKCS#1 v1.5 SHA-256 signature of the lines before it,
made with the page-check private key (openssl, on a thread of its own): the
plug-in takes only an answer signed with that key for its own question."""
import asyncio
import concurrent.futures
import email.utils
import http
import os
import re
import subprocess
import sys
import threading
import time

from .reports import BadRequest, decode_component

MAX_TARGET = 2048            # longest request target accepted (the path and query)
MAX_HEAD = 65536             # longest request head (line and headers) read
REQUEST_TIMEOUT = 10         # a client that stops sending its request is dropped
SERVER_NAME = "HaulmarkServices/1"
_HEAD_END = re.compile(rb"\r?\n\r?\n")
_TARGET = re.compile(r"/[\x21-\x7e]*")  # visible ASCII only, from "/"
_VERSION = re.compile(r"HTTP/(\d+)\.(\d+)")
_REFUSED_METHODS = ("POST", "PUT", "DELETE", "HEAD", "OPTIONS")
CANONICAL_HOST = re.compile(r"[a-z0-9_-]+(\.[a-z0-9_-]+)*")


def canonical_host(text):
    """The host form the plug-in asks about, or None: lower case, one
    trailing dot dropped, only letters, digits, "-", "_" and dots between
    labels, at most 253 characters."""
    host = text.lower()
    if host.endswith("."):
        host = host[:-1]
    if len(host) > 253 or not CANONICAL_HOST.fullmatch(host):
        return None
    return host


_ORIGIN = re.compile(r"(https?)://([^/:]+)(?::(\d{1,5}))?/?", re.IGNORECASE)
_NONCE = re.compile(r"[0-9a-f]{16,128}")
_warned_lines = set()


def canonical_origin(text):
    """The origin form the plug-in asks about, or None: "scheme://host:port"
    with the scheme http or https in lower case, the canonical host and the
    port always written (80 or 443 when the text gives none)."""
    match = _ORIGIN.fullmatch(text)
    if not match:
        return None
    scheme = match.group(1).lower()
    host = canonical_host(match.group(2))
    port = int(match.group(3)) if match.group(3) else (443 if scheme == "https" else 80)
    if host is None or not 1 <= port <= 65535:
        return None
    return "%s://%s:%d" % (scheme, host, port)


def read_allow_list(path):
    """The origins on the allow-list, one a line ("#" starts a comment). A
    line that is no origin (a bare host, as older lists held) allows nothing
    and is reported once."""
    origins = set()
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                text = line.split("#", 1)[0].strip()
                if not text:
                    continue
                origin = canonical_origin(text)
                if origin:
                    origins.add(origin)
                elif (path, text) not in _warned_lines:
                    _warned_lines.add((path, text))
                    print("services: allow-list %s: %r is not an origin (scheme://host[:port]); it allows "
                          "nothing" % (path, text), file=sys.stderr, flush=True)
    except OSError:
        pass
    return origins


def page_check_question(query):
    """(origin, nonce) of "url=ORIGIN&nonce=HEX", each once; the origin in the
    canonical form exactly (it is signed back as asked)."""
    values = {}
    for item in query.split("&"):
        key, eq, value = item.partition("=")
        if not eq or key not in ("url", "nonce") or key in values:
            raise BadRequest(400, "expected url=ORIGIN&nonce=HEX")
        values[key] = decode_component(value, plus_is_space=False)
    if len(values) != 2:
        raise BadRequest(400, "expected url=ORIGIN&nonce=HEX")
    origin, nonce = values["url"], values["nonce"]
    if canonical_origin(origin) != origin:
        raise BadRequest(400, "url is not an origin (scheme://host:port)")
    if not _NONCE.fullmatch(nonce):
        raise BadRequest(400, "nonce is not 16 to 128 lower-case hexadecimal digits")
    return origin, nonce


def page_check_answer_text(origin, nonce, allowed):
    return "origin=%s\nnonce=%s\nverdict=%s\n" % (origin, nonce, "true" if allowed else "false")


def sign_text(key, text):
    """The signature of text under the private key PEM, as openssl makes it."""
    return subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=text.encode("ascii"),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True, timeout=30).stdout


_signer = concurrent.futures.ThreadPoolExecutor(max_workers=4, thread_name_prefix="page-check-signer")


def asmx_reply(namespace, value):
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n<string xmlns="%s">%s</string>'
            % (namespace, value)).encode("utf-8")


_date_cache = [0, ""]


def http_date():
    now = int(time.time())
    if _date_cache[0] != now:
        _date_cache[:] = [now, email.utils.formatdate(now, usegmt=True)]
    return _date_cache[1]


def response(status, body, content_type="text/plain; charset=utf-8", with_body=True):
    head = ("HTTP/1.0 %d %s\r\nServer: %s\r\nDate: %s\r\nContent-Type: %s\r\nContent-Length: %d\r\n"
            "Cache-Control: no-store\r\n\r\n" % (status, http.HTTPStatus(status).phrase, SERVER_NAME,
                                                  http_date(), content_type, len(body)))
    return head.encode("latin-1") + (body if with_body else b"")


def install_values(query):
    values = {}
    for item in query.split("&"):
        key, eq, value = item.partition("=")
        if not eq or key not in ("name", "pid", "mcode", "type") or key in values:
            raise BadRequest(400, "expected name, pid, mcode and type once each")
        values[key] = decode_component(value, plus_is_space=True)
    if len(values) != 4 or values["type"] not in ("0", "1"):
        raise BadRequest(400, "expected name, pid, mcode and type (0 or 1)")
    if values["type"] == "1" and not values["pid"]:
        raise BadRequest(400, "type 1 carries the account")
    if any("\0" in v for v in values.values()):
        raise BadRequest(400, "install report holds a NUL")
    values["type_"] = values.pop("type")
    return values


def file_body(root, path, query):
    if query and not query.isdigit():
        raise BadRequest(400, "only a number may follow '?' here")
    relative = decode_component(path, plus_is_space=False).lstrip("/")
    parts = relative.split("/")
    if relative == "" or any(p in ("", ".", "..") or "\\" in p or "\0" in p for p in parts):
        raise BadRequest(404, "not found")
    root = os.path.realpath(root)
    full = os.path.realpath(os.path.join(root, *parts))
    if not full.startswith(root + os.sep) or not os.path.isfile(full):
        raise BadRequest(404, "not found")
    with open(full, "rb") as f:
        return f.read()


class Stored(Exception):
    """Raised by route for a report handed to the store (or an answer handed
    to the signer): the answer follows once the future completes; a callable
    answer is made from the future's result."""

    def __init__(self, future, answer):
        super().__init__("stored")
        self.future, self.answer = future, answer


def route(config, target, source, port):
    """(status, body, content type) of one GET; raises Stored for a report
    (answered once committed) and BadRequest for what is refused."""
    if len(target) > MAX_TARGET:
        raise BadRequest(414, "request target too long")
    if not _TARGET.fullmatch(target):
        raise BadRequest(400, "malformed request target")
    path, _, query = target.partition("?")
    if path.endswith("/WriteUserMsg"):
        if not query.startswith("str="):
            raise BadRequest(400, "expected str=")
        text = decode_component(query[4:], plus_is_space=True)
        if "\0" in text:
            raise BadRequest(400, "report text holds a NUL")
        raise Stored(config.store.submit_report(source, port, path, text, game_version=config.game_version),
                     (200, asmx_reply(config.namespace + "/", "true"), "text/xml; charset=utf-8"))
    if path == "/Service1.asmx/IsLegal":
        origin, nonce = page_check_question(query)
        text = page_check_answer_text(origin, nonce, origin in read_allow_list(config.allow_list))

        def signed(signature):
            value = text + "signature=" + signature.hex() + "\n"
            return 200, asmx_reply(config.namespace, value), "text/xml; charset=utf-8"

        raise Stored(_signer.submit(sign_text, config.check_key, text), signed)
    if path.endswith("/b/ad/s/weiduan/"):
        values = install_values(query)
        raise Stored(config.store.submit_install(source, port, **values),
                     (200, b"ok\n", "text/plain; charset=utf-8"))
    return 200, file_body(config.files, path, query), "application/octet-stream"


class Mailbox:
    """Hands work from the store's writer threads to the loop: one wake-up
    for everything posted while the loop was busy (a whole batch)."""

    def __init__(self, loop):
        self.loop = loop
        self.lock = threading.Lock()
        self.items = []

    def post(self, function, argument):
        with self.lock:
            self.items.append((function, argument))
            first = len(self.items) == 1
        if first:
            try:
                self.loop.call_soon_threadsafe(self._drain)
            except RuntimeError:
                pass  # the loop has ended: nobody waits for the answer

    def _drain(self):
        with self.lock:
            items, self.items = self.items, []
        for function, argument in items:
            function(argument)


class ServiceProtocol(asyncio.Protocol):
    def __init__(self, config, port, mailbox):
        self.config = config
        self.port = port
        self.mailbox = mailbox
        self.buffer = bytearray()
        self.transport = None
        self.timer = None
        self.read_all = False

    def connection_made(self, transport):
        self.transport = transport
        self.timer = asyncio.get_running_loop().call_later(REQUEST_TIMEOUT, transport.abort)

    def connection_lost(self, exc):
        self.timer.cancel()

    def data_received(self, data):
        if self.read_all:
            return  # a request body, or more than one request: not read
        self.buffer += data
        end = _HEAD_END.search(self.buffer)
        if end is None:
            if len(self.buffer) > MAX_HEAD:
                self._finish(response(431, b"request head too large\n"))
            return
        self.read_all = True
        line = bytes(self.buffer[:self.buffer.find(b"\n")]).rstrip(b"\r").decode("latin-1")
        self._answer(line)

    def eof_received(self):
        if not self.read_all:
            self.transport.close()
        return True  # the answer may still be on its way

    def _finish(self, data):
        self.read_all = True
        self.timer.cancel()
        if not self.transport.is_closing():
            self.transport.write(data)
            self.transport.close()

    def _answer(self, line):
        words = line.split()
        method = words[0] if words else ""
        head_only = method == "HEAD"
        try:
            if len(words) == 3:
                version = _VERSION.fullmatch(words[2])
                if not version:
                    raise BadRequest(400, "bad request version")
                if int(version.group(1)) >= 2:
                    raise BadRequest(505, "only HTTP/1")
            elif not (len(words) == 2 and method == "GET"):
                raise BadRequest(400, "bad request syntax")
            if method in _REFUSED_METHODS:
                raise BadRequest(405, "only GET")
            if method != "GET":
                raise BadRequest(501, "unsupported method")
            source = self.transport.get_extra_info("peername")[0]
            if self.config.verbose:
                print("%s %s" % (source, line), file=sys.stderr, flush=True)
            self._finish(response(*route(self.config, words[1], source, self.port)))
        except BadRequest as e:
            self._finish(response(e.status, (str(e) + "\n").encode(), with_body=not head_only))
        except Stored as stored:
            answer = stored.answer
            stored.future.add_done_callback(
                lambda future: self.mailbox.post(self._stored, (future, answer)))

    def _stored(self, done):
        future, answer = done
        error = future.exception()
        if error is None:
            self._finish(response(*(answer(future.result()) if callable(answer) else answer)))
        else:  # the store refused the row or is unreachable, or signing failed
            print("services: storage or signing: %s" % error, file=sys.stderr, flush=True)
            self._finish(response(503, b"storage unavailable\n"))


async def start_http(config, port):
    """A listening server on loopback; port 0 lets the system choose."""
    loop = asyncio.get_running_loop()
    holder = {}
    mailbox = Mailbox(loop)
    server = await loop.create_server(lambda: ServiceProtocol(config, holder["port"], mailbox),
                                      "127.0.0.1", port, backlog=1024, reuse_address=False)
    holder["port"] = server.sockets[0].getsockname()[1]
    return server
