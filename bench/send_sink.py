#!/usr/bin/python3
"""The endpoint of the send measurements: an HTTP/1.1 server on 127.0.0.1:PORT that keeps
connections open, reads every request body in 1 MB pieces and discards it, and answers each
POST with a small SOAP envelope.

  send_sink.py PORT
"""
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer

ANSWER = (b'<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
          b'<k:Done xmlns:k="urn:kx"/></s:Body></s:Envelope>')


class Sink(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The status line, header and body leave in one write, without waiting for an ACK.
    wbufsize = 1 << 16
    disable_nagle_algorithm = True

    def do_POST(self):
        left = int(self.headers.get("Content-Length") or 0)
        while left > 0:
            piece = self.rfile.read(min(left, 1 << 20))
            if not piece:
                return
            left -= len(piece)
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(ANSWER)))
        self.end_headers()
        self.wfile.write(ANSWER)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    HTTPServer(("127.0.0.1", int(sys.argv[1])), Sink).serve_forever()
