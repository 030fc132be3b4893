#!/usr/bin/env bash
# Builds the side-by-side benchmarks (Release), runs every case briefly in its own process and
# prints one table against DCMTK doing the same work on as many threads: wall and CPU time per
# iteration (CPU: user + system of the whole process), their ratios, the pool's threads, the
# peak memory and the machine's load when the case ran. Rows with a GDCM side also show our
# sides against it ("x gdcm=", wall and CPU).
#   scripts/bench.sh                 all cores
#   BENCH_CPUS=0,1 scripts/bench.sh  pinned to two cores (taskset)
#   BENCH_RUNS=5 scripts/bench.sh    medians of five alternating runs
#   BENCH_FILTER=Series scripts/bench.sh  only the cases whose names match (grep -E)
#   BENCH_TARGET=bench_series BENCH_FILTER=Scale scripts/bench.sh
#                                    another side-by-side program; rows run at several sizes
#                                    (BM_<row>_<side>/<n>) also get a table of the time per
#                                    item and its growth
#   BENCH_TARGET=bench_viewer BENCH_FILTER='Folder500|Cine96' scripts/bench.sh
#                                    the viewer's waits on a 500-slice folder beside our plain
#                                    read of it, and cine against its frame time
#   scripts/bench.sh network         the network node under load beside storescp (one run;
#                                    BENCH_NETWORK_NOSYNC=1: our node without its fdatasync calls)
set -euo pipefail
cd "$(dirname "$0")/.."

# The program to run: BENCH_PROGRAM, an already built one (an older build, for before and
# after), or the named benchmark built afresh in the release preset.
benchmark_program() {
  if [ -n "${BENCH_PROGRAM:-}" ]; then
    echo "$BENCH_PROGRAM"
    return
  fi
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "${BENCH_JOBS:-4}" --target "$1" >/dev/null
  echo "$PWD/build/bench/bench/$1"
}

# The network load: one run of each provider (about a minute each), its counters as a table.
if [ "${1:-}" = network ]; then
  program="$(benchmark_program bench_network)"
  out="$(mktemp /tmp/lumora_bench_network_XXXXXX.json)"
  trap 'rm -f "$out"' EXIT
  echo "load: $(uptime)"
  "$program" ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"} --benchmark_format=json --benchmark_out="$out" \
    --benchmark_out_format=json >/dev/null
  /usr/bin/python3 - "$out" <<'EOF'
import json, sys
doc = json.load(open(sys.argv[1]))
rows = [b for b in doc.get("benchmarks", []) if not b.get("error_occurred")]
for b in doc.get("benchmarks", []):
    if b.get("error_occurred"):
        print("failed:", b["name"], b.get("error_message", ""))


def seconds(b):
    return b["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "s")]


print("provider | time s | sent | stored | failed senders | idle | idle closed | closed after s (first-last)"
      " | threads before/peak | RSS MiB before/peak | cap | load")
for b in rows:
    if "idle_closed" not in b:
        continue
    cells = [b["name"].split("/")[0].replace("BM_", ""), f"{seconds(b):.1f}"]
    cells += [f"{b[k]:.0f}" for k in ("files_sent", "files_stored", "failed_senders", "idle", "idle_closed")]
    cells.append(f"{b['idle_first_s']:.1f}-{b['idle_last_s']:.1f}")
    cells.append(f"{b['threads_before']:.0f}/{b['threads_peak']:.0f}")
    cells.append(f"{b['rss_before_MiB']:.0f}/{b['rss_peak_MiB']:.0f}")
    cells.append(f"{b['cap']:.0f}" if "cap" in b else "-")
    cells.append(f"{b['load']:.1f}")
    print(" | ".join(cells))
print()
# Our rate and one-association rows beside storescp's of the same shape: wall and CPU as
# ratios ("synced" 0: run with BENCH_NETWORK_NOSYNC=1, our node's fdatasync calls skipped).
def case(b):
    return b["name"].replace("/iterations:1", "").replace("/manual_time", "").replace("BM_", "")


peer = {case(b).replace("_Storescp/", "_Ours/"): b for b in rows if "_Storescp/" in case(b)}
print("case | time s | sent | stored | failed senders | provider CPU s | CPU ms/file | x storescp wall/CPU | synced"
      " | RSS MiB before/peak | load")
for b in rows:
    if "provider_cpu_s" not in b:
        continue
    name = case(b)
    other = peer.get(name) if "_Ours/" in name else None
    ratio = f"{seconds(b) / seconds(other):.2f}/{b['provider_cpu_s'] / max(other['provider_cpu_s'], 1e-9):.2f}" if other else "-"
    synced = f"{b['synced']:.0f}" if "synced" in b else "-"
    load = f"{b['load']:.1f}" if "load" in b else "-"
    rss = f"{b['rss_before_MiB']:.0f}/{b['rss_peak_MiB']:.0f}" if "rss_peak_MiB" in b else "-"
    print(f"{name} | {seconds(b):.1f} | {b['files_sent']:.0f} | {b['files_stored']:.0f} | "
          f"{b['failed_senders']:.0f} | {b['provider_cpu_s']:.2f} | {b['cpu_per_file_ms']:.2f} | {ratio} | {synced} | "
          f"{rss} | {load}")
EOF
  exit 0
fi

program="$(benchmark_program "${BENCH_TARGET:-bench_filelayer_vs_dcmtk}")"
# The case that makes the files before anything is timed.
case "$(basename "$program")" in
  bench_series) prepare='^BM_ScaleOpen_Ours/|^BM_DisplayImage_Dcmtk$' ;;
  bench_filelayer_vs_dcmtk) prepare='^BM_Streamed50_Ours/' ;;
  bench_viewer) prepare='^BM_Folder500_Read/|^BM_Cine96_Play/' ;;
  *) prepare='' ;;
esac
runs="${BENCH_RUNS:-3}"
min_time="${BENCH_MIN_TIME:-0.3}"
out="$(mktemp -d /tmp/lumora_bench_out_XXXXXX)"
# LUMORA_BENCH_DATA keeps the files between runs; otherwise they are made afresh.
if [ -n "${LUMORA_BENCH_DATA:-}" ]; then
  trap 'rm -rf "$out"' EXIT
else
  LUMORA_BENCH_DATA="$(mktemp -d /tmp/lumora_bench_XXXXXX)"
  trap 'rm -rf "$LUMORA_BENCH_DATA" "$out"' EXIT
fi
export LUMORA_BENCH_DATA

pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$BENCH_CPUS")
fi

# The files are made once, before anything is timed.
if [ -n "$prepare" ]; then
  "${pin[@]}" "$program" --benchmark_filter="$prepare" --benchmark_min_time=0.01 >/dev/null
fi

# BENCH_FILTER matches the names as the table shows them (BM_<row>_<side>/<n>), without the
# suffixes the program adds to them (/process_time, /real_time, /iterations:1, ...).
cases=()
while IFS= read -r c; do
  short="$(sed -E 's#/((process|real|manual)_time|(iterations|min_time|repeats):[0-9.]+)##g' <<<"$c")"
  if grep -qE -- "${BENCH_FILTER:-.}" <<<"$short"; then
    cases+=("$c")
  fi
done < <("$program" --benchmark_list_tests)
echo "load: $(uptime)"
for ((r = 0; r < runs; r++)); do
  # Sides alternate: each case runs in a fresh process, the order turning every run.
  if ((r % 2 == 1)); then
    mapfile -t order < <(printf '%s\n' "${cases[@]}" | tac)
  else
    order=("${cases[@]}")
  fi
  for c in "${order[@]}"; do
    filter="^${c}\$"
    "${pin[@]}" "$program" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
      --benchmark_format=json --benchmark_out="$out/$r-${c//\//_}.json" --benchmark_out_format=json >/dev/null
  done
done

# System calls of a streamed read of 50 slices (no timing; strace counts them).
if [ "$prepare" = '^BM_Streamed50_Ours/' ] && command -v strace >/dev/null; then
  strace -f -c -e trace=lseek,read,pread64 -o "$out/strace.txt" \
    "$program" --benchmark_filter='^BM_Streamed50_Ours/' --benchmark_min_time=0.01 --benchmark_repetitions=1 \
    >/dev/null 2>&1 || true
fi

/usr/bin/python3 - "$out" <<'EOF'
import glob, json, os, re, statistics, sys
out = sys.argv[1]
times, cpus, counters, labels = {}, {}, {}, {}
for path in glob.glob(os.path.join(out, "*.json")):
    try:
        with open(path) as f:
            doc = json.load(f)
    except ValueError:
        print("no result:", os.path.basename(path))
        continue
    for b in doc.get("benchmarks", []):
        if b.get("error_occurred"):
            print("failed:", b["name"], b.get("error_message", ""))
            continue
        name = re.sub(r"/(iterations|min_time):[0-9.]+", "", b["name"].replace("/real_time", "").replace("/process_time", "").replace("/manual_time", ""))
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        times.setdefault(name, []).append(b["real_time"] * unit)
        # A side run as a tool of its own reports the tool's CPU time (ms) beside its own.
        cpus.setdefault(name, []).append(b["cpu_time"] * unit + b.get("findscu_cpu_ms", 0.0))
        if b.get("label"):
            labels[name] = b["label"]
        for k in ("peak_MiB", "load", "threads", "peak/file", "faults/file", "files/s", "fps", "x_frame_rate"):
            if k in b:
                counters.setdefault(name, {}).setdefault(k, []).append(b[k])
med = {k: statistics.median(v) for k, v in times.items()}
cpu = {k: statistics.median(v) for k, v in cpus.items()}
rows = {}
for name in med:
    m = re.match(r"BM_(\w+?)_(\w+?)(/\d+)?$", name)
    if m:
        rows.setdefault(m.group(1) + (m.group(3) or ""), {})[m.group(2)] = name
copy = med.get("BM_Window_Memcpy")


def counter(name, key, digits):
    v = counters.get(name, {}).get(key)
    return f"{statistics.median(v):.{digits}f}" if v else ""


# Each side is set against DCMTK doing the same work on as many threads: "Ours" against
# "Dcmtk" (the pool), "Ours1" against "Dcmtk1" (one thread); a row without DCMTK against its
# one-thread side, or against the single pass over the same data ("OnePass"). Wall and CPU (user + system of the whole process) are per iteration.
print(f"{'row':30} {'side':10} {'wall':>11} {'ratio':>6} {'cpu':>11} {'ratio':>6} {'thr':>3} {'peakMiB':>7} {'load':>5}  extra")
for row in sorted(rows):
    sides = rows[row]
    label = row
    m = re.match(r"(\w+)/(\d+)$", row)
    if m:
        label = m.group(1) + " " + labels.get(next(iter(sides.values())), m.group(2))
    for side in sorted(sides):
        name = sides[side]
        peer = sides.get("Dcmtk1" if side.endswith("1") else "Dcmtk", sides.get("OneThread", sides.get("OnePass", "")))
        mine = peer in med and peer != name
        ratio = f"{med[name] / med[peer]:6.2f}" if mine else f"{'':6}"
        cratio = f"{cpu[name] / cpu[peer]:6.2f}" if mine else f"{'':6}"
        keys = ("peak/file", "faults/file", "files/s", "fps", "x_frame_rate")
        extra = "  ".join(f"{k}={counter(name, k, 2 if k in ('peak/file', 'x_frame_rate') else 1)}" for k in keys if k in counters.get(name, {}))
        # A row with our own plain read ("Read") beside it: each other side against that read too.
        read = sides.get("Read")
        if read in med and read != name:
            extra += f"  x read={med[name] / med[read]:.2f}"
        # A row with the same bytes read from the page cache and nothing else ("PageCache") beside
        # it: each other side against that read too, on CPU (what a header read costs beyond it is
        # its parse).
        cache = sides.get("PageCache")
        if cache in cpu and cache != name and cpu[cache] > 0:
            extra += f"  x page cache={cpu[name] / cpu[cache]:.2f}"
        # ... and against that read holding what it read ("ReadHeld"), the least an open costs.
        held = sides.get("ReadHeld")
        if held in med and held != name:
            extra += f"  x held={med[name] / med[held]:.2f}"
        # A row with GDCM beside it: our sides against GDCM on as many threads too.
        gdcm = sides.get("Gdcm1" if side.endswith("1") else "Gdcm")
        if side.startswith("Ours") and gdcm in med:
            extra += f"  x gdcm={med[name] / med[gdcm]:.2f} cpu={cpu[name] / cpu[gdcm]:.2f}"
        # Against the copy of as many bytes in the same state of the cache (its own row's, else Window's).
        same = med.get(f"BM_{row.split('/')[0]}_Memcpy", copy)
        if same and row.startswith("Window"):
            extra += f"  x memcpy={med[name] / same:.1f}"
        print(f"{label:30} {side:10} {med[name]:9.3f}ms {ratio} {cpu[name]:9.3f}ms {cratio} {counter(name, 'threads', 0):>3} "
              f"{counter(name, 'peak_MiB', 0):>7} {counter(name, 'load', 1):>5}  {extra}")
# Rows run at several sizes: the time per item (wall and CPU) at each size and how much it
# grows from the smallest size to the largest (1.00: linear).
sizes = {}
for row in rows:
    m = re.match(r"(\w+)/(\d+)$", row)
    # An argument of 0 is a variant's index (DenseRange from 0), not a size to divide by.
    if m and int(m.group(2)) > 0:
        sizes.setdefault(m.group(1), []).append(int(m.group(2)))
if any(len(v) > 1 for v in sizes.values()):
    header = None
    for base in sorted(sizes):
        ns = sorted(sizes[base])
        if len(ns) < 2:
            continue
        if header != ns:
            header = ns
            print(f"\n{'per item':30} {'side':10} " + " ".join(f"{'n=' + str(n):>19}" for n in ns)
                  + f" {'growth wall':>11} {'cpu':>6}")
        for side in sorted({s for n in ns for s in rows[f"{base}/{n}"]}):
            names = [rows[f"{base}/{n}"].get(side) for n in ns]
            if any(name not in med for name in names):
                continue
            walls = [1000 * med[name] / n for name, n in zip(names, ns)]
            cpus_ = [1000 * cpu[name] / n for name, n in zip(names, ns)]
            cells = " ".join(f"{w:8.2f}/{c:8.2f}us" for w, c in zip(walls, cpus_))
            print(f"{base:30} {side:10} {cells} {walls[-1] / walls[0]:11.2f} {cpus_[-1] / cpus_[0]:6.2f}")
s = os.path.join(out, "strace.txt")
if os.path.exists(s):
    print("streamed read of 50 slices, system calls:")
    for line in open(s):
        if re.search(r"\b(lseek|read|pread64)\s*$", line):
            print("  " + line.strip())
EOF
