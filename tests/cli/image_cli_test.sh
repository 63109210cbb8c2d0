#!/usr/bin/env bash
# End-to-end checks of `keltodfu image` through the real program.
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect CODE STDERR_SUBSTRING -- command...
expect() {
    local code=$1 text=$2
    shift 3
    "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" -eq "$code" ] || fail "$* exited $got, expected $code: $(cat "$work/err")"
    if [ -n "$text" ] && ! grep -q -- "$text" "$work/err"; then
        fail "$*: stderr lacks '$text': $(cat "$work/err")"
    fi
}

printf 'firmware body bytes' > "$work/body"
expect 0 "" -- "$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 --load-addr 0x3000 --extra-trailer 8
expect 0 "" -- "$bin" image verify "$work/fw.img"
"$bin" image info "$work/fw.img" --json > "$work/info.json" || fail "info --json"
python3 - "$work/info.json" "$work/fw.img" <<'PY' || fail "info --json content"
import json, sys, hashlib, zlib
info = json.load(open(sys.argv[1]))
data = open(sys.argv[2], 'rb').read()
p = 32 + 19
assert info["size"] == len(data) == p + 40 + 8, info
assert info["crc32"] == zlib.crc32(data), info
assert info["sha256"] == hashlib.sha256(data[:p]).hexdigest(), info
assert info["load_addr"] == 0x3000 and info["hdr_size"] == 32 and info["img_size"] == 19
assert info["flags"] == 0 and info["pad1"] == 0 and info["protect_tlv_size"] == 0
assert info["valid"] and info["version"] == "1.2.3+4", info
assert info["version_hex"] == "01-02-0003-00000004", info
PY

# Damaged copies: each refusal names its reason.
corrupt() {  # OFFSET HEXBYTE OUT [SOURCE, fw.img by default]
    cp "${4:-$work/fw.img}" "$3"
    printf "\\x$2" | dd of="$3" bs=1 seek="$1" conv=notrunc status=none
}
corrupt 0 00 "$work/magic.img";   expect 1 "magic" -- "$bin" image verify "$work/magic.img"
corrupt 8 1f "$work/hdr.img";     expect 1 "header size" -- "$bin" image verify "$work/hdr.img"
corrupt 40 ff "$work/body.img";   expect 1 "digest mismatch" -- "$bin" image verify "$work/body.img"
head -c 20 "$work/fw.img" > "$work/short.img"
expect 1 "too short" -- "$bin" image verify "$work/short.img"
head -c 80 "$work/fw.img" > "$work/nodigest.img"
expect 1 "too short for the SHA-256" -- "$bin" image verify "$work/nodigest.img"
expect 1 "not found" -- "$bin" image verify "$work/missing.img"
cp "$work/fw.img" "$work/zero.img"
printf '\x00\x00\x00\x00' | dd of="$work/zero.img" bs=1 seek=12 conv=notrunc status=none
expect 1 "image size is 0" -- "$bin" image verify "$work/zero.img"

# A protected TLV area: security counter 7 and entry 0x60 = ab cd ef (19 bytes
# after the 51 bytes of header and body), then the area with the digest at 70.
expect 0 "" -- "$bin" image create "$work/body" "$work/prot.img" --version 1.2.3+4 --security-counter 7 --protected-tlv 0x60=abcdef
expect 0 "" -- "$bin" image verify "$work/prot.img"
"$bin" image info "$work/prot.img" --json > "$work/prot.json" || fail "info --json of prot.img"
python3 - "$work/prot.json" "$work/prot.img" <<'PY' || fail "info --json of prot.img content"
import json, sys, hashlib, struct
info = json.load(open(sys.argv[1]))
data = open(sys.argv[2], 'rb').read()
assert len(data) == 51 + 19 + 40 == info["size"], info
assert info["protect_tlv_size"] == 19, info
assert data[51:59] == struct.pack("<HHBBH", 0x6908, 19, 0x50, 0, 4) and data[59:63] == b"\x07\0\0\0"
assert info["sha256"] == hashlib.sha256(data[:70]).hexdigest() == data[78:110].hex(), info
assert info["tlvs"] == [{"protected": True, "type": 0x50, "length": 4},
                        {"protected": True, "type": 0x60, "length": 3},
                        {"protected": False, "type": 0x10, "length": 32}], info
assert "tlv_error" not in info
PY
"$bin" image info "$work/prot.img" > "$work/prot.txt" || fail "info of prot.img"
grep -q "^tlv protected *type 0x50, 4 bytes$" "$work/prot.txt" || fail "info lacks the counter: $(cat "$work/prot.txt")"
grep -q "^tlv unprotected *type 0x10, 32 bytes$" "$work/prot.txt" || fail "info lacks the digest entry"
"$bin" image info "$work/fw.img" --json | grep -q '"tlvs": \[{"protected": false, "type": 16, "length": 32}\]' ||
    fail "info --json of fw.img lacks its digest entry"
# Without a protected area the 8 bytes before the digest are not examined: the
# image stays valid, and info says why its TLV list cannot be read.
corrupt 51 00 "$work/oddtrailer.img"
expect 0 "" -- "$bin" image verify "$work/oddtrailer.img"
"$bin" image info "$work/oddtrailer.img" --json | grep -q '"tlv_error": "bad TLV area magic' ||
    fail "info --json of oddtrailer.img lacks tlv_error"

corrupt 51 07 "$work/p1.img" "$work/prot.img"; expect 1 "bad protected TLV area magic" -- "$bin" image verify "$work/p1.img"
corrupt 53 14 "$work/p2.img" "$work/prot.img"; expect 1 "protected TLV area size differs" -- "$bin" image verify "$work/p2.img"
corrupt 65 04 "$work/p3.img" "$work/prot.img"; expect 1 "TLV entry runs past the end of its area" -- "$bin" image verify "$work/p3.img"
head -c 109 "$work/prot.img" > "$work/p4.img"
expect 1 "TLV area runs past the end of the file" -- "$bin" image verify "$work/p4.img"
corrupt 74 11 "$work/p5.img" "$work/prot.img"; expect 1 "no SHA-256 entry" -- "$bin" image verify "$work/p5.img"
corrupt 59 06 "$work/p6.img" "$work/prot.img"; expect 1 "digest mismatch" -- "$bin" image verify "$work/p6.img"
corrupt 90 00 "$work/p7.img" "$work/prot.img"; expect 1 "digest mismatch" -- "$bin" image verify "$work/p7.img"
expect 1 "TLV entry runs past" -- "$bin" image info "$work/p3.img"

# Usage errors exit 2; help exits 0; failures leave no output file behind.
expect 2 "usage" -- "$bin"
expect 2 "usage" -- "$bin" image
expect 2 "unknown option" -- "$bin" image info "$work/fw.img" --bogus
expect 2 "version" -- "$bin" image create "$work/body" "$work/new.img"
expect 2 "header-size" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --header-size 16
expect 2 "load-addr takes a number from 0 to 4294967295" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --load-addr 0x1FFFFFFFF
expect 2 "version" -- "$bin" image create "$work/body" "$work/new.img" --version 1.256.0+0
expect 2 "version" -- "$bin" image create "$work/body" "$work/new.img" --version 1.2.0x10000+0
expect 2 "protected-tlv" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --protected-tlv 0x60=abc
expect 2 "protected-tlv" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --protected-tlv 256=ab
expect 2 "protected-tlv" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --protected-tlv ab
expect 2 "security-counter" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --security-counter 0x100000000
expect 0 "" -- "$bin" --help
expect 0 "" -- "$bin" image --help
expect 0 "" -- "$bin" image create --help
expect 1 "cannot" -- "$bin" image create "$work/body" "$work/nodir/new.img" --version 1.0.0+0
[ ! -e "$work/new.img" ] || fail "a refused create left new.img"
ls "$work/nodir" >/dev/null 2>&1 && fail "nodir appeared"
ls "$work" | grep -q '\.part' && fail "a temporary file was left behind"

# What is not a regular file is refused with a clear message, never read whole
# or waited on (a pipe would block), and never replaced by the atomic write.
mkdir "$work/adir"
mkfifo "$work/apipe"
expect 1 "not a regular file" -- timeout 10 "$bin" image info "$work/adir"
expect 1 "not a regular file" -- timeout 10 "$bin" image verify "$work/apipe"
expect 1 "not a regular file" -- timeout 10 "$bin" image create "$work/adir" "$work/x.img" --version 1.0.0+0
expect 1 "not a regular file" -- timeout 10 "$bin" image create "$work/apipe" "$work/x.img" --version 1.0.0+0
expect 1 "not a regular file" -- timeout 10 "$bin" image create "$work/body" "$work/apipe" --version 1.0.0+0
[ -p "$work/apipe" ] || fail "the pipe named as OUT was replaced"
expect 1 "not a regular file" -- timeout 10 "$bin" update "$work/apipe"

[ "$failures" -eq 0 ] && echo "all image command checks passed"
exit $((failures > 0))
