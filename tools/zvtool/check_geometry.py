#!/usr/bin/python3
"""Cuts, pads, turns, flips and resizes small images through every road that does so (the
viewer's commands run by `zvtool run ... --save`, and `zvtool edit`) and checks the saved files
against their pixels:

- a CT with an oblique Image Orientation (Patient), Image Position (Patient) and Pixel Spacing
  0.5\\0.25: the patient coordinate of each pixel written equals that of the same source pixel
  (found by its value: every source pixel has its own); after a resize, that of the source point
  the resize samples for the new pixel (the first new pixel on the first old one, each next one an
  old size over the new size further on);
- the same CT as an enhanced image of two frames, its Pixel Spacing, Image Orientation (Patient)
  (shared) and each frame's Image Position (Patient) in the functional groups: the same check on
  each frame, from the values the functional groups give;
- an ultrasound image with two calibrated regions of other units: each source pixel still inside
  a region keeps its physical values (from Reference Pixel, Physical Delta and the reference
  values of each axis) and lies in that region's rectangle; a region left wholly outside is gone;
- a turn by an angle of the CT's oblong pixels (plain and enhanced), made square first: each
  pixel written lies within a pixel of its source pixel;
- an arrow and a distance drawn before each of the viewer's roads: their points stand on the
  same source pixels after it (within a pixel where it resamples);
- a 12-bit CT with Rescale Intercept -1024 padded and turned: the new pixels hold its smallest
  stored value, nothing beyond 12 bits is written, and the padding is drawn black.

    check_geometry.py ZVTOOL WORKDIR

Exit 1 when a check fails, 77 when pydicom or numpy is missing.
"""
import os
import subprocess
import sys

try:
    import numpy as np
    import pydicom
    from check_common import new_file
    from pydicom.dataset import Dataset
    from pydicom.sequence import Sequence
except ImportError as e:
    print(e)
    sys.exit(77)

BASE = 1000  # the value of the source's first pixel; each pixel one more than the one before
A, B = np.radians(30), np.radians(20)
ORIENTATION = [float("%.12f" % v) for v in
               (np.cos(A), np.sin(A), 0, -np.sin(A) * np.cos(B), np.cos(A) * np.cos(B), np.sin(B))]
POSITION = [-12.5, 30.25, 7.75]
FAILURES = []


def write_source(path, modality, rows, columns, regions=None, spacing=(0.5, 0.25), frames=0, enhanced=True):
    """`frames`: an image of that many frames, by default an enhanced one, its geometry in the
    functional groups (each frame one slice further along the normal); else a plain one, its
    geometry in its own elements."""
    ds = new_file(path, "1.2.840.10008.5.1.4.1.1.2" if modality == "CT" else "1.2.840.10008.5.1.4.1.1.6.1", "1.2.826.0.1.3680043.9.7433.3.%d" % rows)
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.9.7433.3.1"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.9.7433.3.2"
    ds.Modality = modality
    ds.PatientName = "Geometry^Check"
    ds.PatientID = "GEO"
    if modality == "CT" and frames and enhanced:
        orientation, measures = Dataset(), Dataset()
        orientation.ImageOrientationPatient = ORIENTATION
        measures.PixelSpacing = list(spacing)
        measures.SliceThickness = 2
        shared = Dataset()
        shared.PixelMeasuresSequence = Sequence([measures])
        shared.PlaneOrientationSequence = Sequence([orientation])
        ds.SharedFunctionalGroupsSequence = Sequence([shared])
        normal = np.cross(ORIENTATION[:3], ORIENTATION[3:])
        items = []
        for k in range(frames):
            position, item = Dataset(), Dataset()
            position.ImagePositionPatient = [float("%.6f" % v) for v in np.array(POSITION) + 2 * k * normal]
            item.PlanePositionSequence = Sequence([position])
            items.append(item)
        ds.PerFrameFunctionalGroupsSequence = Sequence(items)
    elif modality == "CT":
        ds.ImageOrientationPatient = ORIENTATION
        ds.ImagePositionPatient = POSITION
        ds.PixelSpacing = list(spacing)
        ds.PatientOrientation = ["L", "P"]
    if frames:
        ds.NumberOfFrames = frames
    if regions:
        ds.SequenceOfUltrasoundRegions = Sequence(regions)
    ds.Rows, ds.Columns = rows, columns
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.WindowCenter, ds.WindowWidth = BASE + rows * columns // 2, rows * columns
    pixels = (BASE + np.arange(max(frames, 1) * rows * columns, dtype=np.uint16)).reshape(-1, rows, columns)
    ds.PixelData = pixels.tobytes()
    ds.save_as(path, write_like_original=False)


def region(data_type, spatial, box, reference, units, values, deltas):
    item = Dataset()
    item.RegionSpatialFormat = spatial
    item.RegionDataType = data_type
    item.RegionFlags = 0
    item.RegionLocationMinX0, item.RegionLocationMinY0, item.RegionLocationMaxX1, item.RegionLocationMaxY1 = box
    item.ReferencePixelX0, item.ReferencePixelY0 = reference
    item.PhysicalUnitsXDirection, item.PhysicalUnitsYDirection = units
    item.ReferencePixelPhysicalValueX, item.ReferencePixelPhysicalValueY = values
    item.PhysicalDeltaX, item.PhysicalDeltaY = deltas
    return item


def floats(values):
    return np.array([float(v) for v in values])


def frames_of(ds):
    """(orientation, position, (row spacing, column spacing), pixels) of each frame: a plain
    image's from its own elements, an enhanced image's from its functional groups (a frame's own
    item before the shared one)."""
    if "PerFrameFunctionalGroupsSequence" not in ds:
        return [(floats(ds.ImageOrientationPatient), floats(ds.ImagePositionPatient), floats(ds.PixelSpacing),
                 ds.pixel_array)]
    shared = ds.SharedFunctionalGroupsSequence[0]
    pixels = ds.pixel_array.reshape(-1, ds.Rows, ds.Columns)

    def value(item, sequence, keyword):
        for group in (item, shared):
            if sequence in group:
                return floats(getattr(group[sequence].value[0], keyword))
        return None

    return [(value(item, "PlaneOrientationSequence", "ImageOrientationPatient"),
             value(item, "PlanePositionSequence", "ImagePositionPatient"),
             value(item, "PixelMeasuresSequence", "PixelSpacing"), pixels[k])
            for k, item in enumerate(ds.PerFrameFunctionalGroupsSequence)]


def patient_points(frame):
    """Patient coordinates of every pixel centre of a frame of frames_of, shaped rows x columns x 3."""
    o, p, (row_spacing, column_spacing), pixels = frame
    j, i = np.mgrid[0:pixels.shape[0], 0:pixels.shape[1]]
    return p + i[..., None] * column_spacing * o[:3] + j[..., None] * row_spacing * o[3:]


def source_pixels(values, rows, columns, repeated=False):
    """(new row, new column, source row, source column) of each pixel written that holds a
    source pixel's value; a value written more than once (a padded canvas' fill) says nothing,
    unless `repeated` (pixels resampled by nearest neighbour)."""
    counts = np.bincount(values[(values >= 0) & (values < rows * columns)], minlength=rows * columns)
    inside = (values >= 0) & (values < rows * columns)
    if not repeated:
        inside[inside] = counts[values[inside]] == 1
    j, i = np.nonzero(inside)
    return j, i, values[j, i] // columns, values[j, i] % columns


def grid_steps(steps, rows, columns):
    """For roads that resample: the source point (fractional) under each new pixel centre, from
    the steps (turns and flips as the pixels show them, a resize sampling as the bitmap's resize
    does: the first new pixel on the first old one)."""
    maps = []
    w, h = columns, rows
    for step in steps:
        if step == "right":  # a quarter clockwise: the old first row becomes the last column
            maps.append(lambda i, j, w=w, h=h: (j, h - 1 - i))
            w, h = h, w
        elif step == "left":
            maps.append(lambda i, j, w=w, h=h: (w - 1 - j, i))
            w, h = h, w
        elif step == "half":
            maps.append(lambda i, j, w=w, h=h: (w - 1 - i, h - 1 - j))
        elif step == "h":
            maps.append(lambda i, j, w=w, h=h: (w - 1 - i, j))
        elif step == "v":
            maps.append(lambda i, j, w=w, h=h: (i, h - 1 - j))
        else:
            nw, nh = step
            maps.append(lambda i, j, w=w, h=h, nw=nw, nh=nh: (i * w / nw, j * h / nh))
            w, h = nw, nh
    j, i = np.mgrid[0:h, 0:w]
    j, i = j.ravel(), i.ravel()
    x, y = i.astype(float), j.astype(float)
    for m in reversed(maps):
        x, y = m(x, y)
    return j, i, y, x


def pixels_of(pixels, rows, columns, steps, base=BASE, repeated=False):
    """`pixels`: a frame written, whose source frame's first pixel held `base`."""
    if steps is None:
        return source_pixels(pixels.astype(np.int64) - base, rows, columns, repeated)
    j, i, y, x = grid_steps(steps, rows, columns)
    if pixels.shape != (int(j.max()) + 1, int(i.max()) + 1):
        FAILURES.append("%d x %d written, %d x %d expected" % (pixels.shape[1], pixels.shape[0], i.max() + 1, j.max() + 1))
    return j, i, y, x


LETTERS = (("L", "R"), ("P", "A"), ("H", "F"))


def dominant_letter(vector):
    axis = int(np.abs(vector).argmax())
    return LETTERS[axis][0 if vector[axis] > 0 else 1]


def check_ct(name, source, out, grid, nearest=False, squared=False):
    """`grid`: None to find each pixel's source by its value, else the steps of grid_steps.
    `nearest`: the pixels were sampled at the nearest source pixel (a turn by an angle): each lies
    within half a pixel's diagonal of its source pixel, none off to one side on the whole.
    `squared`: besides, oblong pixels were made square first (by nearest neighbour), so a source
    pixel is written more than once, each within half of both pixels' diagonals of it.
    Each frame of an enhanced image is checked against its source frame."""
    ds_in, ds_out = pydicom.dcmread(source), pydicom.dcmread(out)
    rows, columns = ds_in.Rows, ds_in.Columns
    if ds_in.pixel_array.shape == ds_out.pixel_array.shape and (ds_in.pixel_array == ds_out.pixel_array).all():
        FAILURES.append("%s: the pixels written are the source's" % name)
        return
    if "PatientOrientation" in ds_in:
        # The letters of Patient Orientation name where the rows and columns run.
        o_out = floats(ds_out.ImageOrientationPatient)
        letters = [str(v)[:1] for v in ds_out.PatientOrientation]
        if letters != [dominant_letter(o_out[:3]), dominant_letter(o_out[3:])]:
            FAILURES.append("%s: Patient Orientation %s for Image Orientation %s"
                            % (name, list(ds_out.PatientOrientation), list(ds_out.ImageOrientationPatient)))
    for k, (before, after) in enumerate(zip(frames_of(ds_in), frames_of(ds_out))):
        label = name if len(ds_in.get("PerFrameFunctionalGroupsSequence", [])) < 2 else "%s, frame %d" % (name, k + 1)
        check_frame(label, before, after, rows, columns, grid, nearest, BASE + k * rows * columns, squared)


def check_frame(name, before, after, rows, columns, grid, nearest, base, squared=False):
    j, i, y, x = pixels_of(after[3], rows, columns, grid, base, squared)
    if len(j) == 0:
        FAILURES.append("%s: no source pixel found in the file written" % name)
        return
    o, p, (rs, cs), _ = before
    expected = p + x[:, None] * cs * o[:3] + y[:, None] * rs * o[3:]
    found = patient_points(after)[j, i]
    if nearest:
        # The turn repeats the edge pixels a little beyond the image: those say nothing.
        inner = (x > 0) & (y > 0) & (x < columns - 1) & (y < rows - 1)
        distance = np.linalg.norm(found[inner] - expected[inner], axis=1)
        bias = np.linalg.norm((found[inner] - expected[inner]).mean(axis=0))
        reach = 0.5 * np.hypot(rs, cs) + (0.5 * np.hypot(*after[2]) if squared else 0)
        # (Squaring by nearest neighbour rounds the halfway samples up: the copies of a source
        # pixel lie a quarter of it off on the whole.)
        limit = 0.05 * min(rs, cs) + (0.25 * max(rs, cs) if squared else 0)
        if distance.max() > reach + 1e-6 or bias > limit:
            FAILURES.append("%s: pixels up to %.3f mm from their source pixels, %.3f mm off on the whole "
                            "(position %s, orientation %s)" % (name, distance.max(), bias, after[1], after[0]))
        else:
            print("%s: %d pixels within %.3f mm of their source pixels, %.4f mm off on the whole"
                  % (name, len(distance), distance.max(), bias))
        return
    error = np.abs(found - expected).max()
    if error > 1e-4:
        k = int(np.abs(found - expected).max(axis=1).argmax())
        FAILURES.append("%s: pixel (%d, %d) from source (%s, %s) lies at %s, the source's at %s (off by %.4f mm; "
                        "position %s, orientation %s, spacing %s)"
                        % (name, i[k], j[k], x[k], y[k], found[k], expected[k], error, after[1], after[0], after[2]))
    else:
        print("%s: %d pixels where their source pixels lie (within %.1e mm)" % (name, len(j), error))


def physical(item, x, y):
    """(unit, value) of each axis at pixel (x, y) of the image, sorted, and whether it lies in the region."""
    ref_x = item.RegionLocationMinX0 + item.ReferencePixelX0
    ref_y = item.RegionLocationMinY0 + item.ReferencePixelY0
    vx = item.ReferencePixelPhysicalValueX + (x - ref_x) * item.PhysicalDeltaX
    vy = item.ReferencePixelPhysicalValueY + (y - ref_y) * item.PhysicalDeltaY
    inside = (item.RegionLocationMinX0 <= x <= item.RegionLocationMaxX1 and
              item.RegionLocationMinY0 <= y <= item.RegionLocationMaxY1)
    return sorted([(item.PhysicalUnitsXDirection, round(vx, 6)), (item.PhysicalUnitsYDirection, round(vy, 6))]), inside


def check_us(name, source, out, grid, gone=()):
    ds_in, ds_out = pydicom.dcmread(source), pydicom.dcmread(out)
    rows, columns = ds_in.Rows, ds_in.Columns
    if ds_in.pixel_array.shape == ds_out.pixel_array.shape and (ds_in.pixel_array == ds_out.pixel_array).all():
        FAILURES.append("%s: the pixels written are the source's" % name)
        return
    before = {r.RegionDataType: r for r in ds_in.SequenceOfUltrasoundRegions}
    after = {r.RegionDataType: r for r in ds_out.get("SequenceOfUltrasoundRegions", [])}
    for kind in gone:
        if kind in after:
            FAILURES.append("%s: region %d lies outside the image and was kept" % (name, kind))
    j, i, y, x = pixels_of(ds_out.pixel_array, rows, columns, grid)
    checked = 0
    for kind, old in before.items():
        if kind in gone:
            continue
        if kind not in after:
            FAILURES.append("%s: region %d was dropped though part of it is in the image" % (name, kind))
            continue
        new = after[kind]
        # A pixel in the region lies in it after, one outside outside; after a resample a pixel
        # whose centre falls near the region's edge may go either way.
        margin = 0 if grid is None else 1
        for n in range(len(j)):
            was, was_inside = physical(old, x[n], y[n])
            now, now_inside = physical(new, i[n], j[n])
            near_edge = not (old.RegionLocationMinX0 - 0.5 + margin <= x[n] <= old.RegionLocationMaxX1 + 0.5 - margin and
                             old.RegionLocationMinY0 - 0.5 + margin <= y[n] <= old.RegionLocationMaxY1 + 0.5 - margin)
            if not was_inside and (grid is not None or not now_inside):
                continue
            if near_edge and grid is not None:
                continue
            checked += 1
            if now != was or now_inside != was_inside:
                FAILURES.append("%s: region %d at (%d, %d), source (%s, %s): %s%s, the source said %s%s"
                                % (name, kind, i[n], j[n], x[n], y[n], now, "" if now_inside else " outside",
                                   was, "" if was_inside else " outside"))
                break
    if checked == 0 and len(before) > len(gone):
        FAILURES.append("%s: no pixel of a kept region was found" % name)
    else:
        print("%s: %d region pixels keep their physical values" % (name, checked))


def run(args, name):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        FAILURES.append("%s: %s exited %d: %s" % (name, " ".join(args), result.returncode, result.stdout[-2000:]))
        return False
    return True


# The elements that say where the pixels lie and how many there are.
GEOMETRY = ("Rows", "Columns", "NumberOfFrames", "PixelSpacing", "ImagerPixelSpacing", "PixelAspectRatio",
            "ImageOrientationPatient", "ImagePositionPatient", "PatientOrientation", "SequenceOfUltrasoundRegions",
            "SharedFunctionalGroupsSequence", "PerFrameFunctionalGroupsSequence")


def saved(zvtool, source, steps, out, name, disabled_ok=False):
    """The file a run of `steps` saves, read; None when the run failed. `disabled_ok`: a command
    found disabled (an Undo past a history reset) ends the steps there, and the file has what was
    reached (a run with a failed step saves nothing: the steps are run again up to the last one
    that could be taken; each step is a --cmd and its id). The runs keep their options apart from
    the user's (processing starts on the shown frame alone)."""
    config = os.path.join(os.path.dirname(out), "history-options")
    os.makedirs(config, exist_ok=True)

    def run(steps):
        return subprocess.run([zvtool, "run", source] + steps + ["--save", out], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, env=dict(os.environ, TAVREN_CONFIG_DIR=config))

    result = run(steps)
    while disabled_ok and result.returncode != 0 and "is disabled" in result.stdout and len(steps) > 2:
        steps = steps[:-2]
        result = run(steps)
    if result.returncode != 0:
        FAILURES.append("%s: zvtool run exited %d: %s" % (name, result.returncode, result.stdout[-2000:]))
        return None
    return pydicom.dcmread(out)


def same_image(name, got, want, what):
    """Every frame's pixels and every geometry element of `got` equal those of `want`."""
    a, b = got.pixel_array, want.pixel_array
    if a.shape != b.shape:
        FAILURES.append("%s: %s pixels written, %s %s" % (name, a.shape, b.shape, what))
        return False
    frames = [k for k in range(a.shape[0]) if not (a[k] == b[k]).all()] if a.ndim == 3 else ([1] if (a != b).any() else [])
    if frames:
        FAILURES.append("%s: frame(s) %s differ from %s" % (name, [k + 1 for k in frames], what))
        return False
    for keyword in GEOMETRY:
        if got.get(keyword) != want.get(keyword):
            FAILURES.append("%s: %s is %s, %s has %s" % (name, keyword, got.get(keyword), what, want.get(keyword)))
            return False
    return True


def check_history(zvtool, work, ct, enhanced, size, canvas, crop):
    """Undo and Redo of every road on a one-frame image and on images of three frames (plain and
    enhanced): a step back gives every frame's pixels and the geometry elements of the step before
    (the source, or after two steps the first one's result), a step forward those of the step
    itself."""
    plain = work + "/plain-frames.dcm"
    write_source(plain, "CT", 30, 40, frames=3, enhanced=False)
    three = work + "/enhanced-frames.dcm"
    write_source(three, "CT", 30, 40, frames=3)
    undo, redo = ["--cmd", "57643"], ["--cmd", "57644"]
    turn = ["--answer", "1043=30;1047=1;1048=0", "--cmd", "32858"]
    roads = [
        ("crop", [crop(5, 4, 30, 20)]),
        ("canvas", [canvas(51, 19, 2)]),
        ("turn left", [["--cmd", "32855"]]),
        ("turn right", [["--cmd", "32856"]]),
        ("turn half", [["--cmd", "32857"]]),
        ("flip horizontal", [["--cmd", "32859"]]),
        ("flip vertical", [["--cmd", "32860"]]),
        ("resize", [size(80, 15) + ["--cmd", "32861"]]),
        ("turn 30 degrees", [turn]),
        ("turn right, resize", [["--cmd", "32856"], size(60, 80) + ["--cmd", "32861"]]),
        ("flip, turn half", [["--cmd", "32859"], ["--cmd", "32857"]]),
    ]
    for kind, source in (("CT", ct), ("CT of three frames", plain), ("enhanced CT of three frames", three)):
        before = pydicom.dcmread(source)
        for name, steps in roads:
            label = "%s %s" % (kind, name)
            stem = "%s/history-%s" % (work, label.replace(" ", "-").replace(",", ""))
            done = sum(steps, [])
            after = saved(zvtool, source, done, stem + ".dcm", label)
            back = saved(zvtool, source, done + undo, stem + "-undo.dcm", label + " then undo")
            again = saved(zvtool, source, done + undo + redo, stem + "-redo.dcm", label + " then undo, redo")
            if after is None or back is None or again is None:
                continue
            if len(steps) > 1:
                before = saved(zvtool, source, sum(steps[:-1], []), stem + "-first.dcm", label + " (first step)")
                if before is None:
                    continue
            ok = same_image(label + " then undo", back, before, "the step before")
            ok = same_image(label + " then undo, redo", again, after, "the step itself") and ok
            if ok:
                print("%s: undo and redo give back every frame and the geometry" % label)
            before = pydicom.dcmread(source)
    # A frame edited on its own (processing applied to the shown frame only), then a flip of all
    # frames: stepping back and forth never leaves the frames turned different ways.
    invert = ["--cmd", "33037"]
    flip = ["--cmd", "32859"]
    for kind, source in (("CT of three frames", plain), ("enhanced CT of three frames", three)):
        label = "%s, first frame inverted, flipped, undo twice, redo" % kind
        stem = "%s/history-alone-%s" % (work, kind.replace(" ", "-"))
        edited = saved(zvtool, source, invert, stem + "-inverted.dcm", label)
        walked = saved(zvtool, source, invert + flip + undo + undo + redo, stem + ".dcm", label, disabled_ok=True)
        flipped = saved(zvtool, source, invert + flip, stem + "-flipped.dcm", label)
        if edited is None or walked is None or flipped is None:
            continue
        a, e, f = walked.pixel_array, edited.pixel_array, flipped.pixel_array
        consistent = [(a[k] == e[k]).all() or (a[k] == f[k]).all() for k in range(a.shape[0])]
        turned = [(a[k] == f[k]).all() for k in range(a.shape[0])]
        if not all(consistent) or len(set(turned)) != 1:
            FAILURES.append("%s: frames flipped %s (each as the inverted or the flipped file: %s)"
                            % (label, turned, consistent))
        else:
            wrong = [k for k in GEOMETRY if walked.get(k) != (flipped if turned[0] else edited).get(k)]
            if wrong:
                FAILURES.append("%s: %s disagree with the frames" % (label, wrong))
            else:
                print("%s: every frame %s, and so the geometry" % (label, "flipped" if turned[0] else "as before the flip"))


def check_annotations(zvtool, work, ct, size, canvas, crop):
    """An arrow and a distance drawn on the CT, then each road of the viewer: every point of them
    stands on the pixel that holds the value of the source pixel it stood on (each source pixel
    has its own), or next to it where the road resamples; a step back puts them where they were."""
    import json
    marks = [(3, 4), (12, 9), (20, 6), (33, 25)]
    draw = ["--annotate", "arrow", "%d,%d,%d,%d" % (marks[0] + marks[1]),
            "--annotate", "distance", "%d,%d,%d,%d" % (marks[2] + marks[3])]
    roads = [("flip horizontal", ["--cmd", "32859"], 0), ("flip vertical", ["--cmd", "32860"], 0),
             ("turn left", ["--cmd", "32855"], 0), ("turn right", ["--cmd", "32856"], 0),
             ("turn half", ["--cmd", "32857"], 0), ("pad", canvas(51, 37, 4), 0),
             ("crop", crop(2, 2, 37, 28), 0), ("resize", size(20, 15) + ["--cmd", "32861"], 1),
             ("turn 30 degrees", ["--answer", "1043=30;1047=1;1048=0", "--cmd", "32858"], 1),
             ("turn right, undo", ["--cmd", "32856", "--cmd", "57643"], 0)]
    source = pydicom.dcmread(ct)
    columns = source.Columns
    for name, steps, reach in roads:
        label = "annotations, %s" % name
        out = "%s/annotated-%s.dcm" % (work, name.replace(" ", "-").replace(",", ""))
        result = subprocess.run([zvtool, "run", ct] + draw + steps + ["--save", out, "--state"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            FAILURES.append("%s: zvtool run exited %d: %s" % (label, result.returncode, result.stderr[-2000:]))
            continue
        state = json.loads(result.stdout)
        points = [tuple(p) for a in state["documents"][0]["annotations"] for p in a["points"]]
        if len(points) != len(marks):
            FAILURES.append("%s: %d points left of %d" % (label, len(points), len(marks)))
            continue
        pixels = pydicom.dcmread(out).pixel_array.astype(np.int64) - BASE
        wrong = []
        for (x, y), (i, j) in zip(marks, points):
            value = pixels[j, i]
            sx, sy = value % columns, value // columns
            if value < 0 or max(abs(sx - x), abs(sy - y)) > reach:
                wrong.append("(%d, %d) now at (%d, %d) on source pixel (%d, %d)" % (x, y, i, j, sx, sy))
        if wrong:
            FAILURES.append("%s: %s" % (label, "; ".join(wrong)))
        else:
            print("%s: every point on its source pixel%s" % (label, " or next to it" if reach else ""))


def check_padding(zvtool, work):
    """Canvas Size and Rotate Custom on a 12-bit CT whose stored values start at 100 (-924 HU):
    the new pixels hold 100, no stored value passes 4095, and the saved file draws them black."""
    source = work + "/ct12.dcm"
    write_source(source, "CT", 30, 40)
    ds = pydicom.dcmread(source)
    ds.BitsStored, ds.HighBit = 12, 11
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = (100 + np.arange(30 * 40, dtype=np.uint16)).tobytes()
    ds.save_as(source)
    for name, steps in (("pad", ["--answer", "1171=0;1027=60;1005=50;1309=4", "--cmd", "32862"]),
                        ("turn 30 degrees", ["--answer", "1043=30;1046=1;1048=1", "--cmd", "32858"])):
        label = "12-bit CT, %s" % name
        out, picture = "%s/ct12-%s.dcm" % (work, name.replace(" ", "-")), "%s/ct12-%s.png" % (work, name.replace(" ", "-"))
        if not (run([zvtool, "run", source] + steps + ["--save", out], label) and
                run([zvtool, "render", out, picture], label)):
            continue
        written = pydicom.dcmread(out).pixel_array
        corner = int(written[0, 0])
        try:
            from PIL import Image
            drawn = Image.open(picture).convert("L").getpixel((0, 0))
        except ImportError:
            drawn = 0
        if corner != 100 or written.max() > 4095 or drawn != 0:
            FAILURES.append("%s: the new pixels hold %d (largest value %d), drawn at grey %d"
                            % (label, corner, written.max(), drawn))
        else:
            print("%s: the new pixels hold 100, nothing beyond 12 bits, drawn black" % label)


def main():
    zvtool, work = sys.argv[1], sys.argv[2]
    ct, enhanced, us = work + "/ct.dcm", work + "/enhanced.dcm", work + "/us.dcm"
    write_source(ct, "CT", 30, 40)
    write_source(enhanced, "CT", 30, 40, frames=2)
    # A 2D region in centimetres both ways, and a spectral one in seconds across, cm/s down.
    write_source(us, "US", 40, 60, [
        region(1, 1, (5, 4, 30, 25), (3, 2), (3, 3), (1.5, -0.5), (0.02, 0.03)),
        region(3, 3, (32, 10, 58, 37), (0, 14), (4, 7), (0.25, 0.0), (0.01, -2.5)),
    ])
    def size(w, h):
        return ["--answer", "1171=0;1027=%d;1005=%d" % (w, h)]

    def canvas(w, h, anchor):
        """Canvas Size with the old image placed at `anchor` (0 top left .. 8 bottom right)."""
        return ["--answer", "1171=0;1027=%d;1005=%d;1309=%d" % (w, h, anchor), "--cmd", "32862"]

    def crop(left, top, right, bottom):
        return ["--cmd", "32973", "--drag", "left", "%d,%d" % (left, top), "%d,%d" % (right, bottom), "--click", "left",
                "%d,%d" % ((left + right) // 2, (top + bottom) // 2)]

    # name, road (viewer steps or edit options) and, for a road that resamples, its grid steps
    # (see grid_steps), for the CT (plain and enhanced), then the same for the ultrasound image; the regions the
    # ultrasound road leaves wholly outside.
    cases = [
        ("crop", "run", crop(5, 4, 30, 20), None, crop(8, 6, 40, 30), None, ()),
        ("crop leaving a region out", "run", None, None, crop(2, 2, 25, 39), None, (3,)),
        ("pad (canvas, centred)", "run", size(51, 37) + ["--cmd", "32862"], None,
         size(71, 45) + ["--cmd", "32862"], None, ()),
        ("pad (canvas, at the bottom right)", "run", canvas(51, 37, 8), None, canvas(71, 45, 8), None, ()),
        ("pad and cut (canvas, at the top right)", "run", canvas(51, 19, 2), None, canvas(40, 45, 2), None, ()),
        ("cut (canvas, smaller)", "run", size(27, 19) + ["--cmd", "32862"], None,
         size(40, 30) + ["--cmd", "32862"], None, ()),
        ("turn left", "run", ["--cmd", "32855"], None, ["--cmd", "32855"], None, ()),
        ("turn right", "run", ["--cmd", "32856"], None, ["--cmd", "32856"], None, ()),
        ("turn half", "run", ["--cmd", "32857"], None, ["--cmd", "32857"], None, ()),
        ("flip horizontal", "run", ["--cmd", "32859"], None, ["--cmd", "32859"], None, ()),
        ("flip vertical", "run", ["--cmd", "32860"], None, ["--cmd", "32860"], None, ()),
        ("resize", "run", size(80, 15) + ["--cmd", "32861"], [(80, 15)],
         size(120, 20) + ["--cmd", "32861"], [(120, 20)], ()),
        ("turn right, flip, resize", "run", ["--cmd", "32856", "--cmd", "32859"] + size(60, 20) + ["--cmd", "32861"],
         ["right", "h", (60, 20)], ["--cmd", "32856", "--cmd", "32859"] + size(20, 120) + ["--cmd", "32861"],
         ["right", "h", (20, 120)], ()),
        ("edit --rotate 90", "edit", ["--rotate", "90"], None, ["--rotate", "90"], None, ()),
        ("edit --rotate 180", "edit", ["--rotate", "180"], None, ["--rotate", "180"], None, ()),
        ("edit --rotate 270", "edit", ["--rotate", "270"], None, ["--rotate", "270"], None, ()),
        ("edit --flip h", "edit", ["--flip", "h"], None, ["--flip", "h"], None, ()),
        ("edit --flip v", "edit", ["--flip", "v"], None, ["--flip", "v"], None, ()),
        ("edit --resize", "edit", ["--resize", "20x60"], [(20, 60)], ["--resize", "30x80"], [(30, 80)], ()),
        ("edit --rotate 270 --flip v --resize", "edit", ["--rotate", "270", "--flip", "v", "--resize", "60x80"],
         ["left", "v", (60, 80)], ["--rotate", "270", "--flip", "v", "--resize", "80x30"], ["left", "v", (80, 30)],
         ()),
    ]
    for n, (name, road, ct_steps, ct_grid, us_steps, us_grid, gone) in enumerate(cases):
        for kind, source, steps, grid in (("CT", ct, ct_steps, ct_grid), ("enhanced CT", enhanced, ct_steps, ct_grid),
                                          ("US", us, us_steps, us_grid)):
            if steps is None:
                continue
            out = "%s/%s-%d.dcm" % (work, kind.replace(" ", "-"), n)
            if road == "run":
                args = [zvtool, "run", source] + steps + ["--save", out]
            else:
                args = [zvtool, "edit", source, out] + steps
            label = "%s %s" % (kind, name)
            if not run(args, label):
                continue
            if kind != "US":
                check_ct(label, source, out, grid)
            else:
                check_us(label, source, out, grid, gone)
    # Undo and Redo of a crop that leaves every region out: the step back has the source's
    # regions and position again, the step forward none and the cut's position.
    for name, steps, same in (("undo", ["--cmd", "57643"], True), ("redo", ["--cmd", "57643", "--cmd", "57644"], False)):
        for kind, source, cut in (("US", us, crop(0, 26, 31, 39)), ("CT", ct, crop(5, 4, 30, 20)),
                                  ("enhanced CT", enhanced, crop(5, 4, 30, 20))):
            out = "%s/%s-%s.dcm" % (work, kind.replace(" ", "-"), name)
            label = "%s crop then %s" % (kind, name)
            if not run([zvtool, "run", source] + cut + steps + ["--save", out], label):
                continue
            ds_in, ds_out = pydicom.dcmread(source), pydicom.dcmread(out)
            for keyword in ("SequenceOfUltrasoundRegions", "ImagePositionPatient", "PerFrameFunctionalGroupsSequence"):
                if keyword not in ds_in:
                    continue
                back = ds_out.get(keyword) == ds_in.get(keyword)
                if back != same:
                    FAILURES.append("%s: %s is %s" % (label, keyword, ds_out.get(keyword)))
            if not same and kind != "US":
                check_ct(label, source, out, None)
    # Rotate Custom, nearest neighbour: on square pixels the position and orientation turn with
    # them; the ultrasound regions, which cannot, are removed.
    square, square_enhanced = work + "/square.dcm", work + "/square-enhanced.dcm"
    write_source(square, "CT", 30, 40, spacing=(0.4, 0.4))
    write_source(square_enhanced, "CT", 30, 40, spacing=(0.4, 0.4), frames=2)
    for name, answer in (("turn 30 degrees left", "1043=30;1047=1;1048=0"),
                         ("turn 60 degrees right", "1043=60;1046=1;1048=0")):
        for kind, source in (("CT", square), ("enhanced CT", square_enhanced), ("US", us)):
            out = "%s/%s-%s.dcm" % (work, kind.replace(" ", "-"), name.replace(" ", "-"))
            label = "%s %s" % (kind, name)
            if not run([zvtool, "run", source, "--answer", answer, "--cmd", "32858", "--save", out], label):
                continue
            if kind != "US":
                check_ct(label, source, out, None, nearest=True)
            elif "SequenceOfUltrasoundRegions" in pydicom.dcmread(out):
                FAILURES.append("%s: the regions were kept" % label)
            elif pydicom.dcmread(out).Rows == pydicom.dcmread(source).Rows:
                FAILURES.append("%s: the image was not turned" % label)
            else:
                print("%s: the regions were removed" % label)
    # Pixel Aspect Ratio 2\\1: opening widens the frames twice; `edit` writes what the viewer's save
    # of the same steps writes (the stored size undoes the widening, the ratio stays true).
    stretched = work + "/stretched.dcm"
    write_source(stretched, "CT", 10, 20)
    ds = pydicom.dcmread(stretched)
    ds.PixelAspectRatio = [2, 1]
    ds.save_as(stretched)
    # (A turn moves the same pixels; the two resizes sample otherwise.)
    for name, edit, steps, same in (("turn right", ["--rotate", "90"], ["--cmd", "32856"], True),
                                    ("resize", ["--resize", "30x25"], size(30, 25) + ["--cmd", "32861"], False)):
        label = "Pixel Aspect Ratio 2\\1, %s" % name
        by_edit, by_viewer = work + "/stretched-edit.dcm", work + "/stretched-viewer.dcm"
        if not (run([zvtool, "edit", stretched, by_edit] + edit, label) and
                run([zvtool, "run", stretched] + steps + ["--save", by_viewer], label)):
            continue
        a, b = pydicom.dcmread(by_edit), pydicom.dcmread(by_viewer)
        written = [(d.Columns, d.Rows, list(d.PixelAspectRatio), list(d.PixelSpacing)) for d in (a, b)]
        if written[0] != written[1] or (same and not (a.pixel_array == b.pixel_array).all()):
            FAILURES.append("%s: edit writes %s, the viewer %s (columns, rows, ratio, spacing)%s"
                            % (label, written[0], written[1],
                               "" if written[0] != written[1] else ", and other pixels"))
        else:
            print("%s: edit and the viewer write %s" % (label, written[0]))
    # Rotate Custom, nearest neighbour, on the CT's pixels twice as high as wide.
    for name, answer in (("oblong pixels turned 30 degrees left", "1043=30;1047=1;1048=0"),
                         ("oblong pixels turned 75 degrees right", "1043=75;1046=1;1048=0")):
        for kind, source in (("CT", ct), ("enhanced CT", enhanced)):
            out = "%s/%s-%s.dcm" % (work, kind.replace(" ", "-"), name.replace(" ", "-"))
            label = "%s %s" % (kind, name)
            if run([zvtool, "run", source, "--answer", answer, "--cmd", "32858", "--save", out], label):
                check_ct(label, source, out, None, nearest=True, squared=True)
    check_annotations(zvtool, work, ct, size, canvas, crop)
    check_padding(zvtool, work)
    check_history(zvtool, work, ct, enhanced, size, canvas, crop)
    for f in FAILURES:
        print("FAIL " + f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
