# Shared by the python SMTP peers of the end-to-end tests: the RCPT answer
# for refused addresses and the saving of each delivered message as
# OUTDIR/msg-N.eml (as received) with its envelope in OUTDIR/msg-N.json,
# each file renamed into place whole so a polling test never reads half.
# The handler has outdir, refuse (lower-case addresses), count, lock, log().
import json
import os


def answer_rcpt(handler, envelope, address):
    if address.lower() in handler.refuse:
        handler.log({'event': 'rcpt', 'to': address, 'reply': 550})
        return '550 5.1.1 <%s> no such user here' % address
    handler.log({'event': 'rcpt', 'to': address, 'reply': 250})
    envelope.rcpt_tos.append(address)
    return '250 OK'


# The message's number.
def save_message(handler, envelope):
    with handler.lock:
        handler.count += 1
        n = handler.count
    base = os.path.join(handler.outdir, 'msg-%d' % n)
    with open(base + '.eml.part', 'wb') as f:
        f.write(envelope.original_content or envelope.content)
    with open(base + '.json.part', 'w') as f:
        json.dump({'from': envelope.mail_from, 'to': envelope.rcpt_tos}, f)
    os.rename(base + '.eml.part', base + '.eml')
    os.rename(base + '.json.part', base + '.json')
    return n
