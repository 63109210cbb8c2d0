#!/usr/bin/env bash
# `keltodfu export create` and `export info`, and the exported updater
# started on the offscreen platform under keltodfu-sim.
# Usage: export_cli_test.sh KELTODFU KELTODFU_SIM
set -u
bin=$1
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 1  # no res/ here: the template is found beside the program

head -c 5000 /dev/urandom > body
"$bin" image create body fw.img --version 1.2.3+4 || exit 1
template=$(dirname "$(readlink -f "$bin")")/res/file/KELTODfu
[ -f "$template" ] || { echo "no template at $template"; exit 1; }

# Export with the template found as the tool finds it.
"$bin" export create fw.img upd --title "固件升级" --vid 1234 --pid abcd --filter "&MI_01" \
    --buffer 512 --interval 2 --language en > out 2> err || fail "export create: $(cat err)"
[ -x upd ] || fail "exported updater has no run bits"
size_t=$(stat -c %s "$template"); size_i=$(stat -c %s fw.img); size_u=$(stat -c %s upd)
[ "$size_u" -eq $((size_t + 128 + size_i + 13 + 6 + 12)) ] || fail "exported size $size_u"
cmp -n "$size_t" "$template" upd || fail "exported file does not begin with the template"

"$bin" export info upd > info || fail "export info"
for line in "title             固件升级" "vid               1234" "pid               ABCD" \
            "filter            &MI_01" "buffer            512 bytes" "interval          2 ms" \
            "language          en" "image version     01-02-0003-00000004"; do
  grep -qF "$line" info || fail "info lacks '$line': $(cat info)"
done
crc=$("$bin" image info fw.img --json | sed 's/.*"crc32": \([0-9]*\).*/\1/')
grep -qF "$(printf 'image crc32       0x%.8X' "$crc")" info || fail "info CRC-32 differs from the image's"
"$bin" export info upd --json | grep -q '"valid": true, "title": "固件升级"' || fail "info --json"

# What carries nothing valid says why.
"$bin" export info "$template" > /dev/null 2> err; [ $? -eq 1 ] || fail "the bare template passed"
grep -q "carries no valid updater payload" err || fail "no reason for the template: $(cat err)"
"$bin" export info "$template" --json | grep -q '"valid": false, "reason": ' || fail "info --json of template"

# Exports for Windows from Linux: the Windows template (a small PE file made
# here, and the shipped KELTODfu.exe when a Windows build provided it), the
# .exe suffix, the platform that info names; a template of the other system
# is refused.
"$bin" export info upd | grep -qx "platform          Linux" || fail "info platform (Linux)"
"$bin" export info upd --json | grep -q '"platform": "linux"}' || fail "info --json platform"
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00'; head -c 3000 /dev/urandom; } > pe.exe
for t in pe.exe "$template.exe"; do
    [ -f "$t" ] || continue
    rm -f win win.exe
    "$bin" export create fw.img win --target windows --template "$t" --title "Win 升级" > out 2> err ||
        fail "export --target windows from $t: $(cat err)"
    [ -f win.exe ] && [ ! -e win ] || fail "no .exe added: $(ls)"
    cmp -n "$(stat -c %s "$t")" "$t" win.exe || fail "win.exe does not begin with $t"
    "$bin" export info win.exe > info || fail "info of a Windows updater"
    grep -qx "platform          Windows" info || fail "info names no Windows: $(cat info)"
    grep -qF "title             Win 升级" info || fail "Windows export title: $(cat info)"
done
"$bin" export create fw.img win2.exe --target windows --template pe.exe > /dev/null || fail "OUT.exe"
[ -f win2.exe ] && [ ! -e win2.exe.exe ] || fail "an .exe was added twice"
"$bin" export create fw.img bad --target windows --template "$template" > /dev/null 2> err
[ $? -eq 1 ] || fail "a Linux template was exported for Windows"
grep -q "not a Windows program" err || fail "no reason for the wrong template: $(cat err)"
"$bin" export create fw.img bad --target linux --template pe.exe > /dev/null 2> err
[ $? -eq 1 ] || fail "a Windows template was exported for Linux"
"$bin" export create fw.img bad --target macos > /dev/null 2> err
[ $? -eq 2 ] || fail "an unknown target was not a usage error"
[ -e bad ] || [ -e bad.exe ] && fail "a refused export left a file"
# With no --template, Windows exports use res/file/KELTODfu.exe beside the program.
if [ -f "$template.exe" ]; then
    "$bin" export create fw.img auto --target windows > /dev/null 2> err || fail "default Windows template: $(cat err)"
    "$bin" export info auto.exe | grep -qx "platform          Windows" || fail "auto.exe"
fi

# Signed Windows updaters: export create signs with osslsigncode, the
# password read from a file; the signature verifies and export info names
# its signer. Refused: signing without a password file, a Linux updater,
# a password file that is not there (nothing written), a wrong password (the
# unsigned file removed, the password never printed).
if [ -f "$template.exe" ] && command -v osslsigncode > /dev/null && command -v openssl > /dev/null; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.pem -days 2 \
        -subj "/CN=Kelto Maker 测试/O=KT" -utf8 > /dev/null 2>&1 || fail "throwaway certificate"
    printf 'throwaway-pass-7' > sign.pass
    printf 'wrong-pass-7' > wrong.pass
    openssl pkcs12 -export -inkey sign.key -in sign.pem -out sign.p12 -passout file:sign.pass ||
        fail "PKCS#12"
    "$bin" export create fw.img signed --target windows --title "签名 升级" \
        --sign-pkcs12 sign.p12 --sign-password-file sign.pass > out 2> err ||
        fail "signed export: $(cat err)"
    [ "$(cat out)" = signed.exe ] || fail "signed export printed $(cat out)"
    osslsigncode verify -CAfile sign.pem -in signed.exe > verify.log 2>&1 ||
        fail "the signed export does not verify: $(tail -n 3 verify.log)"
    "$bin" export info signed.exe > info 2>&1 || fail "export info of the signed file: $(cat info)"
    grep -qx "signature         signed by Kelto Maker 测试" info || fail "signer not named: $(cat info)"
    grep -qx "title             签名 升级" info || fail "signed title: $(cat info)"
    "$bin" export info signed.exe --json | grep -q '"signed": true, "signer": "Kelto Maker 测试"' ||
        fail "info --json of the signed file"
    "$bin" export info auto.exe | grep -qx "signature         none" || fail "unsigned file called signed"
    while IFS='|' read -r why code args; do
        rm -f refused refused.exe
        # shellcheck disable=SC2086
        "$bin" export create fw.img refused $args > /dev/null 2> err
        rc=$?
        [ $rc -eq "$code" ] || fail "$why: exit $rc ($(cat err))"
        [ -e refused ] || [ -e refused.exe ] || [ -e refused.exe.signed ] && fail "$why: a file was left"
        grep -q "throwaway\|wrong-pass" err && fail "$why: the password was printed"
    done <<'CASES'
no password file|2|--target windows --sign-pkcs12 sign.p12
linux updater|2|--target linux --sign-pkcs12 sign.p12 --sign-password-file sign.pass
missing password file|1|--target windows --sign-pkcs12 sign.p12 --sign-password-file none.pass
wrong password|1|--target windows --sign-pkcs12 sign.p12 --sign-password-file wrong.pass
CASES
    # Data after the signature: the table no longer ends the file.
    cp signed.exe appended.exe
    printf 'appended' >> appended.exe
    "$bin" export info appended.exe > /dev/null 2> err && fail "data after the signature passed"
    grep -q "certificate table does not end the file" err || fail "no table reason: $(cat err)"
    # A table whose size runs past the file.
    cp signed.exe outside.exe
    python3 - outside.exe <<'PY' || fail "damaging the table entry"
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", d, 0x3C)[0]
at = pe + 24 + 144
off, size = struct.unpack_from("<II", d, at)
struct.pack_into("<II", d, at, off, size + 16)
open(sys.argv[1], "wb").write(d)
PY
    "$bin" export info outside.exe > /dev/null 2> err && fail "a table past the file's end passed"
    grep -q "certificate table lies outside the file" err || fail "no range reason: $(cat err)"
fi

# The shipped templates carry no debug data: an exported updater is the
# stripped program and the image, under 2 MB besides the image.
for t in "$template" "$template.exe"; do
    [ -f "$t" ] || continue
    rm -f small small.exe
    target=linux; [ "${t%.exe}" != "$t" ] && target=windows
    "$bin" export create fw.img small --target $target --template "$t" > /dev/null 2>&1 ||
        fail "export for the size check ($target)"
    out=small; [ $target = windows ] && out=small.exe
    size=$(stat -c %s "$out")
    # A sanitizer's instrumentation makes any program larger: only the size
    # of a plain build is a fault.
    if ! LC_ALL=C grep -qE "__(asan|tsan)_init" "$t"; then
        [ "$size" -lt $((2 * 1024 * 1024 + $(stat -c %s fw.img))) ] ||
            fail "an exported $target updater is $size bytes"
    fi
    LC_ALL=C grep -q "\.debug_info" "$t" && fail "the $target template carries debug data"
done

# Refusals, as the tool refuses them.
"$bin" export create fw.img bad --title "Euro €" > /dev/null 2> err; [ $? -eq 1 ] || fail "€ title accepted"
grep -q "GB2312" err || fail "no GB2312 reason: $(cat err)"
[ -e bad ] && fail "a refused export left a file"
"$bin" export create fw.img bad --template "$work/none" > /dev/null 2> err; [ $? -eq 1 ] || fail "missing template"
grep -q "template cannot be read" err || fail "no template reason: $(cat err)"
"$bin" export create fw.img bad --language fr > /dev/null 2>&1; [ $? -eq 2 ] || fail "--language fr"
"$bin" export create fw.img bad --buffer 0 > /dev/null 2>&1; [ $? -eq 2 ] || fail "--buffer 0"
"$bin" export create fw.img bad --filter "$(printf 'x\377')" > /dev/null 2> err; [ $? -eq 2 ] ||
    fail "a filter that is not UTF-8 was taken"
grep -q "UTF-8" err || fail "no reason for the filter: $(cat err)"
"$bin" export create body bad > /dev/null 2>&1; [ $? -eq 1 ] || fail "a non-image was exported"

# An updater that could never send its image is not written: the same
# refusal as the update's own, with its numbers.
head -c 200000 /dev/urandom > big_body
"$bin" image create big_body big.img --version 3.0.0+1 > /dev/null || fail "big image"
"$bin" export create big.img never --buffer 2 > /dev/null 2> err; [ $? -eq 1 ] || fail "an unusable updater was written"
grep -Eq "needs [0-9]+ sectors at a buffer of 2 bytes, more than the 65536" err || fail "no refusal reason: $(cat err)"
[ -e never ] && fail "a refused export left a file"
"$bin" export create big.img fine --buffer 4 > /dev/null 2>&1 || fail "a usable buffer was refused"
"$bin" export info fine | grep -q "^usable            yes" || fail "info does not call a usable file usable"

# The output never replaces an input: an empty OUT is a usage error (it
# would fall back to the title), and OUT naming the image or the template
# (by another spelling too) is refused with both left as they were.
cp fw.img victim.img
sum_before=$(sha256sum victim.img "$template" | cut -c1-64)
"$bin" export create victim.img "" --title victim.img > /dev/null 2>&1; [ $? -eq 2 ] || fail "empty OUT"
for out in victim.img ./victim.img "$template"; do
    "$bin" export create victim.img "$out" --template "$template" > /dev/null 2> err
    [ $? -eq 1 ] || fail "OUT $out naming an input was written"
    grep -q "firmware image or the updater template itself" err || fail "no reason for OUT $out: $(cat err)"
done
[ "$(sha256sum victim.img "$template" | cut -c1-64)" = "$sum_before" ] || fail "an input was changed"

# The exported program starts and keeps its window open under the simulator.
"$bin" export create fw.img run_me --template "$template" > /dev/null || fail "export for the run"
QT_QPA_PLATFORM=offscreen "$sim" --device "" -- sh -c \
    "./run_me & pid=\$!; sleep 2; kill -0 \$pid && echo alive > alive; kill \$pid; wait \$pid" \
    > /dev/null 2>&1
[ -f alive ] || fail "the exported updater did not stay up"

[ "$failures" -eq 0 ] && echo "all export checks passed"
exit $((failures > 0))
