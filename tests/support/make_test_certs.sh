#!/usr/bin/env bash
# Makes the certificates the TLS tests use, in the directory given: a CA with the server's
# certificate and clients' (one named by subjectAltName, one by common name alone, one expired,
# one revoked by the CA's CRL), and a second CA with a client of its own. P-256 keys: quick to make.
set -euo pipefail
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
ca() {  # name
    key "$1"
    openssl req -x509 -new -key "$1.key" -out "$1.pem" -subj "/CN=$1" -days 30 \
        -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
leaf() {  # name, CA, days, subjectAltName (or empty)
    key "$1"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
    local ext=$1.ext
    echo "basicConstraints=CA:false" > "$ext"
    [[ -n $4 ]] && echo "subjectAltName=$4" >> "$ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$3" \
        -extfile "$ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$ext"
}
ca ca
ca other-ca
leaf server ca 30 "IP:127.0.0.1,DNS:localhost"
leaf nas-good ca 30 "DNS:nas1.example.net,IP:127.0.0.1"
leaf nas-cn ca 30 ""
leaf nas-expired ca -1 "DNS:nas1.example.net"
leaf nas-stranger other-ca 30 "DNS:nas1.example.net"
leaf nas-revoked ca 30 "DNS:nas1.example.net"
# The CA's CRL, revoking nas-revoked.
: > index.txt
echo 1000 > crlnumber
printf '[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\ncrlnumber = crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n' > ca.cnf
openssl ca -batch -config ca.cnf -keyfile ca.key -cert ca.pem -revoke nas-revoked.pem 2>/dev/null
openssl ca -batch -config ca.cnf -keyfile ca.key -cert ca.pem -gencrl -out ca.crl 2>/dev/null
chmod 600 ./*.key
