"""Checks the layout docs/contributing.md describes (Layout, Adding a
function): each function is its call in the core, its gateway, its help
file with a line in Contents.m, its tests, its rows in the README and the
reference and its name in the package's description, whose count of
functions, as the README's, is that of src/functions.txt; and no two core
files call each other in a circle, as the symbols their objects define and
use show.

usage: check_layout.py SOURCE_DIR CORE_OBJECT...
"""
import os
import re
import subprocess
import sys


def missing_parts(top, module):
    api = open(os.path.join(top, "src/core/tembra_api.h")).read()
    contents = open(os.path.join(top, "inst/Contents.m")).read()
    readme = open(os.path.join(top, "README.md")).read()
    reference = open(os.path.join(top, "docs/reference.md")).read()
    description = open(os.path.join(top, "packaging/DESCRIPTION.in")).read()
    parts = {
        "its call in the core (tembra_api.h)": re.search(r"\btembra_%s\(" % module, api),
        "its gateway": os.path.isfile(os.path.join(top, "src/gateways/%s.cpp" % module)),
        "its help file": os.path.isfile(os.path.join(top, "inst/%s.m" % module)),
        "its line in Contents.m": re.search(r"^%%\s+%s\b" % module, contents, re.M),
        "its tests": os.path.isfile(os.path.join(top, "tests/host/test_%s.m" % module)),
        "its row in the README's table of functions": re.search(r"^\| `([^`|]*= )?%s\(" % module, readme, re.M),
        "its rows in the reference": re.search(r"`%s`" % module, reference),
        "its name in the package's description": re.search(r"\b%s\b" % module, description),
    }
    return [part for part, present in parts.items() if not present]


def symbols(obj, *options):
    out = subprocess.run(["nm", "-C", *options, obj], capture_output=True, text=True, check=True).stdout
    return out.splitlines()


def call_circles(objects):
    defined, used = {}, {}
    for obj in objects:
        name = os.path.basename(obj).split(".")[0]
        defined[name] = {line.split(" ", 2)[2] for line in symbols(obj, "--defined-only", "-g")
                         if line.split(" ", 2)[1] in ("T", "W") and "tembra" in line}
        used[name] = {line.split(None, 1)[1] for line in symbols(obj, "-u")}
    owner = {symbol: name for name, symbols_of in defined.items() for symbol in symbols_of}
    calls = {name: {owner[s] for s in used[name] if s in owner and owner[s] != name} for name in used}
    circles = set()
    for start in calls:
        paths = [[start]]
        while paths:
            path = paths.pop()
            for callee in calls[path[-1]]:
                # Each circle once, from its first file by name.
                if callee == start and start == min(path):
                    circles.add(" -> ".join(path + [start]))
                elif callee not in path:
                    paths.append(path + [callee])
    return sorted(circles), len(calls)


def unlisted(top, modules):
    """Gateways and help files of functions that functions.txt does not
    name: the build would leave them out without a word."""
    gateways = {os.path.splitext(f)[0] for f in os.listdir(os.path.join(top, "src/gateways")) if f.endswith(".cpp")}
    helps = {os.path.splitext(f)[0] for f in os.listdir(os.path.join(top, "inst")) if f.endswith(".m")}
    helps -= {"Contents", "tembra_build"}
    return sorted((gateways | helps) - set(modules))


NUMBERS = ("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
           "seventeen eighteen nineteen twenty").split()


def wrong_counts(top, modules):
    """The texts that count the functions in words, where the count is not
    that of functions.txt."""
    texts = {
        "the README": (open(os.path.join(top, "README.md")).read(), r"\b(\w+) functions, built"),
        "the package's description": (open(os.path.join(top, "packaging/DESCRIPTION.in")).read(),
                                      r"Description: (\w+) functions"),
    }
    wrong = []
    for where, (text, pattern) in texts.items():
        found = re.search(pattern, text)
        count = found.group(1).lower() if found else None
        if count not in NUMBERS or NUMBERS.index(count) + 1 != len(modules):
            wrong.append("%s counts %s functions, src/functions.txt %d" % (where, count, len(modules)))
    return wrong


def main():
    top, objects = sys.argv[1], sys.argv[2:]
    modules = open(os.path.join(top, "src/functions.txt")).read().split()
    failed = False
    for module in unlisted(top, modules):
        print("%s has a gateway or help file but no line in src/functions.txt" % module)
        failed = True
    for module in modules:
        missing = missing_parts(top, module)
        if missing:
            print("%s lacks %s" % (module, ", ".join(missing)))
            failed = True
    for wrong in wrong_counts(top, modules):
        print(wrong)
        failed = True
    circles, files = call_circles(objects)
    for circle in circles:
        print("call circle: " + circle)
    if not files:
        print("no core objects given")
    failed = failed or bool(circles) or not files
    if not failed:
        print("%d functions each with its call, gateway, help, Contents line, tests, README and reference rows "
              "and its name in the package's description, both counting them; "
              "%d core files without a call circle" % (len(modules), files))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
