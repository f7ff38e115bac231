#!/usr/bin/python3
# Prints every part of a message file as Python's email package parses it,
# one line per part in the order a depth-first walk meets them, fields
# separated by tabs: the IMAP section number ("-" for the message), the
# type/subtype in lower case, the transfer encoding, the parameters as
# name=value joined by ";", and for a part that holds no other its body
# bytes in hex exactly as stored ("-" otherwise). The single body of an
# encapsulated message has the type "-". The file is read as bytes: read
# as text, CR LF would become LF.
import email
import email.policy
import sys


def describe(part, section, out):
    params = part.get_params()
    if params is None:
        # RFC 2045: no Content-Type is text/plain in US-ASCII.
        params = [("charset", "us-ascii")] if part.get_content_type() == "text/plain" else []
    else:
        params = params[1:]
    entry = {
        "section": section,
        "type": part.get_content_maintype(),
        "subtype": part.get_content_subtype(),
        "params": [[k.lower(), v] for k, v in params],
        "encoding": str(part.get("content-transfer-encoding", "7bit")).strip().lower(),
        "body": None,
    }
    out.append(entry)
    if part.is_multipart():
        children = part.get_payload()
        if part.get_content_type() == "message/rfc822":
            # The parts of an encapsulated message are numbered below its
            # own number; a message that is nothing else is part 1.
            inner = children[0]
            prefix = section or [1]
            if inner.is_multipart():
                for i, child in enumerate(inner.get_payload(), 1):
                    describe(child, prefix + [i], out)
            else:
                out.append({"section": prefix + [1], "inner": True, "body": raw(inner)})
        else:
            for i, child in enumerate(children, 1):
                describe(child, section + [i], out)
    else:
        entry["body"] = raw(part)


def raw(part):
    # The payload as read, before any charset or transfer decoding.
    return part._payload.encode("ascii", "surrogateescape").hex()


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    msg = email.message_from_bytes(data, policy=email.policy.compat32)
    out = []
    describe(msg, [], out)
    for e in out:
        section = ".".join(str(n) for n in e["section"]) or "-"
        if e.get("inner"):
            print("\t".join([section, "-", "-", "-", e["body"]]))
            continue
        params = ";".join(k + "=" + v for k, v in e["params"])
        print("\t".join([section, e["type"] + "/" + e["subtype"], e["encoding"], params, e["body"] or "-"]))


main()
