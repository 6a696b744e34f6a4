#!/usr/bin/env python3
"""A page id is made from a number only where the page gets its name.

`page::Define` turns a number into a `PageId`; it is meant for the page-list headers
(src/params/pageids/*.h) alone, so that a command's row, a handler or a test names a page
and never writes its number. C++ cannot limit a function's callers to some headers, so this
checks the sources: a call of Define anywhere but in those headers (and the declaration in
src/params/pageid.h) fails. Exit status 1 when one is found.
"""
import os
import re
import sys

CALL = re.compile(r'\bDefine\s*\(')
ROOTS = ('src', 'tests', 'tools', 'bench', 'fuzz')


def allowed(relative):
    return (relative == os.path.join('src', 'params', 'pageid.h') or
            os.path.dirname(relative) == os.path.join('src', 'params', 'pageids'))


def main():
    top = sys.argv[1]
    problems = []
    for root in ROOTS:
        for folder, _, files in os.walk(os.path.join(top, root)):
            for name in files:
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, top)
                if allowed(relative):
                    continue
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        if CALL.search(line):
                            problems.append(f'{relative}:{number}: a page made from a number '
                                            'outside the page lists: name the page instead')
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
