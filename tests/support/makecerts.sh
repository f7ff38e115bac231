#!/bin/bash
# makecerts.sh DIR: the certificates of the TLS tests, made with openssl
# into DIR (P-256 keys, valid for two days; each server file holds its
# certificate and then its key):
#   ca.pem          the test CA (give it to a client as SSL_CERT_FILE)
#   good.pem        "localhost" and 127.0.0.1, issued by the test CA
#   wrongname.pem   "other.test" only, issued by the test CA
#   selfsigned.pem  "localhost" and 127.0.0.1, issued by itself
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj "/CN=Zov Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

# issue NAME SAN: NAME.pem signed by the test CA.
issue() {
    key "$1.key"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
    printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$2" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
        -out "$1.crt" 2>/dev/null
    cat "$1.crt" "$1.key" >"$1.pem"
}
issue good "DNS:localhost,IP:127.0.0.1"
issue wrongname "DNS:other.test"

key selfsigned.key
openssl req -x509 -new -key selfsigned.key -out selfsigned.crt -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
cat selfsigned.crt selfsigned.key >selfsigned.pem
