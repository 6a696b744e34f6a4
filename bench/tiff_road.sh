#!/usr/bin/env bash
# The TIFF road timed file to file, one process each, on the 6000 x 4000 8-bit TIFF made
# from a photograph: zep-run (open, Gaussian Blur of sigma 2 or Lanczos-3 to 50%, save an
# 8-bit TIFF) beside `vips gaussblur 2` (at its default mask, and with --min-ampl cutting
# it where ours ends, as bench/everyday.py does: the "gauss-taps" rows) and
# `vips resize 0.5 --kernel lanczos3`, run in turns, with the ratio of the times and each road's peak memory (GNU time's maximum
# resident size) beside the float picture's size, and under each row the figures of both
# roads (bench/roadfigures.sh: user and system CPU, peak memory). Threads: ZEP_THREADS
# (ours; every hardware thread without it) and VIPS_CONCURRENCY (vips).
#   bench/tiff_road.sh ZEP-RUN [WORK-DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=${3:-3}
. "$here/roadfigures.sh"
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

# vips's --min-ampl that ends its mask where ours ends for sigma 2, and the tap counts.
taps=$(/usr/bin/python3 -B -c "import sys; sys.path.insert(0, '$here')
from everyday import our_cut, taps_note
print(our_cut(2)); print(taps_note(2, our_cut(2)))")
cut=$(head -n 1 <<<"$taps")
echo "sigma 2 $(tail -n 1 <<<"$taps")"

# The float picture: three planes of 4-byte samples.
float_mb=$(echo "$road_w * $road_h * 12 / 1000000" | bc -l)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %9s %9s %7s %9s %9s %8s\n' job "ours s" "vips s" ratio "ours MB" "vips MB" "ours/fp"
for r in $(seq "$rounds"); do
  for job in gauss gauss-taps half; do
    if [ "$job" = gauss ]; then
      road zep-gauss.tif "$zep_run" --home "$work/home" gauss.zep
      zep=$figures
      road vips-gauss.tif vips gaussblur photo.tif vips-gauss.tif 2
      peer=$figures
    elif [ "$job" = gauss-taps ]; then
      road zep-gauss.tif "$zep_run" --home "$work/home" gauss.zep
      zep=$figures
      road vips-gauss.tif vips gaussblur photo.tif vips-gauss.tif 2 --min-ampl "$cut"
      peer=$figures
    else
      road zep-half.tif "$zep_run" --home "$work/home" half.zep
      zep=$figures
      road vips-half.tif vips resize photo.tif vips-half.tif 0.5 --kernel lanczos3
      peer=$figures
    fi
    read -r t_zep _ _ m_zep <<<"$zep"
    read -r t_peer _ _ m_peer <<<"$peer"
    printf '%-22s %9.3f %9.3f %7.2f %9.0f %9.0f %8.2f\n' "$job (round $r)" "$t_zep" "$t_peer" \
      "$(echo "$t_zep / $t_peer" | bc -l)" "$m_zep" "$m_peer" "$(echo "$m_zep / $float_mb" | bc -l)"
    row_figures "${ZEP_THREADS:-$(nproc)}" zep-run "$zep" vips "$peer"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
