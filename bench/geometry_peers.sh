#!/usr/bin/env bash
# libvips's similarity (bicubic: it has no Lanczos interpolator) turning a 6000 x 4000
# three-band float image by 30 degrees, with one thread and with all of them, beside
# bench_geometry's figures; under each row the figures of the process (user and system
# CPU, peak memory: bench/roadfigures.sh). Usage: geometry_peers.sh WORKDIR [WxH]
set -euo pipefail
work=${1:?usage: geometry_peers.sh WORKDIR [WxH]}
size=${2:-6000x4000}
command -v vips >/dev/null || { echo "vips is not installed"; exit 0; }
. "$(cd "$(dirname "$0")" && pwd)/roadfigures.sh"
mkdir -p "$work"
vips gaussnoise "$work/n.v" "${size%x*}" "${size#*x}" --mean 128 --sigma 30
vips bandjoin "$work/n.v $work/n.v $work/n.v" "$work/rgb.v"
all=$(nproc)
for threads in 1 "$all"; do
  VIPS_CONCURRENCY=$threads road "$work/out.v" vips similarity "$work/rgb.v" "$work/out.v" \
    --angle 30 --interpolate bicubic
  awk -v t="$threads" -v s="$(wall "$figures")" \
    'BEGIN { printf "vips similarity 30 degrees, %s thread(s): %.0f ms\n", t, s * 1000 }'
  row_figures "$threads" vips "$figures"
done
rm -f "$work"/*.v
