#!/usr/bin/python3
"""IMAP4 client of the message command tests, on Python's imaplib.

messages HOST PORT USER PASSWORD FIXTURES
    FIXTURES holds <uid>.eml, the exact text of each message of the
    user's INBOX (message n is the n-th file in UID order), whether stored
    plain or scrambled; the first is the one of the ENVELOPE checks, one is
    the multipart/mixed of the structure checks. Runs FETCH of every
    item, BODYSTRUCTURE against what the email package reads from the
    same text, SEARCH, STORE, COPY, APPEND, EXPUNGE and CLOSE after
    EXAMINE, and checks every answer. Prints one line per failed check
    and exits 1 when any failed.
"""
import email
import email.policy
import imaplib
import os
import re
import sys
import time

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


# ---- Responses as values ----------------------------------------------------

def segments(data):
    """imaplib's FETCH data as one stream of text and literal pieces."""
    out = []
    for item in data:
        if item is None:
            continue
        if isinstance(item, tuple):
            out.append(("text", item[0]))
            out.append(("literal", item[1]))
        else:
            out.append(("text", item))
    return out


class Reader:
    """Reads IMAP values: atoms, numbers, quoted strings, literals, NIL,
    parenthesised lists; a new response starts after a closing list at
    the top level."""

    def __init__(self, data):
        self.pieces = segments(data)
        self.i = 0
        self.pos = 0

    def text(self):
        while self.i < len(self.pieces):
            kind, value = self.pieces[self.i]
            if kind == "text" and self.pos < len(value):
                return value
            if kind == "literal":
                return None
            self.i += 1
            self.pos = 0
        return b""

    def skip_blanks(self):
        while True:
            t = self.text()
            if t is None or t == b"":
                return
            if t[self.pos:self.pos + 1] == b" ":
                self.pos += 1
            else:
                return

    def value(self):
        self.skip_blanks()
        t = self.text()
        if t is None:
            value = self.pieces[self.i][1]
            self.i += 1
            self.pos = 0
            return value
        c = t[self.pos:self.pos + 1]
        if c == b"(":
            self.pos += 1
            items = []
            while True:
                self.skip_blanks()
                t = self.text()
                if t is not None and t[self.pos:self.pos + 1] == b")":
                    self.pos += 1
                    return items
                items.append(self.value())
        if c == b'"':
            end = self.pos + 1
            out = b""
            while t[end:end + 1] != b'"':
                if t[end:end + 1] == b"\\":
                    end += 1
                out += t[end:end + 1]
                end += 1
            self.pos = end + 1
            return out
        m = re.compile(rb"\{(\d+)\}$").match(t, self.pos)
        if m:
            # The literal follows as the next piece.
            self.i += 1
            self.pos = 0
            value = self.pieces[self.i][1]
            self.i += 1
            return value
        m = re.compile(rb"[^ ()\[\]]+(\[[^\]]*\](<\d+>)?)?").match(t, self.pos)
        word = m.group(0)
        self.pos = m.end()
        if word == b"NIL":
            return None
        if word.isdigit():
            return int(word)
        return word

    def at_end(self):
        self.skip_blanks()
        return self.text() == b""


def fetch(m, numbers, items, uid=False):
    """{number: {ITEM NAME: value}} of one FETCH or UID FETCH."""
    if uid:
        typ, data = m.uid("FETCH", numbers, items)
    else:
        typ, data = m.fetch(numbers, items)
    check("FETCH %s %s" % (numbers, items), typ, "OK")
    out = {}
    r = Reader(data)
    while not r.at_end():
        number = r.value()
        values = r.value()
        d = {}
        for k in range(0, len(values), 2):
            d[values[k].decode().upper()] = values[k + 1]
        out[number] = d
    return out


def internal_time(value):
    """The moment an INTERNALDATE names, as seconds since 1970."""
    return int(time.mktime(imaplib.Internaldate2tuple(b'INTERNALDATE "' + value + b'"')))


def flags_of(m, number):
    return fetch(m, str(number), "(FLAGS)")[number]["FLAGS"]


# ---- BODYSTRUCTURE against the email package ----------------------------------

def part_size(part):
    """Octets of a part's body as stored: the raw payload of a leaf."""
    payload = part.get_payload(decode=False)
    if isinstance(payload, str):
        return len(payload.encode("latin-1", "surrogateescape"))
    return None


def compare_structure(what, body, part):
    ctype = part.get_content_maintype()
    subtype = part.get_content_subtype()
    if part.is_multipart() and ctype == "multipart":
        count = 0
        while isinstance(body[count], list):
            count += 1
        children = body[:count]
        check(what + " subtype", body[len(children)].decode().lower(), subtype)
        parts = part.get_payload()
        check(what + " parts", len(children), len(parts))
        for k, (child, sub) in enumerate(zip(children, parts)):
            compare_structure("%s.%d" % (what, k + 1), child, sub)
        params = body[len(children) + 1]
        names = [params[k].decode().lower() for k in range(0, len(params), 2)]
        check(what + " boundary parameter", "boundary" in names, True)
        return
    check(what + " type", body[0].decode().lower(), ctype)
    check(what + " subtype", body[1].decode().lower(), subtype)
    params = body[2] or []
    got = {params[k].decode().lower(): params[k + 1].decode() for k in range(0, len(params), 2)}
    for name, value in (part.get_params() or [])[1:]:
        check(what + " parameter " + name, got.get(name.lower()), value)
    check(what + " encoding", body[5].decode().lower(), part.get("Content-Transfer-Encoding", "7bit").lower())
    if ctype == "message" and subtype == "rfc822":
        inner = part.get_payload()[0]
        compare_structure(what + " message", body[8], inner)
    else:
        size = part_size(part)
        if size is not None:
            check(what + " size", body[6], size)


# ---- The scenario ---------------------------------------------------------------

def messages(host, port, user, password, fixtures):
    uids = sorted(int(name[:-4]) for name in os.listdir(fixtures) if name.endswith(".eml"))
    texts = {}
    for uid in uids:
        with open(os.path.join(fixtures, "%d.eml" % uid), "rb") as f:
            texts[uid] = f.read()
    m = imaplib.IMAP4(host, int(port), timeout=60)
    m.login(user, password)
    typ, data = m.select("INBOX")
    check("SELECT", (typ, data), ("OK", [str(len(uids)).encode()]))

    # Every message whole, byte for byte; sizes are the lengths of the text.
    got = fetch(m, "1:*", "(UID RFC822.SIZE BODY.PEEK[])")
    for n, uid in enumerate(uids, 1):
        check("UID of %d" % n, got[n]["UID"], uid)
        check("BODY[] of %d" % uid, got[n]["BODY[]"], texts[uid])
        check("RFC822.SIZE of %d" % uid, got[n]["RFC822.SIZE"], len(texts[uid]))
    check("PEEK keeps Recent", flags_of(m, 1), [b"\\Recent"])

    first = texts[uids[0]]
    header = first[:first.index(b"\r\n\r\n") + 4]
    got = fetch(m, "1", "(ENVELOPE BODY.PEEK[HEADER.FIELDS (Subject FROM)] BODY.PEEK[]<2.5> INTERNALDATE)")[1]
    env = got["ENVELOPE"]
    check("ENVELOPE date", env[0], b"14 Nov 2023 12:00:00 +0000")
    check("ENVELOPE subject", env[1], b"first \"quoted\"")
    check("ENVELOPE from", env[2], [[b"Ann Example", None, b"ann", b"example.test"]])
    check("ENVELOPE to", env[5], [[None, None, b"bob", b"example.test"]])
    check("ENVELOPE message-id", env[9], b"<1@example.test>")
    fields = b"".join(line + b"\r\n" for line in header.split(b"\r\n")
                      if line.lower().startswith((b"subject:", b"from:"))) + b"\r\n"
    check("HEADER.FIELDS", got["BODY[HEADER.FIELDS (SUBJECT FROM)]"], fields)
    check("partial", got["BODY[]<2>"], first[2:7])
    check("INTERNALDATE", internal_time(got["INTERNALDATE"]), 1699963200)

    # The multipart fixture: its structure as email reads it, a part's MIME
    # header and body.
    multi = [n for n, uid in enumerate(uids, 1) if b"multipart/mixed" in texts[uid]][0]
    mtext = texts[uids[multi - 1]]
    got = fetch(m, str(multi), "(BODYSTRUCTURE BODY.PEEK[1.MIME] BODY.PEEK[1] BODY.PEEK[3.1])")[multi]
    parsed = email.message_from_bytes(mtext, policy=email.policy.compat32)
    compare_structure("BODYSTRUCTURE", got["BODYSTRUCTURE"], parsed)
    first_part = parsed.get_payload()[0]
    mime = b"".join(b"%s: %s\r\n" % (k.encode(), v.encode()) for k, v in first_part.items()) + b"\r\n"
    check("BODY[1.MIME]", got["BODY[1.MIME]"], mime)
    check("BODY[1]", got["BODY[1]"], first_part.get_payload().encode())
    check("BODY[3.1] in the attached message", got["BODY[3.1]"],
          parsed.get_payload()[2].get_payload()[0].get_payload().encode())

    # Reading the text without PEEK marks the message seen.
    got = fetch(m, "1", "(BODY[TEXT])")[1]
    check("BODY[TEXT]", got["BODY[TEXT]"], first[len(header):])
    check("FLAGS after BODY[TEXT]", got.get("FLAGS"), [b"\\Seen"])

    # SEARCH: a table of keys and hits.
    n_scrambled = [n for n, uid in enumerate(uids, 1) if b"needle" in texts[uid]]
    cases = [
        ("ALL", list(range(1, len(uids) + 1))),
        ("SEEN", [1]),
        ("NOT SEEN", list(range(2, len(uids) + 1))),
        ("SUBJECT first", [1]),
        ("TEXT needle", n_scrambled),
        ("BODY \"lone dot\"", [1]),
        ("FROM ann", [1]),
        ("OR SEEN SUBJECT nul", [1, 2]),
        ("(SEEN SUBJECT first)", [1]),
        ("1:2", [1, 2]),
        ("UID %d" % uids[-1], [len(uids)]),
        ("SENTBEFORE 1-Jan-2024", [1]),
        ("SINCE 14-Nov-2023 BEFORE 15-Nov-2023", [1]),
        ("LARGER %d" % len(texts[uids[multi - 1]]), [multi]),
    ]
    for keys, want in cases:
        typ, data = m.search(None, keys)
        check("SEARCH " + keys, (typ, [int(x) for x in data[0].split()]), ("OK", want))
    typ, data = m.uid("SEARCH", "UNSEEN")
    check("UID SEARCH UNSEEN", [int(x) for x in data[0].split()], uids[1:])

    # STORE: add, remove, replace, silent.
    typ, data = m.store("2", "+FLAGS", "(\\Flagged \\Answered)")
    check("STORE +FLAGS", (typ, data), ("OK", [b"2 (FLAGS (\\Recent \\Answered \\Flagged) UID %d)" % uids[1]]))
    typ, data = m.store("2", "-FLAGS", "(\\Recent \\Answered)")
    check("STORE -FLAGS", (typ, data), ("OK", [b"2 (FLAGS (\\Flagged) UID %d)" % uids[1]]))
    typ, data = m.store("2", "FLAGS", "(\\Seen \\Draft)")
    check("STORE FLAGS", (typ, data), ("OK", [b"2 (FLAGS (\\Seen \\Draft) UID %d)" % uids[1]]))
    typ, data = m.store("2:3", "+FLAGS.SILENT", "(\\Deleted)")
    check("STORE .SILENT", (typ, data), ("OK", [None]))
    check("flags after .SILENT", flags_of(m, 3), [b"\\Recent", b"\\Deleted"])

    # COPY: into a missing folder nothing, into an existing one everything.
    typ, data = m.copy("1:*", "Missing")
    check("COPY to a missing folder", (typ, data), ("NO", [b"[TRYCREATE] Missing failed"]))
    check("CREATE Archive", m.create("Archive")[0], "OK")
    typ, data = m.copy("1:2", "Archive")
    check("COPY", typ, "OK")

    # APPEND with flags, date and a literal.
    appended = b"Subject: appended\r\n\r\nline\r\n.\r\n\x00end"
    date = imaplib.Time2Internaldate(time.mktime((2023, 7, 17, 10, 20, 30, 0, 0, -1)))
    typ, data = m.append("Archive", "(\\Seen \\Flagged)", date, appended)
    check("APPEND", (typ, data), ("OK", [b"APPEND completed"]))
    typ, data = m.append("Missing", None, None, b"x")
    check("APPEND to a missing folder", (typ, data), ("NO", [b"[TRYCREATE] Missing failed"]))

    # EXPUNGE reports each number after those removed before it.
    typ, data = m.expunge()
    check("EXPUNGE", (typ, data), ("OK", [b"2", b"2"]))
    typ, data = m.search(None, "ALL")
    check("after EXPUNGE", len(data[0].split()), len(uids) - 2)

    # The copies and the appended message in Archive.
    typ, data = m.select("Archive")
    check("SELECT Archive", (typ, data), ("OK", [b"3"]))
    got = fetch(m, "1:3", "(FLAGS INTERNALDATE BODY.PEEK[])")
    check("copy 1", got[1]["BODY[]"], texts[uids[0]])
    check("copy 2", got[2]["BODY[]"], texts[uids[1]])
    check("copy 2 flags", got[2]["FLAGS"], [b"\\Deleted", b"\\Seen", b"\\Draft"])
    check("appended", got[3]["BODY[]"], appended)
    check("appended flags", got[3]["FLAGS"], [b"\\Recent", b"\\Flagged", b"\\Seen"])
    check("appended date", internal_time(got[3]["INTERNALDATE"]), internal_time(date.strip('"').encode()))

    # CLOSE after EXAMINE deletes nothing; after SELECT it expunges.
    m.store("1", "+FLAGS", "(\\Deleted)")
    typ, data = m.select("Archive", readonly=True)
    check("EXAMINE", typ, "OK")
    typ, data = m.store("2", "+FLAGS", "(\\Deleted)")
    check("STORE under EXAMINE", (typ, data), ("OK", [b"2 (FLAGS (\\Deleted \\Seen \\Draft) UID 2)"]))
    check("CLOSE after EXAMINE", m.close()[0], "OK")
    typ, data = m.select("Archive")
    check("nothing expunged by CLOSE after EXAMINE", data, [b"3"])
    m.close()
    typ, data = m.select("Archive")
    check("CLOSE after SELECT expunges", data, [b"1"])
    m.logout()


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "messages":
        messages(*sys.argv[2:7])
    else:
        print(__doc__)
        return 2
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
