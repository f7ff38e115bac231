#!/usr/bin/python3
# Parses list messages with Python's email package for the list tests:
#   listmail.py [--transmission] FILE...
# For each file, hex-encoded fields a line: "F path", one "H name value" per
# header line in order (folded values as written), "B body" (the bytes after
# the header's empty line), "P payload" (the parser's body) and "D count" of
# the parser's defects. --transmission undoes the transmission form first
# (the final "." line, the doubled leading dots), as mailboxes store mail.
import email
import email.policy
import sys


def untransmit(data):
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if lines and lines[-1] == b".":
        lines.pop()
    lines = [l[1:] if l.startswith(b"..") else l for l in lines]
    return b"\r\n".join(lines) + b"\r\n"


def hx(text):
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    return text.hex() or "-"


def main(args):
    transmission = "--transmission" in args
    for path in [a for a in args if a != "--transmission"]:
        with open(path, "rb") as f:
            data = f.read()
        if transmission:
            data = untransmit(data)
        msg = email.message_from_bytes(data, policy=email.policy.compat32)
        print("F", hx(path))
        for name, value in msg.raw_items():
            print("H", hx(name), hx(value))
        end = data.find(b"\r\n\r\n")
        print("B", hx(data[end + 4:] if end >= 0 else b""))
        payload = msg.get_payload(decode=False)
        print("P", hx(payload if isinstance(payload, str) else ""))
        print("D", len(msg.defects))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
