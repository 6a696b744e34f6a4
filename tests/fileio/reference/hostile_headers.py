"""Makes the FITS files of fuzz/regressions/fits whose compressed headers name the wrong
parameters: the seed u16rice.fits with ZNAME1 'BLOCKSIZX' and ZVAL1 0, and a 16 x 16 x 3
image of 16-bit samples compressed by astropy with HCOMPRESS_1 and then labelled RICE_1.
CFITSIO 4.2 takes ZVAL1 as Rice's block size whatever ZNAME1 says and divides by it while
it moves to the image (SIGFPE in imcomp_calc_max_elem).

  hostile_headers.py SEED DIR   writes DIR/rice-block-size-renamed-zero.fits and
                                DIR/hcompress-labelled-rice.fits"""
import sys
import numpy as np
from astropy.io import fits


def with_card(data, key, value):
    """The file with the first card of key after the primary header set to value."""
    field = key.ljust(8).encode()
    for at in range(2880, len(data), 80):
        if data[at:at + 8] == field:
            card = (key.ljust(8) + "= " + value).ljust(80).encode()
            return data[:at] + card + data[at + 80:]
    raise KeyError(key)


def main(seed, folder):
    rice = open(seed, "rb").read()
    rice = with_card(with_card(rice, "ZNAME1", "'BLOCKSIZX'"), "ZVAL1", "0")
    open(folder + "/rice-block-size-renamed-zero.fits", "wb").write(rice)
    samples = (np.arange(16 * 16 * 3).reshape(3, 16, 16) * 7 % 1000).astype(np.int16)
    hdu = fits.CompImageHDU(samples, compression_type="HCOMPRESS_1")
    path = folder + "/hcompress-labelled-rice.fits"
    fits.HDUList([fits.PrimaryHDU(), hdu]).writeto(path, overwrite=True)
    data = open(path, "rb").read()
    open(path, "wb").write(with_card(data, "ZCMPTYPE", "'RICE_1  '"))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
