# Checks the include floors of src/: every #include "a/b.h" between folders
# must run down shell > view > ingest > store > geo > base; net stands beside,
# on base alone, and only shell and view may reach it; a core file never
# includes a ui/ header; no two files or folders include each other in a circle.
# Exits 1 and names every include against the floors or cycle found.
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else 'src'
floor = {'base': 0, 'geo': 1, 'store': 2, 'ingest': 3, 'view': 4, 'shell': 5}
bad, edges = [], {}
for d, _, fs in os.walk(root):
    for f in fs:
        if not f.endswith(('.h', '.cpp')) or f == 'main.cpp':
            continue
        p = os.path.relpath(os.path.join(d, f), root)
        for line in open(os.path.join(d, f), encoding='utf-8'):
            m = re.match(r'\s*#include\s+"([^"]+)"', line)
            if not m or not os.path.exists(os.path.join(root, m.group(1))):
                continue
            inc = m.group(1)
            edges.setdefault(os.path.splitext(p)[0], set()).add(os.path.splitext(inc)[0])
            a, b = p.split('/')[0], inc.split('/')[0]
            a_ui, b_ui = '/ui/' in p, '/ui/' in inc
            if b_ui and not a_ui:
                bad.append(f'{p} -> {inc} (core includes a widget header)')
            if a == b:
                continue
            if a == 'net' or a == 'base':
                ok = b == 'base' and a != 'base'
            elif b == 'net':
                ok = a in ('shell', 'view')
            else:
                ok = floor[b] < floor[a]
            if not ok:
                bad.append(f'{p} -> {inc}')
def sccs(g):
    idx, low, st, on, res, c = {}, {}, [], set(), [], [0]
    def visit(v):
        idx[v] = low[v] = c[0]; c[0] += 1; st.append(v); on.add(v)
        for w in g.get(v, ()):
            if w not in idx:
                visit(w); low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], idx[w])
        if low[v] == idx[v]:
            comp = []
            while True:
                w = st.pop(); on.discard(w); comp.append(w)
                if w == v: break
            if len(comp) > 1: res.append(sorted(comp))
    for v in list(g):
        if v not in idx: visit(v)
    return res
files = {a: {b for b in bs if b != a} for a, bs in edges.items()}
folders = {}
for a, bs in files.items():
    for b in bs:
        if os.path.dirname(a) != os.path.dirname(b):
            folders.setdefault(os.path.dirname(a), set()).add(os.path.dirname(b))
print('includes against the floors:', len(bad))
for b in sorted(set(bad)): print('  ', b)
file_cycles = sccs(files)
folder_cycles = sccs(folders)
print("file cycles:", file_cycles)
print("folder cycles:", folder_cycles)
sys.exit(1 if bad or file_cycles or folder_cycles else 0)
