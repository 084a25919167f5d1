#!/usr/bin/env python3
"""One run's report for bench/delete-probe and bench/photos-change-probe.

From the moment the simulated phone took the run's change (the preload
library's qx_manager_mock_command line): the listing calls the application
made (lines of bench/qx-call-log.c), the lists of a slot per entry it built
(its allocations of at least N x 64 and N x 8 bytes), the arrangements it made
(the "GDB <name>" lines of a run under gdb, when there was one), the time to
the rows told to the views with the change (the "vantorell.rows" log line) and
to the first printed state with it, and the longest gaps of the main thread's
event loop (its polls, traced by strace) from the change to that state or one
second after it, whichever is later.

  probe-calls.py TRACE OUT CALLS GDB_OUT CHANGE N ROWS_AFTER TITLE
"""
import collections
import re
import sys

trace, out, calls_file, gdb_file, change, n, rows_after, title = sys.argv[1:9]
n, rows_after = int(n), int(rows_after)

lines = open(trace, errors='replace').read().splitlines()
polls = collections.defaultdict(list)
pending = {}
for l in lines:
    u = re.match(r'(\d+)\s+([\d.]+)\s+<\.\.\. p?poll resumed>.*<([\d.]+)>\s*$', l)
    if u:
        s = pending.pop(u.group(1), None)
        if s is not None:
            polls[u.group(1)].append((s, s + float(u.group(3))))
        continue
    m = re.match(r'(\d+)\s+([\d.]+)\s+(p?poll)\((.*)', l)
    if not m:
        continue
    pid, t, rest = m.group(1), float(m.group(2)), m.group(4)
    if '<unfinished ...>' in rest:
        pending[pid] = t
        continue
    d = re.search(r'<([\d.]+)>\s*$', rest)
    if d:
        polls[pid].append((t, t + float(d.group(1))))
main = max(polls, key=lambda p: len(polls[p])) if polls else None
ps = sorted(polls[main]) if main else []

calls = []
try:
    for l in open(calls_file, errors='replace'):
        f = l.rstrip('\n').split(' ', 4)
        if len(f) >= 4:
            calls.append((float(f[0]), f[1], f[2], f[3], f[4] if len(f) > 4 else ''))
except FileNotFoundError:
    pass
t_change = next((c[0] for c in calls if c[3] == 'qx_manager_mock_command' and change in c[4]), None)
loaded = any(('items=%d ' % n) in l for l in open(out, errors='replace'))

t_rows = t_row = None
if t_change:
    for l in lines:
        m = re.match(r'(\d+)\s+([\d.]+)\s+write\(([12]), "(.*)', l)
        if not m or float(m.group(2)) < t_change:
            continue
        t, fd, text = float(m.group(2)), m.group(3), m.group(4)
        if fd == '2' and ('rows changed: %d rows' % rows_after) in text and t_rows is None:
            t_rows = t
        if fd == '1' and ('items=%d ' % rows_after) in text and t_row is None:
            t_row = t

after = [c for c in calls if t_change and c[0] >= t_change]
count = collections.Counter(c[3] for c in after if c[3] not in ('alloc', 'qx_manager_mock_command'))
folders = collections.Counter(c[4].split(' ')[0] for c in after if c[3] == 'qx_device_list')


def built(least):
    got = [c for c in after if c[3] == 'alloc' and int(c[4]) >= least]
    by = collections.Counter('main' if c[1] == main else c[2] for c in got)
    return '%d%s' % (len(got), ' (' + ', '.join('%s %d' % kv for kv in sorted(by.items())) + ')' if got else '')


try:
    marks = [l[4:].strip() for l in open(gdb_file, errors='replace') if l.startswith('GDB ')]
except FileNotFoundError:
    marks = []
if not marks:
    arranged = 'not counted (no run under gdb)'
elif 'change' not in marks:
    arranged = 'the change never came under gdb'
else:
    kinds = collections.Counter(marks[marks.index('change') + 1:])
    arranged = ', '.join('%s %d' % (k, kinds.get(k, 0)) for k in sorted(set(marks) - {'change'}))

hi = max(t_change + 1.0, t_row or 0) if t_change else 0
gaps = sorted(((ps[i + 1][0] - ps[i][1], ps[i][1]) for i in range(len(ps) - 1)
               if t_change and ps[i][1] >= t_change and ps[i + 1][0] <= hi), reverse=True)[:3]


def ms(t):
    return '%.0f ms' % ((t - t_change) * 1000) if t and t_change else 'never'


others = ', '.join('%s %d' % kv for kv in sorted(count.items()) if kv[0] not in ('qx_device_list_page', 'qx_device_list'))
print('%s: loaded=%s; after the change: pages read %d, folders listed whole %d%s, other calls: %s; '
      'lists built of N x 64 B or more %s, of N x 8 B or more %s; arrangements (gdb run): %s; '
      'change->rows told to the views %s, ->row printed %s; longest main-thread gaps (ms, at ms): %s' % (
          title, loaded, count.get('qx_device_list_page', 0), count.get('qx_device_list', 0),
          ' (%d distinct)' % len(folders) if folders else '', others or 'none', built(n * 64), built(n * 8),
          arranged, ms(t_rows), ms(t_row),
          ', '.join('%.1f (%.0f)' % (g * 1000, (at - t_change) * 1000) for g, at in gaps) or 'none'))
