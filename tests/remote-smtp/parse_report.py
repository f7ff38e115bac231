#!/usr/bin/python3
# Checks a received message the way a mail reader takes it: every line
# ends in CRLF, and the standard email parser reads its headers and body.
# Prints "From:", "To:", "Subject:" and the body; exits 1 on a bare LF or
# CR, or on a parser defect.
import email
import email.policy
import sys

data = open(sys.argv[1], 'rb').read()
if data.replace(b'\r\n', b'').count(b'\n') or data.replace(b'\r\n', b'').count(b'\r'):
    print('bare line end')
    sys.exit(1)
msg = email.message_from_bytes(data, policy=email.policy.compat32)
if msg.defects:
    print('defects: %r' % msg.defects)
    sys.exit(1)
print('From: %s' % msg['From'])
print('To: %s' % msg['To'])
print('Subject: %s' % msg['Subject'])
print(msg.get_payload(decode=False))
