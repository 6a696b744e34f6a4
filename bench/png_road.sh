#!/usr/bin/env bash
# Saving 6000 x 4000 pictures of six classes as PNG, file to file, one process each: zep-run
# (open, save) beside `vips pngsave --compression` and ImageMagick's
# `convert -define png:compression-level`, at one thread and at every hardware thread, with
# the figures of each road (bench/roadfigures.sh), the file sizes, and the size zlib's level 9
# makes of the same filtered rows (libpng's filtered strategy and the default one: the
# smaller is the bar a level 9 file must not pass). The classes: noisy (the bench photo, fine
# noise), photograph (enlarged by ImageMagick, lighter noise), smooth (the photo enlarged
# without noise), blurred (the bench photo after a Gaussian of sigma 2), graphics (flat
# shapes, lines, text and a gradient) and 16-bit (the bench photo at 16 bits). Level 9 on
# every class, level 6 on the noisy one. Opening is part of every road alike. With an
# EARLIER zep-run (one built from an older commit), its road runs beside ours, interleaved,
# each with a settings folder of its own, and the row gives our CPU and wall as ratios of
# its own.
#   bench/png_road.sh ZEP-RUN [WORK-DIR [EARLIER]]
# PNG_ROAD_CLASSES (a list of the names above: noisy photo smooth blurred graphics deep)
# chooses the classes, PNG_ROAD_THREADS the thread counts (default "1 nproc").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
earlier=${3:+$(realpath "$3")}
. "$here/roadfigures.sh"
. "$here/road_input.sh"

classes=${PNG_ROAD_CLASSES:-noisy photo smooth blurred graphics deep}
thread_counts=${PNG_ROAD_THREADS:-1 $(nproc)}

# cpu FIGURES: the user and system milliseconds of a road's figures, together.
cpu() {
  local u s
  read -r _ u s _ <<<"$1"
  echo "$u + $s" | bc -l
}

# The class pictures, made once beside in.png (the noisy one) at its size.
if [ ! -f class-"$road_size".done ]; then
  [ -f photo.tif ] && convert photo.tif photo.png
  /usr/bin/python3 - "$here" "$road_w" "$road_h" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import cv2
import numpy as np
import road_input as ri
from PIL import Image, ImageDraw

w, h = int(sys.argv[2]), int(sys.argv[3])
view = ri.scene(w, h)
ri.write("smooth.png", view, 8)
noisy = ri.shot(view, 0)
ri.write("deep.png", noisy, 16)
# The bench photo as it is saved, blurred.
eight = np.rint(noisy * 255).astype(np.float32) / 255
ri.write("blurred.png", cv2.GaussianBlur(eight, (0, 0), 2), 8)
img = Image.new("RGB", (w, h), (250, 250, 245))
d = ImageDraw.Draw(img)
rng = np.random.default_rng(1)
for i in range(400):
    x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
    x1, y1 = x0 + int(rng.integers(20, 900)), y0 + int(rng.integers(20, 600))
    c = tuple(int(v) for v in rng.integers(0, 256, 3))
    if i % 4 == 0:
        d.rectangle([x0, y0, x1, y1], fill=c)
    elif i % 4 == 1:
        d.ellipse([x0, y0, x1, y1], outline=c, width=int(rng.integers(1, 12)))
    elif i % 4 == 2:
        d.line([x0, y0, x1, y1], fill=c, width=int(rng.integers(1, 8)))
    else:
        d.text((x0, y0), "Chart %d: values %.3f" % (i, rng.random()), fill=c)
a = np.asarray(img).copy()
g = np.linspace(0, 255, w).astype(np.uint8)
band = slice(h * 3 // 4, h * 3 // 4 + h // 10)
a[band, :, 0], a[band, :, 1], a[band, :, 2] = g, g[::-1], 128
Image.fromarray(a).save("graphics.png")
PY
  touch class-"$road_size".done
fi

# input CLASS: the picture of a class.
input() { case $1 in noisy) echo in.png ;; photo) echo photo.png ;; *) echo "$1.png" ;; esac; }

# zlib9 FILE: the bytes of zlib's level 9 stream of the filtered rows in FILE's IDAT chunks,
# with libpng's filtered strategy and with the default one.
zlib9() {
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys, zlib
b = open(sys.argv[1], "rb").read()
at, z = 8, bytearray()
while at < len(b):
    n, = struct.unpack(">I", b[at:at + 4])
    if b[at + 4:at + 8] == b"IDAT":
        z += b[at + 8:at + 8 + n]
    at += n + 12
rows = zlib.decompress(bytes(z))
sizes = []
for strategy in (zlib.Z_FILTERED, zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(9, zlib.DEFLATED, 15, 8, strategy)
    sizes.append(len(c.compress(rows) + c.flush()))
print(len(z), *sizes)
PY
}

mkdir -p home-zep home-earlier
turn=0
for class in $classes; do
  depth=8
  [ "$class" = deep ] && depth=16
  levels=9
  [ "$class" = noisy ] && levels="9 6"
  for level in $levels; do
    for who in zep earlier; do
      cat >"$who-$class-$level.zep" <<ZEP
new
set pngCompressionLevel $level
set pngBitDepth $depth
open $work/$(input "$class")
save $work/$who-$class-$level.png
quit
ZEP
    done
  done
  for threads in $thread_counts; do
    for level in $levels; do
      out=zep-$class-$level.png
      # The first process after the peers' runs pays some tenths of a second of system time
      # that the second does not (the kernel's freed pages): with an earlier build the two
      # take turns at going first, row by row.
      run_zep() {
        road "$out" "$zep_run" --home "$work/home-zep" --threads "$threads" "zep-$class-$level.zep"
        t_zep=$figures
      }
      run_earlier() {
        road "earlier-$class-$level.png" "$earlier" --home "$work/home-earlier" \
          --threads "$threads" "earlier-$class-$level.zep"
        t_earlier=$figures
      }
      if [ -z "$earlier" ]; then
        run_zep
      elif [ $((turn++ % 2)) -eq 0 ]; then
        run_zep
        run_earlier
      else
        run_earlier
        run_zep
      fi
      road "vips.png" env VIPS_CONCURRENCY="$threads" vips pngsave "$(input "$class")" vips.png \
        --compression "$level" --bitdepth "$depth"
      t_vips=$figures
      road "im.png" env MAGICK_THREAD_LIMIT="$threads" convert "$(input "$class")" \
        -define png:compression-level="$level" PNG$((3 * depth)):"im.png"
      t_im=$figures
      echo "PNG save, $class, level $level, $threads thread(s), load $(cut -d' ' -f1-3 /proc/loadavg)"
      printf '%-34s %8.3f s %12d bytes\n' "zep-run (open, save)" "$(wall "$t_zep")" \
        "$(stat -c %s "$out")" "vips pngsave --compression $level" "$(wall "$t_vips")" \
        "$(stat -c %s vips.png)" "convert png:compression-level=$level" "$(wall "$t_im")" \
        "$(stat -c %s im.png)"
      if [ -n "$earlier" ]; then
        printf '%-34s %8.3f s %12d bytes\n' "earlier zep-run (open, save)" \
          "$(wall "$t_earlier")" "$(stat -c %s "earlier-$class-$level.png")"
        row_figures "$threads" zep-run "$t_zep" earlier "$t_earlier" vips "$t_vips" convert "$t_im"
        printf 'ratio zep-run / earlier: CPU %6.3f wall %6.3f\n' \
          "$(echo "$(cpu "$t_zep") / $(cpu "$t_earlier")" | bc -l)" \
          "$(echo "$(wall "$t_zep") / $(wall "$t_earlier")" | bc -l)"
      else
        row_figures "$threads" zep-run "$t_zep" vips "$t_vips" convert "$t_im"
      fi
      printf 'ratio zep-run / vips:    %6.2f\n' "$(echo "$(wall "$t_zep") / $(wall "$t_vips")" | bc -l)"
      printf 'ratio zep-run / convert: %6.2f\n' "$(echo "$(wall "$t_zep") / $(wall "$t_im")" | bc -l)"
    done
  done
  # The bar of each level: zlib's level 9 of the same rows (the threads change no byte).
  for level in $levels; do
    read -r ours filtered default < <(zlib9 "zep-$class-$level.png")
    bar=$((filtered < default ? filtered : default))
    printf 'zlib stream, %s, level %s: ours %d bytes, zlib 9 %d (filtered) %d (default), ours / zlib 9 %.4f\n' \
      "$class" "$level" "$ours" "$filtered" "$default" "$(echo "$ours / $bar" | bc -l)"
  done
done
