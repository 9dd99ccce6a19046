#!/usr/bin/env python3
"""Checks every #include "..." of the sources and headers under src/ against src/LAYERS.

A file in the folder of layer L (the first component of its path below src/, or the two first
where a layer names a nested folder) may include its own layer, the folders of src/ and the
headers that LAYERS lists for L, and any header that is not under src/ (system and library
headers, generated files); a header listed alone may itself include only the domain and the
headers listed beside it. Tests and test helpers are not part of a layer and are not checked.
Prints one line per forbidden include and exits 1 when there is any.

    check_layers.py SOURCE_DIR
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TEST_FILE = re.compile(r"(_test\.cc|_testing\.h)$")


def read_rules(path):
    rules = {}
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        layer, separator, allowed = line.partition(":")
        if not separator or not layer.strip():
            sys.exit(f"{path}:{number}: want 'layer: allowed...'")
        rules[layer.strip()] = allowed.split()
    return rules


def layer_of(relative, rules):
    parts = relative.parts
    for depth in (2, 1):
        if len(parts) > depth and "/".join(parts[:depth]) in rules:
            return "/".join(parts[:depth])
    return None


def allowed(include, layer, rules):
    if include == layer or include.startswith(layer + "/"):
        return True
    for entry in rules[layer]:
        if include == entry or include.startswith(entry + "/"):
            return True
    return False


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    src = pathlib.Path(sys.argv[1]) / "src"
    rules = read_rules(src / "LAYERS")
    own_folders = {path.name for path in src.iterdir() if path.is_dir()}
    failures = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc", ".inc") or TEST_FILE.search(path.name):
            continue
        relative = path.relative_to(src)
        layer = layer_of(relative, rules)
        if layer is None:
            failures.append(f"src/{relative}: in no layer of src/LAYERS")
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            if include.split("/")[0] not in own_folders or not (src / include).exists():
                continue  # not a header of src/ (generated, or beside the file)
            if not allowed(include, layer, rules):
                failures.append(f"src/{relative}:{number}: layer {layer} may not include "
                                f'"{include}" (src/LAYERS)')
    # A header that a layer may include alone must bring nothing else of its own side along: it may
    # include the domain and the headers listed beside it.
    for layer, entries in rules.items():
        headers = [entry for entry in entries if entry.endswith(".h")]
        for header in headers:
            if not (src / header).is_file():
                failures.append(f"src/LAYERS: layer {layer} names {header}, which does not exist")
                continue
            for number, line in enumerate((src / header).read_text().splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or not (src / match.group(1)).exists():
                    continue
                include = match.group(1)
                if not (include.startswith("domain/") or include in headers):
                    failures.append(f"src/{header}:{number}: includes \"{include}\", which layer "
                                    f"{layer} may not include (src/LAYERS)")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
