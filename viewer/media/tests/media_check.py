"""Checks zvtool's study list and DICOMDIR writer against the reference tools.

usage: media_check.py ZVTOOL WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys

import pydicom
from pydicom.fileset import FileSet

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_tree  # noqa: E402

U = "1.2.826.0.1.3680043.9.7433"

# The tree as the folder load sees it; {name} is replaced by the file's memory estimate.
EXPECTED = """root "{root}"
patient name="DOE^JANE" id="P1"
  study date="20240101" id="S1" uid="U.1" description="Study 1" rows=512 columns=512 bits=16/12/11
    series modality="CT" number="1" uid="U.1.1" description="Series 1" frame="U.1.0" kept=1 size={P1/SE1/IM1+P1/SE1/IM2+P1/SE1/IM3+P1/SE1/IMN}
      file "P1\\SE1\\IM1" instance=1 type="ORIGINAL\\PRIMARY\\AXIAL" estimate={P1/SE1/IM1}
      file "P1\\SE1\\IM2" instance=2 type="" estimate={P1/SE1/IM2}
      file "P1\\SE1\\IM3" instance=3 type="" estimate={P1/SE1/IM3}
      file "P1\\SE1\\IMN" instance=4294967295 type="" estimate={P1/SE1/IMN}
    series modality="CT" number="1" uid="U.1.1" description="Series 1" frame="U.1.0" kept=1 size={P1/SE1/IMC}
      file "P1\\SE1\\IMC" instance=4 type="ORIGINAL\\PRIMARY\\AXIAL" estimate={P1/SE1/IMC}
    series modality="CT" number="2" uid="U.1.1" description="Series 2" frame="U.1.0" kept=1 size={P1/SE2/IM1}
      file "P1\\SE2\\IM1" instance=1 type="ORIGINAL\\PRIMARY\\AXIAL" estimate={P1/SE2/IM1}
  study date="20240101" id="S1" uid="U.1" description="Study 1" rows=256 columns=256 bits=16/12/11
    series modality="CT" number="3" uid="U.1.3" description="Series 3" frame="U.1.0" kept=1 size={P1/SE3/IM1}
      file "P1\\SE3\\IM1" instance=1 type="ORIGINAL\\PRIMARY\\AXIAL" estimate={P1/SE3/IM1}
patient name="ROE^RICHARD" id="P2"
  study date="20240102" id="S2" uid="U.2" description="Study 2" rows=512 columns=512 bits=16/12/11
    series modality="CT" number="1" uid="U.2.4" description="Series 1" frame="U.2.0" kept=1 size={P2/IM1}
      file "P2\\IM1" instance=1 type="ORIGINAL\\PRIMARY\\AXIAL" estimate={P2/IM1}
"""

# The tree as its DICOMDIR lists it: one study per Study Instance UID and one series per Series
# Instance UID, whatever the image sizes and series numbers; a series' files by instance number.
EXPECTED_DICOMDIR = """root "{root}"
patient name="DOE^JANE" id="P1"
  study date="20240101" id="S1" uid="U.1" description="Study 1"
    series modality="CT" number="1" uid="U.1.1" description="Series 1"
      file "P1\\SE1\\IM1"
      file "P1\\SE2\\IM1"
      file "P1\\SE1\\IM2"
      file "P1\\SE1\\IM3"
      file "P1\\SE1\\IMC"
      file "P1\\SE1\\IMN"
    series modality="CT" number="3" uid="U.1.3" description="Series 3"
      file "P1\\SE3\\IM1"
patient name="ROE^RICHARD" id="P2"
  study date="20240102" id="S2" uid="U.2" description="Study 2"
    series modality="CT" number="1" uid="U.2.4" description="Series 1"
      file "P2\\IM1"
"""

LEVEL = {"PATIENT": 0, "STUDY": 1, "SERIES": 2, "IMAGE": 3}


def run(*args, code=0):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != code:
        sys.exit("%s: exit %d (want %d)\n%s%s" % (" ".join(args), done.returncode, code, done.stdout, done.stderr))
    return done.stdout


def expect(what, got, want):
    if got != want:
        sys.exit("%s:\n--- got\n%s\n--- want\n%s" % (what, got, want))


def estimate(tree, name, rows):
    # The opened file: its stored pixels (16 bits) held once, as read or as frames (its length
    # where that is more), and one frame as shown (4 bytes a pixel).
    return max(os.path.getsize(os.path.join(tree, *name.split("/"))), rows * rows * 2) + rows * rows * 4


def expected_text(tree):
    rows = {f[0]: f[6] for f in make_tree.FILES}

    def fill(match):
        return str(sum(estimate(tree, n, rows[n]) for n in match.group(1).split("+")))

    text = EXPECTED.replace("U.", U + ".").replace("{root}", tree + "/")
    return re.sub(r"\{([^}]+)\}", fill, text)


def check_offsets(path):
    ds = pydicom.dcmread(path)
    if type(ds).__name__ != "DicomDir":
        sys.exit("pydicom does not read %s as a DICOMDIR" % path)
    records = list(ds.DirectoryRecordSequence)
    at = [r.seq_item_tell for r in records]
    levels = [LEVEL[r.DirectoryRecordType] for r in records]
    patients = [a for a, lv in zip(at, levels) if lv == 0]
    expect("first record", ds.OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity, at[0])
    expect("last patient", ds.OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity, patients[-1])
    for k, r in enumerate(records):
        nxt = 0
        for m in range(k + 1, len(records)):
            if levels[m] < levels[k]:
                break
            if levels[m] == levels[k]:
                nxt = at[m]
                break
        lower = at[k + 1] if k + 1 < len(records) and levels[k + 1] == levels[k] + 1 else 0
        expect("next of record %d" % k, r.OffsetOfTheNextDirectoryRecord, nxt)
        expect("lower of record %d" % k, r.OffsetOfReferencedLowerLevelDirectoryEntity, lower)
    return len(FileSet(ds))


def folder_fields(listing):
    """The listing without what only a folder load knows."""
    out = []
    for line in listing.splitlines():
        line = re.sub(r' (rows|columns|bits|instance|type|estimate|size|kept|frame)=("[^"]*"|\S+)', "", line)
        out.append(line)
    return "\n".join(out)


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    tree = os.path.join(work, "tree")
    template = os.path.join(work, "template.dcm")
    make_tree.main_with(tree, template)

    listing = run(zvtool, "studylist", tree, "--recursive", "--template", template)
    expect("studylist of the folder", listing, expected_text(tree))

    run(zvtool, "mkdicomdir", tree, "--recursive", "--template", template)
    dicomdir = os.path.join(tree, "DICOMDIR")
    types = re.findall(r"\(0004,1430\) CS \[(\w+)\]", run("dcmdump", "+P", "0004,1430", dicomdir))
    expect("record types", " ".join(types),
           "PATIENT STUDY SERIES IMAGE IMAGE IMAGE IMAGE IMAGE IMAGE SERIES IMAGE PATIENT STUDY SERIES IMAGE")
    expect("files of the file-set", check_offsets(dicomdir), len(make_tree.FILES))

    verify = subprocess.run(["dciodvfy", dicomdir], capture_output=True, text=True)
    errors = [l for l in (verify.stdout + verify.stderr).splitlines() if l.startswith("Error")]
    expect("dciodvfy errors", "\n".join(errors), "")

    from_dicomdir = run(zvtool, "studylist", dicomdir)
    expect("DICOMDIR listing", folder_fields(from_dicomdir),
           EXPECTED_DICOMDIR.replace("U.", U + ".").replace("{root}", tree + "/").rstrip("\n"))

    # A DICOMDIR written by others: its records as pydicom walks them.
    sample = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files", "dicomdirtests", "DICOMDIR")
    want = []
    for patient in pydicom.dcmread(sample).patient_records:
        want.append("patient %s" % patient.PatientID)
        for study in patient.children:
            want.append("  study %s" % study.StudyInstanceUID)
            for series in study.children:
                want.append("    series %s" % series.SeriesInstanceUID)
                want.extend("      file %s" % "\\".join(i.ReferencedFileID) for i in series.children
                            if i.DirectoryRecordType == "IMAGE")
    got = []
    for line in run(zvtool, "studylist", sample).splitlines():
        fields = dict(re.findall(r'(\w+)="([^"]*)"', line))
        if line.startswith("patient"):
            got.append("patient %s" % fields["id"].strip())
        elif line.startswith("  study"):
            got.append("  study %s" % fields["uid"].rstrip("\0 "))
        elif line.startswith("    series"):
            got.append("    series %s" % fields["uid"].rstrip("\0 "))
        elif line.startswith("      file"):
            got.append("      file %s" % re.match(r'\s*file "([^"]*)"', line).group(1))
    expect("listing of pydicom's DICOMDIR", "\n".join(got), "\n".join(want))

    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    run(zvtool, "mkdicomdir", empty, code=3)

    # A name a DICOMDIR cannot hold is refused by its name and the rule; nothing is written.
    named = os.path.join(work, "named")
    os.makedirs(os.path.join(named, "study1"))
    shutil.copy(os.path.join(tree, "P2", "IM1"), os.path.join(named, "study1", "ct_slice1.dcm"))
    done = subprocess.run([zvtool, "mkdicomdir", named, "--recursive"], capture_output=True, text=True)
    if done.returncode == 0 or '"study1/ct_slice1.dcm"' not in done.stderr or "upper-case letters A-Z" not in done.stderr:
        sys.exit("mkdicomdir of study1/ct_slice1.dcm: exit %d\n%s" % (done.returncode, done.stderr))
    if os.path.exists(os.path.join(named, "DICOMDIR")):
        sys.exit("mkdicomdir wrote a DICOMDIR for study1/ct_slice1.dcm")
    print("ok")


if __name__ == "__main__":
    main()
