#!/usr/bin/env bash
# Installs the libraries as a user who may write only the prefix (nobody,
# with /usr/local and /etc read-only besides, when run as root; the user as
# they are otherwise) into a prefix whose name holds a space, and holds the
# install to it: every file installed lies inside the prefix, the serial kit
# beside the spectrograph library, the preset files in <prefix>/etc/kelvo and
# no stand-in library in lib/. Then builds the README's programs of one's own
# with pkg-config against the prefix and runs them on the installed
# libraries: the camera program on the simulated camera (the stand-in from
# the build folder), whose FITS file an independent reader holds to the
# timings the library answered and whose preset call loads the installed
# preset file; the spectrograph program, which finds no units and says
# nothing on stderr.
#   check_install.sh <build folder> <source folder> <scratch folder> <C compiler> <python3> <config folder> [<C flags>]
set -euo pipefail
build=$1 source=$2 work=$3 cc=$4 python=$5 config=$6 cflags=${7:-}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
prefix="$work/install prefix"
mkdir "$prefix"
install=(cmake --install "$build" --prefix "$prefix")
# Root with a mount namespace of its own installs as nobody; anyone else
# installs as they are.
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
  # nobody writes the prefix and the install's manifest, which is bound over
  # the build folder's in a mount namespace of the install's own.
  manifest=$work/manifest
  : >"$manifest"
  chown nobody "$prefix" "$manifest"
  [ -e "$build/install_manifest.txt" ] || : >"$build/install_manifest.txt"
  # shellcheck disable=SC2016
  unshare -m --propagation private bash -c '
    set -e
    mount --bind "$1" "$2/install_manifest.txt"
    for d in /usr/local /etc; do mount --bind "$d" "$d"; mount -o remount,ro,bind "$d"; done
    shift 2
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"' _ "$manifest" "$build" "${install[@]}" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the install as nobody"; }
else
  manifest=$build/install_manifest.txt
  "${install[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "the install"; }
fi

[ -s "$manifest" ] || fail "the install recorded no files"
while IFS= read -r file; do
  case $file in
    "$prefix"/*) ;;
    *) fail "installed outside the prefix: $file" ;;
  esac
done <"$manifest"
for file in lib/libkelvo.so lib/libcorvellacif.so lib/libkelvoserialkit.so.1 etc/kelvo/presetmodes.xml \
  etc/kelvo/modalis.dtd include/kelvo/kelvo.h include/kelvo/corvellacif.h; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
if compgen -G "$prefix/lib/libusb*" >/dev/null; then
  fail "a USB library was installed in lib/, where it would shadow the system's"
fi

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# pkg-config escapes the space of the prefix as a shell would read it.
eval "camera_flags=($(pkg-config --cflags --libs kelvo))"
eval "spectrograph_flags=($(pkg-config --cflags --libs corvellacif))"
# shellcheck disable=SC2086,SC2154
"$cc" $cflags "$source/examples/own/own_camera.c" -I"$source/sim/usbcam" "${camera_flags[@]}" \
  "$build/sim/usbcam/lib/libusb-0.1.so.4" -Wl,-rpath,"$prefix/lib" -o "$work/own_camera" ||
  fail "the camera program does not build with pkg-config kelvo"
# shellcheck disable=SC2086,SC2154
"$cc" $cflags "$source/examples/own/own_spectrograph.c" "${spectrograph_flags[@]}" -Wl,-rpath,"$prefix/lib" \
  -o "$work/own_spectrograph" || fail "the spectrograph program does not build with pkg-config corvellacif"
# grep reads all of ldd's output: stopping at the first match (-q) could end
# ldd with a broken pipe, which pipefail reports as the check failing.
ldd "$work/own_camera" | grep -F "$prefix/lib/libkelvo.so" >/dev/null ||
  fail "the camera program does not use the installed library"

# Both programs meet other processes of the camera library through its
# system table, start-up semaphore and log: theirs are this run's own, so a
# second copy of the suite (another build's) running beside it is not met.
semaphore=kelvo_own_program_test_$$
trap 'rm -f "/dev/shm/sem.$semaphore"' EXIT
library_env=(KELVO_SHM_KEY_PATH="$prefix/lib/libkelvo.so" KELVO_LOG_FILE="$work/kelvo.log"
  KELVO_SEMAPHORE_NAME="$semaphore")
# The camera program: the stand-in plugs the camera as it is loaded; the
# preset folder the installed one.
out=$(cd "$work" && env USBSIM_PLUG_AT_LOAD=17 LD_LIBRARY_PATH="$build/sim/usbcam/lib" \
  KELVO_PRESET_DIR="$prefix/etc/kelvo" "${library_env[@]}" "$work/own_camera" "$config" "$work/series.fits") ||
  { echo "$out"; tail -n 30 "$work/kelvo.log" >&2 || true; fail "the camera program"; }
echo "$out"
[[ $out =~ exposure\ ([0-9.e+-]+)\ s,\ kinetic\ cycle\ ([0-9.e+-]+)\ s ]] || fail "no timings printed"
exposure=${BASH_REMATCH[1]}
grep -q "^MD_Initialize answered 20002$" <<<"$out" || fail "the preset calls did not load the installed preset file"
"$python" - "$work/series.fits" "$exposure" <<'PY' || fail "the FITS file"
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    header, data = f[0].header, f[0].data
    assert data.shape[0] == 10, f"{data.shape[0]} images"
    assert abs(header["EXPOSURE"] - float(sys.argv[2])) <= 1e-6 * max(1.0, float(sys.argv[2])), \
        f"EXPOSURE {header['EXPOSURE']}, the library answered {sys.argv[2]}"
    # The light: a bias of 100 and 10000 counts a second for the exposure.
    light = data.reshape(data.shape[0], -1)[:, 6:].mean()
    assert abs(light - (100 + 10000 * float(sys.argv[2]) + 7.5)) < 1, f"mean pixel {light}"
print(f"series.fits: {data.shape[0]} images, EXPOSURE {header['EXPOSURE']}, mean pixel {light:.1f}")
PY

# The spectrograph program: no units, nothing on stderr.
(cd "$work" && env "${library_env[@]}" "$work/own_spectrograph" "$config") >"$work/spectrograph.out" \
  2>"$work/spectrograph.err" ||
  fail "the spectrograph program: $(cat "$work/spectrograph.out" "$work/spectrograph.err")"
cat "$work/spectrograph.out"
grep -q ", 0 spectrographs found$" "$work/spectrograph.out" || fail "spectrographs found where there are none"
# The camera library, which the spectrograph library loads, reports a PCI
# card node it cannot open (this machine has no card driver) as its own
# diagnostic; anything else on stderr is stray.
stray=$(grep -v -x -e '' -e 'open() failed: No such file or directory' "$work/spectrograph.err" || true)
[ -z "$stray" ] || fail "the spectrograph program wrote on stderr: $stray"

if [ "${KELVO_TEST_KEEP:-0}" = 0 ]; then
  rm -rf "$work"
fi
echo "installed to, built against and ran on $prefix"
