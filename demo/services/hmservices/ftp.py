"""The dump FTP server: a real FTP server (pyftpdlib) with one account that
may only upload new files into "dumpfile/": no listing, reading, deleting,
renaming, appending, resuming or overwriting. Every command that stores
(STOR, STOU, APPE: those pyftpdlib grants with the "w" or "a" permission)
passes the same two caps: an upload larger than the size cap is cut off
(426) and its part deleted; an address that starts more uploads a minute
than the rate limit allows is told to wait (450). An address with more
control connections open than the connection cap is answered 421 and
closed."""
import errno
import os
import threading
import time

LOOPBACK = "127.0.0.1"
FTP_MAX_UPLOAD_MIB = 64       # a minidump is well under a megabyte
FTP_UPLOADS_PER_MINUTE = 10   # a crashing player uploads one dump
FTP_CONNECTIONS_PER_ADDRESS = 8  # one upload needs one; players behind a shared address share it


class UploadRate:
    """Upload starts per address over the last minute; thread-safe (the FTP
    server runs a thread per connection)."""

    def __init__(self, per_minute, clock=time.monotonic):
        self.per_minute = per_minute
        self.clock = clock
        self.lock = threading.Lock()
        self.starts = {}

    def allow(self, address):
        """Counts an upload start of `address`; False when it is one too many."""
        now = self.clock()
        with self.lock:
            recent = [t for t in self.starts.get(address, []) if now - t < 60]
            allowed = len(recent) < self.per_minute
            if allowed:
                recent.append(now)
            self.starts[address] = recent
            # Addresses quiet for a minute are forgotten, so the table stays small.
            for other in [a for a, ts in self.starts.items() if not ts or now - ts[-1] >= 60]:
                del self.starts[other]
            return allowed


class CappedFile:
    """A file being stored that refuses to grow past `limit` bytes: the
    write that would cross it deletes the part and raises, which pyftpdlib
    answers with 426 (so the part is gone before the client hears of it)."""

    def __init__(self, file, limit):
        self._file = file
        self._left = limit

    def write(self, data):
        self._left -= len(data)
        if self._left < 0:
            os.remove(self._file.name)  # open still: pyftpdlib closes it
            raise OSError(errno.EFBIG, "upload larger than the size cap")
        return self._file.write(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


def storing_commands(proto_cmds):
    """The FTP commands that write a file: those that need the store ("w") or
    append ("a") permission."""
    return frozenset(cmd for cmd, info in proto_cmds.items() if info["perm"] in ("w", "a"))


def make_ftp_server(root, user, password, port, max_upload_bytes=FTP_MAX_UPLOAD_MIB << 20,
                    uploads_per_minute=FTP_UPLOADS_PER_MINUTE,
                    connections_per_address=FTP_CONNECTIONS_PER_ADDRESS, clock=time.monotonic):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer

    class CreateOnlyFS(AbstractedFS):
        # Stored files are created, never reopened: an existing name fails.
        def open(self, filename, mode):
            if "w" in mode:
                mode = mode.replace("w", "x")
            elif "+" in mode or "a" in mode:
                raise PermissionError("files are never changed once stored")
            return super().open(filename, mode)

    class CappedDataChannel(DTPHandler):
        # Every received upload goes through here, whichever command opened
        # its file (STOU makes its own with mkstemp, past CreateOnlyFS.open).
        def enable_receiving(self, type, cmd):
            if not isinstance(self.file_obj, CappedFile):
                self.file_obj = CappedFile(self.file_obj, max_upload_bytes)
            return super().enable_receiving(type, cmd)

    rate = UploadRate(uploads_per_minute, clock)

    class DumpHandler(FTPHandler):
        abstracted_fs = CreateOnlyFS
        dtp_handler = CappedDataChannel
        banner = "dump upload"
        permit_foreign_addresses = False
        passive_ports = None
        storing = storing_commands(FTPHandler.proto_cmds)

        def ftp_REST(self, line):
            self.respond("502 Resuming is not offered.")

        def process_command(self, cmd, *args, **kwargs):
            # Runs after the login and permission checks, for every command.
            if cmd in self.storing and not rate.allow(self.remote_ip):
                self.respond("450 Too many uploads from this address; try again later.")
                return
            return super().process_command(cmd, *args, **kwargs)

        def on_incomplete_file_received(self, file):
            # A cut-off or broken upload leaves nothing behind.
            try:
                os.remove(file)
            except OSError:
                pass

    drop = os.path.join(root, "dumpfile")
    os.makedirs(drop, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="e")
    authorizer.override_perm(user, drop, perm="ew", recursive=False)
    DumpHandler.authorizer = authorizer
    server = ThreadedFTPServer((LOOPBACK, port), DumpHandler)
    server.max_cons = 64
    server.max_cons_per_ip = connections_per_address
    return server
