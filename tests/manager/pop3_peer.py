#!/usr/bin/python3
"""POP3 logon of the account manager's end-to-end test, on Python's poplib.

HOST PORT USER PASSWORD OUT user|apop
    Logs on by USER/PASS or by APOP with the greeting's stamp. A logon that
    passes writes "+OK..." to OUT.logon and each message as RETR gives it
    (unstuffed, CRLF lines) to OUT.<n>, then QUITs; a refused one writes
    "refused " and the server's reply to OUT.logon. Exits 0 either way.
"""
import poplib
import sys


def main(argv):
    if len(argv) != 7 or argv[6] not in ("user", "apop"):
        sys.stderr.write(__doc__)
        return 2
    host, port, user, password, out, mode = argv[1:]
    p = poplib.POP3(host, int(port), timeout=60)
    try:
        if mode == "apop":
            reply = p.apop(user, password)
        else:
            p.user(user)
            reply = p.pass_(password)
    except poplib.error_proto as e:
        with open(out + ".logon", "w", encoding="latin-1") as f:
            f.write("refused " + e.args[0].decode("latin-1"))
        p.close()
        return 0
    count, _ = p.stat()
    for n in range(1, count + 1):
        _, lines, _ = p.retr(n)
        with open("%s.%d" % (out, n), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))
    p.quit()
    with open(out + ".logon", "w", encoding="latin-1") as f:
        f.write(reply.decode("latin-1"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
