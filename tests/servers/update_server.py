#!/usr/bin/env python3
"""Local update server for the updater's tests: the appcast feed over HTTPS
under a test CA, with fault modes, and a record of every request.

Start: update_server.py FOLDER. Makes the TLS material in FOLDER and prints
one JSON line: {"port": P, "untrusted_port": U, "ca": "FOLDER/ca.pem"}.
The untrusted port serves the same with a certificate outside the CA.

Control (POST /__control, JSON; every key optional):
  mode     "feed" (default): the feed body with status 200
           "status": answer `status` with a short text body
           "redirect": 302 from Appcast.xml to Appcast2.xml, which serves the feed
           "loop": Appcast.xml redirects to itself, for ever
           "stall": read the request and never answer
           "drop": close the connection without an answer
           "auth": 401 asking for Basic credentials, whatever is sent
           "huge": a feed of `size` bytes whose first item's version is almost all of it
           "unbounded": status 200, no length, feed bytes until the client leaves
           "trickle": status 200, no length, one byte every `interval` seconds
           "deep": a feed whose item holds `depth` nested elements
           "echo": `status` with the request's address echoed in headers and body
  feed     the body served as the feed ("{base}" is replaced by https://127.0.0.1:P)
  status   the status of modes "status" and "echo"
  size, interval, depth   the figures of the modes above
  reset    true: forget the recorded requests
  log_status  the status answering a log upload (POST /download/uploadlogs/), 200 by default
  log_header  true (default): the log-upload answer carries X-KWB-Uploaded
  log_mode    "answer" (default), "drop" or "stall" for log uploads
  files_dir   the folder GET /files/NAME serves NAME from (Range requests
              answered with 206 and Content-Range, 416 outside the file)
  files_mode  "serve" (default); "truncate": the whole length announced, half
              sent, then the connection closed; "extra": `size` more bytes than
              the file, announced; "endless": the file then filler without a
              length until the client leaves; "ignore_range": 200 with the whole
              file whatever Range asks; "stall"; "drop"; "status" (`status`);
              "hold": keep each request waiting until files_mode changes, then
              answer it by the new mode
              Every file answer is recorded with the bytes sent as "sent".
A log upload's body is kept as FOLDER/upload-N.zip, named in its record as "body_file".
GET /__requests: the recorded requests (JSON list) other than the control ones.
"""
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testtls  # noqa: E402

FEED_PATHS = ("/download/check/Appcast.xml", "/download/check/Appcast2.xml")
STALL_LIMIT_SECS = 30
# The unbounded modes stop here at the latest, so a client that never gives up
# still ends.
STREAM_LIMIT_BYTES = 256 << 20

DEFAULT_FEED = """<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="urn:vellaro-test:s" xmlns:fervor="urn:vellaro-test:f">
 <channel><title>Vellaro</title><link>{base}/</link>
  <item><title>Version 5.0.32</title><link>{base}/changelog</link>
   <sparkle:releaseNotesLink>{base}/notes</sparkle:releaseNotesLink>
   <pubDate>Mon, 14 Dec 2026 10:00:00 +0000</pubDate>
   <enclosure url="{base}/files/update.zip" sparkle:version="5.0.32" fervor:platform="Q_OS_WIN64"
     sparkle:dsaSignature="MC0CFQCsig" sha1hash="0000000000000000000000000000000000000000"
     length="300512" type="application/octet-stream"/></item></channel></rss>
"""


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.mode = "feed"
        self.feed = DEFAULT_FEED
        self.status = 500
        self.size = 0
        self.interval = 1.0
        self.depth = 0
        self.requests = []
        self.stop = threading.Event()
        self.folder = "."
        self.log_status = 200
        self.log_header = True
        self.log_mode = "answer"
        self.files_dir = ""
        self.files_mode = "serve"


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, body=b"", ctype="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def _echo_headers(self):
        # As a careless server or proxy would: the request address whole, as
        # sent and decoded, and only its path and query.
        full = self._base() + self.path
        return [("X-Request-Url", full), ("X-Original-Uri", self.path),
                ("X-Decoded-Uri", urllib.parse.unquote(self.path)), ("Location", full)]

    def _echo_body(self):
        return ("<html><body>No page at %s (%s)</body></html>"
                % (self._base() + self.path, urllib.parse.unquote(self.path))).encode()

    def _stream(self, mode, interval):
        """A body without a length, ended only by the client (or the server's
        stop); what was sent is recorded as "sent" on the request."""
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"<x>" + b"y" * 65530 + b"</x>" if mode == "unbounded" else b" "
        sent = 0
        try:
            self.wfile.write(DEFAULT_FEED.split("<item>")[0].encode())
            while not STATE.stop.is_set() and sent < STREAM_LIMIT_BYTES:
                self.wfile.write(chunk)
                self.wfile.flush()
                sent += len(chunk)
                with STATE.lock:
                    self._own["sent"] = sent
                if mode == "trickle" and STATE.stop.wait(interval):
                    break
        except OSError:
            pass

    def _base(self):
        return "https://127.0.0.1:%d" % self.server.server_address[1]

    def _record(self, extra=None):
        parsed = urllib.parse.urlsplit(self.path)
        raw_pairs = [p.split("=", 1) for p in parsed.query.split("&")] if parsed.query else []
        with STATE.lock:
            # Kept so that what this request sends is recorded on its own
            # entry, even when later requests arrive meanwhile.
            self._own = {}
            STATE.requests.append(self._own)
            self._own.update({
                "method": self.command,
                "path": parsed.path,
                "raw_query": parsed.query,
                "keys": [p[0] for p in raw_pairs],
                "query": [[urllib.parse.unquote(p[0]), urllib.parse.unquote(p[1] if len(p) > 1 else "")]
                          for p in raw_pairs],
                "headers": {k: v for k, v in self.headers.items()},
                **(extra or {}),
            })

    def _stall(self):
        """Holds the connection without an answer until the test ends (bounded)."""
        deadline = time.monotonic() + STALL_LIMIT_SECS
        while not STATE.stop.is_set() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.close_connection = True

    def _log_upload(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with STATE.lock:
            name = os.path.join(STATE.folder, "upload-%d.zip" % len(STATE.requests))
            mode, status, header = STATE.log_mode, STATE.log_status, STATE.log_header
        with open(name, "wb") as f:
            f.write(body)
        self._record({"body_file": name, "body_length": len(body)})
        if mode == "drop":
            self.close_connection = True
            return
        if mode == "stall":
            self._stall()
            return
        try:
            self._send(status, b"thanks", headers=[("X-KWB-Uploaded", "1")] if header else [])
        except OSError:
            self.close_connection = True  # the client went away first

    def _fault(self, mode, status):
        """The answers shared by the feed and the files: True when mode is
        one of them and the request is dealt with."""
        if mode == "stall":
            self._stall()
        elif mode == "drop":
            self.close_connection = True
        elif mode == "status":
            self._send(status, b"server error")
        else:
            return False
        return True

    def _sent(self, count):
        with STATE.lock:
            self._own["sent"] = count

    def _file(self, name):
        with STATE.lock:
            folder, mode, size, status = STATE.files_dir, STATE.files_mode, STATE.size, STATE.status
        path = os.path.join(folder, os.path.basename(name))
        if not folder or not os.path.isfile(path):
            self._send(404, b"not found")
            return
        deadline = time.monotonic() + STALL_LIMIT_SECS
        while mode == "hold" and not STATE.stop.is_set() and time.monotonic() < deadline:
            time.sleep(0.02)
            with STATE.lock:
                mode, size, status = STATE.files_mode, STATE.size, STATE.status
        if mode == "hold":
            self.close_connection = True
            return
        if self._fault(mode, status):
            return
        with open(path, "rb") as f:
            data = f.read()
        ctype = "application/octet-stream"
        try:
            rng = self.headers.get("Range", "")
            if rng.startswith("bytes=") and mode != "ignore_range":
                first, _, last = rng[len("bytes="):].partition("-")
                first = int(first)
                last = min(int(last) if last else len(data) - 1, len(data) - 1)
                if first > last or first >= len(data):
                    self._send(416, b"", headers=[("Content-Range", "bytes */%d" % len(data))])
                    return
                part = data[first:last + 1]
                self._send(206, part, ctype, headers=[("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])
                self._sent(len(part))
                return
            if mode == "truncate":
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self._sent(len(data) // 2)
                self.close_connection = True
                return
            if mode == "extra":
                self._send(200, data + b"\0" * size, ctype)
                self._sent(len(data) + size)
                return
            if mode == "endless":
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                self.wfile.write(data)
                sent = len(data)
                chunk = b"\0" * 65536
                while not STATE.stop.is_set() and sent < STREAM_LIMIT_BYTES:
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    sent += len(chunk)
                    self._sent(sent)
                return
            self._send(200, data, ctype)
            self._sent(len(data))
        except OSError:
            self.close_connection = True  # the client went away

    def do_POST(self):
        if urllib.parse.urlsplit(self.path).path == "/download/uploadlogs/":
            self._log_upload()
            return
        if self.path != "/__control":
            self._send(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        control = json.loads(self.rfile.read(length) or b"{}")
        with STATE.lock:
            if control.get("reset"):
                STATE.requests.clear()
            STATE.mode = control.get("mode", STATE.mode)
            STATE.feed = control.get("feed", STATE.feed)
            STATE.status = int(control.get("status", STATE.status))
            STATE.log_status = int(control.get("log_status", STATE.log_status))
            STATE.log_header = bool(control.get("log_header", STATE.log_header))
            STATE.log_mode = control.get("log_mode", STATE.log_mode)
            STATE.size = int(control.get("size", STATE.size))
            STATE.interval = float(control.get("interval", STATE.interval))
            STATE.depth = int(control.get("depth", STATE.depth))
            STATE.files_dir = control.get("files_dir", STATE.files_dir)
            STATE.files_mode = control.get("files_mode", STATE.files_mode)
        self._send(200, b"ok")

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/__requests":
            with STATE.lock:
                body = json.dumps(STATE.requests).encode()
            self._send(200, body, "application/json")
            return
        self._record()
        with STATE.lock:
            mode, feed, status = STATE.mode, STATE.feed, STATE.status
            size, interval, depth = STATE.size, STATE.interval, STATE.depth
        if path.startswith("/files/"):
            self._file(path[len("/files/"):])
            return
        if path not in FEED_PATHS:
            self._send(404, b"not found")
            return
        if self._fault(mode, status):
            return
        if mode == "auth":
            self._send(401, b"who are you", headers=[("WWW-Authenticate", 'Basic realm="updates"')])
            return
        if mode == "huge":
            head = DEFAULT_FEED.split('sparkle:version="5.0.32"')[0] + 'sparkle:version="5.0.32'
            tail = '" fervor:platform="Q_OS_WIN64"/></item></channel></rss>\n'
            body = head.replace("{base}", self._base()).encode() + b"b" * max(0, size - len(head) - len(tail)) \
                + tail.encode()
            try:
                self._send(200, body, "application/xml")
            except OSError:
                self.close_connection = True  # the client refused it
            return
        if mode == "deep":
            body = DEFAULT_FEED.replace("<item>", "<item>" + "<x>" * depth + "</x>" * depth, 1)
            self._send(200, body.replace("{base}", self._base()).encode(), "application/xml")
            return
        if mode == "echo":
            self._send(status, self._echo_body(), headers=self._echo_headers())
            return
        if mode in ("unbounded", "trickle"):
            self._stream(mode, interval)
            return
        if mode == "redirect" and path == FEED_PATHS[0]:
            self._send(302, headers=[("Location", FEED_PATHS[1])])
            return
        if mode == "loop":
            self._send(302, headers=[("Location", FEED_PATHS[0])])
            return
        self._send(200, feed.replace("{base}", self._base()).encode("utf-8"), "application/xml")


def serve(cert_key):
    httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    httpd.socket = testtls.server_context(cert_key).wrap_socket(httpd.socket, server_side=True)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(folder, exist_ok=True)
    STATE.folder = folder
    ca = testtls.make_ca(folder)
    trusted = serve(testtls.make_server_cert(folder, ca))
    untrusted = serve(testtls.make_self_signed(folder))
    print(json.dumps({"port": trusted.server_address[1], "untrusted_port": untrusted.server_address[1],
                      "ca": ca[0]}), flush=True)
    try:
        # Ends with the test that started it: stdin closes when the parent goes.
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    STATE.stop.set()


if __name__ == "__main__":
    main()
