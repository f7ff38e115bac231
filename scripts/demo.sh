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

# The demo domain (a local group named like the domain) and its account.
"$bin/zovnet" group members NQTUsers >/dev/null 2>&1 || "$bin/zovnet" group add NQTUsers --comment "Mail users"
"$bin/zovnet" group members example.test >/dev/null 2>&1 || "$bin/zovnet" group add example.test --comment example.test
if ! "$bin/zovnet" user info demo >/dev/null 2>&1; then
  mkdir -p "$ZOV_ROOT/home/demo"
  echo 'demo-password' | "$bin/zovnet" user add demo --full-name "Demo User" --home "$ZOV_ROOT/home/demo"
  "$bin/zovnet" group addmember NQTUsers demo
  "$bin/zovnet" group addmember example.test demo
  "$bin/zovnet" right grant SeBatchLogonRight NQTUsers
fi

# Services: install once, start when stopped.
for svc in zovtest zovds; do
  name=$(echo "$svc" | tr a-z A-Z)
  "$bin/zovsvc" query "$name" >/dev/null 2>&1 || "$bin/$svc" -install
  "$bin/zovsvc" query "$name" | grep -q RUNNING || "$bin/zovsvc" start "$name"
done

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
                 ring the doorbell after queueing an entry: zovring
Event log:       $ZOV_ROOT/var/log/zov/Application.log
Service console: $ZOV_ROOT/var/log/zov/<name>.console
Stop everything: zovsvc shutdown
INFO
