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

from project_sources import cpp_sources, report

CALL = re.compile(r'\bDefine\s*\(')


def allowed(relative):
    return (relative == os.path.join('src', 'params', 'pageid.h') or
            os.path.dirname(relative) == os.path.join('src', 'params', 'pageids'))


def main():
    problems = []
    for relative, text in cpp_sources(sys.argv[1]):
        if allowed(relative):
            continue
        for number, line in enumerate(text.splitlines(), 1):
            if CALL.search(line):
                problems.append(f'{relative}:{number}: a page made from a number '
                                'outside the page lists: name the page instead')
    return report(problems)


if __name__ == '__main__':
    sys.exit(main())
