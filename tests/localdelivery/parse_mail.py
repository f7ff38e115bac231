#!/usr/bin/python3
# Parses each stored message file (transmission form) with the email
# package and prints one line per file: the path, then the Subject, From,
# To and Content-Type headers, tab-separated. Exits 1 when a file has no
# header or the parser reports defects.
import email
import email.policy
import sys


def main():
    status = 0
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        # Undo the transmission form: the final "." line and dot-stuffing.
        lines = data.split(b"\r\n")
        if lines and lines[-1] == b"":
            lines.pop()
        if lines and lines[-1] == b".":
            lines.pop()
        lines = [l[1:] if l.startswith(b"..") else l for l in lines]
        msg = email.message_from_bytes(b"\r\n".join(lines) + b"\r\n", policy=email.policy.compat32)
        fields = [msg.get(h, "") for h in ("Subject", "From", "To", "Content-Type")]
        if not msg.keys() or msg.defects:
            sys.stderr.write("%s: no header or defects %r\n" % (path, msg.defects))
            status = 1
        print("\t".join([path] + [str(x).replace("\t", " ") for x in fields]))
    return status


if __name__ == "__main__":
    sys.exit(main())
