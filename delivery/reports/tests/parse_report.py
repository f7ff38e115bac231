#!/usr/bin/python3
# Reads a queued failure report as a receiving server would: checks the
# transmission form (CRLF only, one "." line at the end, nothing after
# it), undoes the dot-stuffing and parses the message with Python's email
# package. Prints one JSON object: the headers, the body lines, and the
# form checks; exits 1 when the text cannot be taken apart at all.
import email
import email.policy
import json
import sys

data = open(sys.argv[1], 'rb').read()
result = {}
result['crlf_only'] = b'\n' not in data.replace(b'\r\n', b'') and b'\r\r\n' not in data
lines = data.split(b'\r\n')
if lines and lines[-1] == b'':
    lines.pop()
ends = [k for k, line in enumerate(lines) if line == b'.']
result['dot_lines'] = len(ends)
result['dot_is_last'] = bool(ends) and ends[0] == len(lines) - 1
content = lines[:ends[0]] if ends else lines
unstuffed = [line[1:] if line.startswith(b'.') else line for line in content]
msg = email.message_from_bytes(b'\r\n'.join(unstuffed) + b'\r\n', policy=email.policy.compat32)
result['headers'] = {k.lower(): v for k, v in msg.items()}
body = msg.get_payload()
result['body'] = body.split('\r\n') if isinstance(body, str) else []
result['defects'] = len(msg.defects)
print(json.dumps(result, sort_keys=True))
