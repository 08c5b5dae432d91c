#!/usr/bin/env python3
"""A stand-in for the weather service's web API on 127.0.0.1, for the tests.

    fake_nws_api.py ROOT [--script FILE] [--log FILE] [--tls CERT KEY]

Serves GET PATH from the recorded answer ROOT/PATH.json (application/ld+json);
a path without one gets a 404 problem answer, as the real service gives.
Prints the port it listens on (one line) and serves until it is terminated.

--script names a JSON object: path -> list of actions, taken one per request
for that path (the last one repeats); "*" applies to every path without its
own list. An action is an object:
    {"status": 500}                 that status with a small problem answer
    {"body": "...", "status": 200}  this body
    {"hang": true}                  read the request, then never answer
    {"text_bytes": N}               a product whose productText is N bytes
    {"generated": N}                a list of one product, or that product:
                                    N bytes of forecast lines
    {"file": true}                  the recorded answer, as without a script
--log appends one JSON line per request: path, user_agent, accept.
"""
import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--script")
    ap.add_argument("--log")
    ap.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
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

        def send(self, status, body, kind="application/ld+json"):
            data = body.encode("utf-8") if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def problem(self, status):
            self.send(status, json.dumps({"type": "https://api.weather.gov/problems/" + str(status),
                                          "title": "Problem", "status": status}),
                      "application/problem+json")

        def do_GET(self):
            if args.log:
                with lock, open(args.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"path": self.path,
                                        "user_agent": self.headers.get("User-Agent", ""),
                                        "accept": self.headers.get("Accept", "")}) + "\n")
            action = next_action(self.path)
            if action.get("hang"):
                time.sleep(3600)
                return
            if "generated" in action:
                if self.path.startswith("/products/types/"):
                    parts = self.path.split("/")
                    pid = "gen-" + parts[3] + parts[5]
                    self.send(200, json.dumps({"@graph": [
                        {"id": pid, "issuanceTime": "2026-12-24T06:00:00+00:00"}]}))
                else:
                    line = "PARTLY CLOUDY. HIGHS IN THE 70S. NORTH WIND 10 TO 15 MPH. " + self.path[-6:] + "\n"
                    text = line * (int(action["generated"]) // len(line) + 1)
                    self.send(200, json.dumps({"id": self.path[10:], "productText": text}))
                return
            if "text_bytes" in action:
                text = "X" * (int(action["text_bytes"]) - 1) + "\n"
                self.send(200, json.dumps({"id": "big", "productText": text}))
                return
            if "body" in action:
                self.send(int(action.get("status", 200)), action["body"])
                return
            if "status" in action:
                self.problem(int(action["status"]))
                return
            name = os.path.normpath(os.path.join(os.path.abspath(args.root), self.path.lstrip("/") + ".json"))
            if not name.startswith(os.path.abspath(args.root)) or not os.path.isfile(name):
                self.problem(404)
                return
            with open(name, "rb") as f:
                self.send(200, f.read())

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
