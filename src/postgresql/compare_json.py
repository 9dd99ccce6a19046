"""Compares the JSON answers of nodestamp-inspect (one a line) with those of SQL, as values.

    compare_json.py WHAT WANT_FILE GOT_FILE
    compare_json.py --list FILE      (lines of WHAT<TAB>WANT_FILE<TAB>GOT_FILE, all compared)

The query and name members of nodestamp-inspect's match answers describe a query line, which the
SQL functions do not answer, so they are left out. Prints the first difference and exits 1 when
the answers differ."""
import json
import sys


def load(path, drop):
    out = []
    for line in open(path, encoding="utf-8"):
        if line.strip():
            value = json.loads(line)
            for key in drop:
                value.pop(key, None)
            out.append(value)
    return out


def same(what, want_path, got_path):
    want = load(want_path, ("query", "name"))
    got = load(got_path, ())
    if want != got:
        for i, (w, g) in enumerate(zip(want, got)):
            if w != g:
                print(f"{what}: answer {i + 1} differs:\n"
                      f"  nodestamp-inspect: {json.dumps(w)}\n  SQL: {json.dumps(g)}")
                break
        print(f"{what}: {len(want)} answers from nodestamp-inspect, {len(got)} from SQL")
        return False
    print(f"{what}: {len(want)} answers equal")
    return True


if sys.argv[1] == "--list":
    checks = [line.rstrip("\n").split("\t") for line in open(sys.argv[2], encoding="utf-8")]
else:
    checks = [sys.argv[1:4]]
sys.exit(0 if all([same(*check) for check in checks]) else 1)
