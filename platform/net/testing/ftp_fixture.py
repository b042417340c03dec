"""A small FTP server for the download tests, on a loopback port of its own choosing.

Prints the port on its first line, then serves --root read-only to the user tavren (password
plumbo) and to anonymous until it is killed. With --slow, data goes at 4 KiB a second.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", default=".")
    p.add_argument("--slow", action="store_true")
    a = p.parse_args()
    authorizer = DummyAuthorizer()
    authorizer.add_user("tavren", "plumbo", a.root, perm="elr")
    authorizer.add_anonymous(a.root)
    handler = FTPHandler
    handler.authorizer = authorizer
    if a.slow:
        dtp = ThrottledDTPHandler
        dtp.read_limit = 4096
        handler.dtp_handler = dtp
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    import logging
    logging.disable(logging.CRITICAL)
    main()
