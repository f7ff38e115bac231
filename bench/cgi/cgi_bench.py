#!/usr/bin/python3
"""The user CGI's cost per request: ab (apache2-utils) against one lighttpd
on a private root, first the password-change view (?mode=PV: a process,
the request read, one template page), then a static file of the same
size. Prints both rates and their ratio, and "PASS cgi_view_rate" (or
FAIL) when the CGI answers at least 1/50 of the static rate; "SKIP" when
ab or lighttpd is missing. Run as root, it runs in a private network
namespace and the servers as uid 65534, as the served tests do."""
import os
import re
import shutil
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.join("@ZOV_SOURCE_DIR@", "tests", "cgi", "site"))
os.environ.setdefault("ZOV_BIN_DIR", "@ZOV_BIN_DIR@")
os.environ.setdefault("ZOV_SOURCE_DIR", "@ZOV_SOURCE_DIR@")
import cgisite  # noqa: E402

CONCURRENCY = 4
CGI_REQUESTS = 2000
STATIC_REQUESTS = 20000
TARGET_RATIO = 50.0


def rate(url, requests):
    out = subprocess.run(["ab", "-q", "-n", str(requests), "-c", str(CONCURRENCY), url], capture_output=True,
                         text=True, timeout=600)
    if out.returncode != 0:
        raise SystemExit("ab failed: " + out.stderr)
    failed = int(re.search(r"^Failed requests:\s+(\d+)", out.stdout, re.M).group(1))
    if failed or "Non-2xx responses" in out.stdout:
        raise SystemExit("ab saw failed requests:\n" + out.stdout)
    return float(re.search(r"^Requests per second:\s+([\d.]+)", out.stdout, re.M).group(1))


def bench(test_dir):
    root = cgisite.Root(test_dir)
    try:
        root.install_site()
        base = root.start_lighttpd()
        view = base + "cgi-bin/zovuser.cgi/sample/?mode=PV"
        body = urllib.request.urlopen(view, timeout=60).read()
        with open(os.path.join(root.path, "var/www/zov/same-size.html"), "wb") as f:
            f.write(b"x" * len(body))
        cgi = rate(view, CGI_REQUESTS)
        static = rate(base + "same-size.html", STATIC_REQUESTS)
    finally:
        root.close()
    ratio = static / cgi
    print("cgi ?mode=PV: %.0f requests/s; static file of %d bytes: %.0f requests/s; ratio static/cgi %.1f"
          % (cgi, len(body), static, ratio))
    print("%s cgi_view_rate (ratio %.1f, target at most %.0f)" % ("PASS" if ratio <= TARGET_RATIO else "FAIL",
                                                                   ratio, TARGET_RATIO))


def main():
    if not shutil.which("ab") or not os.path.exists("/usr/sbin/lighttpd"):
        print("SKIP cgi_view_rate (ab or lighttpd not installed)")
        return
    sys.argv = [a for a in sys.argv if not a.startswith("--benchmark")]
    cgisite.main(lambda: bench(os.environ["ZOV_TEST_DIR"]))


if __name__ == "__main__":
    main()
