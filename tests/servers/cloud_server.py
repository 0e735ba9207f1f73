#!/usr/bin/env python3
"""Local cloud service for the tests, over HTTPS on 127.0.0.1.

Answers the service requests (GET /?a=get_user|get_upload_url|get_short_url|
delete_file) with the XML answers of the cloud protocol. At start it makes a
test CA and a server certificate for 127.0.0.1 in --dir (ca.pem is the only
thing a test needs to trust), binds an ephemeral port and prints one JSON
line: {"port": N, "ca": "<dir>/ca.pem"}.

Every request is appended to <dir>/requests.jsonl before it is answered:
method, path, the raw query, its items in order both raw and decoded (plain
percent-decoding: a raw '+' stays '+'), and the headers in order.

Faults come from <dir>/control.json, read at every request: a map from action
to a mode, either a name or an object:
  "ok"                      the normal answer (default)
  "http500" / "http204"     that status
  "nonxml"                  status 200 with a body that is not XML
  "wrongroot"               status 200 with a document whose root is not response
  "drop"                    close the connection without an answer
  "stall"                   never answer (until the server stops)
  {"mode": "longmsg", "length": N}   get_user answer with a message of N characters
  {"mode": "deep", "depth": N}      a response whose first child nests N levels
  {"mode": "many", "count": N}      a response with N children
  {"mode": "huge", "bytes": N}      a readable answer of N bytes with its length
  "unbounded"               status 200, no length, bytes until the client leaves
  {"mode": "echo", "status": S}     status S with the request's address echoed in
                            headers (whole, decoded, path and query only) and body
  {"status": S, "body": "..."}       exactly this answer
  {"hold": "name", ...}     wait until <dir>/name exists, then answer as the rest says
Other paths serve the account pages of account_pages.py, unrecorded.
The unbounded answer records the bytes it sent in <dir>/sent.txt.
Uploads: POST /upload with the segment items (file_id, start_pos, length,
fullsize, finalized, md5val, file_preview_ext...). Each file is assembled in
<dir>/uploads/<file_id>/data from its pieces, in order: a piece must start
where the assembled bytes end; a piece sent again (same start and MD5) is
acknowledged without being written again; anything else is refused with 416
"Uploaded position mismatch" and the file starts over on the server. The piece that ends at fullsize of a finalised
file completes it (X-KWB-Uploaded). A preview (file_preview_ext set) is kept
whole as preview.<ext>. The state lives in that folder, so a restarted server
(--port, same --dir) goes on where it stopped; <dir>/uploads/<id>/written.txt
counts the bytes ever written into the assembled file.
Upload faults: control.json "upload" = {"mode": M, "skip": K (default 0),
"times": N (default 1)}: uploads K+1 to K+N under this control document get
the fault: "noack" (stored, 200 without X-KWB-SegmentOK),
"http204" (stored, 204 with both headers), "dropafter" (stored, then the
connection closes unanswered), "dropbefore" (half the body read, nothing
stored, connection closed), "stall" (nothing stored, no answer until the
client gives up), {"mode": "late", "hold": "name"} (stored, the usual
answer held until <dir>/name exists, then sent on the connection whatever
became of it), {"status": S, "reason": R, "action": A, "info": I} (that
answer, with X-KWB-FileAction A, X-Server-Info I and X-KWB-SrvID "srvid"
when given).
control.json "badcert" = N: the next N connections under this control
document are served with a self-signed certificate no client trusts.
--srvid names the server in X-KWB-SrvID (control.json "srvid" overrides).
Accounts: --account token:salt:name (repeatable). get_user answers ERROR for an
unknown token or a user_hash that is not sha1(user_rand + salt + machine_id).
"""
import argparse
import hashlib
import select
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import account_pages
import testtls

# The unbounded answer stops here at the latest, so a client that never gives
# up still ends.
STREAM_LIMIT_BYTES = 256 << 20

def make_certificates(d):
    """A test CA and a server certificate for 127.0.0.1 signed by it."""
    ca = testtls.make_ca(d)
    cert, key = testtls.make_server_cert(d, ca, stem="srv")
    return ca[0], cert, key


def xml_text(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;"))


def response(**items):
    body = "".join(f"<{k}>{xml_text(str(v))}</{k}>" for k, v in items.items())
    return f'<?xml version="1.0" encoding="UTF-8"?>\n<response>{body}</response>'


class CloudHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VellaroTestCloud/1.0"

    def log_message(self, fmt, *args):  # quiet: the request log is the record
        pass

    # --- recording -------------------------------------------------------
    def record(self, raw_query):
        pairs_raw = [p.split("=", 1) if "=" in p else [p, ""]
                     for p in raw_query.split("&")] if raw_query else []
        entry = {
            "method": self.command,
            "path": urllib.parse.urlsplit(self.path).path,
            "raw_query": raw_query,
            "query_raw": pairs_raw,
            "query": [[urllib.parse.unquote(k), urllib.parse.unquote(v)] for k, v in pairs_raw],
            "headers": [[k, v] for k, v in self.headers.items()],
        }
        with self.server.log_lock:
            with open(os.path.join(self.server.dir, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")
                f.flush()
        return entry

    def control(self, action):
        try:
            with open(os.path.join(self.server.dir, "control.json"), encoding="utf-8") as f:
                return json.load(f).get(action, "ok")
        except (OSError, ValueError):
            return "ok"

    # --- answers -----------------------------------------------------------
    def send(self, status, body, content_type="text/xml; charset=utf-8"):
        data = body.encode("utf-8")
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Content-Length", "0")
        self.end_headers()
        if status != 204:
            self.wfile.write(data)
        self.wfile.flush()

    def echo(self, status):
        # As a careless server or proxy would.
        full = f"https://127.0.0.1:{self.server.port}{self.path}"
        decoded = urllib.parse.unquote(self.path)
        data = f"<html><body>No page at {full} ({decoded})</body></html>".encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("X-Request-Url", full)
        self.send_header("X-Original-Uri", self.path)
        self.send_header("X-Decoded-Uri", decoded)
        self.send_header("Location", full)
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"<x>" + b"y" * 65530 + b"</x>"
        sent = 0
        try:
            self.wfile.write(b"<response><result>OK</result>")
            while not self.server.stopping.is_set() and sent < STREAM_LIMIT_BYTES:
                self.wfile.write(chunk)
                sent += len(chunk)
                with open(os.path.join(self.server.dir, "sent.txt"), "w") as f:
                    f.write(str(sent))
        except OSError:
            pass

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def wait_for(self, name):
        path = os.path.join(self.server.dir, name) if name else None
        while not self.server.stopping.is_set():
            if path and os.path.exists(path):
                return True
            time.sleep(0.02)
        return False

    def normal_answer(self, action, q):
        first = lambda k: q.get(k, "")
        if action == "get_user":
            account = self.server.accounts.get(first("user_token"))
            expected = None
            if account:
                expected = hashlib.sha1((first("user_rand") + account["salt"] + first("machine_id"))
                                        .encode("utf-8")).hexdigest()
            if not account or first("user_hash") != expected:
                return 200, response(result="ERROR", message="Unknown user")
            return 200, response(result="OK", name=account["name"], status="pro", message="Row A\nRow B")
        if action == "get_upload_url":
            return 200, response(result="OK", upload_url=f"https://127.0.0.1:{self.server.port}/upload",
                                 upload_key="KEY-1")
        if action == "get_short_url":
            return 200, response(result="OK", short_url=f"https://share.test/s/{first('file_id')}")
        if action == "delete_file":
            return 200, response(result="OK")
        return 400, response(result="ERROR", message="unknown action")


    # --- segment uploads ---------------------------------------------------
    def upload_fault(self):
        try:
            with open(os.path.join(self.server.dir, "control.json"), encoding="utf-8") as f:
                control = json.load(f)
        except (OSError, ValueError):
            return None
        mode = control.get("upload")
        if not isinstance(mode, dict):
            return None
        skip, times = int(mode.get("skip", 0)), int(mode.get("times", 1))
        # Counted per control document: writing the same fault again (or with
        # a new "epoch") starts its count afresh.
        key = json.dumps(control, sort_keys=True)
        with self.server.log_lock:
            used = self.server.fault_uses.get(key, 0)
            self.server.fault_uses[key] = used + 1
        return mode if skip <= used < skip + times else None

    def srv_id(self):
        try:
            with open(os.path.join(self.server.dir, "control.json"), encoding="utf-8") as f:
                return str(json.load(f).get("srvid", self.server.srvid))
        except (OSError, ValueError):
            return self.server.srvid

    def upload_answer(self, status, segment_ok, uploaded, reason=None, extra=(), srvid=None):
        self.send_response(status, reason)
        self.send_header("X-KWB-SrvID", srvid or self.srv_id())
        if segment_ok:
            self.send_header("X-KWB-SegmentOK", "1")
        if uploaded:
            self.send_header("X-KWB-Uploaded", "1")
        for k, v in extra:
            self.send_header(k, v)
        body = b"" if status == 204 else b"OK"
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def wait_for_client_to_leave(self):
        # A stalled answer: nothing until the client closes its end.
        sock = self.connection
        while not self.server.stopping.is_set():
            readable, _, _ = select.select([sock], [], [], 0.05)
            if readable:
                try:
                    if not sock.recv(1024):
                        break
                except (OSError, ValueError):
                    break
        self.drop()

    def file_dir(self, file_id):
        d = os.path.join(self.server.dir, "uploads", str(int(file_id)))
        os.makedirs(d, exist_ok=True)
        return d

    def load_state(self, d):
        try:
            with open(os.path.join(d, "state.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {"pieces": {}, "written": 0, "complete": False}

    def save_state(self, d, state):
        tmp = os.path.join(d, "state.json.tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(tmp, os.path.join(d, "state.json"))
        with open(os.path.join(d, "written.txt"), "w") as f:
            f.write(str(state["written"]))

    def store_piece(self, q, body):
        """Stores the piece; returns (accepted, completes)."""
        d = self.file_dir(q["file_id"])
        ext = q.get("file_preview_ext", "")
        if ext:
            with open(os.path.join(d, "preview." + "".join(c for c in ext if c.isalnum())), "wb") as f:
                f.write(body)
            return True, True
        start, md5 = int(q["start_pos"]), q["md5val"]
        state = self.load_state(d)
        data = os.path.join(d, "data")
        size = os.path.getsize(data) if os.path.exists(data) else 0
        known = state["pieces"].get(str(start))
        if known is not None:
            if known != [len(body), md5]:
                return False, False
        elif start == size:
            with open(data, "ab") as f:
                f.write(body)
            state["pieces"][str(start)] = [len(body), md5]
            state["written"] += len(body)
            size += len(body)
        else:
            return False, False
        completes = (q.get("finalized") == "1" and start + len(body) == int(q.get("fullsize", -1)) == size)
        if completes:
            state["complete"] = True
        self.save_state(d, state)
        return True, completes

    def do_POST(self):
        split = urllib.parse.urlsplit(self.path)
        entry = self.record(split.query)
        q = {}
        for k, v in entry["query"]:
            q.setdefault(k, v)
        length = int(self.headers.get("Content-Length", "0"))
        fault = self.upload_fault()
        name = fault.get("mode", "") if fault else ""
        if name == "dropbefore":
            self.rfile.read(length // 2)
            return self.drop()
        body = self.rfile.read(length)
        with self.server.log_lock:
            with open(os.path.join(self.server.dir, "uploads.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps({"query": entry["query"], "length": len(body),
                                    "md5": hashlib.md5(body).hexdigest(), "fault": name}) + "\n")
        if split.path != "/upload":
            return self.upload_answer(404, False, False)
        if name == "stall":
            return self.wait_for_client_to_leave()
        if fault and "status" in fault:
            extra = []
            if "action" in fault:
                extra.append(("X-KWB-FileAction", str(fault["action"])))
            if "info" in fault:
                extra.append(("X-Server-Info", fault["info"]))
            return self.upload_answer(int(fault["status"]), False, False, fault.get("reason"), extra,
                                      fault.get("srvid"))
        if hashlib.md5(body).hexdigest() != q.get("md5val") or len(body) != int(q.get("length", -1)):
            return self.upload_answer(400, False, False, "Checksum mismatch")
        with self.server.store_lock:
            accepted, completes = self.store_piece(q, body)
        if not accepted:
            # The client is asked to start the file over: what was assembled goes.
            d = self.file_dir(q["file_id"])
            with self.server.store_lock:
                for name in ("data", "state.json", "written.txt"):
                    try:
                        os.remove(os.path.join(d, name))
                    except OSError:
                        pass
            return self.upload_answer(416, False, False, "Uploaded position mismatch")
        if name == "noack":
            return self.upload_answer(200, False, False)
        if name == "http204":
            return self.upload_answer(204, True, True)
        if name == "dropafter":
            return self.drop()
        if name == "late":
            # The client may have given up meanwhile; the answer goes out all
            # the same, as a slow server's would.
            if not self.wait_for(fault.get("hold", "")):
                return self.drop()
            try:
                return self.upload_answer(200, True, completes)
            except OSError:
                return self.drop()
        return self.upload_answer(200, True, completes)

    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path != "/" and account_pages.serve(self):
            return
        raw_query = urllib.parse.urlsplit(self.path).query
        entry = self.record(raw_query)
        q = {}
        for k, v in entry["query"]:
            q.setdefault(k, v)
        action = q.get("a", "")
        mode = self.control(action)
        if isinstance(mode, dict) and "hold" in mode:
            if not self.wait_for(mode["hold"]):
                return self.drop()
            rest = {k: v for k, v in mode.items() if k != "hold"}
            mode = rest if rest else "ok"
        name = mode.get("mode", "") if isinstance(mode, dict) else mode
        if name == "stall":
            self.wait_for(None)
            return self.drop()
        if name == "drop":
            return self.drop()
        if name == "http500":
            return self.send(500, "internal error", "text/plain")
        if name == "http204":
            return self.send(204, "")
        if name == "nonxml":
            return self.send(200, "this is not <xml", "text/plain")
        if name == "wrongroot":
            return self.send(200, "<resp><result>OK</result></resp>")
        if name == "longmsg":
            return self.send(200, response(result="OK", name="alice", message="m" * int(mode["length"])))
        if name == "deep":
            depth = int(mode["depth"])
            return self.send(200, "<response><result>OK</result>" + "<a>" * depth + "</a>" * depth + "</response>")
        if name == "many":
            return self.send(200, "<response><result>OK</result>" + "<x>1</x>" * int(mode["count"]) + "</response>")
        if name == "huge":
            pad = int(mode["bytes"]) - len(response(result="OK", name="alice", message=""))
            return self.send(200, response(result="OK", name="alice", message="m" * max(0, pad)))
        if name == "unbounded":
            return self.stream()
        if name == "echo":
            return self.echo(int(mode.get("status", 500)))
        if isinstance(mode, dict) and "status" in mode:
            return self.send(int(mode["status"]), mode.get("body", ""))
        status, body = self.normal_answer(action, q)
        return self.send(status, body)


class CloudServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, directory, accounts, context, port=0, srvid="srv-1"):
        super().__init__(("127.0.0.1", port), CloudHandler)
        self.srvid = srvid
        self.fault_uses = {}
        self.store_lock = threading.Lock()
        self.dir = directory
        self.accounts = accounts
        self.context = context
        self.untrusted_context = None
        self.port = self.server_address[1]
        self.log_lock = threading.Lock()
        self.stopping = threading.Event()

    def bad_certificate(self):
        """True when this connection gets the certificate nobody trusts."""
        try:
            with open(os.path.join(self.dir, "control.json"), encoding="utf-8") as f:
                control = json.load(f)
        except (OSError, ValueError):
            return False
        count = int(control.get("badcert", 0)) if isinstance(control, dict) else 0
        if count <= 0:
            return False
        key = "badcert " + json.dumps(control, sort_keys=True)
        with self.log_lock:
            used = self.fault_uses.get(key, 0)
            self.fault_uses[key] = used + 1
        return used < count

    def get_request(self):
        sock, addr = self.socket.accept()
        context = self.context
        if self.bad_certificate():
            if self.untrusted_context is None:
                self.untrusted_context = testtls.server_context(testtls.make_self_signed(self.dir))
            context = self.untrusted_context
        # The handshake runs in the handler's thread, so a client that
        # refuses the certificate never blocks the accepting loop.
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped connections are expected here


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder for certificates, control and request log")
    parser.add_argument("--account", action="append", default=[], help="token:salt:name")
    parser.add_argument("--port", type=int, default=0, help="port to bind (0: any free one)")
    parser.add_argument("--srvid", default="srv-1", help="the upload server's X-KWB-SrvID")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    accounts = {}
    for spec in args.account:
        token, salt, name = spec.split(":", 2)
        accounts[token] = {"salt": salt, "name": name}
    ca, cert, key = (os.path.join(args.dir, n) for n in ("ca.pem", "srv.pem", "srv.key"))
    if not all(os.path.exists(p) for p in (ca, cert, key)):
        # A restarted server keeps the certificates its clients already trust.
        ca, cert, key = make_certificates(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = CloudServer(args.dir, accounts, context, args.port, args.srvid)
    print(json.dumps({"port": server.port, "ca": ca}), flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
