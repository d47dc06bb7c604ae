#!/usr/bin/env python3
"""Shows that a rule check fails: builds a small tree (or, for the link
fakes and the archive layers, small archives and objects) in a temporary folder and runs the
check four times (the archive check a fifth, on a planted cycle):

  1. on the clean tree, which holds near misses the check must let pass;
  2. with a planted violation, which must fail and name the planted file;
  3. with the violation allowed by an allow-list entry, which must pass;
  4. with that entry left after the violation is gone, which must fail
     (a stale entry).

    planted.py <check> <temporary folder> [--cxx C++ compiler --ar ar --nm nm]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# check: (clean files, planted file, planted text)
SOURCE_CASES = {
    "status_literals": (
        {"camera/a/Good.cpp": '#include "kelvostatus.h"\n'
                              "// 20002 in a comment is no code\n"
                              'const char* kText = "20002";\n'
                              "unsigned Ok() { return STATUS_SUCCESS; }\n"
                              "int kSteps = 20000;\n",
         "camera/a/tests/Test.cpp": "unsigned kExpected = 20002;\n"},
        "camera/a/Bad.cpp", "constexpr unsigned int kNoFile = 20066;\n"),
    "recursive_mutex": (
        {"camera/a/Lock.cpp": "#include <mutex>\n// not a std::recursive_mutex\nstd::mutex gLock;\n"},
        "camera/a/Again.cpp", "#include <mutex>\nstd::recursive_mutex gAgain;\n"),
    "branch_markers": (
        {"camera/a/Chip.h": "// ---- Geometry of the chip ----\nint rows;\n"
                            "// The last block reaches the chip's\n// end of memory.\nint end;\n",
         "camera/a/CMakeLists.txt": "# The archive of the chip.\nadd_library(chip Chip.cpp)\n"},
        "camera/a/Gating.h", "int a;\n  // ---- gating ----\nint gate;\n  // end gating\n"),
    "saturating_casts": (
        {"camera/a/Words.cpp": '#include "KelvoMath.h"\n'
                               "int Word(double v) { return KelvoUtility::TKelvoMath::Cast2Int(v); }\n"
                               "int Twice(int v) { return v * 2; }\n"},
        "camera/a/Count.cpp", "#include <climits>\n"
                              "unsigned int ClampedCount(double value) {\n"
                              "  if (!(value > 0.0)) return 0;\n"
                              "  if (value >= static_cast<double>(UINT_MAX)) return UINT_MAX;\n"
                              "  return static_cast<unsigned int>(value);\n}\n"),
    "duplicate_classes": (
        {"camera/head/CameraI2c.h": "class TI2c {\n public:\n  virtual ~TI2c() = default;\n};\n",
         "camera/b/Other.h": "namespace other {\nclass TI2c {};\n}  // namespace other\n"
                             "namespace {\nclass Local {};\n}  // namespace\n",
         "camera/b/Local.cpp": "namespace {\nclass Local {};\n}\nvoid f() { struct TI2c { int x; }; }\n"},
        "camera/processing/CountConvert.h", "class TI2c {\n public:\n  virtual int Write() = 0;\n};\n"),
    "slot_count": (
        {"camera/core/SlotState.h": "constexpr int kMaxCameraSlots = 8;\n"
                                    "inline bool ValidSlot(int slot) { return slot >= 0 && slot < kMaxCameraSlots; }\n"
                                    "extern int gHandle[kMaxCameraSlots];\n",
         "camera/a/Dac.cpp": "unsigned char values[8] = {};\nint Value(int channel) { return values[channel]; }\n"},
        "camera/a/Gater.cpp", "int microGaterBoard[8];\nint Board(int slot) { return microGaterBoard[slot]; }\n"),
    "thread_start": (
        {"camera/a/Loop.cpp": '#include "KelvoThread.h"\nKelvoUtility::TKelvoFunctionThread<int> gLoop;\n'
                              "// not a std::thread\n",
         "camera/a/tests/LoopTest.cpp": "#include <thread>\nstd::thread gTestThread;\n"},
        "camera/a/Start.cpp", "#include <thread>\nvoid Go() { std::thread([] {}).detach(); }\n"),
}


def write(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class Steps:
    def __init__(self, check):
        self.check = check
        self.failed = False

    def expect(self, step, command, status, mention=None):
        code, output = run(command)
        ok = code == status and (mention is None or mention in output)
        verdict = "as expected" if ok else "WRONG"
        print(f"{self.check} {step}: exit {code}, {verdict}")
        if not ok:
            print("  " + output.replace("\n", "\n  "))
            self.failed = True


def source_check(check, work):
    clean, planted, text = SOURCE_CASES[check]
    root = os.path.join(work, "tree")
    allow = os.path.join(work, "check.allow")
    write(root, clean)
    write(work, {"check.allow": "# nothing allowed\n"})
    command = [sys.executable, os.path.join(HERE, check + ".py"), "--root", root, "--allow", allow]
    steps = Steps(check)
    steps.expect("clean tree", command, 0)
    write(root, {planted: text})
    steps.expect("planted violation", command, 1, planted)
    write(work, {"check.allow": f"{planted} | * | planted on purpose\n"})
    steps.expect("violation allowed", command, 0)
    os.remove(os.path.join(root, planted))
    steps.expect("stale allow-list entry", command, 1, "stale")
    return steps.failed


def link_check(work, cxx, ar, nm):
    binary = os.path.join(work, "build")
    product_obj = os.path.join(binary, "camera/head/CMakeFiles/kelvo_head.dir/Image.cpp.o")
    test_dir = os.path.join(binary, "camera/head/tests/CMakeFiles/head_test.dir")
    test_obj = os.path.join(test_dir, "StandIns.cpp.o")
    product_in_test = os.path.join(test_dir, "__/Image.cpp.o")
    archive = os.path.join(binary, "camera/head/libkelvo_head.a")
    sources = {
        "camera/head/Image.cpp": "int UpdateAcqData(int* acq) { return *acq; }\n",
        "camera/head/tests/Clean.cpp": "int UpdateAcqDataCalls = 0;\n"
                                       "inline int Inline() { return 1; }\nint UseInline() { return Inline(); }\n",
        "camera/head/tests/Fake.cpp": "int UpdateAcqData(int*) { return 0; }\n",
    }
    write(work, sources)
    for obj in (product_obj, test_obj, product_in_test):
        os.makedirs(os.path.dirname(obj), exist_ok=True)

    def compile(source, obj):
        code, output = run([cxx, "-c", "-O0", "-o", obj, os.path.join(work, source)])
        if code != 0:
            raise SystemExit(f"cannot compile the planted case: {output}")

    compile("camera/head/Image.cpp", product_obj)
    compile("camera/head/Image.cpp", product_in_test)  # product code built into a test: not a fake
    code, output = run([ar, "qc", archive, product_obj])
    if code != 0:
        raise SystemExit(f"cannot archive the planted case: {output}")
    manifest = os.path.join(work, "manifest.txt")
    write(work, {"manifest.txt": f"product|camera/head|{archive}\n"
                                 f"test|camera/head/tests|{test_obj};{product_in_test}\n"})
    allow = os.path.join(work, "check.allow")
    write(work, {"check.allow": "# nothing allowed\n"})
    command = [sys.executable, os.path.join(HERE, "link_fakes.py"), "--nm", nm, "--manifest", manifest,
               "--binary-dir", binary, "--allow", allow]
    steps = Steps("link_fakes")
    compile("camera/head/tests/Clean.cpp", test_obj)
    steps.expect("clean objects", command, 0)
    compile("camera/head/tests/Fake.cpp", test_obj)
    steps.expect("planted fake", command, 1, "camera/head/tests/StandIns.cpp")
    write(work, {"check.allow": "camera/head/tests/StandIns.cpp | UpdateAcqData(int*) | planted on purpose\n"})
    steps.expect("fake allowed", command, 0)
    compile("camera/head/tests/Clean.cpp", test_obj)
    steps.expect("stale allow-list entry", command, 1, "stale")
    return steps.failed


def layer_check(work, cxx, ar, nm):
    """Three archives: kelvo_low (layer 0), kelvo_mid and kelvo_side (layer 1).
    Clean, mid and side call low and side calls mid; planted, low calls
    upwards into mid, and then (with that gone) mid calls side back. Last,
    the controller class Micro: its members out of line in low and an inline
    one compiled in side too is clean; planted, side defines a member out of
    line as well."""
    sources = {
        "low.cpp": "int Low() { return 1; }\nint System();\nint LowUsesSystem() { return System(); }\n",
        "low_up.cpp": "int Low() { return 1; }\nint Mid();\nint LowCallsUp() { return Mid(); }\n",
        "mid.cpp": "int Low();\nint Mid() { return Low(); }\n",
        "mid_back.cpp": "int Low();\nint Side();\nint Mid() { return Low() + Side(); }\n",
        "side.cpp": "int Low();\nint Mid();\nint Side() { return Low() + Mid(); }\n",
        "low_micro.cpp": "int Low() { return 1; }\nstruct Micro { int Start(); int Inline() { return 2; } };\n"
                         "int Micro::Start() { return Inline(); }\n",
        "side_inline.cpp": "int Low();\nint Mid();\nstruct Micro { int Start(); int Inline() { return 2; } };\n"
                           "int Side() { Micro m; return Low() + Mid() + m.Inline() + m.Start(); }\n",
        "side_micro.cpp": "int Low();\nint Mid();\nstruct Micro { int Start(); int Stop(); int Inline() { return 2; } };\n"
                          "int Micro::Stop() { return Inline(); }\nint Side() { Micro m; return Low() + Mid() + m.Stop(); }\n",
    }
    write(work, sources)

    def archive(name, source):
        obj = os.path.join(work, source + ".o")
        code, output = run([cxx, "-c", "-O0", "-o", obj, os.path.join(work, source)])
        if code != 0:
            raise SystemExit(f"cannot compile the planted case: {output}")
        path = os.path.join(work, f"lib{name}.a")
        if os.path.exists(path):
            os.remove(path)
        code, output = run([ar, "qc", path, obj])
        if code != 0:
            raise SystemExit(f"cannot archive the planted case: {output}")

    manifest = os.path.join(work, "manifest.txt")
    write(work, {"manifest.txt": "".join(f"{n}|{i}|{layer}|{os.path.join(work, 'lib' + n + '.a')}\n"
                                         for n, i, layer in (("kelvo_low", 0, "low"), ("kelvo_mid", 1, "high"),
                                                             ("kelvo_side", 1, "high")))})
    allow = os.path.join(work, "check.allow")
    write(work, {"check.allow": "# nothing allowed\n"})
    command = [sys.executable, os.path.join(HERE, "archive_layers.py"), "--nm", nm, "--manifest", manifest,
               "--allow", allow]
    steps = Steps("archive_layers")
    archive("kelvo_low", "low.cpp")
    archive("kelvo_mid", "mid.cpp")
    archive("kelvo_side", "side.cpp")
    steps.expect("clean archives", command, 0)
    archive("kelvo_low", "low_up.cpp")
    steps.expect("planted upward reference", command, 1, "kelvo_low (low) needs 1 symbol(s) that only kelvo_mid")
    write(work, {"check.allow": "kelvo_low | kelvo_mid | planted on purpose\n"
                                "cycle | kelvo_low,kelvo_mid | planted on purpose\n"})
    steps.expect("upward reference allowed", command, 0)
    archive("kelvo_low", "low.cpp")
    steps.expect("stale allow-list entry", command, 1, "stale")
    write(work, {"check.allow": "# nothing allowed\n"})
    archive("kelvo_mid", "mid_back.cpp")
    steps.expect("planted cycle", command, 1, "archives that need each other: kelvo_mid,kelvo_side")
    archive("kelvo_mid", "mid.cpp")
    archive("kelvo_low", "low_micro.cpp")
    archive("kelvo_side", "side_inline.cpp")
    steps.expect("Micro's members in one archive", command, 0)
    archive("kelvo_side", "side_micro.cpp")
    steps.expect("planted second archive of Micro's members", command, 1,
                 "Micro's members are defined in 2 archives: kelvo_low: Micro::Start(); kelvo_side: Micro::Stop()")
    return steps.failed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("check")
    parser.add_argument("tmp")
    parser.add_argument("--cxx")
    parser.add_argument("--ar")
    parser.add_argument("--nm")
    args = parser.parse_args()
    os.makedirs(args.tmp, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f"planted_{args.check}_", dir=args.tmp)
    try:
        if args.check == "link_fakes":
            failed = link_check(work, args.cxx, args.ar, args.nm)
        elif args.check == "archive_layers":
            failed = layer_check(work, args.cxx, args.ar, args.nm)
        else:
            failed = source_check(args.check, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{args.check}: the planted case {'was NOT caught' if failed else 'fails the check'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
