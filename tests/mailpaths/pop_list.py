#!/usr/bin/python3
"""POP3 listing of the mail path tests, on Python's poplib.

pop_list.py PORT USER PASSWORD
    Logs on with USER/PASS, then STAT, LIST, UIDL and RETR of each message,
    and QUIT (nothing is deleted). Prints one JSON object: "logon", "stat",
    "list", "uidl", "retr" (the messages as CRLF text), or "error" with the
    first negative answer.
"""
import json
import poplib
import sys


def main(argv):
    port, user, password = int(argv[1]), argv[2], argv[3]
    out = {}
    p = poplib.POP3("127.0.0.1", port, timeout=60)
    try:
        p.user(user)
        out["logon"] = p.pass_(password).decode("latin-1")
        out["stat"] = list(p.stat())
        out["list"] = [x.decode("latin-1") for x in p.list()[1]]
        out["uidl"] = [x.decode("latin-1") for x in p.uidl()[1]]
        out["retr"] = []
        for entry in out["list"]:
            lines = p.retr(int(entry.split()[0]))[1]
            out["retr"].append(b"".join(line + b"\r\n" for line in lines).decode("latin-1"))
        p.quit()
    except poplib.error_proto as e:
        out["error"] = e.args[0].decode("latin-1") if isinstance(e.args[0], bytes) else str(e)
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
