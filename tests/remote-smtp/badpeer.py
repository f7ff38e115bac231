#!/usr/bin/python3
# A small SMTP peer with awkward replies for the client's end-to-end tests,
# on 127.0.0.1:PORT. Messages it takes are saved as OUTDIR/msg-N.eml
# (unstuffed, CRLF) with OUTDIR/msg-N.json; each session's commands are
# appended to OUTDIR/commands.log.
# usage: badpeer.py PORT OUTDIR MODE
#   multiline  multi-line greeting and EHLO reply
#   bare       replies of a code alone ("250\r\n")
#   split      every reply written three bytes at a time
#   overflow   an EHLO reply of more than 1023 bytes (HELO works)
#   greet554   a "554" greeting on every connection
#   dropdata   the first session ends in the middle of the data
#   dot354     "354" after the data (the message is not confirmed)
#   data250    "250" to DATA (what follows would be commands)
#   mail334    "334" to MAIL
import json
import os
import socket
import sys
import threading
import time

PORT, OUTDIR, MODE = int(sys.argv[1]), sys.argv[2], sys.argv[3]
lock = threading.Lock()
state = {'sessions': 0, 'messages': 0}


def send(conn, text):
    data = text.encode()
    if MODE == 'split':
        for i in range(0, len(data), 3):
            conn.sendall(data[i:i + 3])
            time.sleep(0.02)
    else:
        conn.sendall(data)


class Lines:
    def __init__(self, conn):
        self.conn = conn
        self.buf = b''

    def read(self):
        while b'\n' not in self.buf:
            chunk = self.conn.recv(4096)
            if not chunk:
                return None
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b'\n')
        return line.rstrip(b'\r').decode('latin-1')


def reply(code, text):
    return '%s\r\n' % code if MODE == 'bare' else '%s %s\r\n' % (code, text)


def save(sender, rcpts, lines):
    with lock:
        state['messages'] += 1
        n = state['messages']
    base = os.path.join(OUTDIR, 'msg-%d' % n)
    body = ''.join((l[1:] if l.startswith('.') else l) + '\r\n' for l in lines)
    with open(base + '.eml.part', 'wb') as f:
        f.write(body.encode('latin-1'))
    with open(base + '.json.part', 'w') as f:
        json.dump({'from': sender, 'to': rcpts}, f)
    os.rename(base + '.eml.part', base + '.eml')
    os.rename(base + '.json.part', base + '.json')


def session(conn, number):
    lines = Lines(conn)
    log = []
    try:
        if MODE == 'greet554':
            send(conn, '554 no service here\r\n')
        elif MODE == 'multiline':
            send(conn, '220-peer.test first\r\n220-second line\r\n220 third line\r\n')
        else:
            send(conn, reply(220, 'peer.test ready'))
        sender, rcpts = None, []
        while True:
            line = lines.read()
            if line is None:
                return
            log.append(line)
            verb = line.split(' ')[0].upper()
            if verb == 'EHLO':
                if MODE == 'overflow':
                    send(conn, ''.join('250-EXTENSION-%03d %s\r\n' % (i, 'x' * 40) for i in range(40))
                         + '250 END\r\n')
                elif MODE == 'multiline':
                    send(conn, '250-peer.test\r\n250-SIZE 1000000\r\n250 8BITMIME\r\n')
                else:
                    send(conn, reply(250, 'peer.test'))
            elif verb == 'HELO':
                send(conn, reply(250, 'peer.test'))
            elif verb == 'MAIL':
                sender = line.partition(':')[2].strip().strip('<>')
                send(conn, reply(334, 'VXNlcm5hbWU6') if MODE == 'mail334' else reply(250, 'sender ok'))
            elif verb == 'RCPT':
                rcpts.append(line.partition(':')[2].strip().strip('<>'))
                send(conn, reply(250, 'recipient ok'))
            elif verb == 'DATA' and MODE == 'data250':
                send(conn, reply(250, 'ok'))
            elif verb == 'DATA':
                send(conn, reply(354, 'go ahead'))
                if MODE == 'dropdata' and number == 1:
                    lines.read()
                    return
                data = []
                while True:
                    l = lines.read()
                    if l is None:
                        return
                    if l == '.':
                        break
                    data.append(l)
                save(sender, rcpts, data)
                send(conn, reply(354, 'more') if MODE == 'dot354' else reply(250, 'queued'))
                sender, rcpts = None, []
            elif verb == 'QUIT':
                send(conn, reply(221, 'bye'))
                return
            else:
                send(conn, reply(500, 'what'))
    except OSError:
        pass
    finally:
        with lock, open(os.path.join(OUTDIR, 'commands.log'), 'a') as f:
            f.write(json.dumps({'session': number, 'commands': log}) + '\n')
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', PORT))
    listener.listen(16)
    open(os.path.join(OUTDIR, 'ready'), 'w').close()
    while True:
        conn, _ = listener.accept()
        with lock:
            state['sessions'] += 1
            number = state['sessions']
        threading.Thread(target=session, args=(conn, number), daemon=True).start()


if __name__ == '__main__':
    sys.exit(main())
