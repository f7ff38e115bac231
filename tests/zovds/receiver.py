#!/usr/bin/python3
# Writes one queue entry the way the SMTP receiver does: the message file
# in full, then the recipient file made to appear by a rename.
# usage: receiver.py QUEUE_DIR NAME SENDER RECIPIENT...
import os
import sys


def write_synced(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def main():
    if len(sys.argv) < 5:
        sys.stderr.write("usage: receiver.py QUEUE_DIR NAME SENDER RECIPIENT...\n")
        return 2
    queue, name, sender = sys.argv[1], sys.argv[2], sys.argv[3]
    recipients = sys.argv[4:]
    message = ("From: <%s>\r\nTo: <%s>\r\nSubject: entry %s\r\n\r\nbody of %s\r\n"
               % (sender, recipients[0], name, name)).encode()
    write_synced(os.path.join(queue, name + ".MSG"), message)
    lines = ["Message-ID: <%s@receiver.example>" % name, "Return-path: <%s>" % sender]
    lines += ["Recipient: <%s>" % r for r in recipients]
    part = os.path.join(queue, "." + name + ".part")
    write_synced(part, ("\n".join(lines) + "\n").encode())
    os.rename(part, os.path.join(queue, name + ".RCP"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
