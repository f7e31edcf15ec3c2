#!/usr/bin/env python3
"""Poll-tick jitter from the emulators' request logs (ostrel-sim --log-times), one phase beside
another: how far each gap between two requests lies from the poll interval of 1 s.

    poll_jitter.py BENCH BASELINE=LOG OTHER=LOG [OTHER=LOG ...]

Prints a line per phase and whether the goal is met: the 99th percentile of every other phase
no worse than the baseline's, within the poll timer's own granularity (Qt's coarse timers may
slip by 5 % of the interval, 50 ms)."""
import sys


def jitter(path):
    times = [float(l.split()[0]) for l in open(path) if " request " in l]
    gaps = [abs((b - a) * 1000 - 1000) for a, b in zip(times, times[1:])][1:]  # first gap: start-up
    gaps.sort()
    pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
    return len(times), pick(0.5), pick(0.9), pick(0.99), gaps[-1]


bench = sys.argv[1]
phases = [arg.split("=", 1) for arg in sys.argv[2:]]
results = [(name, jitter(path)) for name, path in phases]
for name, (n, p50, p90, p99, worst) in results:
    print(f"{bench}: {name:12s} {n:4d} polls, jitter p50 {p50:5.1f} ms, p90 {p90:5.1f} ms, "
          f"p99 {p99:5.1f} ms, worst {worst:6.1f} ms")
baseline = results[0]
ok = all(r[3] <= baseline[1][3] + 50.0 for _, r in results[1:])
others = " and ".join(name for name, _ in results[1:])
print(f"goal: p99 with {others} no worse than with {baseline[0]}:", "met" if ok else "MISSED")
