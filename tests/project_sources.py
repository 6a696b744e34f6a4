"""The C++ sources of the project, for the checks of tests/ that read them as text."""
import os

ROOTS = ('src', 'tests', 'tools', 'bench', 'fuzz')


def cpp_sources(top):
    """Yields (path relative to top, text) of every .h and .cpp file under the roots."""
    for root in ROOTS:
        for folder, _, files in os.walk(os.path.join(top, root)):
            for name in files:
                if name.endswith(('.h', '.cpp')):
                    path = os.path.join(folder, name)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        yield os.path.relpath(path, top), f.read()


def report(problems):
    """Prints the problems found; the exit status: 1 when there is one."""
    for problem in problems:
        print(problem)
    return 1 if problems else 0
