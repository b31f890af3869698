#!/usr/bin/python3
"""The libpulse functions the program defines in front of libpulse's
(libs/platform/src/linux/libpulse_overrides.hpp) are in every built program, and they are the ones
the programs' libraries reach.

Each program's dynamic symbol table has to define all of them: the program's own calls reach its
definitions either way, but a library of the process (loaded with the program or later) reaches
only what that table holds. Then each program is loaded by the system's dynamic linker with every
reference bound at once and nothing run (LD_TRACE_LOADED_OBJECTS, LD_BIND_NOW, LD_WARN, as
`ldd -r` does), which writes each binding it makes (LD_DEBUG=bindings). Every reference of another
library to one of those names (libpulse's own calls among its functions aside) has to be bound to
the program itself. A change of the link (symbol visibility, LTO, a flag that keeps the program's
symbols to itself, the definitions' object left out) that hands one of them to libpulse brings
back the crash it is there for, and fails here. A program that links libcubeb has to bind
libcubeb's references to the five it would crash without to it.

Usage: libpulse_overrides.py PROGRAM...
"""

import os
import re
import subprocess
import sys

DEFINED = ("pa_context_get_server_info", "pa_stream_get_latency", "pa_stream_writable_size",
           "pa_context_set_subscribe_callback", "pa_context_subscribe", "pa_threaded_mainloop_new",
           "pa_threaded_mainloop_free", "pa_context_new", "pa_context_new_with_proplist")
# What libcubeb's pulse backend would crash on, which a program that links it must define.
CUBEB_USES = ("pa_context_get_server_info", "pa_stream_get_latency", "pa_stream_writable_size",
              "pa_context_set_subscribe_callback", "pa_context_subscribe")
BINDING = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)'")


def is_libpulse(path):
    return os.path.basename(path).startswith("libpulse.so")


def exported(program):
    """The names the program's dynamic symbol table defines."""
    done = subprocess.run(["nm", "--dynamic", "--defined-only", program], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"the dynamic symbol table of {program} could not be read: {done.stderr[-2000:]}")
    return {line.split()[-1].split("@")[0] for line in done.stdout.splitlines() if line.strip()}


def bindings(program):
    """(referencing object, defining object, name) for every binding the dynamic linker makes."""
    env = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1", LD_BIND_NOW="1", LD_WARN="1", LD_DEBUG="bindings")
    env.pop("LD_DEBUG_OUTPUT", None)
    env.pop("LD_PRELOAD", None)
    done = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError(f"{program} could not be loaded (status {done.returncode}): {done.stderr[-2000:]}")
    found = [m.groups() for m in map(BINDING.search, done.stderr.splitlines()) if m]
    if not found:
        raise AssertionError(f"the dynamic linker wrote no binding for {program}: {done.stderr[-2000:]}")
    return found


def check(program):
    program = os.path.realpath(program)
    defined = exported(program)
    problems = [f"{name} is not in the program's dynamic symbol table" for name in DEFINED if name not in defined]
    seen = bindings(program)
    cubeb_linked = False
    reached = set()
    for referencing, defining, name in seen:
        referencing, defining = os.path.realpath(referencing), os.path.realpath(defining)
        if "libcubeb" in os.path.basename(referencing):
            cubeb_linked = True
        if name not in DEFINED or referencing == program or is_libpulse(referencing):
            continue
        if defining != program:
            problems.append(f"{referencing} reaches {name} in {defining}, not in the program")
        elif "libcubeb" in os.path.basename(referencing):
            reached.add(name)
    if cubeb_linked:
        problems += [f"libcubeb's {name} is not bound to the program" for name in CUBEB_USES
                     if name not in reached and not any(name in p for p in problems)]
    return problems, cubeb_linked


def main(programs):
    failed = False
    for program in programs:
        problems, cubeb_linked = check(program)
        name = os.path.basename(program)
        for problem in problems:
            print(f"{name}: {problem}")
        if problems:
            failed = True
        else:
            what = f"it defines all {len(DEFINED)}; libcubeb reaches the program's definitions" if cubeb_linked else \
                f"it defines all {len(DEFINED)}; no library of it reaches libpulse's definitions of them"
            print(f"{name}: {what}")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
