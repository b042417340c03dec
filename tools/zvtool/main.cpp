// zvtool: the viewer's DICOM core on the command line, for scripts and checks.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "MCDicom.h"
#include "OpenFailure.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"
#include "tools/zvtool/Edit.h"
#include "tools/zvtool/Export.h"
#include "tools/zvtool/HeaderTools.h"
#include "viewer/header/HeaderRead.h"
#include "tools/zvtool/Media.h"
#include "tools/zvtool/Print.h"
#include "tools/zvtool/Run.h"
#include "tools/zvtool/Proc.h"
#include "tools/zvtool/WriteFailure.h"
#include "tools/batch/Batch.h"
#include "tools/batch/VerbUsage.h"
#include "platform/files/SafeWrite.h"

#include <QImage>

using namespace tavren::dicom;

namespace {

// Each verb's syntax, then what it does on a line of its own (more deeply indented, so that a
// verb given the wrong arguments shows both).
const char* const kUsage =
                 "usage: zvtool tags FILE\n"
                 "           Lists the elements of FILE, one a line: nesting depth, tag, VR and length.\n"
                 "       zvtool dump FILE\n"
                 "           Prints the elements of FILE with their names and values, as the header dump writes them.\n"
                 "       zvtool resave IN OUT\n"
                 "           Reads IN and writes it as OUT, as the viewer saves a file.\n"
                 "       zvtool decode FILE OUTDIR | decode --batch LIST   (LIST: a run per line, its words tab-separated)\n"
                 "           Writes every frame as OUTDIR/frame-NNNN.raw with a .json note of its size and depth.\n"
                 "       zvtool render FILE OUT.png [--frame N] [--window C,W] [--palette N] | render --batch LIST\n"
                 "           Writes one frame as the viewer shows it (its default window, or C,W in modality values).\n"
                 "       zvtool edit IN OUT [--rotate 0|90|180|270] [--flip h|v] [--resize WxH] [--invert]\n"
                 "           (--rotate in degrees clockwise)\n"
                 "           Turns, flips, resizes or inverts every frame and saves OUT (position, orientation,\n"
                 "           overlay planes, pixel spacings, ultrasound regions and an enhanced image's functional\n"
                 "           groups follow the pixels; WxH is the new Columns x Rows, the Pixel Aspect Ratio\n"
                 "           following the pixels too); frames left as they were keep the instance's UID.\n"
                 "       zvtool studylist PATH [--recursive] [--template FILE]\n"
                 "           Lists the patients, studies, series and files of a folder or a DICOMDIR.\n"
                 "       zvtool largeset PATH [--available-mb N]\n"
                 "           Proposes the files to open of each series of a folder or DICOMDIR as a large data set.\n"
                 "       zvtool mkdicomdir FOLDER [--recursive] [--template FILE]\n"
                 "           Writes FOLDER/DICOMDIR over the DICOM files found in FOLDER, in place with no file\n"
                 "           copied; a file whose name breaks the File ID rule (at most 8 components of 1 to 8\n"
                 "           characters A-Z, 0-9 or _) is refused by its name and nothing is written.\n"
                 "       zvtool search FOLDER [--subfolders] [--patient P] [--patient-id I] [--physician P]\n"
                 "         [--study-id S] [--from YYYYMMDD] [--to YYYYMMDD] [--tag GGGG,EEEE [--value V]]\n"
                 "           Lists the DICOM files of FOLDER whose header matches (with --tag, each with its value).\n"
                 "       zvtool download URL FOLDER   (http, https or ftp; each status line printed)\n"
                 "           Fetches URL into FOLDER as the Open from Internet dialog does.\n"
                 "       zvtool html FILE OUTDIR [--quality Q]\n"
                 "           Writes the HTML report of FILE, its header and its frames as JPEG, into OUTDIR.\n"
                 "       zvtool picture IN OUT [--quality Q]   (.tif .tiff .jp2 .j2k .png or DICOM to .jp2 .j2k .png)\n"
                 "           Converts a picture, or the first frame of a DICOM file, to JPEG 2000 or PNG.\n"
                 "       zvtool proc IN OUTDIR OP [ARG...] [--frame N] [--select L,T,R,B | --mask MASK.png]\n"
                 "         | proc --batch LIST   (zvtool proc --help lists the operations)\n"
                 "           Runs one image operation on a frame and writes the result as decode does.\n"
                 "       zvtool sysinfo [--page]   (--page: the System Info page's text, CR LF line ends)\n"
                 "           Prints the system information the viewer collects, one name=value a line.\n"
                 "       zvtool compare A B OUT.html\n"
                 "           Writes the element-by-element comparison of A and B as an HTML report.\n"
                 "       zvtool tagrange FILE\n"
                 "           Lists each element's tag, tag offset, value offset, length and last byte in FILE.\n"
                 "       zvtool export-header FILE OUT.txt\n"
                 "           Writes the header of FILE as the viewer's text export.\n"
                 "       zvtool dictfile IN OUT   (a user dictionary read and saved as its editor does)\n"
                 "           Reads a user dictionary as the dictionary editor does and saves it as OUT.\n"
                 "       zvtool print FILE OUT.pdf [--per-page 1|2|6] [--no-header-table] [--no-images] [--header TEXT]\n"
                 "         [--footer TEXT] [--date] [--page-number]   (every frame, through the print pages, on A4)\n"
                 "           Prints the header table and every frame of FILE into OUT.pdf.\n"
                 "       zvtool run [--available-mb N] [FILE...] [--open PATH]... [--print-to OUT.pdf] STEP... [--grab OUT.png]\n"
                 "           Runs the viewer offscreen on the files, steps and dialogs given; writes what is asked.\n"
                 "         [--state] [--save OUT] [--drive FOLDER]...   (folders listed as discs for Open DICOM CD-Rom)\n"
                 "         (--state: a distance's \"text\" is its length in image pixels, its \"labels\" the texts\n"
                 "         drawn over it, in the view's units, millimetres unless set otherwise)\n"
                 "         [--render-frame N OUT.png] [--dialog compare|hexviewer|exttools|header|hex\n"
                 "         |presets|open|simple|save [--select FILE...] [--dir DIR] [--filter TEXT]]\n"
                 "         [--dialog radius|rotate|amount|discolor|factor|feather|mask]\n"
                 "         [--dialog canvas|imagesize|pixels|colors|colorscheme|palettes|mouse|cine|spacing\n"
                 "         |selectcolor|savepalette|options|tags|dictionary|fileinfo]\n"
                 "         [--dialog curves|gamma|histogram|hsv|brightness|threshold|subtraction]\n"
                 "         [--dialog dicomdir|newdicomdir|contents|largeset --path PATH [--level LEVEL:N]... [--copy-to DIR]]\n"
                 "         [--dialog series|study [--path FOLDER]]\n"
                 "         [--dialog openbyheader [--dir FOLDER] [--select FILE] | --dialog internet]\n"
                 "         (LEVEL root|patient|study|series|image, N from 1; --select LEVEL:N is taken too)\n"
                 "         [--dialog lowpass|highpass|bandpass|bandreject|inverse|custom|spectrum]\n"
                 "         (a preview dialog answered ok or cancel closes as its command does)\n"
                 "         [--dialog roiinfo|selectioninfo|usregion|toolproperties|customize]\n"
                 "         (the answers after --dialog are its own; the steps after them run once it is done,\n"
                 "         the tool properties pane staying open for them)\n"
                 "         steps: --cmd ID, --drag BUTTON P0 P1, --click BUTTON P, --wheel DELTA P\n"
                 "                (each [--mods shift,ctrl]), --key KEYS, --answer ok|cancel|NAME=VALUE,\n"
                 "                --annotate text|arrow|distance|angle X,Y[,X,Y[,X,Y]] [--text T], --wait MS;\n"
                 "         points X,Y in image pixels of the current tile, c:X,Y in view pixels; a click or\n"
                 "         the start of a drag off the view (a pixel scrolled away) fails the run, as no hand\n"
                 "         could press there;\n"
                 "         N is the available physical memory in MB\n";

// Goes to standard error, so that output a script collects stays free of it. The 2 is the same
// status by which a verb's own function tells main that its arguments were refused.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// A verb given arguments it does not take is told so, with its own lines of the usage; a word
// that is no verb is named before the whole usage.
int BadArguments(const std::string& verb) {
    // The verb is looked up in kUsage itself, so a verb added to main needs its syntax there too;
    // otherwise wrong arguments to it would be answered with "is not a verb of zvtool". For zvtool
    // foo no lines are found, and the user gets that sentence and then the whole text.
    if (tavren::tools::VerbUsage(kUsage, "zvtool", verb).empty()) {
        std::fprintf(stderr, "zvtool: \"%s\" is not a verb of zvtool\n", verb.c_str());
        return Usage();
    }
    return tavren::tools::BadArguments(kUsage, "zvtool", verb);
}

// Only writes the line and returns nothing, because its callers fail in two ways: Load and
// LoadToList with false, Decode and Render with status 1.
void CannotOpen(const std::string& path) {
    std::fprintf(stderr, "zvtool: %s\n", tavren::dicom::CannotOpenMessage(path).c_str());
}

// Serves Resave, which needs the pixels as well as the header. The size is checked before the
// open, and FitsInMemory writes its own line, so a file that is too large returns without
// CannotOpen: one failure, one line.
bool Load(MCDicom& ds, const std::string& path) {
    if (!tavren::zvtool::FitsInMemory(path)) return false;
    if (ds.OpenDirect(path)) return true;
    CannotOpen(path);
    return false;
}

// The listings read the elements as the header tools do: long values stay in the file.
bool LoadToList(MCDicom& ds, const std::string& path) {
    // There is no FitsInMemory test first, as there is in Load: with long values left in the file,
    // its size says little about the memory a listing takes.
    if (tavren::header::ReadElements(ds, path)) return true;
    CannotOpen(path);
    return false;
}

// Writes the element and then its children one level deeper, so a parent stands directly before
// what it holds and the depth column is enough to rebuild the tree: 0 for a top-level element, 1
// for its child, 2 for that child's own.
void PrintTags(const MCDicomTag* el, int depth) {
    std::string vr = el->GetVR();
    // The placeholder keeps the column filled, so a script that splits the line at blanks still
    // finds the length in the fourth field.
    if (vr.empty()) vr = "--";
    char line[96];
    // DICOM stores an undefined length as FFFFFFFF, which would print as 4294967295; the letter u
    // keeps it apart from a real byte count.
    if (el->IsUndefinedLength())
        std::snprintf(line, sizeof line, "%d (%04x,%04x) %s u\n", depth, el->group, el->element, vr.c_str());
    else
        std::snprintf(line, sizeof line, "%d (%04x,%04x) %s %u\n", depth, el->group, el->element, vr.c_str(),
                      el->GetLength());
    std::fputs(line, stdout);
    for (const auto& c : el->children)
        if (c) PrintTags(c.get(), depth + 1);
}

int Tags(const std::string& path) {
    MCDicom ds;
    if (!LoadToList(ds, path)) return 1;
    for (const auto& t : ds.Tags()) PrintTags(t.get(), 0);
    return 0;
}

int Dump(const std::string& path) {
    MCDicom ds;
    if (!LoadToList(ds, path)) return 1;
    // The whole text is gathered here first, because the line ends are converted in one pass over
    // it afterwards.
    std::string out;
    // In DICOM the character set is an element of its own, so it is read once from the data set
    // and handed to WriteText along with each top-level element.
    const std::string charset = ds.GetSpecificCharacterSet();
    for (const auto& t : ds.Tags()) MCDicomTag::WriteText(out, t.get(), -1, charset);
    // The dump file of the program ends its lines with CR LF; on a terminal plain LF reads better.
    std::string lf;
    lf.reserve(out.size());
    // Only a CR directly before an LF is dropped; a lone one, or one that ends the text, stays.
    // "A\r\nB\rC" comes out as "A\nB\rC".
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf += out[i];
    // Written by length and not with fputs, which would stop at the first zero byte if a value
    // brought one in.
    std::fwrite(lf.data(), 1, lf.size(), stdout);
    return 0;
}

// Opens, checks and saves in that order, so an input that cannot be read or that lacks its pixels
// leaves OUT as it was.
int Resave(const std::string& in, const std::string& out) {
    MCDicom ds;
    if (!Load(ds, in)) return 1;
    // A copy of a file cut before its pixels would pass for a whole one.
    if (tavren::zvtool::SaysCutShort(in, ds)) return 1;
    try {
        // Has to come before the save for the written file to carry it. DICOM names the
        // implementation in the file meta information, which a bare data set does not have, hence
        // the test.
        if (ds.part10) ds.StampImplementation();
        ds.SaveFile(out);
    } catch (const MCDicom::MCError& e) {
        // The writer's message is only the fallback: CannotWrite first looks for a cause in the
        // path, such as a missing folder, and uses e.what() when it finds none.
        return tavren::zvtool::CannotWrite(out, e.what());
    }
    return 0;
}

// Writes every frame as OUTDIR/frame-NNNN.raw (grey bytes, 16-bit little-endian
// words, or R, G, B bytes) with a JSON note of its size and depth.
int Decode(const std::string& path, const std::string& outDir) {
    if (!tavren::zvtool::FitsInMemory(path)) return 1;
    tavren::imaging::MCDicomFile file;
    if (!file.OpenOnDemand(path, true)) {
        CannotOpen(path);
        return 1;
    }
    // Comes before the frames are counted, so a data set that ends early gets its one line here
    // and nothing is written to OUTDIR.
    if (tavren::zvtool::SaysCutShort(path, file.dicom)) return 1;
    const int count = file.GetFrameCount();
    if (count <= 0)
        return tavren::zvtool::NoSuchFrame(path, count);
    // A damaged frame is written as far as it decoded, and the run fails naming it.
    int status = 0;
    // Frames count from 0 in the calls and from 1 in messages and file names. A damaged frame that
    // still has pixels sets the status to 1 and the loop goes on; a frame without pixels ends the
    // run, the ones before it staying written. With frame 2 of 3 damaged but partly decoded, all
    // three are written and the run returns 1.
    for (int i = 0; i < count; ++i) {
        const tavren::imaging::MCBitmap* frame = file.GetFrame(static_cast<uint32_t>(i));
        const std::string damage = file.GetFrameDamage(static_cast<uint32_t>(i));
        if (!damage.empty()) {
            std::fprintf(stderr, "zvtool: frame %d of %s is damaged: %s\n", i + 1, path.c_str(), damage.c_str());
            status = 1;
        }
        if (!frame || !frame->GetBlock()) {
            // A frame whose damage was reported just above gets no second line; another
            // explanation is looked for only when no damage accounts for the missing pixels.
            if (damage.empty()) {
                const std::string why = file.DescribeFrameProblem(static_cast<uint32_t>(i));
                std::fprintf(stderr, "zvtool: frame %d of %s cannot be shown%s\n", i + 1, path.c_str(),
                             why.empty() ? "" : (": " + why).c_str());
            }
            return 1;
        }
        const tavren::imaging::MCBitmapHeader h = frame->GetHeader();
        // Both sides are widened before the product, since a large frame can pass the range of a
        // 32-bit int: 50000 x 50000 is 2500000000.
        const std::size_t pixels = std::size_t(h.width) * std::size_t(h.height);
        const int bytes = h.bitsPerPixel / 8;
        std::string raw;
        const uint8_t* bits = frame->GetBits();
        // Pixels of up to three bytes are written just as they lie in the block: 512 x 512 at 16
        // bits gives 262144 x 2 = 524288 bytes. The copy relies on rows that follow each other
        // without padding.
        if (bytes <= 3) {
            raw.assign(reinterpret_cast<const char*>(bits), pixels * std::size_t(bytes));
        } else {
            // With four bytes a pixel the last of each four is left out, so 512 x 512 goes from
            // 1048576 bytes in the block to 786432 in the file.
            raw.reserve(pixels * 3);
            for (std::size_t p = 0; p < pixels; ++p) raw.append(reinterpret_cast<const char*>(bits + 4 * p), 3);
        }
        // Each frame goes once it is written: the file's frames are never all held decoded.
        struct Release {
            tavren::imaging::MCDicomFile& file;
            int index;
            // Runs at the end of the pass and also when a failed write returns early. What is
            // written comes from raw, which is a copy, so no use of the frame's own bits may be
            // added that outlasts this object.
            ~Release() { file.ReleaseFrame(static_cast<uint32_t>(index)); }
        } release{file, i};
        char name[32];
        // Four digits make the names sort in frame order up to 9999: the twelfth frame is
        // frame-0012, and the ten-thousandth takes a fifth digit.
        std::snprintf(name, sizeof name, "/frame-%04d", i + 1);
        const std::string base = outDir + name;
        char note[160];
        // The raw file has no header, so this note is what tells a reader its width, height and
        // sample form.
        std::snprintf(note, sizeof note, "{\"width\":%d,\"height\":%d,\"bitsPerPixel\":%d,\"signed\":%s}\n", h.width,
                      h.height, h.bitsPerPixel, h.isSigned ? "true" : "false");
        // The pixels go first and the note second, so this run writes a note only for pixels that
        // were saved. The views point into raw and note, which both outlive the loop.
        for (const auto& [name, bytes] : {std::pair<std::string, std::string_view>{base + ".raw", raw},
                                          {base + ".json", std::string_view(note)}})
            if (const std::string why = tavren::viewer::SaveFileBytes(name, bytes); !why.empty())
                return tavren::zvtool::CannotWrite(name, why);
    }
    return status;
}

// What the command line asked for. The window and palette flags record that the option was given,
// since a centre of 0 is a usable value and could not stand for unset; while a flag is false,
// Render does not use the numbers that belong to it.
struct RenderOptions {
    // Counted from 1, as the user types it; Render takes 1 off for the file's calls.
    int frame = 1;
    bool window = false;
    int centre = 0;
    int width = 0;
    bool palette = false;
    int colorMap = 7;
};

// False with the option that does not fit, and what it takes, in `problem`.
bool ParseRenderOptions(int argc, char** argv, RenderOptions& o, std::string& problem) {
    // The first four words are the program, the verb, FILE and OUT.png. Options follow as pairs of
    // name and value, hence the step of two, and one given twice keeps its last value.
    for (int i = 4; i < argc; i += 2) {
        const std::string name = argv[i];
        // A name in last place has no value after it; it is refused below with "and was given
        // nothing".
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        char end = 0;
        if (name == "--frame") {
            // The extra %c catches trailing text: "3" converts one item and passes, "3x" converts
            // two and is refused, and "0" fails the range test. The other options are read the
            // same way, the window expecting two items: "40,400" gives 2, "40,400x" gives 3.
            if (std::sscanf(value, "%d%c", &o.frame, &end) == 1 && o.frame >= 1) continue;
            problem = "--frame takes a frame number from 1";
        } else if (name == "--window") {
            if (std::sscanf(value, "%d,%d%c", &o.centre, &o.width, &end) == 2) {
                o.window = true;
                continue;
            }
            problem = "--window takes the centre and the width as two whole numbers, C,W";
        } else if (name == "--palette") {
            if (std::sscanf(value, "%d%c", &o.colorMap, &end) == 1) {
                o.palette = true;
                continue;
            }
            problem = "--palette takes a colour map number";
        } else {
            problem = "\"" + name + "\" is not one of its options";
            // Returns at once, because the ending added below speaks of the value, and here it is
            // the name that does not fit.
            return false;
        }
        // Completes the message of the option that failed, for example: --frame takes a frame
        // number from 1, not "0".
        problem += i + 1 < argc ? std::string(", not \"") + value + "\"" : ", and was given nothing";
        return false;
    }
    return true;
}

// The frame as the viewer shows it: default window (or the given one, in
// modality values), MONOCHROME1 inverted, no overlay text.
int Render(int argc, char** argv) {
    RenderOptions o;
    std::string problem;
    // The options are checked before the file is touched, so a mistyped one costs no reading. The
    // particular problem is written first and the verb's usage lines after it.
    if (!ParseRenderOptions(argc, argv, o, problem)) {
        std::fprintf(stderr, "zvtool: render: %s\n", problem.c_str());
        return BadArguments("render");
    }
    const std::string path = argv[2], out = argv[3];
    if (!tavren::zvtool::FitsInMemory(path)) return 1;
    tavren::imaging::MCDicomFile file;
    if (!file.OpenOnDemand(path, true)) {
        CannotOpen(path);
        return 1;
    }
    // The default frame is 1, so a file without frames is caught here too: 1 > 0, and NoSuchFrame
    // then says why it cannot be opened. Past this test o.frame - 1 is a valid index, as the
    // parser has refused numbers below 1.
    if (o.frame > file.GetFrameCount()) return tavren::zvtool::NoSuchFrame(path, file.GetFrameCount());
    tavren::imaging::MCBitmap* frame = file.GetFrame(static_cast<uint32_t>(o.frame - 1));
    const std::string damage = file.GetFrameDamage(static_cast<uint32_t>(o.frame - 1));
    // Tested before the damage, so a frame with no pixels at all is explained by
    // DescribeFrameProblem even when damage was noted; Decode names the damage in that case.
    if (!frame || !frame->GetBlock()) {
        const std::string form = file.DescribeFrameProblem(static_cast<uint32_t>(o.frame - 1));
        std::fprintf(stderr, "zvtool: frame %d of %s cannot be shown%s\n", o.frame, path.c_str(),
                     form.empty() ? "" : (": " + form).c_str());
        return 1;
    }
    // A damaged frame is not drawn: what decoded of it is not the patient's picture, and an
    // existing picture of that name stays as it was.
    if (!damage.empty()) {
        std::fprintf(stderr, "zvtool: frame %d of %s is damaged: %s\n", o.frame, path.c_str(), damage.c_str());
        return 1;
    }
    tavren::imaging::MCBitmap shown(*frame);
    // As in the viewer, colour goes through a window other than the frame's own.
    bool windowColour = false;
    if (o.window) {
        int width = o.width, centre = o.centre;
        // Converts the modality values of the command line in place. The width goes first, the
        // reverse of the option's C,W order. The header keeps its window in stored values, so the
        // comparison below is meaningful only after this call.
        file.WindowToStored(width, centre);
        tavren::imaging::MCBitmapHeader h = shown.GetHeader();
        // Must be worked out before the two header fields are overwritten, or it would come out
        // false every time. Asking for exactly the window the frame already has also gives false.
        windowColour = centre != h.windowCenter || width != h.windowWidth;
        h.windowCenter = centre;
        h.windowWidth = width;
        // The new window was set in h, a separate header object, and reaches the bitmap only
        // through this write into its block.
        h.Write(shown.GetBlock());
    }
    if (o.palette) shown.SetColorMap(o.colorMap);
    // The window, the colour map and the MONOCHROME1 inversion all go into making the picture; the
    // shape of the pixels is applied last, to the finished image.
    const QImage image = tavren::imaging::ShownWithPixelAspect(
        tavren::imaging::MCBitmapToGdiplusBitmap(shown, &file, file.dicom.IsMonochrome1(), false, windowColour),
        file.GetPixelShape(static_cast<uint32_t>(o.frame - 1)));
    // A null image leaves no writer's words to pass on, so the message gives a reason only if the
    // path itself shows one.
    if (image.isNull()) return tavren::zvtool::CannotWrite(out);
    if (const std::string why = tavren::viewer::SavePicture(image, out, "png"); !why.empty())
        return tavren::zvtool::CannotWrite(out, why);
    return 0;
}

}  // namespace

// Leaks inside system libraries that keep their allocations until exit (sanitized builds only).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its C name, so the extern "C" and the exact spelling
    // must stay. Each line of the string is one pattern, and a leak is left out of the report when
    // a frame of its stack matches.
    return "leak:libfontconfig\nleak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libdbus\nleak:libglib\n";
}

// Settles help first, then the short calls, then the verbs by name and word count. A verb whose
// word count does not fit matches no branch and drops to the last line, which reports it just like
// an unknown verb.
int main(int argc, char** argv) {
    // proc's own help lists its operations.
    if (tavren::tools::PrintHelpIfAsked(argc, argv, kUsage, "zvtool",
                                        {{}, [](const std::string& verb) {
                                           // Other verbs get an empty string, as they have no
                                           // further help text of their own.
                                           return verb == "proc" ? tavren::zvtool::ProcUsage() : std::string();
                                         }}))
        return 0;
    // A save killed while it wrote a file in place is undone whatever this run does, a verb that
    // opens nothing and a call refused included; only a help run, which reads nothing, comes first.
    tavren::files::recoverJournaledSaves();
    // Comes before the first verb is run, so that it holds for whichever of them handles a TIFF
    // file.
    tavren::viewer::QuietTiffLibrary();
    // The calls complete with two words have to be settled before the test for three below, which
    // would refuse them; a bare zvtool tags goes on to that test and is answered with its own
    // usage.
    if (argc == 2 && std::string(argv[1]) == "sysinfo") return tavren::zvtool::SysInfo();
    if (argc == 3 && std::string(argv[1]) == "sysinfo" && std::string(argv[2]) == "--page")
        return tavren::zvtool::SysInfoPage();
    if (argc == 2 && std::string(argv[1]) == "proc") return tavren::zvtool::Proc(argc, argv);
    if (argc < 3) return argc == 2 ? BadArguments(argv[1]) : Usage();
    const std::string verb = argv[1];
    try {
        if (verb == "html" || verb == "picture") {
            const int status = verb == "html" ? tavren::zvtool::Html(argc, argv) : tavren::zvtool::Picture(argc, argv);
            // A verb's function returns 2 for arguments it refuses and leaves the usage lines to
            // main. The branches below keep to this, except that Render writes its own usage lines
            // and the status of Proc is passed on unchanged.
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "tags" && argc == 3) return Tags(argv[2]);
        if (verb == "dump" && argc == 3) return Dump(argv[2]);
        if (verb == "resave" && argc == 4) return Resave(argv[2], argv[3]);
        // Has to stand before the plain decode, which also has four words and would take --batch
        // for FILE and the list for OUTDIR. Each line of the list arrives as words laid out like
        // argv, so the file and the folder are again words 2 and 3.
        if (verb == "decode" && argc == 4 && std::string(argv[2]) == "--batch")
            return tavren::tools::RunBatch(argv[3], "zvtool", "decode",
                                         [](int n, char** words) { return n == 4 ? Decode(words[2], words[3]) : Usage(); });
        if (verb == "decode" && argc == 4) return Decode(argv[2], argv[3]);
        if (verb == "render" && argc == 4 && std::string(argv[2]) == "--batch")
            return tavren::tools::RunBatch(argv[3], "zvtool", "render", Render);
        // At least four words are needed because Render reads argv[2] and argv[3] directly; what
        // follows them is left to ParseRenderOptions.
        if (verb == "render" && argc >= 4) return Render(argc, argv);
        if (verb == "print") {
            const int status = tavren::zvtool::PrintFile(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "run") {
            const int status = tavren::zvtool::Run(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "compare" || verb == "tagrange" || verb == "export-header" || verb == "dictfile") {
            // ExportHeader is what remains when no other name matches, so a verb added to the
            // condition above needs its own branch here, or it would run as export-header.
            const int status = verb == "compare"    ? tavren::zvtool::Compare(argc, argv)
                               : verb == "tagrange" ? tavren::zvtool::TagRange(argc, argv)
                               : verb == "dictfile" ? tavren::zvtool::DictFile(argc, argv)
                                                    : tavren::zvtool::ExportHeader(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "proc") return tavren::zvtool::Proc(argc, argv);
        // With fewer than four words Edit is not called, and the last line of main answers with
        // the usage of edit.
        if (verb == "edit" && argc >= 4) {
            const int status = tavren::zvtool::Edit(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "largeset") {
            const int status = tavren::zvtool::LargeSet(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "search") {
            const int status = tavren::zvtool::Search(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "download") {
            const int status = tavren::zvtool::Download(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
        if (verb == "studylist" || verb == "mkdicomdir") {
            const int status = verb == "studylist" ? tavren::zvtool::StudyList(argc, argv)
                                                   : tavren::zvtool::MakeDicomdir(argc, argv);
            return status == 2 ? BadArguments(verb) : status;
        }
    } catch (const std::exception& e) {
        // An exception that a verb let through ends as one line and status 1, so a script sees an
        // ordinary failure and not an aborted process.
        std::fprintf(stderr, "zvtool: %s\n", e.what());
        return 1;
    }
    // Reached by an unknown verb and by a known one with the wrong number of words, such as tags A
    // B; BadArguments tells the two apart.
    return BadArguments(verb);
}
