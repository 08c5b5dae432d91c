#!/usr/bin/env python3
"""A stand-in for the weather service's web API on 127.0.0.1, for the tests.

    fake_nws_api.py ROOT [--script FILE] [--log FILE] [--tls CERT KEY]
                         [--delay SECONDS] [--max-age SECONDS]

Serves GET PATH from the recorded answer ROOT/PATH.json, a "?" in PATH read
as "__" (/alerts/active?zone=IAZ049 is ROOT/alerts/active__zone=IAZ049.json);
a path without one gets a 404 problem answer, as the real service gives.
Answers are application/ld+json, under /alerts application/geo+json. What
the real service does beside the body:
  - a Date header on every answer;
  - a list answer (/products/types/...) carries Last-Modified, the time of
    its newest product, and answers a request whose If-Modified-Since is not
    older with 304 Not Modified;
  - --max-age N adds "Cache-Control: public, max-age=N, s-maxage=N" to every
    200 answer (without it, none).
Texts "date:now -923 seconds" in a recorded answer are served as that time
(offset -05:00), as the bundler that recorded them meant.
Prints the port it listens on (one line) and serves until it is terminated.

--script names a JSON object: path -> list of actions, taken one per request
for that path (the last one repeats); "*" applies to every path without its
own list. An action is an object; these keys choose the answer:
    {"status": 500}                 that status with a small problem answer
    {"body": "...", "status": 200}  this body ("kind": its Content-Type)
    {"html": true, "status": 403}   an HTML page, as a CDN's block page
    {"hang": true}                  read the request, then never answer
    {"text_bytes": N}               a product whose productText is N bytes
    {"product_text": "..."}         a product with this productText
    {"generated": N}                a list of one product (issued an hour
                                    ago), or that product: N bytes of lines
    {"list": [[ID, TIME], ...]}     a list answer of these products
    {"nested": N}                   N arrays nested in each other
    {"file": true}                  the recorded answer, as without a script
    {"answer": "NAME"}              the recorded answer ROOT/NAME.json
and these change it:
    "delay": S                      answer after S seconds (also --delay)
    "retry_after": "TEXT"           a Retry-After header
    "headers": {"Name": "value"}    more headers
    "reset": true                   half the body, then a connection reset
    "unconditional": true           a list answered whole whatever
                                    If-Modified-Since says
    "as_of": "ISO TIME"             every time in the recorded answer moved
                                    as if it were served at that time
--log appends one JSON line per request: path, user_agent, accept,
if_modified_since, port (the client's), start and end (seconds since 1970:
the request read, its answer about to go out; a request that hangs is
logged as it starts).
"""
import argparse
import datetime
import email.utils
import json
import os
import re
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ISO_TIME = re.compile(r'"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?(?:[+-]\d\d:\d\d|Z))"')
RELATIVE_TIME = re.compile(r'"date:now ([+-]?\d+) seconds"')
RELATIVE_ZONE = datetime.timezone(datetime.timedelta(hours=-5))
BLOCK_PAGE = ("<!DOCTYPE html><html><head><title>Access Denied</title></head><body>"
              "<h1>Access Denied</h1><p>You don't have permission to access this resource.</p>"
              "<p>Reference #18.6d3e4217.1735689600.2a1b3c4d</p></body></html>")


def iso(moment):
    return moment.isoformat(timespec="seconds")


def resolve_relative(text):
    now = datetime.datetime.now(RELATIVE_ZONE)
    return RELATIVE_TIME.sub(lambda m: '"' + iso(now + datetime.timedelta(seconds=int(m.group(1)))) + '"', text)


def shift_times(text, as_of):
    delta = datetime.datetime.now(datetime.timezone.utc) - datetime.datetime.fromisoformat(as_of)

    def moved(m):
        t = datetime.datetime.fromisoformat(m.group(1).replace("Z", "+00:00"))
        return '"' + iso(t + delta) + '"'
    return ISO_TIME.sub(moved, text)


def newest_time(text):
    """The newest issuanceTime of a list answer, as seconds; None without one."""
    try:
        graph = json.loads(text).get("@graph", [])
        times = [datetime.datetime.fromisoformat(p["issuanceTime"]).timestamp() for p in graph]
        return max(times) if times else None
    except (ValueError, KeyError, TypeError, AttributeError):
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--script")
    ap.add_argument("--log")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    ap.add_argument("--delay", type=float, default=0)
    ap.add_argument("--max-age", type=int)
    args = ap.parse_args()

    script = {}
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
    taken = {}
    lock = threading.Lock()

    def next_action(path):
        key = path if path in script else "*" if "*" in script else None
        if key is None:
            return {"file": True}
        with lock:
            n = taken.get(key, 0)
            taken[key] = n + 1
        actions = script[key]
        return actions[min(n, len(actions) - 1)]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def send(self, status, body, kind, headers):
            data = body.encode("utf-8") if isinstance(body, str) else body
            self.send_response(status)   # with Date and Server
            if kind:
                self.send_header("Content-Type", kind)
            if status == 200 and args.max_age is not None:
                self.send_header("Cache-Control", "public, max-age=%d, s-maxage=%d" % (args.max_age, args.max_age))
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            # Logged before the answer goes out, so a client that has it can read the log.
            self.log()
            self.end_headers()
            if self.action.get("reset"):
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
                return
            if self.command != "HEAD":
                self.wfile.write(data)

        def problem(self, status, headers):
            self.send(status, json.dumps({"type": "https://api.weather.gov/problems/" + str(status),
                                          "title": "Problem", "status": status, "detail": "",
                                          "instance": self.path, "correlationId": "0"}),
                      "application/problem+json", headers)

        def kind(self):
            return "application/geo+json" if self.path.startswith("/alerts") else "application/ld+json"

        def log(self):
            if self.logged:
                return
            self.logged = True
            if args.log:
                with lock, open(args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"path": self.path,
                                        "user_agent": self.headers.get("User-Agent", ""),
                                        "accept": self.headers.get("Accept", ""),
                                        "if_modified_since": self.headers.get("If-Modified-Since", ""),
                                        "port": self.client_address[1],
                                        "start": self.start, "end": time.time()}) + "\n")

        def do_GET(self):
            self.start = time.time()
            self.logged = False
            self.action = next_action(self.path)
            if self.action.get("hang"):   # logged as it starts, since it never ends
                self.log()
                time.sleep(3600)
                return
            try:
                self.answer()
            finally:
                self.log()

        def answer(self):
            action = self.action
            headers = dict(action.get("headers", {}))
            if "retry_after" in action:
                headers["Retry-After"] = action["retry_after"]
            delay = action.get("delay", args.delay)
            if delay:
                time.sleep(delay)
            if action.get("html"):
                self.send(int(action.get("status", 200)), BLOCK_PAGE, "text/html", headers)
                return
            if "status" in action and "body" not in action:
                self.problem(int(action["status"]), headers)
                return
            if "body" in action:
                self.send(int(action.get("status", 200)), action["body"], action.get("kind", self.kind()), headers)
                return
            if "nested" in action:
                n = int(action["nested"])
                self.send(200, "[" * n + "]" * n, self.kind(), headers)
                return
            if "text_bytes" in action:
                text = "X" * (int(action["text_bytes"]) - 1) + "\n"
                self.send(200, json.dumps({"id": "big", "productText": text}), self.kind(), headers)
                return
            if "product_text" in action:
                self.send(200, json.dumps({"id": "x", "productText": action["product_text"]}), self.kind(), headers)
                return
            if "list" in action:
                graph = [{"id": pid, "issuanceTime": when} for pid, when in action["list"]]
                self.send_list(json.dumps({"@graph": graph}), headers)
                return
            if "generated" in action:
                if self.path.startswith("/products/types/"):
                    parts = self.path.split("/")
                    pid = "gen-" + parts[3] + parts[5]
                    hour_ago = datetime.datetime.now(datetime.timezone.utc).replace(minute=0, second=0, microsecond=0)
                    self.send_list(json.dumps({"@graph": [{"id": pid, "issuanceTime": iso(hour_ago)}]}), headers)
                else:
                    line = "PARTLY CLOUDY. HIGHS IN THE 70S. NORTH WIND 10 TO 15 MPH. " + self.path[-6:] + "\n"
                    text = line * (int(action["generated"]) // len(line) + 1)
                    self.send(200, json.dumps({"id": self.path[10:], "productText": text}), self.kind(), headers)
                return
            root = os.path.abspath(args.root)
            recorded = action.get("answer", self.path.lstrip("/").replace("?", "__"))
            name = os.path.normpath(os.path.join(root, recorded + ".json"))
            if not name.startswith(root + os.sep) or not os.path.isfile(name):
                self.problem(404, headers)
                return
            with open(name, encoding="utf-8") as f:
                text = resolve_relative(f.read())
            if "as_of" in action:
                text = shift_times(text, action["as_of"])
            if self.path.startswith("/products/types/"):
                self.send_list(text, headers)
            else:
                self.send(200, text, self.kind(), headers)

        def send_list(self, text, headers):
            newest = newest_time(text)
            if newest is not None:
                headers.setdefault("Last-Modified", email.utils.formatdate(newest, usegmt=True))
                try:
                    stamp = email.utils.parsedate_to_datetime(self.headers.get("If-Modified-Since")).timestamp()
                except (TypeError, ValueError):
                    stamp = None
                if stamp is not None and stamp >= int(newest) and not self.action.get("unconditional"):
                    self.send(304, b"", None, headers)
                    return
            self.send(200, text, self.kind(), headers)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
