"""Runs the multi-channel file's peer tool for the independent checks.
Command line of every check: <tool> <temp dir> [emulator ...]; the emulator
runs the tool in the 32-bit build."""
import os
import subprocess
import sys
import tempfile

tool, tmp = sys.argv[1], sys.argv[2]
launcher = sys.argv[3:]


# The folders handed out; each is taken away when the check ends, passed or
# failed.
_scratch = []


def work_dir(name):
    os.makedirs(tmp, exist_ok=True)
    _scratch.append(tempfile.TemporaryDirectory(prefix=name + "_", dir=tmp))
    return _scratch[-1].name


def write(mode, directory):
    subprocess.run(launcher + [tool, mode, directory], check=True)


def query(lines):
    """Sends one request per line and returns one answer per request."""
    # UTC, so the decoded IRIG times cannot fall into a daylight-saving gap.
    env = dict(os.environ, TZ="UTC")
    out = subprocess.run(launcher + [tool, "query"], input="\n".join(lines) + "\n", env=env,
                         capture_output=True, text=True, check=True).stdout
    answers = out.split("\n")[:-1]
    assert len(answers) == len(lines), (len(answers), len(lines))
    return answers
