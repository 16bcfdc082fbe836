#!/usr/bin/env python3
"""Serves a folder over HTTP on 127.0.0.1 for the end-to-end tests.

Usage: fixture_server.py FOLDER [SLOW_MS]
Binds a free port, prints "PORT <n>" as its first line, and serves until killed or
until its standard input closes (so it never outlives the test that started it).
With SLOW_MS, media files are sent 512 bytes at a time, SLOW_MS milliseconds apart, so
a download lasts long enough to act on while it runs. In .xml files (feeds), @ORIGIN@
becomes the server's own origin, so a feed can name the files beside it.
Files below a folder named "private" answer 403 unless the request carries the cookie
"morva_pass=1", as a site does for a signed-in user. A file with a NAME.cut beside it is
announced whole but only half of it is sent before the connection closes.
"""
import functools
import io
import http.server
import os
import sys
import threading
import time


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".mp4": "video/mp4",
        ".vtt": "text/vtt",
        ".html": "text/html",
        ".xml": "application/rss+xml",
    }

    slow_ms = 0

    def log_message(self, format, *args):
        pass

    def send_head(self):
        if self.path.startswith("/private/") and "morva_pass=1" not in self.headers.get("Cookie", ""):
            self.send_error(403, "Forbidden")
            return None
        if not self.path.split("?")[0].endswith(".xml"):
            return super().send_head()
        path = self.translate_path(self.path)
        try:
            with open(path, "rb") as f:
                body = f.read().replace(b"@ORIGIN@", ("http://" + self.headers.get("Host", "")).encode())
        except OSError:
            self.send_error(404, "File not found")
            return None
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def copyfile(self, source, outputfile):
        if os.path.exists(self.translate_path(self.path) + ".cut"):
            data = source.read()
            outputfile.write(data[: len(data) // 2])
            outputfile.flush()
            self.close_connection = True
            return
        if not self.slow_ms or not self.path.split("?")[0].endswith(".mp4"):
            return super().copyfile(source, outputfile)
        while True:
            piece = source.read(512)
            if not piece:
                return
            outputfile.write(piece)
            outputfile.flush()
            time.sleep(self.slow_ms / 1000.0)


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    QuietHandler.slow_ms = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
