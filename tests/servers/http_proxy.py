#!/usr/bin/env python3
"""Local HTTP proxy and IP echo for the proxy test, on 127.0.0.1.

Binds an ephemeral port and prints one JSON line: {"port": N}. Requests come
either through the proxy (an absolute target, "GET http://host/ip") or
directly ("GET /ip" with a Host header); the answer is chosen by the target's
host name, so one server plays every case:
  ok.test, 127.0.0.1   200 with a JSON body holding "origin"
  bare.test            200 with a body that is neither JSON nor quoted
  redirect.test        301 to another address
  auth.test            407 asking for proxy credentials
  slow.test            the "ok" answer after --delay seconds (default 1.0)
  hang.test            no answer until the server stops
Every request is appended to --log (JSON lines: method, target, headers in
order) before it is answered.
"""
import argparse
import json
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ECHO_BODY = b'{\n  "origin": "203.0.113.7"\n}\n'


class ProxyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VellaroTestProxy/1.0"

    def log_message(self, fmt, *args):
        pass

    def target_host(self):
        if self.path.startswith("http://") or self.path.startswith("https://"):
            return urllib.parse.urlsplit(self.path).hostname or ""
        host = self.headers.get("Host", "")
        return host.rsplit(":", 1)[0] if ":" in host else host

    def record(self):
        entry = {"method": self.command, "target": self.path, "headers": list(self.headers.items())}
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        host = self.target_host()
        if host in ("ok.test", "127.0.0.1"):
            self.answer(200, ECHO_BODY, [("Content-Type", "application/json")])
        elif host == "bare.test":
            self.answer(200, b"ok\n", [("Content-Type", "text/plain")])
        elif host == "redirect.test":
            self.answer(301, b"", [("Location", "http://elsewhere.test/ip")])
        elif host == "auth.test":
            self.answer(407, b"", [("Proxy-Authenticate", 'Basic realm="vellaro-test"')])
        elif host == "slow.test":
            time.sleep(self.server.delay)
            self.answer(200, ECHO_BODY, [("Content-Type", "application/json")])
        elif host == "hang.test":
            self.server.stopping.wait()
        else:
            self.answer(502, b"unknown test host\n", [("Content-Type", "text/plain")])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--delay", type=float, default=1.0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), ProxyHandler)
    server.daemon_threads = True
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.delay = args.delay
    server.stopping = threading.Event()
    open(args.log, "w").close()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()


if __name__ == "__main__":
    sys.exit(main())
