#!/usr/bin/python3
# Parses one message as received by the sink with Python's email package
# and prints its headers and body lines as one JSON object, with the
# check that every line ends in CRLF.
import email
import email.policy
import json
import sys

data = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(data, policy=email.policy.compat32)
body = msg.get_payload()
print(json.dumps({
    'crlf_only': b'\n' not in data.replace(b'\r\n', b'') and b'\r\r\n' not in data,
    'headers': {k.lower(): v for k, v in msg.items()},
    'body': body.split('\r\n') if isinstance(body, str) else [],
    'defects': len(msg.defects),
}, sort_keys=True))
