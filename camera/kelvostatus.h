/* Status codes of the camera control library libkelvo.
 *
 * Every exported call answers one of these; the controller, the transports,
 * the head configuration and the acquisition memory answer with the same codes,
 * so an exported call can hand a lower layer's code straight to the caller.
 * The parameter codes name an invalid parameter (or null output pointer) by its
 * position in the call, counted from 1: see KelvoParameterStatus(). */
#ifndef KELVOSTATUS_H
#define KELVOSTATUS_H

enum KelvoStatus {
  /* the camera or a lower layer could not complete the request (a metadata query answered "failed", the soft-trigger query failed, the AD channel is not set, a computed readout or keep-clean time is not available) */
  STATUS_REQUEST_FAILED = 20001,
  STATUS_SUCCESS = 20002, /* success */
  /* the device or its driver handle is not present (PCI card without an open driver node, USB camera absent, the direct-USB layer's general failure) */
  STATUS_DEVICE_NOT_OPEN = 20003,
  /* an acquisition was prepared with an image size or image count of zero */
  STATUS_NO_ACQUISITION_SIZE = 20004,
  /* the controller answered a mailbox instruction with another instruction code */
  STATUS_REPLY_MISMATCH = 20005,
  /* a data file could not be loaded (controller program file, EEPROM image file, potentiometer file); from Initialize: the head data are incomplete */
  STATUS_FILE_LOAD_ERROR = 20006,
  /* a driver request failed, or the kind of device does not implement the request */
  STATUS_DEVICE_REQUEST_FAILED = 20007,
  /* memory could not be allocated or mapped (including the driver's DMA memory), or a file could not be written */
  STATUS_MEMORY_OR_FILE_ERROR = 20010,
  /* the slot is in its failed state (state 2), or the controller did not acknowledge an instruction */
  STATUS_CAMERA_NOT_RESPONDING = 20013,
  STATUS_PATTERN_ERROR = 20015, /* there is no readout pattern to upload */
  /* the driver reported an acquisition error (status request, start, interrupt set-up or NVRAM access failed); also an acquisition message that ends the acquisition */
  STATUS_ACQUISITION_ERROR = 20017,
  /* the device's data buffer could not be set; also an acquisition message that ends the acquisition */
  STATUS_DATA_BUFFER_ERROR = 20018,
  /* acquisition ended by an abort message of the controller (first kind) */
  STATUS_ACQUISITION_FAULT_1 = 20019,
  /* acquisition ended by an abort message of the controller (second kind) */
  STATUS_ACQUISITION_FAULT_2 = 20022,
  /* no new image: a wait timed out or was cancelled, or the store holds no image */
  STATUS_NO_DATA_AVAILABLE = 20024,
  /* the driver's kernel (DMA) memory could not be allocated, freed or mapped; also an acquisition message that ends the acquisition */
  STATUS_KERNEL_BUFFER_ERROR = 20025,
  /* the device reports spooling active with the spool error flag set; the status poll aborts the acquisition and reports this code */
  STATUS_SPOOL_FAILED = 20026,
  STATUS_SPOOL_SETUP_ERROR = 20027, /* a spooler (KMF, FITS, TIFF or raw) failed to initialise */
  /* a spooler's initialisation refused to start; the format spooler controls report every failure of theirs as 20027, so no call of this library returns this code */
  STATUS_SPOOL_INIT_REFUSED = 20028,
  STATUS_FILE_SAVE_ERROR = 20029, /* a file could not be saved */
  STATUS_TEMP_OFF = 20034, /* temperature status: the cooler is off */
  /* temperature status: within tolerance of the target, not yet for the required number of polls */
  STATUS_TEMP_NOT_STABLE = 20035,
  STATUS_TEMP_STABLE = 20036, /* temperature status: stabilised at the target */
  STATUS_TEMP_NOT_REACHED = 20037, /* temperature status: cooling towards the target */
  STATUS_TEMP_OUT_OF_RANGE = 20038, /* temperature status: target outside the camera's range */
  STATUS_TEMP_DRIFTED = 20040, /* temperature status: was stabilised, now out of tolerance */
  /* other failure: a routine refused in the current state or outside debug mode, the controller's head preparation reported an error other than the two that have codes of their own (20052, 20055), library initialisation or finalisation failed */
  STATUS_GENERAL_ERROR = 20049,
  STATUS_FPGA_ERROR = 20052, /* FPGA programming or FPGA calibration failed */
  STATUS_FPGA_FILE_ERROR = 20053, /* an FPGA file could not be read */
  /* the head data are too old for calibration; scatter DMA set-up refused by the controller */
  STATUS_HEAD_VERSION_ERROR = 20055,
  /* the background or reference size differs from the image size */
  STATUS_DATA_SIZE_MISMATCH = 20064,
  STATUS_PARAM1_INVALID = 20066, /* first parameter invalid */
  STATUS_PARAM2_INVALID = 20067, /* second parameter invalid */
  STATUS_PARAM3_INVALID = 20068, /* third parameter invalid */
  STATUS_PARAM4_INVALID = 20069, /* fourth parameter invalid */
  /* an acquisition is running (refusal; also the status value for a running acquisition) */
  STATUS_ACQUIRING = 20072,
  /* no acquisition running (status value; also the answer of an abort while idle) */
  STATUS_IDLE = 20073,
  STATUS_NOT_INITIALISED = 20075, /* the current slot is not initialised (state 0) */
  STATUS_PARAM5_INVALID = 20076, /* fifth parameter invalid */
  STATUS_PARAM6_INVALID = 20077, /* sixth parameter invalid */
  /* the mode is not valid for the request (fast-kinetics exposure outside fast kinetics, soft trigger outside continuous mode, unknown trigger mode) */
  STATUS_INVALID_MODE = 20078,
  /* the cosmic-ray filter mode does not fit the acquisition mode (the filter is reset to 0) */
  STATUS_INVALID_FILTER_MODE = 20079,
  STATUS_I2C_ERROR = 20080, /* an I2C read-back did not match, or the I2C access failed */
  STATUS_I2C_TRANSFER_FAILED = 20081, /* an I2C transfer failed (device absent) */
  STATUS_DDG_COMMAND_FAILED = 20082, /* the delay generator rejected a command sequence */
  STATUS_PARAM7_INVALID = 20083, /* seventh parameter invalid */
  STATUS_PARAM8_INVALID = 20084, /* eighth parameter invalid */
  STATUS_PARAM9_INVALID = 20085, /* ninth parameter invalid */
  STATUS_PARAM10_INVALID = 20086, /* tenth parameter invalid */
  STATUS_PARAM11_INVALID = 20087, /* eleventh parameter invalid */
  /* USB problem: the camera sits on a port whose maximum packet size is below 512 bytes, a USB request failed, or the device number of a slot is unknown */
  STATUS_USB_ERROR = 20089,
  /* integrate-on-chip period or pulse count does not fit the exposure, or the IOC frequency is beyond its range */
  STATUS_IOC_TIMING_ERROR = 20090,
  /* the attached spectrograph's configuration file version is not accepted */
  STATUS_VRM_CONFIG_ERROR = 20091,
  /* the gate timings leave no valid IOC range; a stepper move was refused */
  STATUS_GATE_TIMING_ERROR = 20092,
  STATUS_USB_TRANSFER_ERROR = 20093, /* a USB bulk transfer failed with an I/O error */
  STATUS_INVALID_TRACKS = 20094, /* the random-track or multi-track list is invalid */
  /* the trigger mode is not available on this camera or does not fit the set-up */
  STATUS_TRIGGER_MODE_UNAVAILABLE = 20095,
  STATUS_FIRMWARE_LOAD_FAILED = 20096, /* the USB controller firmware could not be loaded */
  /* white balance: a colour channel sums to zero (the factors are set to 1.0) */
  STATUS_DIVISION_BY_ZERO = 20097,
  STATUS_BINNING_NOT_DIVISOR = 20099, /* the region width or height is not a multiple of the binning */
  STATUS_AMPLIFIER_UNAVAILABLE = 20100, /* amplifier index or speed not valid for this camera */
  STATUS_COUNT_CONVERT_MODE_UNAVAILABLE = 20101, /* count-convert mode not available */
  STATUS_USB_TIMEOUT = 20102, /* a USB transfer timed out */
  /* the output buffer is smaller than width × height × image count */
  STATUS_BUFFER_TOO_SMALL = 20119,
  STATUS_GATING_UNAVAILABLE = 20130, /* USB camera without intensifier gating */
  STATUS_GATING_STATUS_ERROR = 20131, /* gating status readings outside their range */
  /* the device answered "error" for metadata, relative image times, missed triggers or IRIG data */
  STATUS_METADATA_ERROR = 20156,
  /* preset modes: null pointer, or a value could not be converted */
  STATUS_MD_NULL_ERROR = 20173,
  STATUS_MD_DTD_PARSE_ERROR = 20174, /* preset modes: the DTD could not be parsed */
  /* preset modes: the document does not validate against the DTD */
  STATUS_MD_DTD_INVALID = 20175,
  /* preset modes: the user file cannot be accessed (any failure other than "does not exist") */
  STATUS_MD_FILE_ACCESS_ERROR = 20176,
  STATUS_MD_FILE_MISSING = 20177, /* preset modes: the file does not exist */
  STATUS_MD_XML_PARSE_ERROR = 20178, /* preset modes: the XML file could not be parsed */
  /* preset modes: the preset file failed, the user file was loaded */
  STATUS_MD_PRESET_FILE_NOT_LOADED = 20179,
  /* preset modes: the user file failed, the preset file was loaded */
  STATUS_MD_USER_FILE_NOT_LOADED = 20180,
  STATUS_MD_NO_FILE_LOADED = 20181, /* preset modes: both files failed */
  STATUS_MD_PRESET_FILE_TARGET = 20182, /* preset modes: write refused, the target is the preset file */
  /* preset modes: the user file was modified since it was loaded */
  STATUS_MD_FILE_CHANGED = 20183,
  STATUS_MD_TOO_MANY_MODES = 20184, /* preset modes: more than 64 modes */
  STATUS_MD_BAD_LENGTH = 20185, /* preset modes: string length 0 or over 255 */
  STATUS_MD_BAD_CHARACTERS = 20186, /* preset modes: the name holds a forbidden character */
  /* preset modes: the mode name equals its description (case-insensitive) */
  STATUS_MD_BAD_NAMING = 20187,
  /* preset modes: camera type not supported, or the head model cannot be read */
  STATUS_MD_CAMERA_TYPE_ERROR = 20188,
  STATUS_MD_MODE_EXISTS = 20189, /* preset modes: a mode of that name exists */
  /* preset modes: the write target differs from the loaded user file (the write goes on) */
  STATUS_MD_OTHER_FILE = 20190,
  STATUS_MD_NO_USER_MODE = 20191, /* preset modes: the mode has no parameters in the user file */
  STATUS_MD_VALUE_UNSUPPORTED = 20192, /* preset modes: value not supported by the connected camera */
  STATUS_MD_MODE_NOT_FOUND = 20193, /* preset modes: no such mode or parameter */
  /* preset modes: the camera lacks the preset-mode feature (bit 20 of the features word of GetCapabilities) */
  STATUS_MD_CAMERA_UNSUPPORTED = 20194,
  STATUS_MD_MODE_READ_ERROR = 20195, /* preset modes: a mode's details could not be read */
  /* preset modes: the mode needs an amplifier or photon counting that the camera lacks */
  STATUS_MD_MODE_UNAVAILABLE = 20196,
  STATUS_PROCESSING_FAILED = 20211, /* a post-processing routine failed */
  /* no camera answered at initialisation (head EEPROM unreadable, device initialisation failed, power-off not acknowledged) */
  STATUS_CAMERA_NOT_FOUND = 20990,
  STATUS_UNSUPPORTED = 20991, /* the function or value is not supported by this camera */
  /* the function is not available in this configuration (another process owns the camera, the camera kind lacks the facility, the driver version cannot be read) */
  STATUS_UNAVAILABLE = 20992,
};

/* The parameter code of position 1 to 11; 0 for any other position. */
static inline unsigned int KelvoParameterStatus(int position)
{
  static const unsigned int codes[11] = {
    STATUS_PARAM1_INVALID, STATUS_PARAM2_INVALID, STATUS_PARAM3_INVALID, STATUS_PARAM4_INVALID,
    STATUS_PARAM5_INVALID, STATUS_PARAM6_INVALID, STATUS_PARAM7_INVALID, STATUS_PARAM8_INVALID,
    STATUS_PARAM9_INVALID, STATUS_PARAM10_INVALID, STATUS_PARAM11_INVALID};
  return (position >= 1 && position <= 11) ? codes[position - 1] : 0u;
}

#endif /* KELVOSTATUS_H */
