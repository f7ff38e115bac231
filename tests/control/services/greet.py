#!/usr/bin/python3
"""The greeting of a POP3 or IMAP4 server, through Python's own clients.

greet.py pop3|imap4 HOST PORT
    Connects with poplib or imaplib, prints the greeting and leaves with
    QUIT or LOGOUT; exits 1 (the reason on standard error) when the server
    cannot be reached or does not greet.
"""
import imaplib
import poplib
import sys


def main():
    kind, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    try:
        if kind == "pop3":
            client = poplib.POP3(host, port, timeout=30)
            print(client.getwelcome().decode("latin-1"))
            client.quit()
        else:
            client = imaplib.IMAP4(host, port, timeout=30)
            print(client.welcome.decode("latin-1"))
            client.logout()
    except (OSError, poplib.error_proto, imaplib.IMAP4.error) as e:
        print("%s: %s" % (kind, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
