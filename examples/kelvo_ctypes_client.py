"""A Python client of the camera library that uses nothing but ctypes and the
calls of kelvo.h: it brings the simulated USB camera up through libkelvo.so,
reads its detector size, takes a kinetic series, retrieves the images, saves
them as a FITS file and shuts the camera down, checking every code and
printing a line for each step; then, each in a process of its
own, it meets a slot without a camera: one whose camera's head carries no
EEPROM (no camera answers: 20990) and one with nothing plugged in (the slot is
then taken for a PCI card, whose driver is not there: 20003); the slot stays
not initialised (20075) either way.

The simulated camera is plugged in through the stand-in libusb-0.1's control
calls before the library is loaded (the library counts the cameras as it is
loaded); the stand-in must be first on the library search path.

  kelvo_ctypes_client.py LIBKELVO CONFIG_FOLDER [FITS_FILE | --no-head-eeprom | --nothing-plugged]

FITS_FILE is where the series is saved (ctypes_series.fits in the current
folder when left out).
"""
import ctypes
import os
import subprocess
import sys

SUCCESS, DEVICE_NOT_OPEN, NO_DATA, ACQUIRING, IDLE = 20002, 20003, 20024, 20072, 20073
NOT_INITIALISED, CAMERA_NOT_FOUND = 20075, 20990
# The slots without a camera: what Initialize answers for each.
WITHOUT_CAMERA = {"--no-head-eeprom": CAMERA_NOT_FOUND, "--nothing-plugged": DEVICE_NOT_OPEN}
failures = []


def check(code, want, what):
    if code != want:
        failures.append(f"{what} answered {code}, expected {want}")
    return code == want


def step(code, want, what):
    """A step of the series: its answer printed and checked."""
    print(f"{what} answered {code}", flush=True)
    return check(code, want, what)


class FrameLayout(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint) for name in (
        "width", "height", "bytes_per_pixel", "hbin", "vbin", "left", "bottom", "first_frame", "frames",
        "frames_per_transfer")] + [("msb_first", ctypes.c_int)] + [
        (name, ctypes.c_uint) for name in ("metadata_bytes", "tick_per_frame", "metadata_version")] + [
        ("exposure_s", ctypes.c_double), ("bias", ctypes.c_uint), ("counts_per_second", ctypes.c_uint)]


class SimulatedCamera:
    """The simulated USB camera of the configuration folder's head EEPROM image."""
    VENDOR, PRODUCT, RELEASE_IN_MEMORY = 0x136E, 17, 0x0040
    EEPROM_DEVICE, EEPROM_OFFSET = 0x51, 8
    # The packet the head's engine sends behind each frame once the bring-up
    # has turned metadata on.
    METADATA_BYTES, TICKS, METADATA_VERSION = 72, 1000, 4

    def __init__(self, config, head_eeprom=True):
        self.sim = ctypes.CDLL("libusb-0.1.so.4", mode=ctypes.RTLD_GLOBAL)
        if not hasattr(self.sim, "usbsim_add_device"):
            raise SystemExit("the USB library on the search path is not the simulated cameras' stand-in")
        with open(os.path.join(config, "head_eeprom.bin"), "rb") as f:
            image = f.read()
        self.device = self.sim.usbsim_add_device(1, self.VENDOR, self.PRODUCT, self.RELEASE_IN_MEMORY)
        if head_eeprom:
            stored = self.sim.usbsim_set_eeprom(self.device, self.EEPROM_DEVICE, self.EEPROM_OFFSET, image,
                                                len(image))
        else:
            stored = self.sim.usbsim_remove_eeprom(self.device, self.EEPROM_DEVICE)
        if self.device <= 0 or stored < 0:
            raise SystemExit("the simulated camera could not be plugged in")

    def send(self, frames, width, height, per_transfer):
        layout = FrameLayout(width, height, 2, 1, 1, 1, 1, 1, frames, max(per_transfer, 1), 0,
                             self.METADATA_BYTES, self.TICKS, self.METADATA_VERSION)
        self.layout = layout
        return (self.sim.usbsim_set_frame_pace(self.device, ctypes.c_double(1.0)) == 0
                and self.sim.usbsim_queue_frames(self.device, ctypes.byref(layout)) == 0)

    def pixel(self, frame, i):
        self.sim.usbsim_frame_pixel.restype = ctypes.c_ulonglong
        return self.sim.usbsim_frame_pixel(ctypes.byref(self.layout), frame, i)


def acquire(kelvo, camera, config, saved):
    if not step(kelvo.Initialize(config.encode()), SUCCESS, "Initialize"):
        return
    width, height = ctypes.c_int(0), ctypes.c_int(0)
    code = kelvo.GetDetector(ctypes.byref(width), ctypes.byref(height))
    step(code, SUCCESS, f"GetDetector ({width.value} x {height.value} pixels)")
    if width.value <= 0 or height.value <= 0:
        failures.append(f"detector {width.value} x {height.value}")
    w, h, images = width.value, height.value, 5
    for call, args in (("SetAcquisitionMode", (3,)), ("SetReadMode", (4,)), ("SetImage", (1, 1, 1, w, 1, h)),
                       ("SetExposureTime", (ctypes.c_float(0.01),)), ("SetNumberKinetics", (images,)),
                       ("SetKineticCycleTime", (ctypes.c_float(0.0),)), ("StartAcquisition", ())):
        if not step(getattr(kelvo, call)(*args), SUCCESS, call):
            kelvo.ShutDown()
            return
    per_transfer = ctypes.c_uint(0)
    check(kelvo.GetImagesPerDMA(ctypes.byref(per_transfer)), SUCCESS, "GetImagesPerDMA")
    if not camera.send(images, w, h, per_transfer.value):
        failures.append("the simulated camera did not take the frames")
    pixels = w * h
    retrieved = []
    while len(retrieved) < images:
        waited = kelvo.WaitForAcquisitionTimeOut(10000)
        got = False
        while len(retrieved) < images:
            image = (ctypes.c_int32 * pixels)()
            code = kelvo.GetOldestImage(image, pixels)
            if code == NO_DATA:
                break
            if not check(code, SUCCESS, "GetOldestImage"):
                break
            retrieved.append(image)
            got = True
        if not got and not check(waited, SUCCESS, "WaitForAcquisitionTimeOut"):
            kelvo.AbortAcquisition()
            break
    for n, image in enumerate(retrieved, 1):
        for i in (0, 1, 2, 6, pixels - 1):
            if image[i] != camera.pixel(n, i):
                failures.append(f"image {n} pixel {i} is {image[i]}, the camera sent {camera.pixel(n, i)}")
    status = ctypes.c_int(ACQUIRING)
    for _ in range(1000):
        check(kelvo.GetStatus(ctypes.byref(status)), SUCCESS, "GetStatus")
        if status.value != ACQUIRING:
            break
        kelvo.WaitForAcquisitionTimeOut(10)
    check(status.value, IDLE, "the status after the series")
    print(f"{len(retrieved)} images retrieved", flush=True)
    if step(kelvo.SaveAsFITS(saved.encode(), 0), SUCCESS, "SaveAsFITS"):
        print(f"saved {saved}", flush=True)
    step(kelvo.ShutDown(), SUCCESS, "ShutDown")
    check(kelvo.GetDetector(ctypes.byref(width), ctypes.byref(height)), NOT_INITIALISED, "GetDetector after ShutDown")


def without_camera(kelvo, config, expected):
    width, height = ctypes.c_int(0), ctypes.c_int(0)
    check(kelvo.GetDetector(ctypes.byref(width), ctypes.byref(height)), NOT_INITIALISED, "GetDetector before Initialize")
    check(kelvo.Initialize(config.encode()), expected, "Initialize")
    check(kelvo.GetDetector(ctypes.byref(width), ctypes.byref(height)), NOT_INITIALISED, "GetDetector")
    check(kelvo.ShutDown(), NOT_INITIALISED, "ShutDown of a slot that never came up")


def main():
    library, config = sys.argv[1], sys.argv[2]
    extra = sys.argv[3] if len(sys.argv) > 3 else None
    case = extra if extra in WITHOUT_CAMERA else None
    saved = extra if extra is not None and case is None else "ctypes_series.fits"
    camera = None
    if case != "--nothing-plugged":
        camera = SimulatedCamera(config, head_eeprom=case is None)
    kelvo = ctypes.CDLL(library)
    for name in ("Initialize", "ShutDown", "GetDetector", "StartAcquisition", "GetOldestImage"):
        getattr(kelvo, name).restype = ctypes.c_uint
    if case is not None:
        without_camera(kelvo, config, WITHOUT_CAMERA[case])
    else:
        acquire(kelvo, camera, config, saved)
        for other in WITHOUT_CAMERA:
            child = subprocess.run([sys.executable, __file__, library, config, other], capture_output=True,
                                   text=True)
            if child.returncode != 0:
                failures.append(other + ": " + (child.stdout + child.stderr).strip())
        # The start-up semaphore named for this test goes with it.
        name = os.environ.get("KELVO_SEMAPHORE_NAME")
        if name:
            try:
                os.remove("/dev/shm/sem." + name)
            except OSError:
                pass
        # So is the library's log when the client passed, unless the test's
        # files are to be kept.
        log = os.environ.get("KELVO_LOG_FILE")
        if log and not failures and os.environ.get("KELVO_TEST_KEEP", "0") in ("", "0"):
            try:
                os.remove(log)
            except OSError:
                pass
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
