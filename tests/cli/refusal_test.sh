#!/usr/bin/env bash
# Runs refused before they start, as a person and a program reading --json
# see them: images too large for the protocol refused by their size before
# they are read (sparse files, under a memory limit that reading them whole
# would break), an image too large for the memory refused with that reason
# instead of an abort, the end object of every refusal, the failed step's
# key and label, an export's unwritable target, and control bytes in the
# names of files and devices.
set -u
bin=$1
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Address space for the program under test: far below the files' sizes.
limit_kib=1048576
# A sanitized build reserves far more address space than that, and ends on
# an allocation that fails: the checks under the limit are left out there.
sanitized=
grep -qaE '__asan_init|__tsan_init' "$bin" && sanitized=1

head -c 5000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null || exit 1
# Sparse files: zeros of 4 GiB - 1 (the largest size an image can have), of
# 2 GiB and of 4 GiB; a valid image followed by zeros up to 2 GiB (valid: the
# digest covers header and body, the rest is trailer).
truncate -s 4294967295 "$work/zeros4g-1.img"
truncate -s 2147483648 "$work/zeros2g.img"
truncate -s 4294967296 "$work/zeros4g.img"
cp "$work/fw.img" "$work/valid2g.img"
truncate -s 2147483648 "$work/valid2g.img"

# update under the memory limit: FILE OPTIONS | reason key | failed step | text on stderr
while IFS='|' read -r file opts key step text; do
    [ -z "$file" ] || [ -n "$sanitized" ] && continue
    rm -f "$work/big.jsonl"
    "$sim" --report "$work/big.sim" --device "" -- sh -c \
        'ulimit -v "$0"; exec "$1" update "$2" $3 --json --record "$4"' \
        "$limit_kib" "$bin" "$work/$file" "$opts" "$work/big.jsonl" > "$work/big.out" 2> "$work/big.err"
    rc=$?
    what="update $file $opts"
    [ $rc -eq 1 ] || fail "$what: exit $rc: $(cat "$work/big.err")"
    grep -qF -- "$text" "$work/big.err" || fail "$what: stderr lacks '$text': $(cat "$work/big.err")"
    grep -q '"frames": 0,' "$work/big.sim" || fail "$what: the device was touched"
    [ ! -e "$work/big.jsonl" ] || fail "$what: a refused run made its record file"
    python3 - "$work/big.out" "$key" "$step" <<'PY' || fail "$what: end object $(cat "$work/big.out")"
import json, sys
[end] = [json.loads(l) for l in open(sys.argv[1])]
assert end["event"] == "end" and end["result"] == "failure", end
assert end["reason"] == sys.argv[2] and end["reason_text"], end
assert end.get("failed_step") == (sys.argv[3] or None), end
PY
done <<'CASES'
zeros4g-1.img||too_many_sectors|settings|the image of 4294967295 bytes needs 16777216 sectors
zeros4g-1.img|--buffer 65535|too_many_sectors|settings|needs 65537 sectors
zeros2g.img||too_many_sectors|settings|the image of 2147483648 bytes needs 8388608 sectors
zeros2g.img|--all|too_many_sectors|settings|needs 8388608 sectors
zeros2g.img|--buffer 65535|image_refused||bad image magic
zeros4g.img||image_refused||4 GiB or more
valid2g.img|--buffer 65535|out_of_memory||not enough memory to hold the whole file (2147483648 bytes)
valid2g.img|--buffer 65535 --all|out_of_memory||not enough memory
CASES

# image info judges the header first and never holds the whole file: a file
# of 4 GiB - 1 is not called larger than an image can be.
for f in zeros4g-1.img zeros2g.img; do
    [ -n "$sanitized" ] && break
    (ulimit -v $limit_kib; exec "$bin" image info "$work/$f") > /dev/null 2> "$work/info.err"
    [ $? -eq 1 ] && grep -q "bad image magic" "$work/info.err" || fail "image info $f: $(cat "$work/info.err")"
    grep -q "4 GiB" "$work/info.err" && fail "image info $f blames the size: $(cat "$work/info.err")"
done
"$bin" image info "$work/zeros4g.img" > /dev/null 2> "$work/info.err"
[ $? -eq 1 ] && grep -q "4 GiB or more" "$work/info.err" || fail "image info of 4 GiB: $(cat "$work/info.err")"
if [ -n "$sanitized" ]; then
    "$bin" image info "$work/valid2g.img" --json > "$work/info.json" 2>&1
else
    (ulimit -v $limit_kib; exec "$bin" image info "$work/valid2g.img" --json) > "$work/info.json" 2>&1
fi
python3 - "$work/info.json" <<'PY' || fail "image info of a 2 GiB image: $(cat "$work/info.json")"
import json, sys
info = json.load(open(sys.argv[1]))
assert info["valid"] and info["size"] == 2147483648 and info["version"] == "1.2.3+4", info
PY

# Every refusal before the run ends --json's output with its end object:
# a missing image, one that is not a regular file, for one device or a station.
mkfifo "$work/fifo.img"
for all in "" "--all"; do
    while IFS='|' read -r file text; do
        timeout 20 "$sim" --device "" -- "$bin" update "$work/$file" $all --json \
            > "$work/pre.out" 2> "$work/pre.err"
        rc=$?
        [ $rc -eq 1 ] || fail "update $file $all: exit $rc"
        python3 - "$work/pre.out" "$text" <<'PY' || fail "update $file $all: end object $(cat "$work/pre.out")"
import json, sys
[end] = [json.loads(l) for l in open(sys.argv[1])]
assert end["event"] == "end" and end["result"] == "failure", end
assert end["reason"] == "image_refused" and sys.argv[2] in end["reason_text"], end
PY
    done <<'CASES'
missing.img|file not found
fifo.img|not a regular file
CASES
done

# image info --json says why it refused a file, as export info --json does.
for f in missing.img fifo.img zeros4g-1.img; do
    timeout 20 "$bin" image info "$work/$f" --json > "$work/pre.out" 2> /dev/null
    python3 - "$work/pre.out" <<'PY' || fail "image info --json $f: $(cat "$work/pre.out")"
import json, sys
info = json.load(open(sys.argv[1]))
assert info == {"valid": False, "reason": info["reason"]} and info["reason"], info
PY
done

# The failed step is named by its key, as events and records name it, with
# the label of the text output beside it.
"$sim" --device "bad-crc=1" -- "$bin" update "$work/fw.img" --json > "$work/crc.out" 2> /dev/null
python3 - "$work/crc.out" <<'PY' || fail "failed step: $(tail -n 1 "$work/crc.out")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
end = lines[-1]
assert end["failed_step"] == "finish" and end["failed_step_label"] == "Verify download", end
assert any(l["event"] == "result" and l["step"] == end["failed_step"] for l in lines), lines
assert "record_written" not in end, end  # no record was asked for
PY

# An export names the file it cannot write and why.
mkdir "$work/afolder"
while IFS='|' read -r out text; do
    "$bin" export create "$work/fw.img" "$work/$out" --template "$bin" > /dev/null 2> "$work/exp.err"
    [ $? -eq 1 ] || fail "export to $out was taken"
    grep -qF "$work/$out" "$work/exp.err" && grep -qF "$text" "$work/exp.err" ||
        fail "export to $out: $(cat "$work/exp.err")"
done <<'CASES'
nodir/up|No such file or directory
afolder|it is a folder
CASES

# Control bytes and bytes of no UTF-8 character in the names of files and
# devices reach no terminal as they are, whatever the message.
odd="$work/$(printf 'x\033[31m\377')"
cp "$work/fw.img" "$odd.img"
: > "$odd.empty"
mkdir "$odd.dir"
esc_dev="path=/dev/hid$(printf '\033')[31m$(printf '\377')raw9"
{
    "$bin" image info "$odd.missing"
    "$bin" image info "$odd.img"
    "$bin" image create "$odd.empty" "$work/out.img" --version 1.0.0+0
    "$bin" image create "$work/body" "$odd.dir" --version 1.0.0+0
    "$bin" update "$odd.missing"
    "$bin" update "$work/fw.img" --record "$odd.dir"
    "$bin" export info "$odd.missing"
    "$bin" export create "$odd.img" "$odd.dir" --template "$bin"
    "$sim" --device "$esc_dev" -- "$bin" list
    "$sim" --device "$esc_dev,bad-crc=1" -- "$bin" update "$work/fw.img"
    "$sim" --device "$esc_dev,bad-crc=1" -- "$bin" update "$work/fw.img" --all
    "$sim" --device "$esc_dev,open=denied" -- "$bin" update "$work/fw.img"
    "$sim" --device "$esc_dev" -- "$bin" update "$work/fw.img" --record "$odd.jsonl"
} > "$work/odd.out" 2>&1
grep -q $'\033' "$work/odd.out" && fail "a raw escape byte reached the terminal: $(grep -a $'\033' "$work/odd.out" | cat -v)"
grep -q $'\377' "$work/odd.out" && fail "a byte of no UTF-8 character reached the terminal: $(grep -a $'\377' "$work/odd.out" | cat -v)"
[ "$(grep -c 'x\\x1B\[31m\\xFF' "$work/odd.out")" -ge 8 ] ||
    fail "the escaped file names are not shown: $(cat -v "$work/odd.out")"
[ "$(grep -c 'hid\\x1B\[31m\\xFFraw9' "$work/odd.out")" -ge 4 ] ||
    fail "the escaped device paths are not shown: $(cat -v "$work/odd.out")"

[ "$failures" -eq 0 ] && echo "all refusal checks passed"
exit $((failures > 0))
