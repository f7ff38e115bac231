#!/usr/bin/python3
"""Many concurrent POP3 sessions on Python's poplib.

HOST PORT PREFIX COUNT
    COUNT threads log on as PREFIX1 ... PREFIXCOUNT with the passwords
    pw1 ... pwCOUNT, wait until every session is logged on, then STAT and
    QUIT. Prints one line per failed session and "ok N" with the number of
    sessions that did all three; exit 0 only when all did.
"""
import poplib
import resource
import sys
import threading


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    host, port, prefix, count = argv[1], int(argv[2]), argv[3], int(argv[4])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))
    # Every session is held open until all are logged on, so the server
    # has them all at once.
    barrier = threading.Barrier(count)
    lock = threading.Lock()
    failures = []
    done = [0]

    def session(n):
        p = None
        try:
            p = poplib.POP3(host, port, timeout=120)
            p.user("%s%d" % (prefix, n))
            p.pass_("pw%d" % n)
            barrier.wait(timeout=120)
            p.stat()
            p.quit()
            with lock:
                done[0] += 1
        except Exception as e:  # any failure of this session is reported
            barrier.abort()
            with lock:
                failures.append("%d: %r" % (n, e))
            if p is not None:
                try:
                    p.close()
                except OSError:
                    pass

    threads = [threading.Thread(target=session, args=(n,)) for n in range(1, count + 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # The sessions a broken barrier released say nothing of the cause.
    failures.sort(key=lambda line: "BrokenBarrierError" in line)
    for line in failures[:20]:
        print(line)
    print("ok %d" % done[0])
    return 0 if done[0] == count else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
