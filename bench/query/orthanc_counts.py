#!/usr/bin/python3
"""Query answers of the archive server beside Orthanc's on the same files (run by orthanc_counts.sh).

  orthanc_counts.py prepare OUT               copies of pydicom's sample files into OUT
  orthanc_counts.py sent REPORT               the files a dcmsend report (+crf) shows stored; the
                                              others, with their status, on standard error
  orthanc_counts.py compare WORK OURS ORTHANC the same findscu queries against both ports; prints
                                              the answer counts side by side

The copies are the sample files as they are, except that a file with neither a Study Date nor a
Content Date gets a Study Date (the archive files an image under its date and refuses one
without), so both receivers are offered the same objects.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import warnings

import pydicom

warnings.simplefilter("ignore")
DATA = os.path.dirname(pydicom.__file__) + "/data"
DICOMDIR_CLASS = "1.2.840.10008.1.3.10"


def prepare(out):
    os.makedirs(out, exist_ok=True)
    manifest = []
    files = sorted(glob.glob(DATA + "/test_files/**/*", recursive=True)) + sorted(glob.glob(DATA + "/charset_files/*.dcm"))
    for i, path in enumerate(f for f in files if os.path.isfile(f)):
        try:
            ds = pydicom.dcmread(path)
        except Exception:
            continue
        meta = getattr(ds, "file_meta", None)
        if (not meta or "TransferSyntaxUID" not in meta or "SOPInstanceUID" not in ds or "SOPClassUID" not in ds
                or ds.SOPClassUID == DICOMDIR_CLASS):
            continue
        target = os.path.join(out, "%03d_%s" % (i, os.path.basename(path).replace(".dcm", "") + ".dcm"))
        dated = False
        if not str(ds.get("StudyDate", "")).strip() and not str(ds.get("ContentDate", "")).strip():
            ds.StudyDate = "20200102"
            ds.save_as(target)
            dated = True
        else:
            shutil.copyfile(path, target)
        name = ds.get("PatientName")
        manifest.append({"file": target, "source": os.path.relpath(path, DATA), "uid": str(ds.SOPInstanceUID),
                         "patient": str(ds.get("PatientID", "")), "name": "" if name is None else str(name),
                         "charset": list(ds.get("SpecificCharacterSet", []) if ds.get("SpecificCharacterSet")
                                         and not isinstance(ds.SpecificCharacterSet, str)
                                         else [ds.get("SpecificCharacterSet", "")]),
                         "dated": dated})
    json.dump(manifest, open(os.path.join(out, "manifest.json"), "w"), ensure_ascii=False, indent=1)
    print("%d sample files offered to both (%d given a Study Date)" % (len(manifest), sum(m["dated"] for m in manifest)))


def sent(report):
    """Files of a dcmsend report stored with success, one a line; the others on standard error."""
    name = None
    for line in open(report):
        if line.startswith("Filename"):
            name = line.split(":", 1)[1].strip()
        elif line.startswith("DIMSE Status") and name:
            status = line.split(":", 1)[1].strip()
            if status.startswith("0x0000"):
                print(name)
            else:
                sys.stderr.write("  %s: %s\n" % (os.path.basename(name), status))
            name = None


RUN = [0]


def find(work, port, model, keys):
    RUN[0] += 1
    out = os.path.join(work, "find%04d" % RUN[0])
    os.makedirs(out)
    args = ["findscu", model, "-X", "-od", out, "-aet", "FINDSCU", "-aec", "TAVREN"]
    for k in keys:
        args += ["-k", k]
    done = subprocess.run(args + ["127.0.0.1", str(port)], capture_output=True, text=True)
    answers = []
    for f in sorted(glob.glob(out + "/rsp*.dcm")):
        answers.append(pydicom.dcmread(f))
    failed = done.returncode != 0 or "Failed" in done.stderr + done.stdout
    return answers, failed


UNIQUE = {"PATIENT": ["PatientID"], "STUDY": ["StudyInstanceUID"], "SERIES": ["StudyInstanceUID", "SeriesInstanceUID"],
          "IMAGE": ["StudyInstanceUID", "SeriesInstanceUID", "SOPInstanceUID"]}


def missing_unique(answers, level):
    """Answers that lack a unique key of their level or of a level above (Patient ID may be empty)."""
    bad = 0
    for a in answers:
        for k in UNIQUE[level]:
            if k not in a or (k != "PatientID" and not str(a.get(k, "")).strip()):
                bad += 1
                break
    return bad


def queries(manifest):
    q = [
        ("all patients", "-P", "PATIENT", ["PatientID", "PatientName"], None),
        ("all studies", "-S", "STUDY", ["StudyInstanceUID"], None),
        ("all series", "-S", "SERIES", ["SeriesInstanceUID"], None),
        ("all images", "-S", "IMAGE", ["SOPInstanceUID"], None),
        ("PatientName=*eter (study)", "-S", "STUDY", ["PatientName=*eter", "StudyInstanceUID"], None),
        ("PatientName=*Peter* (study)", "-S", "STUDY", ["PatientName=*Peter*", "StudyInstanceUID"], None),
        ("PatientName=*eter (patient)", "-P", "PATIENT", ["PatientName=*eter", "PatientID"], None),
        ("PatientName=*Peter* (image)", "-S", "IMAGE", ["PatientName=*Peter*", "SOPInstanceUID"],
         "the Fields table maps no Patient Name at image level"),
        ("PatientName=doe^peter (lower case)", "-S", "STUDY", ["PatientName=doe^peter", "StudyInstanceUID"], None),
        ("PatientName=D?e*", "-S", "STUDY", ["PatientName=D?e*", "StudyInstanceUID"], None),
        ("PatientName=*", "-S", "STUDY", ["PatientName=*", "StudyInstanceUID"], None),
        ("ReferringPhysicianName=*", "-S", "STUDY", ["ReferringPhysicianName=*", "StudyInstanceUID"], None),
        ("ReferringPhysicianName= (empty)", "-S", "STUDY", ["ReferringPhysicianName", "StudyInstanceUID"], None),
        ("StudyDate=20010101", "-S", "STUDY", ["StudyDate=20010101", "StudyInstanceUID"], None),
        ("StudyDate=20030101-", "-S", "STUDY", ["StudyDate=20030101-", "StudyInstanceUID"], None),
        ("StudyDate=-20000101", "-S", "STUDY", ["StudyDate=-20000101", "StudyInstanceUID"], None),
        ("ModalitiesInStudy=MR", "-S", "STUDY", ["ModalitiesInStudy=MR", "StudyInstanceUID"], None),
        ("ModalitiesInStudy=CT\\MR", "-S", "STUDY", ["ModalitiesInStudy=CT\\MR", "StudyInstanceUID"], None),
        ("Modality=CT (series)", "-S", "SERIES", ["Modality=CT", "SeriesInstanceUID"], None),
        ("PatientSex=F (patient)", "-P", "PATIENT", ["PatientSex=F", "PatientID"], None),
        ("AccessionNumber=* (study)", "-S", "STUDY", ["AccessionNumber=*", "StudyInstanceUID"], None),
        ("patient root, studies of 98890234", "-P", "STUDY", ["PatientID=98890234", "StudyInstanceUID"], None),
        ("patient root, PatientName=Doe* (study)", "-P", "STUDY", ["PatientName=Doe*", "StudyInstanceUID"],
         "patient-root study level searches the study rows alone; the Fields table maps no Patient Name there"),
    ]
    ids = sorted({m["patient"] for m in manifest if m["patient"].strip()})
    for pid in ids:
        q.append(("IMAGE, only PatientID=%s" % pid, "-S", "IMAGE", ["PatientID=%s" % pid, "SOPInstanceUID"], None))
    q.append(("SERIES, only PatientID=98890234", "-S", "SERIES", ["PatientID=98890234", "SeriesInstanceUID"], None))
    return q


def piece(name):
    """A piece from inside the longest component of a name, for a `*piece*` query."""
    parts = [p for g in name.split("=") for p in g.split("^") if p]
    longest = max(parts, key=len)
    n = 2 if any(ord(c) > 0x2000 for c in longest) else 3
    start = max(0, (len(longest) - n) // 2)
    return longest[start:start + n]


def compare(work, ours, orthanc):
    manifest = json.load(open(os.path.join(work, "in", "manifest.json")))
    rows = []
    print("%-44s %6s %8s  %s" % ("query", "ours", "Orthanc", "unique keys missing (ours/Orthanc), note"))
    for name, model, level, keys, note in queries(manifest):
        a, fa = find(work, ours, model, ["QueryRetrieveLevel=" + level] + keys)
        b, fb = find(work, orthanc, model, ["QueryRetrieveLevel=" + level] + keys)
        same = len(a) == len(b) and fa == fb
        rows.append(same)
        print("%-44s %6s %8s  %d/%d%s%s" % (name, "fail" if fa else len(a), "fail" if fb else len(b),
                                         missing_unique(a, level), missing_unique(b, level),
                                         "" if same else "  DIFFERS", "" if not note or same else " (" + note + ")"))
    print()
    print("Character sets: each named charset file, found by a UTF-8 query (ISO_IR 192)")
    print("%-28s %-26s %5s %7s  %s" % ("file", "query", "ours", "Orthanc", "answer (ours | Orthanc): charset, name as sent"))
    seen = set()
    for m in manifest:
        if not m["source"].startswith("charset_files") or not m["name"] or m["uid"] in seen:
            continue
        seen.add(m["uid"])
        for value in (m["name"], "*%s*" % piece(m["name"])):
            keys = ["QueryRetrieveLevel=STUDY", "SpecificCharacterSet=ISO_IR 192", "PatientName=" + value,
                    "PatientID", "StudyInstanceUID"]
            a, fa = find(work, ours, "-S", keys)
            b, fb = find(work, orthanc, "-S", keys)
            same = len(a) == len(b) and fa == fb
            rows.append(same)

            def shown(answers):
                if not answers:
                    return "-"
                r = answers[0]
                cs = r.get("SpecificCharacterSet", "")
                cs = "\\".join(cs) if isinstance(cs, pydicom.multival.MultiValue) else str(cs)
                # Trailing separators are no part of the name.
                got = str(r.get("PatientName", ""))
                same_name = got.rstrip("^=") == m["name"].rstrip("^=")
                return "%s, %s" % (cs or "(none)", "same" if same_name else repr(got))
            print("%-28s %-26s %5s %7s  %s | %s%s" % (os.path.basename(m["source"]), value[:26], "fail" if fa else len(a),
                                                    "fail" if fb else len(b), shown(a), shown(b),
                                                    "" if same else "  DIFFERS"))
    print()
    print("%d of %d queries answered with the same count" % (sum(rows), len(rows)))


if __name__ == "__main__":
    if sys.argv[1] == "prepare":
        prepare(sys.argv[2])
    elif sys.argv[1] == "sent":
        sent(sys.argv[2])
    else:
        compare(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
