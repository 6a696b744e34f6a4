#!/usr/bin/env bash
# The TIFF road timed file to file, one process each, on the 6000 x 4000 8-bit TIFF made
# from a photograph: zep-run (open, Gaussian Blur of sigma 2 or Lanczos-3 to 50%, save an
# 8-bit TIFF) beside `vips gaussblur 2` and `vips resize 0.5 --kernel lanczos3`, run in
# turns, with the ratio of the times and each road's peak memory (GNU time's maximum
# resident size) beside the float picture's size. Threads: ZEP_THREADS (ours; every
# hardware thread without it) and VIPS_CONCURRENCY (vips).
#   bench/tiff_road.sh ZEP-RUN [WORK-DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=${3:-3}
. "$here/road_input.sh"

cat > gauss.zep <<ZEP
set autoQuery False
set conditional False
new
open $work/photo.tif
set gaussianSx 2
set gaussianSy 2
command GaussianBlur
save $work/zep-gauss.tif
quit
ZEP
sed -e "s|@IN@|$work/photo.tif|" -e "s|@OUT@|$work/zep-half.tif|" \
  "$here/../tests/ops/resize/lanczos_half.zep.in" > half.zep

# Runs one road and prints "seconds peak-kbytes"; a road that fails or writes nothing ends
# the benchmark.
road() {
  local out=$1 start end
  shift
  rm -f "$out" peak.txt
  start=$(date +%s.%N)
  if ! /usr/bin/time -f %M -o peak.txt "$@" >/dev/null 2>&1; then
    echo "tiff road failed: $*" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  [ -s "$out" ] || { echo "tiff road failed: $* wrote no $out" >&2; exit 1; }
  echo "$(echo "$end - $start" | bc -l) $(tail -n 1 peak.txt)"
}

# The float picture: three planes of 4-byte samples.
float_mb=$(echo "6000 * 4000 * 12 / 1048576" | bc -l)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %9s %7s %9s %9s %8s\n' job "ours s" "vips s" ratio "ours MB" "vips MB" "ours/fp"
for r in $(seq "$rounds"); do
  for job in gauss half; do
    if [ "$job" = gauss ]; then
      read -r t_zep m_zep < <(road zep-gauss.tif "$zep_run" --home "$work/home" gauss.zep)
      read -r t_peer m_peer < <(road vips-gauss.tif vips gaussblur photo.tif vips-gauss.tif 2)
    else
      read -r t_zep m_zep < <(road zep-half.tif "$zep_run" --home "$work/home" half.zep)
      read -r t_peer m_peer < <(road vips-half.tif vips resize photo.tif vips-half.tif 0.5 \
        --kernel lanczos3)
    fi
    printf '%-16s %9.3f %9.3f %7.2f %9.0f %9.0f %8.2f\n' "$job (round $r)" "$t_zep" "$t_peer" \
      "$(echo "$t_zep / $t_peer" | bc -l)" "$(echo "$m_zep / 1024" | bc -l)" \
      "$(echo "$m_peer / 1024" | bc -l)" "$(echo "$m_zep / 1024 / $float_mb" | bc -l)"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
