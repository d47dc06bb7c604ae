"""Parses a footer the library wrote with Python's ElementTree. The footer
has five top-level elements and no common root, so it is wrapped in one."""
import os
import xml.etree.ElementTree as ET

import kmf_peer_run as peer

work = peer.work_dir("kmf_footer_xml")
peer.write("footer", work)
text = open(os.path.join(work, "footer.xml"), "rb").read().decode("utf-8")

# The prolog may only stand at the start of a document, so it is checked and
# taken off before the sections are wrapped.
prolog, sep, body = text.partition("?>")
assert sep and prolog.startswith("<?xml") and 'version="1.0"' in prolog, prolog
assert "encoding" not in prolog and "standalone" not in prolog, prolog
assert "\n" not in body, "the footer is written compact"
root = ET.fromstring("<r>" + body + "</r>")

sections = ["Signals", "References", "Backgrounds", "Lives", "Sources"]
assert [e.tag for e in root] == sections, [e.tag for e in root]
for section in root:
    if section.tag == "Backgrounds":
        assert [e.tag for e in section] == ["Background"], [e.tag for e in section]
    else:
        assert len(section) == 0 and not (section.text or "").strip(), section.tag

entry = root.find("Backgrounds/Background")
assert [e.tag for e in entry] == ["TNimboImageData", "TNimboImage", "TCalibImage"], [e.tag for e in entry]
header = entry.find("TNimboImageData")
assert [e.tag for e in header] == ["PreAmpGainText", "SpectrographSerial", "mSec", "DIRECT_IRIS_PRESENT",
                                   "DIRECT_IRIS_POSITION", "SIDE_IRIS_PRESENT", "SIDE_IRIS_POSITION"], \
    [e.tag for e in header]
assert int(header.findtext("mSec")) == 250
# Special characters survive TinyXML's escaping.
assert header.findtext("PreAmpGainText") == 'Gain <4x> & "more"', header.findtext("PreAmpGainText")

image = entry.find("TNimboImage")
assert [e.tag for e in image] == ["IRIGAvailable", "IRIGData"], [e.tag for e in image]
assert image.findtext("IRIGAvailable") == "1"
frames = [f for f in image.findtext("IRIGData").split("|") if f]
assert len(frames) == 2, frames
for k, frame in enumerate(frames):
    values = frame.split(",")
    assert values[-1] == "" and len(values) == 18, values
    expected = ["%x" % ((k * 37 + i * 11) & 0xFF) for i in range(16)] + ["0"]
    assert values[:17] == expected, (values, expected)

calib = entry.find("TCalibImage")
assert [e.tag for e in calib] == ["TCalibImageData", "TKelvoImage"], [e.tag for e in calib]
assert len(calib.find("TCalibImageData")) == 0
data = calib.find("TKelvoImage/TKelvoImageData")
assert [e.tag for e in data] == ["ImageFormat", "ReadoutPort", "ExposureWindowHeight", "LineScanSpeed",
                                 "AlternatingReadoutDirection", "ScanSpeedControl", "ReadoutDirection",
                                 "FastKineticsStorageMode", "FastKineticsTimeScanMode", "TickInterval", "PIVMode",
                                 "ExtendedDynamicRange"], [e.tag for e in data]
assert data.findtext("LineScanSpeed") == "0.1", data.findtext("LineScanSpeed")
# No attributes anywhere: every value is an element's text.
assert all(not e.attrib for e in root.iter())
print("ok: %d sections, %d elements" % (len(root), sum(1 for _ in root.iter())))
