#!/usr/bin/env python3
"""A file includes a menu's list of command ids only when it names a command of that menu.

The names of the commands, `cmd::Name`, live in one header per menu (src/params/commandids/),
so that a new command rebuilds only the code that names a command of its menu. An include of
a list whose commands the file never names rebuilds that file for every new command of the
menu; the gathering header, src/params/commandids.h, rebuilds it for every new command, so
only the command table (src/params/commands.cpp), which names every command, includes it.
This checks the sources: exit status 1 when a file includes a list it does not use, or the
gathering header outside the command table.
"""
import os
import re
import sys

from project_sources import cpp_sources, report

LISTS = os.path.join('src', 'params', 'commandids')
GATHERING = 'params/commandids.h'
TABLE = os.path.join('src', 'params', 'commands.cpp')
ROW = re.compile(r'\bX\((\w+), \d+\)')
INCLUDE = re.compile(r'^\s*#\s*include\s+"(params/commandids(?:/\w+)?\.h)"', re.M)
NAMED = re.compile(r'\bcmd::(\w+)')


def main():
    top = sys.argv[1]
    menus = {}  # include path -> names of its commands
    for name in sorted(os.listdir(os.path.join(top, LISTS))):
        if name.endswith('.h'):
            with open(os.path.join(top, LISTS, name), encoding='utf-8') as f:
                menus[f'params/commandids/{name}'] = set(ROW.findall(f.read()))
    if not menus:
        print(f'no lists of command ids in {LISTS}')
        return 1
    problems = []
    for relative, text in cpp_sources(top):
        if relative == os.path.join('src', *GATHERING.split('/')):
            continue
        named = set(NAMED.findall(text))
        for included in INCLUDE.findall(text):
            if included == GATHERING:
                if relative != TABLE:
                    problems.append(f'{relative}: includes {GATHERING}, which every new command '
                                    'rebuilds: include the lists of the menus whose commands it '
                                    'names')
            elif included in menus and not named & menus[included]:
                problems.append(f'{relative}: includes {included} and names none of its '
                                'commands')
    return report(problems)


if __name__ == '__main__':
    sys.exit(main())
