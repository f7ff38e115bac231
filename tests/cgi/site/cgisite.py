"""Support of the served user CGI tests: a private root with the suite's
settings, lighttpd serving zovuser.cgi and the sample site on a free
loopback port, the delivery agent and the POP3 server in debug mode, queue
entries written as the SMTP receiver writes them, and headless Chromium.

Run as root (as CI does), the test program first enters a private network
namespace (tests/support/netns/netns-run), then runs its tests as the
unprivileged uid 65534, which owns the test directory: the web server, the
CGI, the services and the browser all run as that one user.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("ZOV_BIN_DIR", "")
SOURCE = os.environ.get("ZOV_SOURCE_DIR", "")
SAMPLE = os.path.join(SOURCE, "cgi", "templates", "sample")
NETNS_RUN = os.path.join(SOURCE, "tests", "support", "netns", "netns-run")
TEST_UID = 65534

SUITE_KEY = "SOFTWARE\\KAVRO\\NQT"
LISTS_KEY = SUITE_KEY + "\\Lists"
AGENT_KEY = "SYSTEM\\CurrentControlSet\\Services\\ZOVDS"
POP3_PARAMETERS = "SYSTEM\\CurrentControlSet\\Services\\ZOVPOP3D\\Parameters"
DOMAIN = "a.example"


def wait_for(predicate, seconds=60, what="condition"):
    """Polls `predicate` until it holds; fails the caller after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        if predicate():
            return
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Root:
    """One private ZOV_ROOT with the tools, servers and files of a test."""

    def __init__(self, parent):
        self.path = tempfile.mkdtemp(prefix="root-", dir=parent)
        os.chmod(self.path, 0o755)
        self.env = dict(os.environ, ZOV_ROOT=self.path)
        self.env.pop("ZOV_SERVICE", None)
        self.children = []
        self.queue = os.path.join(self.path, "var/spool/zov/mail/incoming")
        self.entries = 0

    # The layer's tools.
    def run(self, argv, input_text="", check=True):
        r = subprocess.run(argv, input=input_text.encode(), env=self.env, capture_output=True, timeout=120)
        if check and r.returncode != 0:
            raise AssertionError("%s: exit %d\n%s%s" % (" ".join(argv), r.returncode, r.stdout.decode(errors="replace"),
                                                      r.stderr.decode(errors="replace")))
        return r

    def reg(self, *args):
        if args[0] == "set":
            self.run([BIN + "/zovreg", "mkkey", args[1]])
        return self.run([BIN + "/zovreg"] + list(args)).stdout.decode()

    def net(self, *args, password=None, check=True):
        return self.run([BIN + "/zovnet"] + list(args), input_text="" if password is None else password + "\n",
                        check=check)

    def keys(self, key):
        r = self.run([BIN + "/zovreg", "keys", key], check=False)
        return r.stdout.decode().splitlines() if r.returncode == 0 else None

    def value(self, key, name):
        r = self.run([BIN + "/zovreg", "get", key, name], check=False)
        if r.returncode != 0 or not r.stdout:
            return None
        return r.stdout.decode().rstrip("\n").split("\t", 2)[2]

    def export(self, key):
        return self.run([BIN + "/zovreg", "export", key], check=False).stdout

    def logon(self, user, password):
        return self.net("logon", user, password=password, check=False).returncode == 0

    def configure(self):
        """The mail group with the batch logon right, one local domain,
        mailboxes below the homes, cheap password hashes and a gateway that
        keeps every remote hop on loopback."""
        self.reg("set", SUITE_KEY, "DomainNamesAreLocal", "names", DOMAIN)
        self.reg("set", SUITE_KEY, "MailGroup", "sz", "NQTUsers")
        self.reg("set", SUITE_KEY, "PostMaster", "sz", "postmaster@" + DOMAIN)
        self.reg("set", SUITE_KEY, "AutoCreateInboxDir", "dword", "1")
        self.reg("set", SUITE_KEY, "CheckLocalDomainIP", "dword", "0")
        self.reg("set", SUITE_KEY, "MailInBoxDir", "sz", "%HOME%\\INETMAIL\\INBOX")
        self.reg("set", AGENT_KEY + "\\Parameters", "Timeout", "dword", "2")
        self.reg("set", AGENT_KEY, "MaxThread", "dword", "1")
        self.reg("set", AGENT_KEY, "ThreadType", "dword", "1")
        self.reg("set", "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer", "sz", "127.0.0.1")
        os.makedirs(os.path.join(self.path, "etc/zov/cgi"), exist_ok=True)
        with open(os.path.join(self.path, "etc/zov/gateway.dat"), "w") as f:
            f.write("*,127.0.0.1,9\r\n")
        self.net("hashcost", "1", "8192")
        self.net("group", "add", "NQTUsers")
        self.net("group", "add", DOMAIN, "--comment", DOMAIN)
        self.net("right", "grant", "SeBatchLogonRight", "NQTUsers")

    # Files of accounts.
    def home(self, user):
        return os.path.join(self.path, "home", user)

    def inbox(self, user):
        return os.path.join(self.home(user), "INETMAIL", "INBOX")

    def messages(self, user):
        try:
            return sorted(n for n in os.listdir(self.inbox(user)) if n.endswith(".MSG"))
        except FileNotFoundError:
            return []

    def tree(self, top):
        """Every path below `top` with its mode and size: what a refused
        operation must leave as it was."""
        out = {}
        for dirpath, dirnames, filenames in os.walk(top):
            for n in dirnames + filenames:
                p = os.path.join(dirpath, n)
                st = os.lstat(p)
                out[os.path.relpath(p, top)] = (st.st_mode, st.st_size if not os.path.isdir(p) else 0)
        return out

    # Servers.
    def start(self, argv, name):
        log = open(os.path.join(self.path, name + ".log"), "wb")
        child = subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                 cwd=self.path)
        self.children.append((child, log))
        return child

    def stop(self, child):
        if child.poll() is None:
            child.send_signal(signal.SIGINT)
            try:
                child.wait(60)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def log(self, name):
        with open(os.path.join(self.path, name + ".log"), "rb") as f:
            return f.read().decode(errors="replace")

    def close(self):
        for child, log in reversed(self.children):
            if child.poll() is None:
                child.kill()
                child.wait()
            log.close()
        shutil.rmtree(self.path, ignore_errors=True)

    def install_site(self):
        """The sample site in etc/zov/cgi/sample/, its start page as the web
        server's document root and the CGI in usr/lib/cgi-bin/."""
        shutil.copytree(SAMPLE, os.path.join(self.path, "etc/zov/cgi/sample"))
        www = os.path.join(self.path, "var/www/zov")
        os.makedirs(www)
        shutil.copy(os.path.join(SAMPLE, "index.html"), www)
        cgibin = os.path.join(self.path, "usr/lib/cgi-bin")
        os.makedirs(cgibin)
        shutil.copy(BIN + "/zovuser.cgi", cgibin)

    def start_lighttpd(self):
        self.http_port = free_port()
        conf = os.path.join(self.path, "etc/lighttpd.conf")
        os.makedirs(os.path.join(self.path, "var/log"), exist_ok=True)
        with open(conf, "w") as f:
            f.write(lighttpd_config(self.path, self.http_port))
        self.lighttpd = self.start(["/usr/sbin/lighttpd", "-D", "-f", conf], "lighttpd")
        wait_for(lambda: accepts(self.http_port) or self.lighttpd.poll() is not None, what="lighttpd")
        if self.lighttpd.poll() is not None:
            raise AssertionError("lighttpd ended: " + self.log("lighttpd"))
        return "http://127.0.0.1:%d/" % self.http_port

    def start_pop3(self):
        self.pop3_port = free_port()
        self.reg("set", POP3_PARAMETERS, "PortNo", "dword", str(self.pop3_port))
        self.reg("set", SUITE_KEY, "HostName", "sz", "localhost")
        self.pop3 = self.start([BIN + "/zovpop3d", "-debug"], "zovpop3d")

        def greets():
            try:
                with socket.create_connection(("127.0.0.1", self.pop3_port), timeout=5) as s:
                    return s.recv(512).startswith(b"+OK")
            except OSError:
                return False
        wait_for(greets, what="zovpop3d")

    def start_agent(self):
        self.run([BIN + "/zovds", "-install"])
        self.agent = self.start([BIN + "/zovds", "-debug"], "zovds")

    # The queue, as the SMTP receiver writes it.
    def queue_message(self, sender, recipients, subject):
        self.entries += 1
        name = "C%010d" % self.entries
        os.makedirs(self.queue, exist_ok=True)
        msg = os.path.join(self.queue, name + ".MSG")
        with open(msg, "wb") as f:
            f.write(("From: <%s>\r\nTo: <%s>\r\nSubject: %s\r\nMessage-ID: <%s@receiver.example>\r\n\r\n"
                     "body of %s\r\n.\r\n" % (sender, recipients[0], subject, name, subject)).encode())
            f.flush()
            os.fsync(f.fileno())
        past = time.time() - 600
        os.utime(msg, (past, past))
        part = os.path.join(self.queue, "." + name + ".part")
        with open(part, "w") as f:
            f.write("Message-ID: <%s@receiver.example>\nReturn-path: <%s>\n" % (name, sender))
            for r in recipients:
                f.write("Recipient: <%s>\n" % r)
        os.rename(part, os.path.join(self.queue, name + ".RCP"))
        self.run([BIN + "/zovring"], check=False)
        return name

    def settled(self):
        """No entry left in the queue and no list chunk or lock waiting."""
        for top in (self.queue, os.path.join(self.path, "var/spool/zov/mail/lists")):
            for dirpath, _, filenames in os.walk(top):
                for n in filenames:
                    if n.endswith((".RCP", ".$CP", ".$WR", "$LockFile")):
                        return False
        return True


def lighttpd_config(root, port):
    """lighttpd on 127.0.0.1:`port`: the start page from var/www/zov, the
    CGI as /cgi-bin/zovuser.cgi, whose PATH_INFO names the site; ZOV_ROOT
    passed into the CGI's otherwise cleared environment."""
    return """server.document-root = "{root}/var/www/zov"
server.bind = "127.0.0.1"
server.port = {port}
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
server.errorlog = "{root}/var/log/lighttpd-error.log"
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html; charset=utf-8", ".png" => "image/png")
alias.url = ("/cgi-bin/" => "{root}/usr/lib/cgi-bin/")
$HTTP["url"] =~ "^/cgi-bin/" {{
    cgi.assign = (".cgi" => "")
}}
setenv.add-environment = ("ZOV_ROOT" => "{root}")
""".format(root=root, port=port)


def browser(profile_dir):
    """Headless Chromium through chromedriver, kept on loopback: no
    background traffic, no component updates, no lookups of its own."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-domain-reliability", "--disable-client-side-phishing-detection",
                "--no-pings", "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
                "--dns-prefetch-disable", "--window-size=1000,1800", "--user-data-dir=" + profile_dir):
        options.add_argument(arg)
    service = Service("/usr/bin/chromedriver", log_path=os.path.join(profile_dir, "..", "chromedriver.log"))
    return webdriver.Chrome(service=service, options=options)


PEERS = ("/usr/sbin/lighttpd", "/usr/bin/chromium", "/usr/bin/chromedriver")


def skip_without_peers(peers=PEERS):
    """Exits 77 (CTest's skip) naming the first peer that is not installed."""
    for peer in peers:
        if not os.path.exists(peer):
            print("SKIP: %s is not installed" % peer)
            sys.exit(77)


def main(test_module_main):
    """Runs the tests in a private network namespace as uid TEST_UID when
    started as root; screenshots reach ZOV_SCREENSHOT_DIR from the test
    directory afterwards."""
    if "--worker" in sys.argv:
        i = sys.argv.index("--worker")
        os.environ["ZOV_TEST_DIR"] = sys.argv[i + 1]
        del sys.argv[i:i + 2]
        test_module_main()
        return
    if os.geteuid() == 0 and not os.environ.get("ZOV_NETNS"):
        os.execv(NETNS_RUN, [NETNS_RUN, sys.executable] + sys.argv)
    test_dir = tempfile.mkdtemp(prefix="e2e-cgi-")
    os.chmod(test_dir, 0o755)
    screens = os.path.join(test_dir, "screens")
    os.makedirs(screens)
    argv = [sys.executable] + sys.argv + ["--worker", test_dir]
    if os.geteuid() == 0:
        for dirpath, dirnames, filenames in os.walk(test_dir):
            for n in [dirpath] + [os.path.join(dirpath, x) for x in dirnames + filenames]:
                os.chown(n, TEST_UID, TEST_UID)
        argv = ["setpriv", "--reuid", str(TEST_UID), "--regid", str(TEST_UID), "--clear-groups"] + argv
    env = dict(os.environ, HOME=test_dir)
    try:
        code = subprocess.call(argv, env=env)
        wanted = os.environ.get("ZOV_SCREENSHOT_DIR")
        if wanted:
            os.makedirs(wanted, exist_ok=True)
            for n in os.listdir(screens):
                shutil.copy(os.path.join(screens, n), wanted)
    finally:
        shutil.rmtree(test_dir, ignore_errors=True)
    sys.exit(code)
