"""What the Python module costs, every rule on: the .mid files of DIR converted from memory to
memory (read beforehand), the best of REPEAT runs, and one call on a 1 KB file, the best mean of
REPEAT rounds of many calls. Prints "name value" lines for scripts/bench.sh.

    PYTHONPATH=build/python python3 bench/python_bench.py DIR ONE_KB_FILE REPEAT
"""

import pathlib
import sys
import time

import velkor

EVERY_RULE = ["mac", "delcp", "delkp", "innoteoff", "p", "delmulti", "deltext", "useuex",
              "delnoteoff", "rscc"]


def best_seconds(sources, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        for data in sources:
            velkor.shrink(data, rules=EVERY_RULE)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    folder, small, repeat = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3])
    sources = [p.read_bytes() for p in sorted(folder.glob("*.mid"))]
    print("files", len(sources))
    print("memory_seconds %.6f" % best_seconds(sources, repeat))
    calls = [small.read_bytes()] * 2000
    print("per_call_us %.3f" % (best_seconds(calls, repeat) / len(calls) * 1e6))


main()
