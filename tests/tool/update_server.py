#!/usr/bin/env python3
"""Loopback HTTP server for the self-update tests.

Serves the files of ROOT on 127.0.0.1 at a free port and prints "PORT <n>"
when it listens. The query at /software/version.php answers with ROOT's
version.txt. A first path part picks a misbehaviour:
  /status/<code>/...   answers with that status and no body
  /nolength/<file>     sends the file without content-length
  /stall/<file>        announces the file's length, sends half, then stops
  /trickle/<file>      announces the file's length, sends a byte every 0.5 s
Every request's path is appended to ROOT/requests.log.
Usage: update_server.py ROOT
"""
import http.server
import os
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(self.server.root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = urllib.parse.urlsplit(self.path).path
        parts = [p for p in path.split("/") if p]
        mode = None
        if parts and parts[0] in ("status", "nolength", "stall", "trickle"):
            mode = parts.pop(0)
        if mode == "status":
            self.send_response(int(parts[0]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if parts == ["software", "version.php"]:
            parts = ["version.txt"]
        name = os.path.join(self.server.root, *[urllib.parse.unquote(p) for p in parts])
        if not parts or ".." in parts or not os.path.isfile(name):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(name, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "nolength":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "stall":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(60)
            return
        if mode == "trickle":
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i : i + 1])
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass  # the client gave up
            return
        self.wfile.write(body)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = sys.argv[1]
    print("PORT", server.server_address[1], flush=True)
    # A test that dies without stopping the server must not leave it behind.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(0.5)
        server.shutdown()

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
