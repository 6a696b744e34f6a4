"""Writes TIFF files of the layouts other programs write with tifffile, and lists the
samples of TIFF files as tifffile reads them: an implementation we did not write.

  make DIR          the files below, listed in DIR/index.txt
  list DIR NAME...  lists the named files of DIR (made elsewhere) in DIR/index.txt
  fits DIR NAME...  writes the samples of each named TIFF of DIR, as tifffile reads them, to
                    NAME.fits with astropy: the grey or the three colours as three planes,
                    the bottom row first (FITS row 1 is the bottom of the picture)

index.txt holds a line per file: name, sample type (numpy's name), width, height, samples
per pixel, then every sample, pixel by pixel from the top row, the samples of a pixel in
the file's order (alpha included)."""
import sys
import numpy as np
import tifffile

W, H = 37, 19  # a partial tile of 16 x 16 at the right and at the bottom


def samples(dtype, per, seed):
    """W x H x per samples over the type's whole range, its extremes and small values first."""
    rng = np.random.RandomState(seed)
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        v = rng.uniform(-1000.0, 1000.0, (H, W, per))
        special = {2: [65504.0, -65504.0, 2.0 ** -24, -2.0 ** -14, 0.5, 0.0],
                   4: [3.0e38, -1.0e-40, 0.5, 0.0],
                   8: [-1.0e300, 1.0e-300, 1.0e-40, 0.5, 0.0]}[dtype.itemsize]
    else:
        info = np.iinfo(dtype)
        v = rng.randint(info.min, int(info.max) + 1, (H, W, per), dtype=dtype)
        special = [info.max, info.min, 0, 1, -1 if info.min < 0 else 2]
        if dtype == np.int16:
            special.append(-30784)
        if dtype == np.int32:
            special.append(214783647)
    v = v.astype(dtype)
    v.flat[:len(special)] = np.array(special, dtype=dtype)
    return v


def alpha_case(dtype, seed):
    """RGB with alpha: low alphas (0, 1, 2) beside colours that blending would change."""
    v = samples(dtype, 4, seed)
    v[0, :8, 0] = np.array([73, 73, 200, 5, 255, 0, 128, 73]).astype(dtype)
    v[0, :8, 3] = np.array([2, 0, 1, 2, 0, 3, 0, 255]).astype(dtype)
    return v


def cases():
    tile = {"tile": (16, 16)}
    rgb = {"photometric": "rgb"}
    grey = {"photometric": "minisblack"}
    out = []  # name, data (H x W x samples), tifffile options
    for name, dtype in [("s8", np.int8), ("s16", np.int16), ("s32", np.int32)]:
        out.append((name + "grey.tif", samples(dtype, 1, len(out)), grey))
        out.append((name + "rgb.tif", samples(dtype, 3, len(out)), rgb))
    out += [
        ("f16grey.tif", samples(np.float16, 1, 11), grey),
        ("f64grey.tif", samples(np.float64, 1, 12), grey),
        ("f16rgb.tif", samples(np.float16, 3, 13), rgb),
        ("f64rgbz.tif", samples(np.float64, 3, 14), dict(rgb, compression="zlib")),
        # Tiles, each layout beside its strip counterparts above and in the older tests.
        ("t16grey.tif", samples(np.uint16, 1, 20), dict(grey, **tile)),
        ("t32grey.tif", samples(np.uint32, 1, 21), dict(grey, **tile)),
        ("tfgrey.tif", samples(np.float32, 1, 22), dict(grey, **tile)),
        ("tf16grey.tif", samples(np.float16, 1, 23), dict(grey, **tile)),
        ("tf64grey.tif", samples(np.float64, 1, 24), dict(grey, **tile)),
        ("ts32grey.tif", samples(np.int32, 1, 25), dict(grey, **tile)),
        ("t8rgb.tif", samples(np.uint8, 3, 26), dict(rgb, **tile)),
        ("t16rgbz.tif", samples(np.uint16, 3, 27), dict(rgb, compression="zlib", **tile)),
        ("t16rgbbe.tif", samples(np.uint16, 3, 28), dict(rgb, byteorder=">", **tile)),
        ("t16planar.tif", samples(np.uint16, 3, 29), dict(rgb, planarconfig="separate", **tile)),
        ("tga8.tif", samples(np.uint8, 2, 30), dict(grey, extrasamples=[2], **tile)),
        # Colours beside an alpha sample, unassociated (2) and associated (1).
        ("rgba8.tif", alpha_case(np.uint8, 40), dict(rgb, extrasamples=[2])),
        ("rgba8assoc.tif", alpha_case(np.uint8, 41), dict(rgb, extrasamples=[1])),
        ("rgba16.tif", alpha_case(np.uint16, 42), dict(rgb, extrasamples=[2])),
        ("rgbaf.tif", alpha_case(np.float32, 43), dict(rgb, extrasamples=[2])),
        ("rgba8planar.tif", alpha_case(np.uint8, 44),
         dict(rgb, extrasamples=[2], planarconfig="separate")),
        ("rgba8tiled.tif", alpha_case(np.uint8, 45), dict(rgb, extrasamples=[2], **tile)),
        # Layouts neither reader takes.
        ("s64grey.tif", samples(np.int64, 1, 50), grey),
        ("u64grey.tif", samples(np.uint64, 1, 51), grey),
        ("c64grey.tif", samples(np.float32, 1, 52).astype(np.complex64), grey),
    ]
    return out


def listing(folder, names):
    with open(folder + "/index.txt", "w") as index:
        for name in names:
            data = tifffile.imread(folder + "/" + name)
            with tifffile.TiffFile(folder + "/" + name) as tif:
                separate = tif.pages[0].planarconfig == 2
            if separate:  # samples, rows, columns: pixel by pixel instead
                data = np.moveaxis(data, 0, -1)
            if data.ndim == 2:
                data = data[:, :, None]
            h, w, per = data.shape
            flat = " ".join(repr(float(x)) for x in np.real(data).ravel())
            index.write("%s %s %d %d %d %s\n" % (name, data.dtype, w, h, per, flat))


def make(folder):
    names = []
    for name, data, options in cases():
        if options.get("planarconfig") == "separate":
            data = np.ascontiguousarray(np.moveaxis(data, -1, 0))
        elif data.shape[2] == 1:
            data = data[:, :, 0]
        tifffile.imwrite(folder + "/" + name, data, **options)
        names.append(name)
    listing(folder, names)


def fits_copies(folder, names):
    from astropy.io import fits
    for name in names:
        data = tifffile.imread(folder + "/" + name)
        planes = np.repeat(data[None], 3, 0) if data.ndim == 2 else np.moveaxis(data, -1, 0)
        fits.PrimaryHDU(data=np.ascontiguousarray(planes[:3, ::-1])).writeto(
            folder + "/" + name + ".fits", overwrite=True)


if __name__ == "__main__":
    {"make": lambda: make(sys.argv[2]), "list": lambda: listing(sys.argv[2], sys.argv[3:]),
     "fits": lambda: fits_copies(sys.argv[2], sys.argv[3:])}[sys.argv[1]]()
