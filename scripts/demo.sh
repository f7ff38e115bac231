#!/usr/bin/env bash
# Builds the suite and starts every program built so far on an embedded
# root, .zov-root/ under the checkout, without root privileges: installs and
# starts the services, makes a demo domain and account, and prints how to
# reach each part. Running it again keeps what exists.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOV_BENCH=ON -DZOV_SANITIZE=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
export ZOV_ROOT="$top/.zov-root"
bin="$top/build/bin"
mkdir -p "$ZOV_ROOT"

# Settings every program reads.
"$bin/zovreg" mkkey 'SOFTWARE\KAVRO\NQT'
"$bin/zovreg" get 'SOFTWARE\KAVRO\NQT' MailGroup >/dev/null 2>&1 ||
  "$bin/zovreg" set 'SOFTWARE\KAVRO\NQT' MailGroup sz NQTUsers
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

# Services: install once, start when stopped.
for svc in zovtest zovds zovpop3d; do
  name=$(echo "$svc" | tr a-z A-Z)
  "$bin/zovsvc" query "$name" >/dev/null 2>&1 || "$bin/$svc" -install
  "$bin/zovsvc" query "$name" | grep -q RUNNING || "$bin/zovsvc" start "$name"
done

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
fi

echo
"$bin/zovsvc" list
cat <<INFO

Embedded root:   $ZOV_ROOT
Use the tools:   export ZOV_ROOT="$ZOV_ROOT" PATH="$bin:\$PATH"
Services:        zovsvc list | query NAME | stop NAME | start NAME
Registry:        zovreg keys 'SOFTWARE\\KAVRO\\NQT'; zovreg get 'SOFTWARE\\KAVRO\\NQT'
Accounts:        zovnet user list; demo account "demo" in domain example.test,
                 password "demo-password": echo demo-password | zovnet logon demo
Delivery agent:  spool $ZOV_ROOT/var/spool/zov/mail/ (queue: incoming/);
                 ring the doorbell after queueing an entry: zovring;
                 demo's mailbox: $ZOV_ROOT/home/demo/INETMAIL/INBOX/
POP3 server:     127.0.0.1:$pop3_port (USER/PASS; APOP needs the account's password file), e.g.
                 python3 -c "import poplib; p=poplib.POP3('127.0.0.1', $pop3_port); p.user('demo'); p.pass_('demo-password'); print(p.stat()); p.quit()"
Event log:       $ZOV_ROOT/var/log/zov/Application.log
Service console: $ZOV_ROOT/var/log/zov/<name>.console
Stop everything: zovsvc shutdown
INFO
