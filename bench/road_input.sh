# Sourced by the road benchmarks with their arguments (ZEP-RUN [WORK-DIR]): sets zep_run
# and work (absolute, so that the paths written into a script still hold after the cd),
# moves into the work folder and makes the 6000 x 4000 input pictures once (ZEP_ROAD_SIZE,
# WxH, sets another size, for a quick check that a script runs; road_w and road_h hold it).
zep_run=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work/home"
work=$(realpath "$work")
road_maker=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/road_input.py
cd "$work"
road_size=${ZEP_ROAD_SIZE:-6000x4000}
road_w=${road_size%x*}
road_h=${road_size#*x}
# Pictures of another size, kept from an earlier run, are made again.
if [ "$(cat size.txt 2>/dev/null)" != "$road_size" ]; then
  rm -f in.png photo.tif
  echo "$road_size" > size.txt
fi

if [ ! -f in.png ]; then
  # The photo enlarged, with fine noise so that the encoder has work too; the same maker
  # as bench/everyday.py's pictures.
  /usr/bin/python3 "$road_maker" in.png "$road_w" "$road_h"
fi

if [ ! -f photo.tif ]; then
  # A photograph (scikit-image's coffee cup, 600 x 400) enlarged to 6000 x 4000 with fine
  # noise, written as an 8-bit RGB TIFF without compression: the file the TIFF roads read.
  /usr/bin/python3 -c 'import skimage.data, skimage.io; skimage.io.imsave("photo-small.png", skimage.data.coffee())'
  convert photo-small.png -filter Lanczos -resize "${road_size}!" -attenuate 0.3 +noise Gaussian \
    -depth 8 -compress none TIFF:photo.tif
  rm -f photo-small.png
fi
