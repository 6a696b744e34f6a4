# Sourced by the road benchmarks with their arguments (ZEP-RUN [WORK-DIR]): sets zep_run
# and work (absolute, so that the paths written into a script still hold after the cd),
# moves into the work folder and makes the 6000 x 4000 input picture once.
zep_run=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work/home"
work=$(realpath "$work")
road_maker=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/road_input.py
cd "$work"

if [ ! -f in.png ]; then
  # The photo enlarged, with fine noise so that the encoder has work too; the same maker
  # as bench/everyday.py's pictures.
  /usr/bin/python3 "$road_maker" in.png 6000 4000
fi

if [ ! -f photo.tif ]; then
  # A photograph (scikit-image's coffee cup, 600 x 400) enlarged to 6000 x 4000 with fine
  # noise, written as an 8-bit RGB TIFF without compression: the file the TIFF roads read.
  /usr/bin/python3 -c 'import skimage.data, skimage.io; skimage.io.imsave("photo-small.png", skimage.data.coffee())'
  convert photo-small.png -filter Lanczos -resize 6000x4000! -attenuate 0.3 +noise Gaussian \
    -depth 8 -compress none TIFF:photo.tif
  rm -f photo-small.png
fi
