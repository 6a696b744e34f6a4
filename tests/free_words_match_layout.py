#!/usr/bin/env python3
"""scripts/free-words lists exactly the unlisted bytes of the pinned settings layout.

The script reads the block headers' kUnlisted rows; tests/data/settings/layout.txt is the
record byte by byte as the program lays it out. Every byte the script lists must be an
unlisted byte there, and every unlisted byte there (but the program steps' snapshots, which
the script leaves out) must be one the script lists, so that a contributor looking for a
free word is shown all of them and only them. Exit status 1 when they differ.
"""
import os
import subprocess
import sys


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    layout = set()
    with open(os.path.join(root, 'tests', 'data', 'settings', 'layout.txt'), encoding='utf-8') as f:
        for line in f:
            parts = line.split()
            if len(parts) > 3 and not line.startswith('#') and parts[3] == 'unlisted' \
                    and parts[2] != 'RecordedProgram':
                layout.update(range(int(parts[0]), int(parts[0]) + int(parts[1])))
    out = subprocess.run([sys.executable, os.path.join(root, 'scripts', 'free-words')],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    listed = set()
    for line in out[:-1]:
        offset, size = map(int, line.split()[:2])
        listed.update(range(offset, offset + size))
    problems = 0
    for byte in sorted(listed - layout):
        print(f'free-words lists byte {byte}, which the layout gives a member')
        problems += 1
    for byte in sorted(layout - listed):
        print(f'the layout leaves byte {byte} unlisted, but free-words does not list it')
        problems += 1
    if not out or not out[-1].endswith('free four-byte words'):
        print('free-words printed no count of free words')
        problems += 1
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
