#!/usr/bin/env bash
# keltodfu update --record: one JSON line per device and run, whole lines
# from several processes at once, and an unwritable record refused first.
# SLOW_FSYNC: a library that, preloaded, makes the syncs of one file slow.
set -u
bin=$1
sim=$2
slow_fsync=$3
[ -f "$slow_fsync" ] || { echo "FAIL: no library $slow_fsync"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

head -c 5000 /dev/urandom > "$work/body"
"$bin" image create "$work/body" "$work/fw.img" --version 1.2.3+4 > /dev/null || exit 1
sum=$(sha256sum "$work/fw.img" | cut -c1-64)

# A station of three devices, one of which fails its CRC check.
"$sim" --device "serial=R0,manufacturer=ACME,product=Board" --device "serial=R1,bad-crc=1" \
    --device "serial=R2" -- "$bin" update "$work/fw.img" --all --record "$work/rec.jsonl" \
    > /dev/null 2>&1
[ $? -eq 1 ] || fail "a station with a failure did not exit 1"
python3 - "$work/rec.jsonl" "$sum" <<'PY' || fail "station records: $(cat "$work/rec.jsonl")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert len(lines) == 3, lines
by = {l["device"]["serial"]: l for l in lines}
for serial, l in by.items():
    assert l["image"] == {"name": "fw.img", "size": l["image"]["size"], "version": "1.2.3+4",
                          "version_hex": "01-02-0003-00000004",
                          "sha256": sys.argv[2]}, l
    assert l["before"] == {"controller": "1.0.0+0", "app": "1.0.0+0",
                           "controller_hex": "01-00-0000-00000000",
                           "app_hex": "01-00-0000-00000000"}, l
    assert l["time"].endswith("Z") and l["host"] and l["keltodfu"] and l["duration_ms"] >= 0, l
    assert l["device"]["path"], l
for serial in ("R0", "R2"):
    assert by[serial]["result"] == "success" and by[serial]["after"] == "1.2.3+4", by[serial]
    assert by[serial]["failed_step"] is None and by[serial]["reason"] is None, by[serial]
assert by["R0"]["device"]["manufacturer"] == "ACME" and by["R0"]["device"]["product"] == "Board"
assert by["R1"]["result"] == "failure" and by["R1"]["failed_step"] == "finish", by["R1"]
assert by["R1"]["after"] is None and by["R1"]["reason"], by["R1"]
PY

# Two stations (processes) appending to one record file at once: only whole lines.
for s in a b; do
    devices=()
    for i in 0 1 2 3 4 5; do devices+=(--device "serial=$s$i"); done
    "$sim" "${devices[@]}" -- "$bin" update "$work/fw.img" --all --record "$work/shared.jsonl" \
        > /dev/null 2>&1 &
done
wait
python3 - "$work/shared.jsonl" <<'PY' || fail "shared record file: $(head -c 600 "$work/shared.jsonl")"
import json, sys
raw = open(sys.argv[1], "rb").read()
assert raw.endswith(b"\n"), raw[-80:]
lines = [json.loads(l) for l in raw.decode().splitlines()]
assert len(lines) == 12, len(lines)
assert sorted(l["device"]["serial"] for l in lines) == sorted(f"{s}{i}" for s in "ab" for i in range(6))
assert all(l["result"] == "success" for l in lines)
PY

# A record file that cannot be written is refused before any device is touched,
# with the end object that --json promises.
mkdir "$work/dir"
for bad in "$work/dir" "$work/missing/rec.jsonl"; do
    for all in "" "--all"; do
        "$sim" --report "$work/untouched.json" --device "" -- \
            "$bin" update "$work/fw.img" $all --json --record "$bad" > "$work/out" 2> "$work/err"
        [ $? -eq 1 ] || fail "unwritable record $bad was taken ($all)"
        grep -q "record file .* cannot be written" "$work/err" || fail "no reason: $(cat "$work/err")"
        grep -q '"frames": 0,' "$work/untouched.json" || fail "a device was touched ($bad $all)"
        python3 - "$work/out" <<'PY' || fail "no end object for an unwritable record ($all): $(cat "$work/out")"
import json, sys
[end] = [json.loads(l) for l in open(sys.argv[1])]
assert end["event"] == "end" and end["result"] == "failure", end
assert end["reason"] == "record_not_writable" and "cannot be written" in end["reason_text"], end
PY
    done
done

# The record file is opened once, when the run starts: its path turned into
# a link to the image during the run never receives the line (the image
# stays as it was); the file opened at the start does.
imgsum=$(sha256sum < "$work/fw.img")
"$sim" --device "ack-delay=30" -- sh -c \
    '"$0" update "$1" --json --record "$2" > "$3" 2>&1 & pid=$!
     for i in $(seq 200); do grep -q "\"bytes_sent\": [1-9]" "$3" && break; sleep 0.02; done
     mv "$2" "$2.orig" && ln -s "$1" "$2"
     wait $pid; echo $? > "$4"' \
    "$bin" "$work/fw.img" "$work/swap.jsonl" "$work/swap.out" "$work/swap.rc" > /dev/null 2>&1
[ "$(cat "$work/swap.rc")" = 0 ] || fail "record swapped for a link: exit $(cat "$work/swap.rc")"
[ "$(sha256sum < "$work/fw.img")" = "$imgsum" ] || fail "the image was written to through the record's path"
[ -L "$work/swap.jsonl" ] || fail "the link that took the record's path is gone"
python3 - "$work/swap.jsonl.orig" <<'PY' || fail "record opened at the start: $(cat "$work/swap.jsonl.orig")"
import json, sys
[l] = [json.loads(l) for l in open(sys.argv[1])]
assert l["result"] == "success" and l["after"] == "1.2.3+4", l
PY

# A station's workers take turns at the record file: stopped at once, with
# every sync of the file slow (longer than a stop lets another program's lock
# be waited for), no worker loses its line to another one's turn.
head -c 200000 /dev/urandom > "$work/bigbody"
"$bin" image create "$work/bigbody" "$work/big.img" --version 1.2.3+4 > /dev/null || exit 1
SLOW_FSYNC_FILE="$work/slow.jsonl" SLOW_FSYNC_MS=1500 LD_PRELOAD="$slow_fsync" \
    "$sim" --device link-ms=1 --device link-ms=1 --device link-ms=1 -- sh -c \
    '"$0" update "$1" --all --json --record "$2" > "$3" 2>&1 & pid=$!
     for i in $(seq 200); do grep -q "\"step\": \"download\"" "$3" && break; sleep 0.05; done
     kill -INT $pid; wait $pid; echo $? > "$4"' \
    "$bin" "$work/big.img" "$work/slow.jsonl" "$work/slow.out" "$work/slow.rc" > /dev/null 2>&1
[ "$(cat "$work/slow.rc")" = 130 ] || fail "slow record syncs: exit $(cat "$work/slow.rc")"
python3 - "$work/slow.jsonl" "$work/slow.out" <<'PY' || fail "slow record syncs: $(cat "$work/slow.jsonl"; tail -n 1 "$work/slow.out")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert len(lines) == 3 and all(l["result"] == "stopped" for l in lines), lines
assert len({l["device"]["path"] for l in lines}) == 3, lines
end = json.loads(open(sys.argv[2]).read().splitlines()[-1])
assert end["result"] == "stopped" and end["records_not_written"] == 0, end
PY

# A stopped run whose line was lost to another program's lock says so.
: > "$work/held.jsonl"
(exec 9>> "$work/held.jsonl"; flock 9; exec sleep 30) > /dev/null 2>&1 &
holder=$!
sleep 0.2
"$sim" --device "ack-delay=20" -- sh -c \
    '"$0" update "$1" --json --record "$2" > "$3" 2> /dev/null & pid=$!
     for i in $(seq 200); do grep -q "\"bytes_sent\": [1-9]" "$3" && break; sleep 0.02; done
     kill -INT $pid; wait $pid; echo $? > "$4"' \
    "$bin" "$work/fw.img" "$work/held.jsonl" "$work/held.out" "$work/held.rc" > /dev/null 2>&1
kill "$holder" 2> /dev/null
wait "$holder" 2> /dev/null
[ "$(cat "$work/held.rc")" = 130 ] || fail "stop with the record lock held: exit $(cat "$work/held.rc")"
python3 - "$work/held.out" <<'PY' || fail "lost record of a stopped run: $(tail -n 1 "$work/held.out")"
import json, sys
end = json.loads(open(sys.argv[1]).read().splitlines()[-1])
assert end["result"] == "stopped" and end["record_written"] is False, end
assert "lock" in end["record_error"], end
PY
[ ! -s "$work/held.jsonl" ] || fail "a line was written under another program's lock"

# The file standard output or error goes to is refused as the image is.
: > "$work/out.jsonl"
"$bin" update "$work/fw.img" --record "$work/out.jsonl" > "$work/out.jsonl" 2> "$work/out.err"
[ $? -eq 2 ] && grep -q "output goes to" "$work/out.err" || fail "record = stdout: $(cat "$work/out.err")"
"$bin" update "$work/fw.img" --record "$work/out.jsonl" 2> "$work/out.jsonl" > /dev/null
[ $? -eq 2 ] || fail "record = stderr taken"

# A run refused before it starts (no image, a usage error) creates no record file.
"$bin" update "$work/missing.img" --record "$work/none.jsonl" > /dev/null 2>&1
"$bin" update "$work/fw.img" --all --path x --record "$work/none.jsonl" > /dev/null 2>&1
"$bin" update "$work/fw.img" --jobs 2 --record "$work/none.jsonl" > /dev/null 2>&1
[ ! -e "$work/none.jsonl" ] || fail "a refused run created the record file"

# A refused open's line names the interface it refused and its port.
rm -f "$work/refused.jsonl"
"$sim" --device "open=denied,port=1-7,serial=D1" -- "$bin" update "$work/fw.img" \
    --record "$work/refused.jsonl" > /dev/null 2>&1
python3 - "$work/refused.jsonl" <<'PY' || fail "refused open's record: $(cat "$work/refused.jsonl")"
import json, sys
[l] = [json.loads(l) for l in open(sys.argv[1])]
assert l["result"] == "failure" and l["failed_step"] == "open", l
assert l["device"]["path"] and l["device"]["port"] == "1-7", l
PY

# Started with standard output and error closed: the record file must not
# take their numbers and receive the progress text.
for closed in '>&- 2>&-' '>&-' '2>&-'; do
    rm -f "$work/closed.jsonl"
    "$sim" --device "serial=C1" -- sh -c "exec \"\$0\" update \"\$1\" --record \"\$2\" $closed" \
        "$bin" "$work/fw.img" "$work/closed.jsonl" > /dev/null 2>&1
    python3 - "$work/closed.jsonl" <<'PY' || fail "record with $closed: $(head -c 300 "$work/closed.jsonl")"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
assert len(lines) == 1 and lines[0]["result"] == "success", lines
PY
done

# A file-size limit below one line: the write fails as on a full disk (no
# signal kills the run), and no fragment stays behind.
rm -f "$work/small.jsonl"
"$sim" --report "$work/small.json" --device "serial=L1" -- sh -c 'ulimit -f 1; exec "$0" update "$1" --record "$2"' \
    "$bin" "$work/fw.img" "$work/small.jsonl" > /dev/null 2> "$work/small.err"
rc=$?
[ $rc -eq 1 ] || fail "under a file-size limit: exit $rc ($(cat "$work/small.err"))"
[ ! -s "$work/small.jsonl" ] || fail "a fragment stayed: $(head -c 200 "$work/small.jsonl")"
grep -q '"app": "1.2.3+4"' "$work/small.json" || fail "the device was not updated: $(cat "$work/small.json")"

[ "$failures" -eq 0 ] && echo "all record checks passed"
exit $((failures > 0))
