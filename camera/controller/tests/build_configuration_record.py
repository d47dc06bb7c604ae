"""Builds the acquisition memory's 80-byte configuration record from the
settings of an acquisition, written from the record's layout and rules alone,
and compares it with the record the controller wrote.

Input: pairs of lines, a Python dict literal of the settings, then the
written record in hex. Prints "<n> records match" or the first difference of
each record that does not, and exits with 1 then.
"""
import ast
import struct
import sys

SUCCESS = 20002
THIRTY_MIB = 31457280
# compress, multi-file, padding, file size, files per directory, spool format,
# height, width, read mode, noise filter, averaging mode, count-convert mode,
# threshold, frame count, averaging factor, sensitivity, baseline, EM gain,
# quantum efficiency, accumulations.
LAYOUT = "<??6xQIiiiiiiifiifiifi"
FIELDS = ["compress", "multi_file", "file_size", "files_per_directory", "spool_format", "height", "width",
          "read_mode", "noise_mode", "averaging_mode", "convert_mode", "noise_threshold", "frame_count",
          "averaging_factor", "sensitivity", "baseline", "em_gain", "qe", "accumulations"]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bytes_per_pixel(s):
    amplifier = s["amplifier"]
    if s["number_amplifiers"] != 1:
        amplifier_type = 1 if amplifier != 0 else 0
    else:
        amplifier_type = 0 if s["em_register"] else 1
    em_gain = s["gain"] if amplifier_type == 0 and s["em_gain_active"] != 0 else 1
    em_gain = max(em_gain, 1)
    per_gain = f32(f32(s["sensitivity"]) / em_gain)
    qe = f32(s["qe"])
    if s["convert_mode"] == 1:
        enlarges = per_gain > 1.0
    elif s["convert_mode"] == 2:
        enlarges = per_gain > 0.0 if qe == 0.0 else f32(per_gain / qe) > 1.0
    else:
        enlarges = False
    wide_fpga = s["fpga_version"] >= 6 or (s["fpga_version"] == 5 and s["fpga_revision"] >= 15)
    size = 4 if s["convert_answer"] == SUCCESS and wide_fpga and enlarges else 2
    if s["channel_bits"] > 16 and s["bits_per_pixel"] > 16:
        size = 4
    return size


def expected(s):
    before = s["before"]
    subs = s["sub_images"]
    width = (subs[0][2] - subs[0][0] + 1) // subs[0][5] if subs else 0
    height = sum((top - bottom + 1) // vbin for (_, top, _, bottom, vbin, _) in subs)
    noise_taken = s["noise_answer"] != SUCCESS
    convert_taken = s["convert_answer"] != SUCCESS
    baseline = s["baseline_offset"] + s["baseline"] if s["baseline_clamp"] == 0 else s["clamp_level"]
    em_gain = 1 if s["em_gain_active"] == 0 or s["amplifier"] != 0 else s["gain"]
    values = [
        s["compression"] != 0,
        s["multi_files"] != 0,
        max(THIRTY_MIB, s["data_length"] * bytes_per_pixel(s)),
        s["files_per_directory"],
        0,
        height,
        width,
        s["readout_mode"],
        s["noise_mode"] if noise_taken else before["noise_mode"],
        s["averaging_mode"],
        s["convert_mode"] if convert_taken else before["convert_mode"],
        s["noise_threshold"] if noise_taken else before["noise_threshold"],
        s["frame_count"],
        s["averaging_factor"],
        s["sensitivity"] if convert_taken else before["sensitivity"],
        baseline,
        em_gain,
        s["qe"] if convert_taken else before["qe"],
        s["accumulations"],
    ]
    return struct.pack(LAYOUT, *values)


def main(path):
    with open(path) as f:
        lines = [line.strip() for line in f if line.strip()]
    failures = 0
    for n in range(0, len(lines), 2):
        settings = ast.literal_eval(lines[n])
        written = bytes.fromhex(lines[n + 1])
        want = expected(settings)
        if written != want:
            failures += 1
            got = struct.unpack(LAYOUT, written) if len(written) == 80 else ()
            exp = struct.unpack(LAYOUT, want)
            diffs = [f"{name}: written {g!r}, expected {e!r}" for name, g, e in zip(FIELDS, got, exp) if g != e]
            print(f"record {n // 2}: " + ("; ".join(diffs) or f"length {len(written)}"))
    if failures:
        return 1
    print(f"{len(lines) // 2} records match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
