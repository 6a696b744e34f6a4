# Sourced by the shell benchmarks: the figures of a road (one process, file in, file out)
# as bench/peerline.h and bench/rowfigures.py print them for the programs and the Python
# peers: the wall time, the user and the system CPU apart (system time is mostly the kernel
# clearing fresh pages) and the peak resident size, from GNU time (Debian package time),
# and the fresh-memory probe's figure to read them against (bench/fresh.cpp, found by
# ZEP_FRESH_MEMORY, which scripts/bench sets).

road_scratch=$(mktemp -d)
trap 'rm -rf "$road_scratch"' EXIT

# road OUT COMMAND...: runs the command with its output put aside and sets `figures` to
# "WALL-S USER-MS SYSTEM-MS PEAK-MB". A road that fails or leaves OUT empty ends the
# benchmark: a ratio to a run that did nothing would mean nothing.
road() {
  local out=$1 start end user system kb
  shift
  rm -f "$out"
  start=$(date +%s.%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$road_scratch/time" "$@" >/dev/null \
    2>"$road_scratch/log"; then
    echo "road failed: $*" >&2
    tail -n 5 "$road_scratch/log" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  if [ ! -s "$out" ]; then
    echo "road failed: $* wrote no $out" >&2
    exit 1
  fi
  # The last line: GNU time puts a line about a failed exit before it.
  read -r user system kb < <(tail -n 1 "$road_scratch/time")
  figures="$(echo "$end - $start" | bc -l) $(echo "$user * 1000" | bc -l)"
  figures+=" $(echo "$system * 1000" | bc -l) $(echo "$kb * 1024 / 1000000" | bc -l)"
}

# The wall seconds of a road's figures.
wall() { echo "${1%% *}"; }

# fresh_memory THREADS: the probe's figure on that many threads, or why it is missing.
fresh_memory() {
  local probe=${ZEP_FRESH_MEMORY:-} line
  if [ -z "$probe" ] || [ ! -x "$probe" ]; then
    echo "not run (no ZEP_FRESH_MEMORY)"
    return
  fi
  if line=$("$probe" 64 "$1" 2>/dev/null) && [[ $line =~ ^fresh\ ([0-9.eE+-]+) ]]; then
    printf '%.3f ms/MB\n' "${BASH_REMATCH[1]}"
  else
    echo "not run (the probe failed)"
  fi
}

# row_figures THREADS NAME FIGURES [NAME FIGURES]...: the line under a row, each road's
# figures and then the probe's.
row_figures() {
  local threads=$1 text="" w u s m
  shift
  while [ $# -ge 2 ]; do
    read -r w u s m <<<"$2"
    text+=$(printf '%s user %.1f ms system %.1f ms peak %.0f MB; ' "$1" "$u" "$s" "$m")
    shift 2
  done
  printf '%-26s   %sfresh memory %s\n' "" "$text" "$(fresh_memory "$threads")"
}
