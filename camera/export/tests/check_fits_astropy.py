"""Reads the files of fits_writer_tool with astropy and compares header values
and pixels with what the tool wrote."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits


def word(count, n):
    i = np.arange(count, dtype=np.uint64)
    return ((i + np.uint64(1000 * n)) * np.uint64(2654435761)) % np.uint64(2**32)


def pattern(kind, count, n=0):
    w = word(count, n)
    if kind == "u16":
        return (w >> np.uint64(16)).astype(np.uint16)
    if kind == "i16":
        return ((w >> np.uint64(16)).astype(np.int64) - 32768).astype(np.int16)
    if kind == "u32":
        return w.astype(np.uint32)
    if kind == "i32":
        return (w.astype(np.int64) - 2**31).astype(np.int32)
    return (np.arange(count, dtype=np.float32) * np.float32(0.25) - np.float32(100) + np.float32(n)).astype(np.float32)


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def open_checked(path):
    hdul = fits.open(path)
    hdul.verify("exception")
    return hdul


def check_series(folder):
    with open_checked(os.path.join(folder, "series.fits")) as h:
        hdr, data = h[0].header, h[0].data
        check(data.shape == (4, 128, 512), f"series shape {data.shape}")
        check(hdr["NAXIS3"] == 4 and hdr["NUMKIN"] == 4, "series NAXIS3/NUMKIN")
        for n in range(4):
            check(np.array_equal(data[n].ravel(), pattern("u16", 512 * 128, n)), f"series image {n}")
        check(hdr["IMGRECT"] == "1, 1024, 256, 1", f"IMGRECT {hdr['IMGRECT']!r}")
        check(hdr["SUBRECT"] == "1, 1024, 256, 1", "SUBRECT")
        check(hdr["CALIB"] == "0,1,0,0", f"CALIB {hdr['CALIB']!r}")
        check(hdr["DLLVER"] == "0.0.0.0", "DLLVER")
        check(hdr["ACQMODE"] == "Kinetics" and hdr["READMODE"] == "Image", "mode texts")
        check(hdr["HBIN"] == 2 and hdr["VBIN"] == 2, "binning")
        check(abs(hdr["EXPOSURE"] - 0.2) < 1e-6, "EXPOSURE updated by the end pass")
        check(list(hdr.keys()).count("EXPOSURE") == 1, "one EXPOSURE card")
        keys = list(hdr.keys())
        check(keys.index("ACT") < keys.index("KCT") < keys.index("NUMACC") < keys.index("NUMKIN"),
              "ACT, KCT, NUMACC, NUMKIN order")
        text = "".join(chr(ord("a") + i % 26) for i in range(150))
        text = text[:70] + " " + text[71:]
        check(hdr["USERTXT1"] == text[:68] and hdr["USERTXT2"] == text[68:136], "USERTXT1/2")
        check(hdr["USERTXT3"] == text[136:] and len(hdr["USERTXT3"]) == 14, "USERTXT3")
        check(hdr["USERTXT4"] == "", "USERTXT4 empty")
        check(hdr["DATE"] == "2023-11-14T22:13:20", f"DATE {hdr['DATE']!r}")
        check(hdr["FRAME"] == "2023-11-14T22:13:20.000", "FRAME")
        for long_key in ("PREAMPGAINTEXT", "SPECTROGRAPHSERIAL", "SPECTROGRAPHISACTIVE", "SIDEIRISPOS"):
            check(long_key in hdr, f"HIERARCH {long_key}")
        check("OUTPTAMP" not in hdr, "no OUTPTAMP without an HX5/HR4 head")


def check_types(folder):
    cases = {20: ("u16", 16, 32768), 21: ("i16", 16, None), 40: ("u32", 32, 2**31),
             41: ("i32", 32, None), 42: ("f32", -32, None)}
    for code, (kind, bitpix, bzero) in cases.items():
        with open_checked(os.path.join(folder, f"type{code}.fits")) as h:
            hdr = h[0].header
            check(hdr["BITPIX"] == bitpix, f"type {code} BITPIX {hdr['BITPIX']}")
            check(hdr.get("BZERO") == bzero, f"type {code} BZERO {hdr.get('BZERO')}")
            data = h[0].data
            check(data.shape == (4, 16), f"type {code} shape {data.shape}")
            expected = pattern(kind, 64)
            check(np.array_equal(data.ravel().astype(expected.dtype), expected)
                  and np.array_equal(data.ravel().astype(np.float64), expected.astype(np.float64)),
                  f"type {code} pixels")


def check_tracks(folder):
    with open_checked(os.path.join(folder, "tracks.fits")) as h:
        hdr, data = h[0].header, h[0].data
        check(hdr["RNDTRK_0"] == "10,19@30,39@50,59@", f"RNDTRK_0 {hdr['RNDTRK_0']!r}")
        check(all(hdr[f"RNDTRK_{i}"] == "" for i in range(1, 10)), "RNDTRK_1..9 empty")
        check(hdr["RNDTRK_S"] == 1 and hdr["RNDTRK_E"] == 1024, "RNDTRK_S/E")
        check("NUMACC" in hdr and "NUMKIN" in hdr, "NUMACC and NUMKIN")
        check("ACT" not in hdr and "KCT" not in hdr, "no ACT/KCT with an external trigger")
        check(hdr["TRIGGER"] == "External", "TRIGGER")
        check(data.shape == (2, 3, 1024), f"tracks shape {data.shape}")
        for n in range(2):
            check(np.array_equal(data[n].ravel(), pattern("i32", 3 * 1024, n)), f"tracks image {n}")


def check_spectrum(folder):
    with open_checked(os.path.join(folder, "spectrum.fits")) as h:
        hdr, data = h[0].header, h[0].data
        check(hdr["NAXIS"] == 1 and data.shape == (100,), f"spectrum shape {data.shape}")
        check(np.array_equal(data, pattern("f32", 100)), "spectrum pixels")
        check(hdr["READMODE"] == "Full Vertical Binning", "READMODE")


def check_gated(folder):
    with open_checked(os.path.join(folder, "gated.fits")) as h:
        hdr = h[0].header
        keys = list(hdr.keys())
        check(keys.count("GATEWID") == 1 and hdr["GATEWID"] == "12345678901234", f"GATEWID {hdr.get('GATEWID')!r}")
        check(hdr["GATEDLY"] == "0", f"GATEDLY {hdr.get('GATEDLY')!r}")
        check(hdr["GATESTP"] == "0", "GATESTP")
        check(hdr["GATEMODE"] == 2 and hdr["MCPGAIN"] == 4000000000 and hdr["NUMPLSES"] == 3, "gate keys")
        check(hdr["PERIOD"] == "0", "PERIOD")
        check(hdr["DDGBON"] == 1 and hdr["DDGBPOL"] == 1 and hdr["DDGBWID"] == "50000", "output B")
        check(hdr["DDGCDLY"] == "70000" and hdr["DDGAON"] == 0, "outputs A, C")
        check(hdr["STEPMODE"] == 1 and hdr["STPCOEF1"] == 0.125 and hdr["STPP2W"] == -2.5, "step keys")
        check(keys.index("DDGAON") < keys.index("DDGBON") < keys.index("DDGCON"), "outputs in order")


def main():
    tool, base = sys.argv[1], sys.argv[2]
    os.makedirs(base, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fits_astropy_", dir=base) as folder:
        subprocess.run([tool, folder], check=True)
        check_series(folder)
        check_types(folder)
        check_tracks(folder)
        check_spectrum(folder)
        check_gated(folder)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("astropy FITS check passed")


main()
