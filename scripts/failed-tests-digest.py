#!/usr/bin/python3
"""Prints, for each test that failed in the last CTest run of a build folder, the few lines of its
output that say why (a journey's FAIL line, GoogleTest's failure messages), so that the end of a
long log names the cause as well as the test.
  scripts/failed-tests-digest.py build/ci"""

import re
import sys

PER_TEST = 12
WIDTH = 400
# A journey's failed step, GoogleTest's failed assertion or test, a sanitizer's report, a crash.
CAUSE = re.compile(r"^(FAIL |\[  FAILED  \]|.*: Failure$|.*(ThreadSanitizer|AddressSanitizer|runtime error):|"
                   r".*(Segmentation fault|Aborted|terminate called))")


def tests(log):
    """(name, output lines, failed, its time) for each test in CTest's LastTest.log."""
    name, lines, inside, took = None, [], False, ""
    for line in log:
        line = line.rstrip("\n")
        head = re.match(r"^\d+/\d+ Test: (.+)$", line)
        if head:
            name, lines, inside, took = head.group(1), [], False, ""
        elif line == "Output:":
            inside = True
        elif line == "<end of output>":
            inside = False
        elif inside and not line.startswith("------------------------------"):
            lines.append(line)
        elif line.startswith("Test time ="):
            took = line.split("=", 1)[1].strip()
        elif name and line.startswith("Test ") and not line.startswith("Test time"):
            # "Test Passed.", "Test Pass Reason:" (it skipped itself), "Test Failed.", or how it ended
            # otherwise (a time limit, a crash).
            yield name, lines, not line.startswith("Test Pass"), took
            name = None


def causes(lines):
    """The lines that say why, with the first lines of a message that goes on (a journey's step
    names what the window showed, an assertion its values)."""
    picked = []
    for k, line in enumerate(lines):
        if CAUSE.match(line):
            picked.extend(lines[k:k + 8] if line.startswith("FAIL ") else
                          lines[k:k + 3] if line.endswith(": Failure") else [line])
    return picked or lines[-4:]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
    try:
        log = open(f"{folder}/Testing/Temporary/LastTest.log", encoding="utf-8", errors="replace")
    except OSError as error:
        print(f"failed-tests-digest: {error}")
        return 0
    with log:
        failed = [(name, took, causes(lines)) for name, lines, failed, took in tests(log) if failed]
    if not failed:
        return 0
    print("What the failed tests said (their whole output is above):")
    # The time shows a test that reached its limit (CTest's log says only that it failed).
    for name, took, said in failed:
        print(f"== {name} ({took})")
        for line in said[:PER_TEST]:
            print(f"   {line[:WIDTH]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
