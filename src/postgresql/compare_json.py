"""Compares the JSON answers of nodestamp-inspect (one a line) with those of SQL, as values.

    compare_json.py WHAT WANT_FILE GOT_FILE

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


what, want_path, got_path = sys.argv[1:]
want = load(want_path, ("query", "name"))
got = load(got_path, ())
if want != got:
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            print(f"{what}: answer {i + 1} differs:\n"
                  f"  nodestamp-inspect: {json.dumps(w)}\n  SQL: {json.dumps(g)}")
            break
    print(f"{what}: {len(want)} answers from nodestamp-inspect, {len(got)} from SQL")
    sys.exit(1)
print(f"{what}: {len(want)} answers equal")
