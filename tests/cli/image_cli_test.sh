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
assert info["version"] == "01-02-0003-00000004", info
PY

# Damaged copies: each refusal names its reason.
corrupt() {  # OFFSET HEXBYTE OUT
    cp "$work/fw.img" "$3"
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

# Usage errors exit 2; help exits 0; failures leave no output file behind.
expect 2 "usage" -- "$bin"
expect 2 "usage" -- "$bin" image
expect 2 "unknown option" -- "$bin" image info "$work/fw.img" --bogus
expect 2 "version" -- "$bin" image create "$work/body" "$work/new.img"
expect 2 "header-size" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --header-size 16
expect 2 "load-addr" -- "$bin" image create "$work/body" "$work/new.img" --version 1.0.0+0 --load-addr 0x1FFFFFFFF
expect 2 "version" -- "$bin" image create "$work/body" "$work/new.img" --version 1.256.0+0
expect 2 "version" -- "$bin" image create "$work/body" "$work/new.img" --version 1.2.0x10000+0
expect 0 "" -- "$bin" --help
expect 0 "" -- "$bin" image --help
expect 0 "" -- "$bin" image create --help
expect 1 "cannot" -- "$bin" image create "$work/body" "$work/nodir/new.img" --version 1.0.0+0
[ ! -e "$work/new.img" ] || fail "a refused create left new.img"
ls "$work/nodir" >/dev/null 2>&1 && fail "nodir appeared"
ls "$work" | grep -q '\.part' && fail "a temporary file was left behind"

[ "$failures" -eq 0 ] && echo "all image command checks passed"
exit $((failures > 0))
