# Sourced by the VM's test scripts.
# py EXPRESSION FILES...: the expression holds with each file as j[0], j[1],
# ...: a list of its JSON lines (.sim, .jsonl, event output) or its one
# JSON document (list.json, versions.json).
py() {
  python3 - "$@" << 'PY'
import json, sys
def load(f):
    text = open(f).read()
    if not f.endswith((".sim", ".jsonl")):
        try:
            return json.loads(text)
        except ValueError:
            pass
    return [json.loads(l) for l in text.splitlines() if l.startswith("{")]
j = [load(f) for f in sys.argv[2:]]
sys.exit(0 if eval("(" + sys.argv[1] + ")") else 1)
PY
}
