#!/usr/bin/python3
"""POP3 client of the end-to-end tests, on Python's poplib.

session HOST PORT USER PASSWORD OUTDIR [apop]
    Logs on (USER/PASS, or APOP with the greeting's stamp), then STAT,
    LIST, UIDL, RETR, TOP n 0 and TOP n 2 of every message (each written to
    OUTDIR/<n>.retr, <n>.top0, <n>.top2 as CRLF lines, unstuffed), LAST,
    DELE 1, RSET, DELE 2 and QUIT. OUTDIR/summary.json holds the answers.

restart HOST PORT USER PASSWORD OUTDIR
    Logs on, marks messages 1 and 2 deleted and writes OUTDIR/held; waits
    until the server ends the connection, then until OUTDIR/go exists, and
    logs on again: STAT, UIDL, QUIT. OUTDIR/summary.json holds the answers.
"""
import json
import os
import poplib
import sys
import time


def lines_to_bytes(lines):
    return b"".join(line + b"\r\n" for line in lines)


def session(host, port, user, password, outdir, apop):
    summary = {}
    p = poplib.POP3(host, int(port), timeout=60)
    summary["welcome"] = p.getwelcome().decode("latin-1")
    if apop:
        summary["logon"] = p.apop(user, password).decode("latin-1")
    else:
        summary["user"] = p.user(user).decode("latin-1")
        summary["logon"] = p.pass_(password).decode("latin-1")
    summary["stat"] = list(p.stat())
    resp, listing, _ = p.list()
    summary["list"] = [x.decode("latin-1") for x in listing]
    resp, uidl, _ = p.uidl()
    summary["uidl"] = [x.decode("latin-1") for x in uidl]
    summary["last_before"] = p._shortcmd("LAST").decode("latin-1")
    for entry in summary["list"]:
        n = int(entry.split()[0])
        resp, lines, octets = p.retr(n)
        summary.setdefault("retr_first", []).append(resp.decode("latin-1"))
        with open(os.path.join(outdir, "%d.retr" % n), "wb") as f:
            f.write(lines_to_bytes(lines))
        for count in (0, 2):
            resp, lines, _ = p.top(n, count)
            with open(os.path.join(outdir, "%d.top%d" % (n, count)), "wb") as f:
                f.write(lines_to_bytes(lines))
    summary["last_after"] = p._shortcmd("LAST").decode("latin-1")
    if summary["list"]:
        summary["dele1"] = p.dele(1).decode("latin-1")
        summary["stat_dele"] = list(p.stat())
        summary["rset"] = p.rset().decode("latin-1")
        summary["stat_rset"] = list(p.stat())
        summary["dele2"] = p.dele(2).decode("latin-1") if len(summary["list"]) > 1 else ""
    summary["quit"] = p.quit().decode("latin-1")
    with open(os.path.join(outdir, "summary.json"), "w") as f:
        json.dump(summary, f)


def restart(host, port, user, password, outdir):
    summary = {}
    p = poplib.POP3(host, int(port), timeout=60)
    p.user(user)
    summary["first_logon"] = p.pass_(password).decode("latin-1")
    summary["marks"] = [p.dele(1).decode("latin-1"), p.dele(2).decode("latin-1")]
    open(os.path.join(outdir, "held"), "w").close()
    # The stop ends the session: the connection closes (or is reset).
    try:
        summary["after_stop"] = p.sock.recv(1).decode("latin-1")
    except ConnectionError as e:
        summary["after_stop"] = type(e).__name__
    p.sock.close()
    deadline = time.monotonic() + 120
    while not os.path.exists(os.path.join(outdir, "go")):
        if time.monotonic() > deadline:
            raise SystemExit("no restart")
        time.sleep(0.05)
    p = poplib.POP3(host, int(port), timeout=60)
    p.user(user)
    summary["logon"] = p.pass_(password).decode("latin-1")
    summary["stat"] = list(p.stat())
    resp, uidl, _ = p.uidl()
    summary["uidl"] = [x.decode("latin-1") for x in uidl]
    summary["quit"] = p.quit().decode("latin-1")
    with open(os.path.join(outdir, "summary.json"), "w") as f:
        json.dump(summary, f)


def main(argv):
    if len(argv) >= 7 and argv[1] == "restart":
        restart(argv[2], argv[3], argv[4], argv[5], argv[6])
        return 0
    if len(argv) < 7 or argv[1] != "session":
        sys.stderr.write(__doc__)
        return 2
    session(argv[2], argv[3], argv[4], argv[5], argv[6], len(argv) > 7 and argv[7] == "apop")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
