#!/usr/bin/env python3
"""Every row of a family's binding table sits under a comment naming the file of its handler.

A family's bindings.cpp groups its rows under comments such as "// Point operations
(point.cpp)", so that a reader finds a command's handler from its row, and a contributor
knows where a new row goes. This checks, for every src/ops/<family>/bindings.cpp, that each
row {Id::Xxx, OnXxx, ...} has such a comment above it and that OnXxx is defined in the file
the comment names, in the family's folder. Exit status 1 when a row is out of place.
"""
import glob
import os
import re
import sys

ROW = re.compile(r'\{\{?\s*[\w:.]+\s*,\s*(On\w+)\s*,')
FILE_COMMENT = re.compile(r'^\s*//.*\((\w+\.cpp)\)\.?\s*$')


def defines(path, handler):
    with open(path, encoding='utf-8') as f:
        text = f.read()
    return re.search(r'^(?:void|bool)\s+(?:\w+::)*' + handler + r'\(CImageView', text,
                     re.M) is not None


def check(bindings):
    folder = os.path.dirname(bindings)
    problems = []
    named = None
    with open(bindings, encoding='utf-8') as f:
        lines = f.read().splitlines()
    in_bind = False
    for number, line in enumerate(lines, 1):
        if re.match(r'^void Bind\(\)', line):
            in_bind = True
            continue
        if not in_bind:
            continue
        comment = FILE_COMMENT.match(line)
        if comment:
            named = comment.group(1)
            continue
        row = ROW.search(line)
        if not row:
            continue
        handler = row.group(1)
        where = f'{bindings}:{number}: {handler}'
        if named is None:
            problems.append(f'{where} has no comment naming its source file above it')
        elif not os.path.exists(os.path.join(folder, named)):
            problems.append(f'{where} sits under {named}, which is not in {folder}')
        elif not defines(os.path.join(folder, named), handler):
            problems.append(f'{where} is not defined in {named}, the file its comment names')
    if not in_bind:
        problems.append(f'{bindings}: no Bind() found')
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    tables = sorted(glob.glob(os.path.join(root, 'src', 'ops', '*', 'bindings.cpp')))
    if not tables:
        print(f'no binding tables under {root}/src/ops')
        return 1
    problems = [p for t in tables for p in check(t)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
