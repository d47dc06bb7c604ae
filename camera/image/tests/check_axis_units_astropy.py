"""Judges the axis calibration's unit conversions with astropy's spectral
equivalencies. The library converts photon energy with 1239.852 nm eV, a
little off the exact h c, so values agree to about 1e-5."""
import astropy.units as u

import kmf_peer_run as peer

WAVELENGTH, RAMAN = 2, 3
NM, UM, WAVENUMBER, EV = 0, 1, 2, 3
UNITS = {NM: u.nm, UM: u.um, WAVENUMBER: u.cm ** -1, EV: u.eV}
RTOL = 1e-5


def spectral(value, from_unit, to_unit):
    return (value * UNITS[from_unit]).to(UNITS[to_unit], equivalencies=u.spectral()).value


def raman_shift(nm, excitation):
    """Raman shift in cm-1 of light at nm excited at excitation nm."""
    return (spectral(excitation, NM, WAVENUMBER) - spectral(nm, NM, WAVENUMBER))


def from_raman(shift, excitation):
    return (spectral(excitation, NM, WAVENUMBER) - shift) * UNITS[WAVENUMBER]


cases = []  # (request, expected)
for nm in (200.0, 500.0, 532.0, 785.5, 1064.0, 2500.0):
    for to_unit in (UM, WAVENUMBER, EV):
        cases.append(("convert %r %d %d %d %d 0" % (nm, WAVELENGTH, NM, WAVELENGTH, to_unit),
                      spectral(nm, NM, to_unit)))
        to_value = spectral(nm, NM, to_unit)
        cases.append(("convert %r %d %d %d %d 0" % (to_value, WAVELENGTH, to_unit, WAVELENGTH, NM), nm))
for ev in (0.5, 1.0, 2.4797, 6.2):
    cases.append(("convert %r %d %d %d %d 0" % (ev, WAVELENGTH, EV, WAVELENGTH, WAVENUMBER),
                  spectral(ev, EV, WAVENUMBER)))

for excitation in (532.0, 785.0):
    for nm in (540.0, 550.0, 600.0, 800.0, 1000.0):
        shift = raman_shift(nm, excitation)
        cases.append(("convert %r %d %d %d %d %r" % (nm, WAVELENGTH, NM, RAMAN, 0, excitation), shift))
        cases.append(("convert %r %d %d %d %d %r" % (shift, RAMAN, 0, WAVELENGTH, NM, excitation), nm))
        cases.append(("convert %r %d %d %d %d %r" % (shift, RAMAN, 0, WAVELENGTH, EV, excitation),
                      from_raman(shift, excitation).to(u.eV, equivalencies=u.spectral()).value))
    # Anti-Stokes light, shorter than the excitation, has a negative shift.
    cases.append(("convert %r %d %d %d %d %r" % (excitation - 20, WAVELENGTH, NM, RAMAN, 0, excitation),
                  raman_shift(excitation - 20, excitation)))

# Through a calibrated axis: a linear polynomial in nm shown in the X type and
# unit, pixel 101 lying at 400 + 0.25 * 101 nm.
for x_type, x_unit, rayleigh, convert in (
        (WAVELENGTH, EV, 0.0, lambda nm: spectral(nm, NM, EV)),
        (WAVELENGTH, WAVENUMBER, 0.0, lambda nm: spectral(nm, NM, WAVENUMBER)),
        (WAVELENGTH, UM, 0.0, lambda nm: spectral(nm, NM, UM)),
        (RAMAN, 0, 405.0, lambda nm: raman_shift(nm, 405.0))):
    for pixel in (101.0, 700.0):
        cases.append(("xcal %r 400 0.25 0 0 %d %d %r" % (pixel, x_type, x_unit, rayleigh),
                      convert(400 + 0.25 * pixel)))

answers = peer.query([request for request, _ in cases])
bad = []
for (request, expected), answer in zip(cases, answers):
    got = float(answer)
    if abs(got - expected) > RTOL * abs(expected):
        bad.append("%s: library %s, astropy %r (relative %.2g)" %
                   (request, answer, expected, abs(got - expected) / abs(expected)))
assert not bad, "\n".join(bad)
print("ok: %d conversions agree with astropy" % len(cases))
