#!/usr/bin/env python3
"""Prints where the program keeps process-wide state.

Per folder: the mutable namespace-scope variable definitions (static storage,
not const, not constexpr; references count, being names for mutable state),
and the `extern` variable declarations in headers. Then every function that
reads or writes five or more different such variables, most first.

Reads the compile commands of a build (default build/test, which
scripts/test makes) and runs clang-query over each source file of the
program: tests, fuzz targets and benchmarks are left out unless --all is
given.

    tools/global_state_report.py [-p BUILD_DIR] [--all] [--min N]
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

GLOBAL = ('varDecl(hasGlobalStorage(), unless(isConstexpr()), '
          'unless(hasType(isConstQualified())), '
          'anyOf(hasDeclContext(namespaceDecl()), '
          'hasDeclContext(translationUnitDecl())))')

QUERY = f"""set output diag
set bind-root false
match {GLOBAL[:-1]}, isDefinition()).bind("def")
match functionDecl(isDefinition(), \
unless(cxxMethodDecl(ofClass(cxxRecordDecl(isLambda())))), \
forEachDescendant(declRefExpr(to({GLOBAL}.bind("use"))))).bind("fn")
"""

NOTE = re.compile(r'^(/[^:]+):(\d+):(\d+): note: "(\w+)" binds here$')


def StripTemplateArguments(text):
  out, depth = [], 0
  for ch in text:
    if ch == '<':
      depth += 1
    elif ch == '>' and depth:
      depth -= 1
    elif not depth:
      out.append(ch)
  return ''.join(out)


def SourceLine(path, line, cache={}):
  if path not in cache:
    with open(path, encoding='utf-8', errors='replace') as f:
      cache[path] = f.read().split('\n')
  return cache[path][line - 1]


def VariableName(path, line, col):
  text = StripTemplateArguments(SourceLine(path, line)[col - 1:])
  m = re.search(r'(\w+)\s*(?:=|;|\{|\[|\(|$)', text)
  return m.group(1) if m else f'{os.path.basename(path)}:{line}'


def FunctionName(path, line, col):
  text = StripTemplateArguments(SourceLine(path, line)[col - 1:])
  m = re.search(r'((?:[\w~]+::)*(?:operator\S+|[\w~]+))\s*\(', text)
  return m.group(1) if m else f'{os.path.basename(path)}:{line}'


def Query(build, query_file, source):
  run = subprocess.run(['clang-query', '-p', build, '-f', query_file, source],
                       capture_output=True, text=True)
  definitions, uses = set(), collections.defaultdict(set)
  match = {}
  for line in run.stdout.splitlines() + ['Match #end']:
    if line.startswith('Match #'):
      if 'fn' in match and 'use' in match:
        uses[match['fn']].add(match['use'])
      match = {}
      continue
    m = NOTE.match(line)
    if not m:
      continue
    where = (os.path.realpath(m.group(1)), int(m.group(2)), int(m.group(3)))
    if m.group(4) == 'def':
      definitions.add(where)
    else:
      match[m.group(4)] = where
  return source, run.returncode, run.stderr, definitions, uses


def main():
  parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
  root = os.path.realpath(os.path.join(os.path.dirname(__file__), '..'))
  parser.add_argument('-p', dest='build', default=os.path.join(root, 'build/test'))
  parser.add_argument('--all', action='store_true',
                      help='take in tests, fuzz targets and benchmarks too')
  parser.add_argument('--min', type=int, default=5,
                      help='globals a function must touch to be listed')
  args = parser.parse_args()

  with open(os.path.join(args.build, 'compile_commands.json')) as f:
    sources = sorted({os.path.realpath(e['file']) for e in json.load(f)})

  def Counted(path):
    rel = os.path.relpath(path, root)
    if rel.startswith('..') or rel.startswith('build'):
      return False
    if args.all:
      return True
    base = os.path.basename(rel)
    return not (rel.startswith('bench/') or base.endswith('_test.cpp') or
                base.endswith('_fuzz.cpp') or base.endswith('_test_support.h') or
                base.endswith('test_support.h') or '/testdata/' in rel)

  sources = [s for s in sources if Counted(s)]
  definitions, uses = set(), collections.defaultdict(set)
  with tempfile.NamedTemporaryFile('w', suffix='.query') as q:
    q.write(QUERY)
    q.flush()
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
      for source, rc, err, d, u in pool.map(
          lambda s: Query(args.build, q.name, s), sources):
        if rc != 0:
          sys.stderr.write(f'clang-query failed on {source}:\n{err}')
          sys.exit(1)
        definitions |= {w for w in d if Counted(w[0])}
        for fn, vs in u.items():
          if Counted(fn[0]):
            uses[fn] |= vs

  def Folder(path):
    return os.path.dirname(os.path.relpath(path, root)) or '.'

  per_folder = collections.Counter(Folder(w[0]) for w in definitions)
  externs = collections.Counter()
  extern_line = re.compile(r'^\s*extern\s+(?!"C")[^(]*;')
  for dirpath, dirnames, filenames in os.walk(root):
    dirnames[:] = [d for d in dirnames if not d.startswith('.') and d != 'build']
    for name in filenames:
      path = os.path.join(dirpath, name)
      if name.endswith('.h') and Counted(path):
        with open(path, encoding='utf-8', errors='replace') as f:
          externs[Folder(path)] += sum(1 for line in f if extern_line.match(line))

  print(f'{"folder":<20} {"mutable globals":>15} {"externs in headers":>19}')
  for folder in sorted(set(per_folder) | set(externs)):
    print(f'{folder:<20} {per_folder[folder]:>15} {externs[folder]:>19}')
  print(f'{"total":<20} {sum(per_folder.values()):>15} {sum(externs.values()):>19}')

  # One variable may be reached through its declaration in one file and its
  # definition in another: count names, not places.
  heavy = []
  for fn, vs in uses.items():
    names = sorted({VariableName(*v) for v in vs})
    if len(names) >= args.min:
      heavy.append((len(names), Folder(fn[0]), FunctionName(*fn), names))
  heavy.sort(key=lambda h: (-h[0], h[1], h[2]))
  print(f'\nfunctions touching {args.min} or more different globals: {len(heavy)}')
  for count, folder, name, names in heavy:
    print(f'{count:3} {folder}/{name}: {", ".join(names)}')


if __name__ == '__main__':
  main()
