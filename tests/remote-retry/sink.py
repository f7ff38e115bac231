#!/usr/bin/python3
# The SMTP peer of the retry tests: accepts mail on 127.0.0.1:PORT, saves
# each delivered message as OUTDIR/msg-N.eml (as received, CRLF) with its
# envelope in OUTDIR/msg-N.json, and logs every RCPT in OUTDIR/events.log
# (one JSON object a line). --defer-data N answers the first N DATA
# commands with 451; --refuse ADDR answers every RCPT of ADDR with 550.
# usage: sink.py PORT OUTDIR [--defer-data N] [--refuse ADDR]...
import json
import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import sinkstore  # noqa: E402

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, outdir, defer_data, refuse):
        self.outdir = outdir
        self.defer_data = defer_data
        self.refuse = refuse
        self.count = 0
        self.lock = threading.Lock()

    def log(self, event):
        event['time'] = time.time()
        with self.lock, open(os.path.join(self.outdir, 'events.log'), 'a') as f:
            f.write(json.dumps(event) + '\n')

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        return sinkstore.answer_rcpt(self, envelope, address)

    async def handle_DATA(self, server, session, envelope):
        n = sinkstore.save_message(self, envelope)
        self.log({'event': 'data', 'to': envelope.rcpt_tos, 'n': n})
        return '250 OK queued as %d' % n


class DeferringSMTP(SMTP):
    async def smtp_DATA(self, arg):
        handler = self.event_handler
        if handler.defer_data > 0 and self.envelope.rcpt_tos:
            handler.defer_data -= 1
            handler.log({'event': 'data-command', 'to': self.envelope.rcpt_tos, 'reply': 451})
            await self.push('451 4.3.0 try again later')
            return
        await super().smtp_DATA(arg)


class DeferringController(Controller):
    def factory(self):
        return DeferringSMTP(self.handler, **self.SMTP_kwargs)


def main():
    port, outdir = int(sys.argv[1]), sys.argv[2]
    defer_data, refuse = 0, set()
    args = sys.argv[3:]
    while args:
        if args[0] == '--defer-data':
            defer_data = int(args[1])
        elif args[0] == '--refuse':
            refuse.add(args[1].lower())
        args = args[2:]
    controller = DeferringController(Handler(outdir, defer_data, refuse), hostname='127.0.0.1', port=port,
                            server_hostname='sink.test')
    controller.start()
    open(os.path.join(outdir, 'ready'), 'w').close()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    stop.wait()
    controller.stop()


if __name__ == '__main__':
    main()
