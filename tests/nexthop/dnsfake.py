#!/usr/bin/python3
"""A scripted name server for the MX lookup tests: answers every query on
one address and port (UDP and TCP) in the way its mode says, well formed or
deliberately broken. Run inside the tests' own network namespace.

    dnsfake.py ADDRESS PORT MODE [ARG]

Modes: cname-mx           a CNAME record before two MX records
       truncated-rdata    the last MX record's data cut short
       compression-loop   an exchange name that points at itself
       wrong-id           an answer with another ID, then the right one
       tc25               UDP: TC set, no records; TCP: 25 MX, over 2048 bytes
       nodata             NOERROR without records, AA set
       nodata-ra          NOERROR without records, RA set
       nodata-lame        NOERROR without records, neither AA nor RA
       rcode N            the response code N, no records
       silent             reads queries and never answers
"""
import select
import socket
import struct
import sys

from dnslib import CNAME, DNSRecord, MX, QTYPE, RR


def reply_for(query, mode, arg):
    """The answer bytes for one query (None: no answer)."""
    q = DNSRecord.parse(query)
    name = str(q.q.qname)
    r = q.reply()          # QR, AA and RD set, RA set by dnslib
    r.header.ra = 0
    if mode == "cname-mx":
        r.add_answer(RR(name, QTYPE.CNAME, rdata=CNAME("alias." + name), ttl=60))
        r.add_answer(RR(name, QTYPE.MX, rdata=MX("mx20." + name, 20), ttl=60))
        r.add_answer(RR(name, QTYPE.MX, rdata=MX("mx10." + name, 10), ttl=60))
        return r.pack()
    if mode == "truncated-rdata":
        r.add_answer(RR(name, QTYPE.MX, rdata=MX("mx10." + name, 10), ttl=60))
        data = bytearray(r.pack())
        data[6:8] = struct.pack(">H", 2)
        # A second record whose data length claims 40 bytes more than the
        # answer holds: preference 20 and "mx20" + the question name.
        data += struct.pack(">HHHIH", 0xC00C, 15, 1, 60, 9 + 40)
        data += struct.pack(">H", 20) + b"\x04mx20" + struct.pack(">H", 0xC00C)
        return bytes(data)
    if mode == "compression-loop":
        data = bytearray(r.pack())
        data[6:8] = struct.pack(">H", 1)
        # Owner: pointer to the question; data: preference 10 and a name
        # that is a pointer to itself.
        rr_at = len(data)
        data += struct.pack(">HHHIH", 0xC00C, 15, 1, 60, 4)
        data += struct.pack(">H", 10)
        data += struct.pack(">H", 0xC000 | (rr_at + 12 + 2))
        return bytes(data)
    if mode == "tc25":
        return None  # handled by the transport
    if mode == "nodata":
        return r.pack()
    if mode == "nodata-ra":
        r.header.aa = 0
        r.header.ra = 1
        return r.pack()
    if mode == "nodata-lame":
        r.header.aa = 0
        return r.pack()
    if mode == "rcode":
        r.header.rcode = int(arg)
        return r.pack()
    return None


def tc25_answer(query, tcp):
    q = DNSRecord.parse(query)
    name = str(q.q.qname)
    r = q.reply()
    if not tcp:
        r.header.tc = 1
        return r.pack()
    # 25 records of 99 bytes (the name's own suffix compressed): the first
    # 20 fit in 2048 bytes, the 21st does not. Preferences fall, so the
    # best ones lie beyond the twentieth.
    for i in range(25):
        host = "mx%02d-%s.q%02d%s.%s" % (i + 1, "p" * 55, i + 1, "q" * 18, name)
        r.add_answer(RR(name, QTYPE.MX, rdata=MX(host, 25 - i), ttl=60))
    return r.pack()


def main():
    addr, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    arg = sys.argv[4] if len(sys.argv) > 4 else ""
    family = socket.AF_INET6 if ":" in addr else socket.AF_INET
    udp = socket.socket(family, socket.SOCK_DGRAM)
    udp.bind((addr, port))
    tcp = socket.socket(family, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind((addr, port))
    tcp.listen(8)
    print("dnsfake %s on %s:%d" % (mode, addr, port), flush=True)
    while True:
        ready, _, _ = select.select([udp, tcp], [], [])
        if udp in ready:
            query, peer = udp.recvfrom(4096)
            # The readiness probe of the test fixture gets a plain answer.
            if b"\x09zov-ready\x00" in query:
                udp.sendto(DNSRecord.parse(query).reply().pack(), peer)
                continue
            print("udp query from %s" % (peer,), flush=True)
            if mode == "silent":
                continue
            if mode == "wrong-id":
                q = DNSRecord.parse(query)
                wrong = q.reply()
                wrong.header.id = (q.header.id + 1) & 0xFFFF
                wrong.add_answer(RR(str(q.q.qname), QTYPE.MX, rdata=MX("wrong." + str(q.q.qname), 1), ttl=60))
                udp.sendto(wrong.pack(), peer)
                right = q.reply()
                right.add_answer(RR(str(q.q.qname), QTYPE.MX, rdata=MX("right." + str(q.q.qname), 5), ttl=60))
                udp.sendto(right.pack(), peer)
                continue
            if mode == "tc25":
                udp.sendto(tc25_answer(query, False), peer)
                continue
            answer = reply_for(query, mode, arg)
            if answer is not None:
                udp.sendto(answer, peer)
        if tcp in ready:
            conn, _ = tcp.accept()
            conn.settimeout(10)
            try:
                head = conn.recv(2)
                (length,) = struct.unpack(">H", head)
                query = b""
                while len(query) < length:
                    chunk = conn.recv(length - len(query))
                    if not chunk:
                        break
                    query += chunk
                print("tcp query", flush=True)
                if mode == "tc25":
                    answer = tc25_answer(query, True)
                else:
                    answer = reply_for(query, mode, arg)
                if answer is not None:
                    conn.sendall(struct.pack(">H", len(answer)) + answer)
            except Exception as e:  # a broken query must not end the server
                print("tcp error %r" % (e,), flush=True)
            finally:
                conn.close()


if __name__ == "__main__":
    main()
