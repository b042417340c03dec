"""A small web server for the HTTP tests, on a loopback port of its own choosing.

Prints the port on its first line, then serves until it is killed:
  files under --root (GET)      as python's http.server does, query strings ignored
  /echo...                      the request as text: "METHOD PATH", the headers, "", the body
  /size/N                       N bytes of a repeating pattern
  /missing                      404 with the body "no such page"
  /login                        "welcome USER" for Basic auth of --login USER:PASSWORD, else 401
  /chunked                      "hello world" in two chunks
  /short                        a Content-Length of 100 and 10 bytes, then the connection closes
  /nolength/N                   N bytes of the pattern with no Content-Length, ended by the close
  /slow/N                       N bytes of the pattern, 512 every 50 ms
  /redirect/PATH                302 to /PATH
With --tls-cert and --tls-key it speaks https.
"""
import argparse
import base64
import functools
import http.server
import ssl
import sys
import time


def pattern(n):
    return bytes((i * 7) % 251 for i in range(n))


class Handler(http.server.SimpleHTTPRequestHandler):
    login = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def special(self):
        if self.path.startswith("/echo"):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            text = "%s %s\n%s\n" % (self.command, self.path, str(self.headers).rstrip("\n"))
            self.reply(200, text.encode("latin-1") + b"\n" + body)
            return True
        if self.path.startswith("/size/"):
            n = int(self.path[6:])
            self.reply(200, pattern(n))
            return True
        if self.path.startswith("/nolength/"):
            self.send_response(200)
            self.end_headers()
            self.wfile.write(pattern(int(self.path[10:])))
            self.close_connection = True
            return True
        if self.path.startswith("/slow/"):
            body = pattern(int(self.path[6:]))
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for at in range(0, len(body), 512):
                    self.wfile.write(body[at:at + 512])
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            return True
        if self.path.startswith("/redirect/"):
            self.reply(302, b"", [("Location", self.path[9:])])
            return True
        if self.path.startswith("/missing"):
            self.reply(404, b"no such page")
            return True
        if self.path.startswith("/chunked"):
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"6\r\nhello \r\n5;x=1\r\nworld\r\n0\r\n\r\n")
            return True
        if self.path.startswith("/short"):
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.close_connection = True
            return True
        if self.path.startswith("/login"):
            expected = "Basic " + base64.b64encode(self.login.encode()).decode()
            if self.headers.get("Authorization") == expected:
                self.reply(200, ("welcome " + self.login.split(":")[0]).encode())
            else:
                self.reply(401, b"who are you", [("WWW-Authenticate", 'Basic realm="updates"')])
            return True
        return False

    def do_GET(self):
        if not self.special():
            super().do_GET()

    def do_POST(self):
        if not self.special():
            self.reply(405, b"")

    def do_PUT(self):
        self.do_POST()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", default=".")
    p.add_argument("--login", default="tavren:plumbo")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    a = p.parse_args()
    Handler.login = a.login
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=a.root))
    if a.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.tls_cert, a.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
