#!/usr/bin/env python3
"""Builds the 120-byte acquisition parameter block a PCI controller card
takes before an acquisition, from a dictionary of settings, and compares it
with the block the simulated card received.

Input (JSON): {"settings": {...}, "controller": {...}, "timings": {...},
               "captured": [30 words]}
  settings   the acquisition settings by name (times in seconds as single
             floats, as the settings hold them)
  controller falcor (engine-FPGA head), rta_restart, images_per_dma,
             dma [first, second], data_length (pixels of one image),
             sixteen_bit (16-bit transfers), program (controller program
             version)
  timings    exposure and fk_exposure (seconds, single floats), ft_exposure
             and ft_extra (the frame-transfer figures), and the delay,
             accumulate and kinetic keep-clean counts

The block is thirty little-endian 32-bit words. Images and accumulations
follow the series rules: a cosmic-ray filtered accumulation and an
accumulation asked to run as a series under operation 99 become a kinetic
series of single scans.
Prints "ok: ..." and exits 0 when the blocks agree, else lists the words
that differ and exits 1.
"""
import json
import math
import struct
import sys

import numpy as np

RUN_TILL_ABORT = 2147483647
RESTARTED_RUN_TILL_ABORT = 65000


def f32(value):
    return float(np.float32(value))


def word(value):
    """A figure truncated toward zero into a signed 32-bit word."""
    if math.isnan(value):
        return 0
    value = max(min(value, 2147483647.0), -2147483648.0)
    return int(math.trunc(value)) & 0xFFFFFFFF


def micro(seconds, rounding):
    return word(f32(seconds) * 1e6 + rounding)


def at_least_one(value):
    return value if value >= 1 else 1


def series(s):
    """Acquisition mode, images and accumulations after the series rules."""
    mode = s["mode"]
    accumulations = s["no_of_accumulations"]
    length = s["number_in_series"]
    operation = s["SystemOperation"]
    if operation == 99 and mode != 0 and s.get("mbAccumulateAsSeries", False) and accumulations > 1:
        mode, length, accumulations = 3, accumulations, 1
    cosmic = 0
    if s.get("bCosmic", False):
        if mode == 2:
            cosmic = 1
        elif mode == 3 and accumulations == 1:
            cosmic = 2
    if cosmic == 1:
        mode, length, accumulations = 3, accumulations, 1
    store = s.get("store_type", 0)
    if cosmic == 1:
        images = length
    elif operation == 99:
        images = length if store <= 1 else 1
    else:
        images = length if store == 0 else 1
    images = at_least_one(images)
    if mode in (3, 5, 7) or (mode == 6 and s.get("FrameTransferAcqMode", 1) == 1):
        if s.get("mAveragingFilterMode", 0) == 6:
            accumulations = s.get("mAveragingFrameCount", 1)
        elif mode in (5, 7):
            accumulations = 1
    accumulations = at_least_one(accumulations)

    time_scan = -1 if s.get("mFKStorageMode", 0) != 0 else s.get("TimeScanAcqMode", -1)
    tracks = s.get("FKTracks", 1)
    virtual = s.get("VirtualChip", 0) != 0
    if mode in (0, 1, 4):
        accumulations = 1
        if time_scan == 0:
            accumulations, images = at_least_one(tracks), 1
        elif time_scan == 1:
            images = at_least_one(tracks)
        else:
            images = at_least_one(tracks) if mode == 4 and virtual else 1
    elif mode == 2:
        images = 1
    elif mode in (5, 7):
        images = RUN_TILL_ABORT
    elif mode == 6 and s.get("FrameTransferAcqMode", 1) == 0:
        images = 1
    return mode, images, accumulations, time_scan


def pipeline(s):
    shift = f32(s["data_h_shift_speed"])
    if not shift > 0.0:
        return 0
    # Whole MHz, with a little room for the single float the shift time is
    # held in (0.2 us is a hair below 5 MHz).
    speed = int((1.0 / shift) * 0.000001 + 0.0001)
    index = s.get("readout_index", 0)
    speeds = min(s.get("number_readout_speeds", 64), 64)
    if index < 0 or index >= speeds or index >= 4:
        return 0
    if f32(s["readout_speed"][index]) != float(speed):
        return 0
    column = 0 if s.get("hbin0", 1) == 1 else 4
    return s["PipeLine"][column + index]


def build(s, c, t):
    mode, images, accumulations, time_scan = series(s)
    w = [0] * 30
    trigger = s.get("trigger_source", 0)
    frame_transfer = mode in (6, 7)
    external = trigger == 1

    w[0] = 3 if mode in (5, 7, 9) else mode
    read = s.get("readout_mode", 4)
    if mode == 4:
        read = 4 if time_scan >= 0 else s.get("FKReadMode", 4)
    if read == 2:
        read = 1
    if frame_transfer and read == 0:
        read = 3
    w[1] = read
    w[2] = s.get("store_type", 0)
    w[3] = trigger
    if mode == 4:
        w[5] = word((f32(t["fk_exposure"]) + 0.0000005) * 1e6)
    elif frame_transfer:
        w[5] = 0 if external else t["ft_exposure"] & 0xFFFFFFFF
    else:
        w[5] = word(f32(t["exposure"]) * 1000.0 + 0.5)
    for index, key in ((6, "delay_keep_cleans"), (7, "accumulate_keep_cleans"), (8, "kinetic_keep_cleans")):
        w[index] = 1 if external else 0 if frame_transfer else t[key]

    prescans = s.get("mPreScan", 0) if mode in (2, 3, 6) else 0
    accumulation_word, image_word = accumulations, images
    if c["falcor"]:
        ft_mode = s.get("FrameTransferAcqMode", 1)
        if mode == 2 or (mode == 6 and ft_mode == 0):
            accumulation_word, image_word = accumulations + prescans, 1
        elif mode == 3 or (mode == 6 and ft_mode != 0):
            accumulation_word, image_word = 1, prescans + images * accumulations
    if mode in (5, 7):
        image_word = RESTARTED_RUN_TILL_ABORT if c["rta_restart"] else RUN_TILL_ABORT
    w[9] = min(accumulation_word, 2147483647)
    w[10] = min(image_word, 2147483647)

    w[11] = micro(s["dummy_v_shift_speed"], 0.1)
    w[12] = micro(s["data_v_shift_speed"], 0.1)
    w[13] = micro(s["vertical_horizontal_time"], 0.5)
    w[14] = micro(s["dummy_h_shift_speed"], 0.5)
    w[15] = micro(s["data_h_shift_speed"], 0.5)
    w[16] = s.get("FKRows", 1) & 0xFFFFFFFF
    w[17] = s.get("FKTracks", 1) & 0xFFFFFFFF
    w[18] = 100 if s["SystemOperation"] == 2 else 1 if mode == 4 else 1000
    w[19] = s.get("DumpMode", 0)
    w[20] = s.get("ChipType", 0)
    w[21] = t["ft_extra"] & 0xFFFFFFFF if frame_transfer and not external else 0
    w[22] = pipeline(s)
    w[23] = 1 if np.float32(s["data_h_shift_speed"]) < np.float32(0.0000021) else 0
    w[24], w[25] = c["dma"]
    w[26] = micro(s["FKVerticalShift"], 0.5)
    length = c["data_length"]
    if c["sixteen_bit"] and c["program"] > 150:
        length = (length + 1) // 2
    w[27] = length
    w[28] = c["images_per_dma"]
    w[29] = 0
    return w


def main():
    with open(sys.argv[1]) as f:
        case = json.load(f)
    expected = build(case["settings"], case["controller"], case["timings"])
    captured = case["captured"]
    if len(captured) != 30:
        print("captured block has %d words, not 30" % len(captured))
        return 1
    packed = struct.pack("<30I", *expected)
    if packed == struct.pack("<30I", *captured):
        print("ok: %d bytes" % len(packed))
        return 0
    for i, (want, got) in enumerate(zip(expected, captured)):
        if want != got:
            print("offset %3d: expected %d, card received %d" % (4 * i, want, got))
    return 1


if __name__ == "__main__":
    sys.exit(main())
