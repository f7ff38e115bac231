#!/usr/bin/env bash
# Builds the suite and starts every program built so far on an embedded
# root, .zov-root/ under the checkout, without root privileges: installs and
# starts the services, makes a demo domain and account with its password
# file, delivers a first message, writes .zov-root/env for other shells and
# prints how to reach each part. It returns once every service it started
# answers and the first message is in the mailbox. Running it again keeps
# what exists.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOV_BENCH=ON -DZOV_SANITIZE=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
export ZOV_ROOT="$top/.zov-root"
bin="$top/build/bin"
# The program directory (gateway.dat, the machine key) is made up front so
# a user can put a gateway table there at once.
mkdir -p "$ZOV_ROOT/etc/zov"

limit=60
# Runs "$@" until it succeeds, at most $limit seconds; says what it waited
# for when it never did.
wait_for() {
  local what=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    if ((SECONDS >= end)); then
      echo "demo.sh: $what: not within $limit s" >&2
      return 1
    fi
    sleep 0.1
  done
}
# A POP3 session that gets the greeting, then quits.
pop3_greets() (
  exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
  IFS= read -r -t 10 line <&3 || exit 1
  printf 'QUIT\r\n' >&3
  [[ $line == "+OK"* ]]
) 2>/dev/null
# An IMAP4 session that gets the greeting, then logs out.
imap4_greets() (
  exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
  IFS= read -r -t 10 line <&3 || exit 1
  printf 'a LOGOUT\r\n' >&3
  [[ $line == "* OK"* ]]
) 2>/dev/null
running() { "$bin/zovsvc" query "$1" 2>/dev/null | grep -q '^state: 4 RUNNING$'; }

# Settings every program reads.
"$bin/zovreg" mkkey 'SOFTWARE\KAVRO\NQT'
"$bin/zovreg" get 'SOFTWARE\KAVRO\NQT' MailGroup >/dev/null 2>&1 ||
  "$bin/zovreg" set 'SOFTWARE\KAVRO\NQT' MailGroup sz NQTUsers
# The account set-up is what this script does by hand (mail group, its
# batch-logon right), so the account manager starts without asking.
"$bin/zovreg" get 'SOFTWARE\KAVRO\NQT' UserManager >/dev/null 2>&1 ||
  "$bin/zovreg" set 'SOFTWARE\KAVRO\NQT' UserManager dword 1
"$bin/zovreg" get 'SOFTWARE\KAVRO\NQT' DomainNamesAreLocal >/dev/null 2>&1 ||
  "$bin/zovreg" set 'SOFTWARE\KAVRO\NQT' DomainNamesAreLocal names example.test
# No name lookups of the host's own name; mailbox directories made on first
# delivery.
"$bin/zovreg" get 'SOFTWARE\KAVRO\NQT' HostName >/dev/null 2>&1 ||
  "$bin/zovreg" set 'SOFTWARE\KAVRO\NQT' HostName sz localhost
"$bin/zovreg" get 'SOFTWARE\KAVRO\NQT' AutoCreateInboxDir >/dev/null 2>&1 ||
  "$bin/zovreg" set 'SOFTWARE\KAVRO\NQT' AutoCreateInboxDir dword 1
# The POP3 server on an unprivileged port.
pop3_port=11110
pop3_parameters='SYSTEM\CurrentControlSet\Services\ZOVPOP3D\Parameters'
"$bin/zovreg" mkkey "$pop3_parameters"
"$bin/zovreg" get "$pop3_parameters" PortNo >/dev/null 2>&1 ||
  "$bin/zovreg" set "$pop3_parameters" PortNo dword "$pop3_port"
pop3_port=$("$bin/zovreg" get "$pop3_parameters" PortNo | cut -f3)
# The IMAP4 server likewise.
imap4_port=11143
imap4_parameters='SYSTEM\CurrentControlSet\Services\ZOVIMAP4D\Parameters'
"$bin/zovreg" mkkey "$imap4_parameters"
"$bin/zovreg" get "$imap4_parameters" PortNo >/dev/null 2>&1 ||
  "$bin/zovreg" set "$imap4_parameters" PortNo dword "$imap4_port"
imap4_port=$("$bin/zovreg" get "$imap4_parameters" PortNo | cut -f3)

# The demo domain (a local group named like the domain) and its account.
"$bin/zovnet" group members NQTUsers >/dev/null 2>&1 || "$bin/zovnet" group add NQTUsers --comment "Mail users"
"$bin/zovnet" group members example.test >/dev/null 2>&1 || "$bin/zovnet" group add example.test --comment example.test
if ! "$bin/zovnet" user info demo >/dev/null 2>&1; then
  mkdir -p "$ZOV_ROOT/home/demo"
  echo 'demo-password' | "$bin/zovnet" user add demo --full-name "Demo User" --home "$ZOV_ROOT/home/demo"
  "$bin/zovnet" group addmember NQTUsers demo
  "$bin/zovnet" group addmember example.test demo
  "$bin/zovnet" right grant SeBatchLogonRight NQTUsers
  welcome=1
fi
# The password file APOP reads holds the account's own password; written
# while the account still has the demo's password.
if echo 'demo-password' | "$bin/zovnet" logon demo >/dev/null 2>&1; then
  echo 'demo-password' | "$bin/zovpwfile" set demo
fi

# Services: install once, start when stopped. zovsvc start returns once
# the service left START_PENDING; RUNNING is checked, then what each one
# serves: the delivery agent's doorbell, the POP3 and IMAP4 servers' ports
# (they listen only after they reported RUNNING).
for svc in zovtest zovds zovpop3d zovimap4d; do
  name=$(echo "$svc" | tr a-z A-Z)
  "$bin/zovsvc" query "$name" >/dev/null 2>&1 || "$bin/$svc" -install
  running "$name" || "$bin/zovsvc" start "$name"
  wait_for "$name RUNNING (see $ZOV_ROOT/var/log/zov/$name.console)" running "$name"
done
wait_for "the doorbell of ZOVDS answering" "$bin/zovring"
wait_for "ZOVPOP3D greeting on 127.0.0.1:$pop3_port" pop3_greets "$pop3_port"
wait_for "ZOVIMAP4D greeting on 127.0.0.1:$imap4_port" imap4_greets "$imap4_port"

# A first message for the demo account, queued as the SMTP receiver would:
# the message, then its recipient file by a rename, then the doorbell.
if [ "${welcome:-0}" = 1 ]; then
  queue="$ZOV_ROOT/var/spool/zov/mail/incoming"
  entry="B$(date +%s)0"
  entry=${entry:0:11}
  printf 'From: postmaster@example.test\r\nTo: demo@example.test\r\nSubject: Welcome\r\n\r\nThis mailbox works.\r\n.\r\n' >"$queue/$entry.MSG"
  printf 'Message-ID: <%s@localhost>\nReturn-path: <postmaster@example.test>\nRecipient: <demo@example.test>\n' "$entry" >"$queue/$entry.tmp"
  mv "$queue/$entry.tmp" "$queue/$entry.RCP"
  "$bin/zovring"
  # The agent publishes a mailbox file by a rename: once it is there, it is
  # whole.
  wait_for "delivery of $entry to demo" test -e "$ZOV_ROOT/home/demo/INETMAIL/INBOX/$entry.MSG"
fi

# The user CGI under lighttpd with the sample site in etc/zov/cgi/sample/
# (kept when it exists, so a site's edits stay), never as root: lighttpd
# runs the CGI as its own user.
web_port=18080
web_pid="$ZOV_ROOT/run/zov/lighttpd.pid"
web_answers() (
  exec 3<>"/dev/tcp/127.0.0.1/$web_port" || exit 1
  printf 'GET / HTTP/1.0\r\n\r\n' >&3
  IFS= read -r -t 10 line <&3 || exit 1
  [[ $line == "HTTP/1."?" 200"* ]]
) 2>/dev/null
if [ "$(id -u)" = 0 ]; then
  web_note="not started: as root lighttpd would run the CGI as root; run scripts/demo.sh as a user"
elif [ ! -x /usr/sbin/lighttpd ]; then
  web_note="not started: lighttpd is not installed"
else
  mkdir -p "$ZOV_ROOT/etc/zov/cgi" "$ZOV_ROOT/var/www/zov" "$ZOV_ROOT/usr/lib/cgi-bin" "$ZOV_ROOT/var/log/zov" \
    "$ZOV_ROOT/run/zov"
  [ -d "$ZOV_ROOT/etc/zov/cgi/sample" ] || cp -r cgi/templates/sample "$ZOV_ROOT/etc/zov/cgi/sample"
  [ -e "$ZOV_ROOT/var/www/zov/index.html" ] || cp cgi/templates/sample/index.html "$ZOV_ROOT/var/www/zov/"
  cp "$bin/zovuser.cgi" "$ZOV_ROOT/usr/lib/cgi-bin/zovuser.cgi"
  cat >"$ZOV_ROOT/etc/lighttpd.conf" <<CONF
server.document-root = "$ZOV_ROOT/var/www/zov"
server.bind = "127.0.0.1"
server.port = $web_port
server.pid-file = "$web_pid"
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
server.errorlog = "$ZOV_ROOT/var/log/zov/lighttpd-error.log"
index-file.names = ("index.html")
mimetype.assign = (".html" => "text/html; charset=utf-8")
alias.url = ("/cgi-bin/" => "$ZOV_ROOT/usr/lib/cgi-bin/")
\$HTTP["url"] =~ "^/cgi-bin/" {
    cgi.assign = (".cgi" => "")
}
setenv.add-environment = ("ZOV_ROOT" => "$ZOV_ROOT")
CONF
  if ! { [ -s "$web_pid" ] && kill -0 "$(cat "$web_pid")" 2>/dev/null; }; then
    /usr/sbin/lighttpd -f "$ZOV_ROOT/etc/lighttpd.conf"
  fi
  wait_for "lighttpd on 127.0.0.1:$web_port (see $ZOV_ROOT/var/log/zov/lighttpd-error.log)" web_answers
  web_note="http://127.0.0.1:$web_port/ (sign-up, password, forwarding, lists);
                 stop: kill \$(cat $web_pid)"
fi

# What a second shell sources to reach this root and not the host's.
printf 'export ZOV_ROOT=%q\nexport PATH=%q:"$PATH"\n' "$ZOV_ROOT" "$bin" >"$ZOV_ROOT/env"

echo
"$bin/zovsvc" list
cat <<INFO

Embedded root:   $ZOV_ROOT
Other shells:    . $ZOV_ROOT/env
$(sed 's/^/                 /' "$ZOV_ROOT/env")
Services:        zovsvc list | query NAME | stop NAME | start NAME
Registry:        zovreg keys 'SOFTWARE\\KAVRO\\NQT'; zovreg get 'SOFTWARE\\KAVRO\\NQT'
Accounts:        zovnet user list; demo account "demo" in domain example.test,
                 password "demo-password": echo demo-password | zovnet logon demo
Password file:   echo PASSWORD | zovpwfile set USER   (APOP, CRAM-MD5)
Delivery agent:  spool $ZOV_ROOT/var/spool/zov/mail/ (queue: incoming/);
                 ring the doorbell after queueing an entry: zovring;
                 demo's mailbox: $ZOV_ROOT/home/demo/INETMAIL/INBOX/
POP3 server:     127.0.0.1:$pop3_port (USER/PASS and APOP), e.g.
                 curl pop3://demo:demo-password@127.0.0.1:$pop3_port/1
                 python3 -c "import poplib; p=poplib.POP3('127.0.0.1', $pop3_port); p.user('demo'); p.pass_('demo-password'); print(p.stat()); p.quit()"
IMAP4 server:    127.0.0.1:$imap4_port (LOGIN, AUTHENTICATE CRAM-MD5 and LOGIN), e.g.
                 python3 -c "import imaplib; m=imaplib.IMAP4('127.0.0.1', $imap4_port); m.login('demo', 'demo-password'); print(m.capability()); m.logout()"
Account manager: ZOV_ROOT=$ZOV_ROOT $bin/zovmanager   (a window: needs a display;
                 the tree without one: QT_QPA_PLATFORM=offscreen ZOV_MANAGER_TREE_DUMP=1)
Control panel:   ZOV_ROOT=$ZOV_ROOT $bin/zovcontrol   (a window: needs a display; the first run
                 asks to register the services; the sheet's tabs without a display, once
                 asked: QT_QPA_PLATFORM=offscreen ZOV_CONTROL_SHEET_DUMP=1)
User CGI:        $web_note
Event log:       $ZOV_ROOT/var/log/zov/Application.log
Service console: $ZOV_ROOT/var/log/zov/<name>.console
Stop everything: zovsvc shutdown   (reset: then rm -rf $ZOV_ROOT)
INFO
