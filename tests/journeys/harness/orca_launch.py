#!/usr/bin/python3
"""Starts the screen reader Orca with its debug file written line by line (Orca opens it with
Python's default block buffering, so a line it has spoken could wait in the buffer until more
lines follow). Arguments are Orca's own; the --debug-file=FILE one names the file.

Usage: orca_launch.py --replace --debug-file=FILE
"""

import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"
debug_file = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file=")), None)
plain_open = builtins.open


def open_line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if debug_file is not None and file == debug_file and "w" in mode:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)


builtins.open = open_line_buffered
sys.argv = [ORCA] + sys.argv[1:]
runpy.run_path(ORCA, run_name="__main__")
