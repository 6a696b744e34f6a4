#!/usr/bin/env python3
"""Every function a header of src/ declares is defined in its own library or one it links.

The programs link every library, so a declaration in numeric/core whose body lives in
solvers, or a member of `fpbuffer` (src/image) whose body lives in an operations family,
links in every program and no link rule sees it: a reader of the lower library never finds
the body, and a test or tool that links only that library fails to link. This lists such
declarations from universal-ctags' index of src/: prototypes in a header against the
function definitions, overloads told apart by their parameter types, and each file's
library against the DEPS of its folder's zep_library() call. Exit status 1 when there is
one, 77 without ctags.
"""
import collections
import os
import re
import shutil
import subprocess
import sys


def library_of(path):
    """src/numeric/core/matrix.h -> numeric_core; src/ops/resize/x.cpp -> ops_resize."""
    parts = path.split('/')
    if len(parts) < 3 or parts[0] != 'src':
        return None
    if parts[1] in ('numeric', 'ops') and len(parts) > 3:
        return parts[1] + '_' + parts[2]
    return parts[1]


def read_dependencies(root):
    """Library -> the libraries it links directly, from every zep_library() call; the
    grouping names numeric and ops stand for all their parts; the two libraries that are not
    zep_library() calls, ops (src/ops itself, which registers every family) and qt, link
    every family and every library."""
    direct = {}
    for folder, _, files in os.walk(os.path.join(root, 'src')):
        if 'CMakeLists.txt' not in files:
            continue
        text = open(os.path.join(folder, 'CMakeLists.txt'), encoding='utf-8').read()
        for name, args in re.findall(r'zep_library\(\s*(\w+)([^)]*)\)', text):
            deps = re.search(r'\bDEPS\b(.*?)(\bSYSTEM_DEPS\b|$)', args, re.S)
            direct[name] = deps.group(1).split() if deps else []
    groups = {g: [l for l in direct if l.startswith(g + '_')] for g in ('numeric', 'ops')}
    direct['ops'] = groups['ops']
    direct['qt'] = list(direct)

    def closure(name, seen):
        for dep in direct.get(name, []):
            for d in groups.get(dep, [dep]):
                if d not in seen:
                    seen.add(d)
                    closure(d, seen)
        return seen

    return {name: closure(name, {name}) for name in direct}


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
    links = read_dependencies(root)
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
        if kind == 'prototype' and path.endswith('.h') and library_of(path) in links:
            prototypes.append((path, int(number), key))
        elif kind == 'function':
            definitions[key].add(path)
    misplaced = []
    for path, number, key in sorted(prototypes):
        where = definitions.get(key)
        reachable = links[library_of(path)]
        # Inline and template functions, and those defined nowhere, are not this check's.
        if where and not any(library_of(w) in reachable for w in where):
            name = (key[1] + '::' if key[1] else '') + key[0] + key[2]
            misplaced.append(f'{path}:{number}: {name} is defined in {", ".join(sorted(where))}')
    for m in misplaced:
        print(m)
    print(f'{len(misplaced)} of {len(prototypes)} declarations defined outside what their '
          'library links')
    return 1 if misplaced else 0


if __name__ == '__main__':
    sys.exit(main())
