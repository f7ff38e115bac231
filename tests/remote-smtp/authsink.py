#!/usr/bin/python3
# The SMTP peer of the client's end-to-end tests: aiosmtpd on 127.0.0.1:PORT
# offering AUTH PLAIN, LOGIN and CRAM-MD5 (checked with hmac), plain or with
# implicit TLS. Each delivered message is saved as OUTDIR/msg-N.eml (as
# received, CRLF) with its envelope in OUTDIR/msg-N.json; every TLS hello
# (with the name the client asked for), AUTH (and whether it came over
# TLS), RCPT and DATA outcome is one JSON line of OUTDIR/events.log.
# usage: authsink.py PORT OUTDIR [--auth USER:PASS] [--refuse ADDR]...
#                    [--refuse-data ADDR] [--tls PEM]
#   --auth         every mail needs AUTH with that user and password
#   --refuse       RCPT of ADDR gets 550
#   --refuse-data  a message for ADDR gets 554 after its data
#   --tls          implicit TLS with the certificate and key of PEM
import base64
import hashlib
import hmac
import json
import os
import signal
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import sinkstore  # noqa: E402

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword


class Handler:
    def __init__(self, outdir, user, password, refuse, refuse_data):
        self.outdir = outdir
        self.user = user
        self.password = password
        self.refuse = refuse
        self.refuse_data = refuse_data
        self.count = 0
        self.lock = threading.Lock()

    def log(self, event):
        with self.lock, open(os.path.join(self.outdir, 'events.log'), 'a') as f:
            f.write(json.dumps(event) + '\n')

    def check(self, server, mechanism, login, ok):
        tls = server.transport.get_extra_info('ssl_object') is not None
        self.log({'event': 'auth', 'mechanism': mechanism, 'ok': ok, 'tls': tls})
        return AuthResult(success=ok, handled=False, auth_data=login)

    # PLAIN and LOGIN come through here.
    def authenticator(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == self.user
              and auth_data.password.decode() == self.password)
        return self.check(server, mechanism, auth_data.login if isinstance(auth_data, LoginPassword) else b'', ok)

    async def auth_CRAM__MD5(self, server, args):
        challenge = ('<%d.%d@sink.test>' % (os.getpid(), time.time_ns())).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return self.check(server, 'CRAM-MD5', b'', False)
        login, _, digest = answer.partition(b' ')
        expected = hmac.new(self.password.encode(), challenge, hashlib.md5).hexdigest().encode()
        ok = login.decode() == self.user and hmac.compare_digest(digest, expected)
        return self.check(server, 'CRAM-MD5', login, ok)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        return sinkstore.answer_rcpt(self, envelope, address)

    async def handle_DATA(self, server, session, envelope):
        if any(r.lower() in self.refuse_data for r in envelope.rcpt_tos):
            self.log({'event': 'data', 'to': envelope.rcpt_tos, 'reply': 554})
            return '554 5.6.0 content refused'
        n = sinkstore.save_message(self, envelope)
        self.log({'event': 'data', 'to': envelope.rcpt_tos, 'reply': 250, 'n': n})
        return '250 OK queued as %d' % n


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    user = password = tls = None
    refuse, refuse_data = set(), set()
    args = sys.argv[3:]
    while args:
        opt, value = args[0], args[1]
        args = args[2:]
        if opt == '--auth':
            user, _, password = value.partition(':')
        elif opt == '--refuse':
            refuse.add(value.lower())
        elif opt == '--refuse-data':
            refuse_data.add(value.lower())
        elif opt == '--tls':
            tls = value
    handler = Handler(outdir, user, password, refuse, refuse_data)
    kwargs = {}
    if user is not None:
        kwargs = dict(authenticator=handler.authenticator, auth_required=True, auth_require_tls=False)
    if tls is not None:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(tls)
        context.sni_callback = lambda sslobj, name, ctx: handler.log({'event': 'tls-hello', 'server_name': name})
        kwargs['ssl_context'] = context
    controller = Controller(handler, hostname='127.0.0.1', port=port, **kwargs)
    controller.start()
    open(os.path.join(outdir, 'ready'), 'w').close()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    done.wait()
    controller.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
