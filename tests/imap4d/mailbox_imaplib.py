#!/usr/bin/python3
"""The mailbox commands through Python's imaplib, as a mail client uses them.

mailbox_imaplib.py SCENARIO PORT USER PASSWORD
Each scenario asserts the exact answers and prints what it checked; any
mismatch ends it with a traceback and a nonzero exit status.
"""
import imaplib
import os
import socket
import sys


def connect(port, user, password):
    m = imaplib.IMAP4("127.0.0.1", port)
    m.login(user, password)
    return m


def ok(result, what):
    typ, data = result
    assert typ == "OK", "%s: %r %r" % (what, typ, data)
    print("ok", what, data)
    return data


def no(result, what):
    typ, data = result
    assert typ == "NO", "%s: %r %r" % (what, typ, data)
    print("no", what, data)
    return data


def last(m, code):
    """The last value of an untagged response or response code, taken."""
    values = m.response(code)[1]
    return values[-1]


def names(listing):
    """The mailbox names of LIST or LSUB data, as written."""
    out = []
    for line in listing:
        if line is None:
            continue
        assert line.startswith(b'() "/" "') and line.endswith(b'"'), line
        out.append(line[len(b'() "/" "'):-1].decode())
    return out


def commands(port, user, password):
    m = connect(port, user, password)
    # The logon imported the maildrop's three messages into INBOX.
    data = ok(m.select("INBOX"), "SELECT INBOX")
    assert data == [b"3"], data
    assert last(m, "RECENT") == b"3"
    assert last(m, "UNSEEN") == b"1"
    assert last(m, "UIDNEXT") == b"4"
    validity = last(m, "UIDVALIDITY")
    assert int(validity) > 0
    assert last(m, "FLAGS") == b"(\\Answered \\Flagged \\Deleted \\Seen \\Draft)"
    assert last(m, "PERMANENTFLAGS") == b"(\\Answered \\Flagged \\Deleted \\Seen \\Draft)"
    assert "READ-WRITE" in m.untagged_responses and "READ-ONLY" not in m.untagged_responses

    data = ok(m.select("INBOX", readonly=True), "EXAMINE INBOX")
    assert data == [b"3"], data
    assert last(m, "PERMANENTFLAGS") == b"()"
    assert "READ-ONLY" in m.untagged_responses and "READ-WRITE" not in m.untagged_responses
    assert last(m, "UIDVALIDITY") == validity

    # Nested CREATE makes the superiors; a trailing "/" is dropped.
    ok(m.create("Projects/2024/Q1"), "CREATE nested")
    ok(m.create('"Projects/Old Ones/"'), "CREATE quoted with a blank")
    data = no(m.create("projects/2024"), "CREATE existing in another case")
    assert data == [b"[TRYCREATE] projects/2024 failed"], data
    listing = names(ok(m.list('""', "*"), "LIST *"))
    assert listing == ["INBOX", "Projects", "Projects/2024", "Projects/2024/Q1", "Projects/Old Ones"], listing
    assert names(ok(m.list('""', "%"), "LIST %")) == ["INBOX", "Projects"]
    assert names(ok(m.list('""', "Projects/%"), "LIST Projects/%")) == ["Projects/2024", "Projects/Old Ones"]
    assert names(ok(m.list("Projects/", "*"), "LIST ref Projects/")) == ["2024", "2024/Q1", "Old Ones"]
    assert ok(m.list('""', '""'), "LIST empty pattern") == [b'() "/" ""']

    # SUBSCRIBE and UNSUBSCRIBE decide what LSUB shows.
    ok(m.unsubscribe("Projects/2024"), "UNSUBSCRIBE")
    assert names(ok(m.lsub('""', "*"), "LSUB *")) == ["INBOX", "Projects", "Projects/Old Ones"]
    ok(m.subscribe("Projects/2024"), "SUBSCRIBE")
    assert names(ok(m.lsub('""', "Projects/*"), "LSUB Projects/*")) == [
        "Projects/2024", "Projects/2024/Q1", "Projects/Old Ones"]
    ok(m.unsubscribe("NoSuchFolder"), "UNSUBSCRIBE of a missing folder")

    # STATUS: the fixed order whatever the order asked for.
    data = ok(m.status("INBOX", "(UNSEEN UIDNEXT MESSAGES)"), "STATUS INBOX")
    assert data == [b"INBOX (MESSAGES 3 UIDNEXT 4 UNSEEN 3)"], data
    data = ok(m.status('"Projects/Old Ones"', "(MESSAGES UIDVALIDITY)"), "STATUS quoted")
    assert data[0].startswith(b'"Projects/Old Ones" (MESSAGES 0 UIDVALIDITY '), data
    data = ok(m.status("Missing", "(MESSAGES RECENT UIDNEXT UNSEEN)"), "STATUS missing")
    assert data == [b"Missing (MESSAGES 0 RECENT 0 UIDNEXT 1 UNSEEN 0)"], data

    typ, data = m.namespace()
    assert (typ, data) == ("OK", [b'(("" "/")) NIL NIL']), (typ, data)

    # RENAME INBOX moves its messages and subfolders and leaves it empty.
    ok(m.create("INBOX/Sub"), "CREATE INBOX/Sub")
    ok(m.rename("INBOX", "Archive"), "RENAME INBOX")
    assert ok(m.select("Archive"), "SELECT Archive") == [b"3"]
    assert last(m, "UIDNEXT") == b"4"
    assert ok(m.select("INBOX"), "SELECT INBOX after") == [b"0"]
    assert "Archive/Sub" in names(ok(m.list('""', "*"), "LIST after rename"))
    ok(m.rename('"Projects/Old Ones"', "Attic"), "RENAME quoted")
    assert no(m.rename("Attic", "Archive"), "RENAME onto an existing folder") == [b"RENAME fails"]

    # DELETE: only an empty folder, never INBOX.
    assert no(m.delete("Archive"), "DELETE with messages") == [b"DELETE failed"]
    no(m.delete("inbox"), "DELETE INBOX")
    no(m.delete("Projects/2024"), "DELETE with a subfolder")
    assert ok(m.delete("Projects/2024/Q1"), "DELETE leaf") == [b"DELETE successful"]
    ok(m.delete("Projects/2024"), "DELETE now empty")
    assert no(m.select("Projects/2024"), "SELECT deleted") == [b"No such mailbox"]
    m.logout()
    print("done")


def noop_new_mail(port, user, password, maildrop):
    """Two sessions of one user; between them the maildrop gets new mail and
    a message vanishes from INBOX as another session's EXPUNGE makes it."""
    a = connect(port, user, password)
    b = connect(port, user, password)
    assert ok(a.select("INBOX"), "A SELECT") == [b"1"]
    ok(b.create("Shared/Seen"), "B CREATE")
    assert "Shared/Seen" in names(ok(a.list('""', "*"), "A LIST sees B's folder"))
    ok(a.rename("Shared/Seen", "Shared/Renamed"), "A RENAME")
    assert names(ok(b.list('""', "Shared/%"), "B LIST sees A's rename")) == ["Shared/Renamed"]
    for name in ("N1.MSG", "N2.MSG"):
        with open(os.path.join(maildrop, name), "wb") as f:
            f.write(b"Subject: " + name.encode() + b"\r\n\r\nnew\r\n.\r\n")
    for name in os.listdir(os.path.join(maildrop, "INBOX")):
        if name.startswith("0000000001-"):
            os.remove(os.path.join(maildrop, "INBOX", name))
    a.untagged_responses.clear()
    typ, data = a.noop()
    assert typ == "OK", (typ, data)
    got = {k: v for k, v in a.untagged_responses.items() if k in ("EXPUNGE", "EXISTS", "RECENT")}
    assert got == {"EXPUNGE": [b"1"], "EXISTS": [b"2"], "RECENT": [b"2"]}, got
    a.untagged_responses.clear()
    typ, data = a.noop()
    assert "EXISTS" not in a.untagged_responses, "no second report"
    data = ok(b.status("INBOX", "(MESSAGES UIDNEXT)"), "B STATUS")
    assert data == [b"INBOX (MESSAGES 2 UIDNEXT 4)"], data
    assert ok(b.select("INBOX"), "B SELECT") == [b"2"]
    # SELECT imports new mail when it names INBOX, not through the alias.
    with open(os.path.join(maildrop, "N3.MSG"), "wb") as f:
        f.write(b"Subject: N3\r\n\r\nthird\r\n.\r\n")
    assert ok(b.select("&U9dP4TDIMOwwpA-"), "B SELECT by the alias") == [b"2"]
    assert ok(b.select("inbox"), "B SELECT inbox") == [b"3"]
    assert last(b, "UIDNEXT") == b"5"
    a.logout()
    b.logout()
    print("done")


class Raw:
    """A line client that sends names as literals, bytes as they are."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.buf = b""
        self.n = 0
        assert self.line().startswith(b"* OK")

    def line(self):
        while b"\r\n" not in self.buf:
            data = self.sock.recv(65536)
            assert data, "connection closed"
            self.buf += data
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def command(self, *parts):
        """parts: bytes sent as they are, or ("literal", bytes)."""
        self.n += 1
        tag = b"r%d" % self.n
        out = tag
        for part in parts:
            if isinstance(part, tuple):
                self.sock.sendall(out + b" {%d}\r\n" % len(part[1]))
                cont = self.line()
                assert cont.startswith(b"+ "), cont
                out = part[1]
            else:
                out += b" " + part
        self.sock.sendall(out + b"\r\n")
        lines = []
        while True:
            line = self.line()
            lines.append(line)
            if line.startswith(tag + b" "):
                return lines


def bad_names(port, user, password):
    r = Raw(port)
    assert r.command(b"LOGIN", user.encode(), password.encode())[-1].startswith(b"r1 OK")
    bad = [b"..", b"a/../b", b"/x", b"a//b", b"a\x00b", b".hidden", b"Work/.x", b"n" * 300, b"INBOX/uid",
           b"uid", b"imap.idx", b"$LockFile", b"link/sub", b"..\\outside", b"a:b", b""]
    for name in bad:
        lit = ("literal", name) if name else b'""'
        checks = [
            ((b"CREATE", lit), b"NO "),
            ((b"DELETE", lit), b"NO DELETE failed"),
            ((b"RENAME", b"Work", lit), b"NO RENAME fails"),
            ((b"SELECT", lit), b"NO No such mailbox"),
            ((b"EXAMINE", lit), b"NO No such mailbox"),
        ]
        if name:
            checks.append(((b"RENAME", lit, b"Fresh"), b"NO RENAME fails"))
        # A well-formed name through the symlink is a missing folder there.
        if name and name != b"link/sub":
            checks.append(((b"SUBSCRIBE", lit), b"NO SUBSCRIBE failed"))
            checks.append(((b"LIST", b'""', lit), b"NO LIST failed"))
        for parts, want in checks:
            lines = r.command(*parts)
            tagged = lines[-1].split(b" ", 1)[1]
            assert tagged.startswith(want), (name, parts[0], lines)
            assert len(lines) == 1, (name, parts[0], lines)
        print("refused", name[:40])
    # The symlink itself is no folder: nothing reaches through it.
    assert r.command(b"SELECT", b"link")[-1].endswith(b"NO No such mailbox")
    assert b" NO [TRYCREATE] link failed" in r.command(b"CREATE", b"link")[-1]
    assert r.command(b"DELETE", b"link")[-1].endswith(b"NO DELETE failed")
    for pattern in (b"link/*", b"link/sub/%"):
        lines = r.command(b"LIST", b'""', pattern)
        assert lines == [b"r%d OK LIST completed" % r.n], lines
    assert r.command(b"SUBSCRIBE", b"link/sub")[-1].endswith(b"OK SUBSCRIBE completed")
    print("done")


def shared(port, user, password, mode):
    """The shared folders of the user's $Shared file: read-only, or "rw"."""
    m = connect(port, user, password)
    typ, data = m.namespace()
    assert data == [b'(("" "/")) NIL (("#shared/" "/"))'], data
    assert names(ok(m.list('""', "#shared/*"), "LIST shared")) == ["#shared/news", "#shared/news/local", "#shared/staff"]
    assert names(ok(m.list("#shared/", "%"), "LIST shared reference")) == ["#shared/news", "#shared/staff"]
    if mode == "rw":
        assert ok(m.select("#shared/news"), "SELECT shared") == [b"1"]
        assert "READ-WRITE" in m.untagged_responses
    else:
        try:
            m.select("#shared/news")
            raise AssertionError("SELECT of a shared folder without the write right is read-write")
        except imaplib.IMAP4.readonly:
            print("ok SELECT shared is read-only")
        m.untagged_responses.clear()
    data = ok(m.status("#shared/news", "(MESSAGES UNSEEN)"), "STATUS shared")
    assert data == [b"#shared/news (MESSAGES 1 UNSEEN 1)"], data
    if mode == "rw":
        ok(m.create("#shared/new/deep"), "CREATE shared")
        ok(m.rename("#shared/new", "#shared/renamed"), "RENAME shared")
        assert no(m.rename("#shared/renamed", "mine"), "RENAME out of the shared tree") == [b"RENAME fails"]
    else:
        data = no(m.create("#shared/new"), "CREATE shared")
        assert data == [b'CREATE "#shared/new" doesn\'t have right'], data
        assert no(m.delete("#shared/staff"), "DELETE shared") == [b'DELETE "#shared/staff" doesn\'t have right']
        assert no(m.unsubscribe("#shared/staff"), "UNSUBSCRIBE shared") == [b"UNSUBSCRIBE doesn't have right"]
    m.logout()
    print("done")


SCENARIOS = {"shared": shared, "commands": commands, "noop": noop_new_mail, "badnames": bad_names}

if __name__ == "__main__":
    SCENARIOS[sys.argv[1]](int(sys.argv[2]), *sys.argv[3:])
