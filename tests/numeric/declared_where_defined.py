#!/usr/bin/env python3
"""Every function a numeric topic's header declares is defined in that topic or one below it.

The topics link as one ladder in every program, so a declaration in numeric/core whose body
lives in solvers (or in src/ops) links everywhere and no link rule sees it; a reader of the
core never finds the body. This lists such declarations from universal-ctags' index of
src/: prototypes in src/numeric/<topic>/*.h against the function definitions, overloads
told apart by their parameter types. Exit status 1 when there is one, 77 without ctags.
"""
import collections
import re
import shutil
import subprocess
import sys

TOPICS = ['core', 'filters', 'resample', 'solvers', 'stacking']


def rank(path):
    """The topic's place in the ladder; everything outside numeric is above it."""
    m = re.match(r'src/numeric/(\w+)/', path)
    return TOPICS.index(m.group(1)) if m and m.group(1) in TOPICS else len(TOPICS)


def parameter_types(signature):
    """'(const matrix& a, int k = 2) const' -> '(constmatrix&,int)const'."""
    depth, inner, rest = 0, signature, ''
    for i, ch in enumerate(signature):
        depth += ch == '('
        depth -= ch == ')'
        if depth == 0 and ch == ')':
            inner, rest = signature[1:i], signature[i + 1:]
            break
    types = []
    for p in re.split(r',(?![^<]*>)', inner):
        p = p.split('=')[0].strip()
        # A trailing name (with an array bound) is dropped; a lone type stays as it is.
        if re.search(r'[\w*&>]\s+\w+(\[[^\]]*\])?$', p):
            p = re.sub(r'\s*\b\w+\s*(\[[^\]]*\])?$', lambda m: ' ' + (m.group(1) or ''), p)
        types.append(re.sub(r'\s+', '', p))
    return '(' + ','.join(types) + ')' + ('const' if 'const' in rest else '')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    if shutil.which('ctags') is None:
        print('ctags (universal-ctags) is not installed')
        return 77
    index = subprocess.run(['ctags', '-R', '--languages=C++', '--kinds-C++=+p', '-x',
                            '--_xformat=%K\t%N\t%s\t%F\t%n\t%S', 'src'],
                           cwd=root, capture_output=True, text=True, check=True).stdout
    prototypes, definitions = [], collections.defaultdict(set)
    for line in index.splitlines():
        fields = line.split('\t')
        if len(fields) < 6:
            continue
        kind, name, scope, path, number, signature = fields[:6]
        key = (name, scope, parameter_types(signature))
        if kind == 'prototype' and path.startswith('src/numeric/') and path.endswith('.h'):
            prototypes.append((path, int(number), key))
        elif kind == 'function':
            definitions[key].add(path)
    misplaced = []
    for path, number, key in sorted(prototypes):
        where = definitions.get(key)
        # Inline and template functions, and those defined nowhere, are not this check's.
        if where and all(rank(w) > rank(path) for w in where):
            name = (key[1] + '::' if key[1] else '') + key[0] + key[2]
            misplaced.append(f'{path}:{number}: {name} is defined in {", ".join(sorted(where))}')
    for m in misplaced:
        print(m)
    print(f'{len(misplaced)} of {len(prototypes)} numeric declarations defined above their topic')
    return 1 if misplaced else 0


if __name__ == '__main__':
    sys.exit(main())
