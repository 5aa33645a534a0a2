#!/usr/bin/python3
"""tools/check_suite_log on logs of the kinds a one-process run leaves: a
pass with a skip (a processor without a CRC form), a stray line after it, a
failure, a run cut short."""
import os
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "check_suite_log")

HEAD = """Note: Randomizing tests' orders with a seed of 1234 .
[==========] Running 3 tests from 2 test suites.
[----------] Global test environment set-up.
[----------] 2 tests from Crc/Crc32Form
[ RUN      ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Clmul512
/src/tests/test_crc.cpp:36: Skipped
this processor lacks the form

[  SKIPPED ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Clmul512 (0 ms)
[ RUN      ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Table
[       OK ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Table (3 ms)
[----------] 2 tests from Crc/Crc32Form (3 ms total)
"""
PASS_TAIL = """[ RUN      ] Log.Levels
[       OK ] Log.Levels (0 ms)
[----------] Global test environment tear-down
[==========] 3 tests from 2 test suites ran. (9 ms total)
[  PASSED  ] 2 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Clmul512
"""
STRAY_TAIL = PASS_TAIL.replace("[       OK ] Log.Levels", "[usb-INFO]: reader stopped\n[       OK ] Log.Levels")
FAIL_TAIL = """[ RUN      ] Log.Levels
/src/tests/test_log.cpp:20: Failure
Expected equality of these values:
[  FAILED  ] Log.Levels (0 ms)
[----------] Global test environment tear-down
[==========] 3 tests from 2 test suites ran. (9 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Clmul512
[  FAILED  ] 1 test, listed below:
[  FAILED  ] Log.Levels
"""

# (name, log, exit status, a line the report must hold)
CASES = [
    ("a pass with a skip", HEAD + PASS_TAIL, 0, "2 tests passed, 1 skipped: Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Clmul512"),
    ("a stray line", HEAD + STRAY_TAIL, 1, "[usb-INFO]: reader stopped"),
    ("a failure", HEAD + FAIL_TAIL, 1, "[  FAILED  ] Log.Levels (0 ms)"),
    ("a run cut short", HEAD, 1, "the run has no summary (it ended early)"),
    ("a stray line that looks like a skip's message outside one",
     HEAD.replace("[ RUN      ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Table",
                  "this processor lacks the form\n[ RUN      ] Crc/Crc32Form.Crc32IsZlibCrcOfLowBytes/Table") + PASS_TAIL,
     1, "this processor lacks the form"),
]

failures = 0
with tempfile.TemporaryDirectory() as d:
    for name, log, want_rc, want_line in CASES:
        path = os.path.join(d, "shuffled.log")
        with open(path, "w") as f:
            f.write(log)
        r = subprocess.run([TOOL, path], capture_output=True, text=True)
        lines = r.stdout.splitlines()
        if r.returncode != want_rc or want_line not in lines:
            print(f"FAIL: {name}: status {r.returncode} (want {want_rc}), report {lines!r} lacks {want_line!r}")
            failures += 1
r = subprocess.run([TOOL, "/nonexistent/shuffled.log"], capture_output=True, text=True)
if r.returncode != 1 or "cannot read" not in r.stdout:
    print(f"FAIL: a missing log: status {r.returncode}, {r.stdout!r}")
    failures += 1
sys.exit(1 if failures else 0)
