#!/usr/bin/python3
# Parses message files with Python's email package, as a mail client would.
#   parse_mail.py [--transmission] FILE...  one line per file: the path, then
#       the Subject, From, To and Content-Type headers, tab-separated; exits 1
#       when a file has no header or the parser reports defects.
#   parse_mail.py --json FILE...  one JSON object per file: its headers, its
#       body lines, the defect count and whether every line ends in CRLF.
# --transmission undoes the transmission form first (the final "." line and
# the doubled leading dots), as the agent stores queue and mailbox files.
import email
import email.policy
import json
import sys


def untransmit(data):
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if lines and lines[-1] == b".":
        lines.pop()
    lines = [l[1:] if l.startswith(b"..") else l for l in lines]
    return b"\r\n".join(lines) + b"\r\n"


def as_json(data, msg):
    body = msg.get_payload()
    return json.dumps({
        "crlf_only": b"\n" not in data.replace(b"\r\n", b"") and b"\r\r\n" not in data,
        "headers": {k.lower(): v for k, v in msg.items()},
        "body": body.split("\r\n") if isinstance(body, str) else [],
        "defects": len(msg.defects),
    }, sort_keys=True)


def as_fields(path, msg):
    fields = [msg.get(h, "") for h in ("Subject", "From", "To", "Content-Type")]
    return "\t".join([path] + [str(x).replace("\t", " ") for x in fields])


def main(args):
    transmission = "--transmission" in args
    to_json = "--json" in args
    status = 0
    for path in [a for a in args if a not in ("--transmission", "--json")]:
        with open(path, "rb") as f:
            data = f.read()
        if transmission:
            data = untransmit(data)
        msg = email.message_from_bytes(data, policy=email.policy.compat32)
        if to_json:
            print(as_json(data, msg))
            continue
        if not msg.keys() or msg.defects:
            sys.stderr.write("%s: no header or defects %r\n" % (path, msg.defects))
            status = 1
        print(as_fields(path, msg))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
