// zvtool proc: one image operation over one decoded frame, with an optional
// selection, for the reference checks and the benchmarks.
// Kernel (convolve), response (fft-custom) and curve files are small text
// files described at their readers below.
#include "tools/zvtool/Proc.h"
#include "tools/zvtool/WriteFailure.h"
#include "tools/batch/Batch.h"

#include "viewer/app/ExportHelpers.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/processing/MCImageProc.h"

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavren::zvtool {

namespace {

using imaging::MCBitmap;
using processing::MCConvolutionMask;
using processing::MCImageProc;
using Args = std::vector<std::string>;
using Result = std::unique_ptr<MCBitmap>;

// Takes the whole text or throws: "12x" stops after two of three characters and is refused. The
// range test matters where long has 64 bits; beyond the range of long, stol throws by itself.
// Nothing in Proc catches these exceptions, so they reach its caller.
std::int32_t Int(const std::string& text)
{
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument(text);
    return static_cast<std::int32_t>(value);
}

// The same rule for fractions: text left over after the number throws. It also takes what else
// stod reads, such as "1e-3" or "inf".
double Real(const std::string& text)
{
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size())
        throw std::invalid_argument(text);
    return value;
}

// Kernel file: "size N", "combine N", "threshold MODE PERCENT", then per
// kernel "kernel DIVISOR OFFSET" followed by the 49 cells of its 7 x 7 grid,
// row by row; any white space between the numbers.
MCConvolutionMask ReadKernelFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    MCConvolutionMask mask;
    std::string word;
    // The words may come in any order, and a setting that is not named keeps the default of the
    // mask. A repeated setting overwrites the earlier one, while each "kernel" adds another
    // kernel.
    while (in >> word) {
        if (word == "size") {
            in >> mask.sizeCode;
        } else if (word == "combine") {
            in >> mask.combineMode;
        } else if (word == "threshold") {
            in >> mask.thresholdMode >> mask.thresholdPercent;
        } else if (word == "kernel") {
            std::int32_t divisor = 1, offset = 0;
            in >> divisor >> offset;
            mask.divisors.push_back(divisor);
            mask.offsets.push_back(offset);
            // The cells of all kernels go into one flat list, so with 49 cells each the second
            // kernel starts at index 49. The divisors, offsets and kernelCount must grow in step
            // with it.
            for (int i = 0; i < MCConvolutionMask::kCells; ++i) {
                std::int32_t cell = 0;
                in >> cell;
                mask.kernels.push_back(cell);
            }
            ++mask.kernelCount;
        } else {
            throw std::runtime_error("unknown word in " + path + ": " + word);
        }
        // One test covers all numbers read in this round, since a failed read makes the later ones
        // fail as well. A grid with 48 cells at the end of the file is caught here, while a file
        // ending right after its last number passes, as reaching the end alone is no failure.
        if (!in)
            throw std::runtime_error("bad number in " + path);
    }
    if (!mask.IsValid())
        throw std::runtime_error(path + " holds no valid kernel set");
    return mask;
}

// Custom response file: one gain per line for the indices 0 .. n/2 - 1 of the
// frame's larger side n; mirrored, and the last value repeated when the file
// holds fewer.
std::vector<double> ReadResponseFile(const std::string& path, const MCImageProc& proc)
{
    std::ifstream in(path);
    std::vector<double> values;
    // Reading stops at the first text that is no number, and what follows is ignored. A file that
    // cannot be opened gives no values and so the same error as an empty one.
    for (double v; in >> v;)
        values.push_back(v);
    if (values.empty())
        throw std::runtime_error(path + " holds no gains");
    // Without a source image n is 0; the vector still gets one element so that it is never empty.
    const std::int32_t n = proc.Source() ? std::max(proc.Source()->GetWidth(), proc.Source()->GetHeight()) : 0;
    std::vector<double> response(static_cast<std::size_t>(std::max(n, 1)), 0.0);
    // For n = 8 and the gains 1 and 0.5, indices 0 and 7 get 1, and indices 1 to 6 get 0.5, the
    // last gain being repeated. Gains beyond n/2 are not used.
    for (std::int32_t i = 0; i < n / 2; ++i)
        response[static_cast<std::size_t>(i)] = response[static_cast<std::size_t>(n - 1 - i)] =
            values[std::min(static_cast<std::size_t>(i), values.size() - 1)];
    return response;
}

// One entry of the operation table. `run` indexes its arguments without checking, so argumentCount
// must cover each index it reads unconditionally; Proc compares the count before it calls.
// optionalCount stands last with a default so that entries without optional arguments can leave it
// out.
struct Operation {
    std::size_t argumentCount;
    std::function<Result(const MCImageProc&, const Args&)> run;
    std::size_t optionalCount = 0;
};

// The open file, for operations that read a second frame of it.
imaging::MCDicomFile* g_file = nullptr;

// Turns a frame number counted from 1 into a frame of the file that Proc has open; the bitmap is
// not the caller's to free. It works only while g_file is set, which Proc does around the call of
// the operation.
const MCBitmap* OtherFrame(const std::string& number)
{
    const std::int32_t frame = Int(number);
    if (!g_file || frame < 1 || frame > g_file->GetFrameCount())
        throw std::runtime_error("no frame " + number);
    const MCBitmap* bitmap = g_file->GetFrame(static_cast<std::uint32_t>(frame - 1));
    const std::string damage = g_file->GetFrameDamage(static_cast<std::uint32_t>(frame - 1));
    // A frame with reported damage is refused even when a bitmap came back, so that no operation
    // computes from damaged pixels.
    if (!bitmap || !bitmap->GetBlock() || !damage.empty())
        throw std::runtime_error("frame " + number + " cannot be decoded" + (damage.empty() ? "" : ": " + damage));
    return bitmap;
}

// Curve file: one value per line for a mono curve, or three per line (red,
// green, blue) for colour curves.
Result RunCurves(const MCImageProc& proc, const std::string& path)
{
    std::ifstream in(path);
    std::vector<double> columns[3];
    bool three = false;
    // Each line spreads its numbers over the columns: "10 20 30" adds 10 to red, 20 to green and
    // 30 to blue, while a single number goes to the first column alone. Lines without a leading
    // number are skipped.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> numbers;
        for (double v; fields >> v;)
            numbers.push_back(v);
        if (numbers.empty())
            continue;
        three = numbers.size() == 3;
        for (std::size_t c = 0; c < numbers.size() && c < 3; ++c)
            columns[c].push_back(numbers[c]);
    }
    // Also reached when the file cannot be opened, since then no line is read.
    if (columns[0].empty())
        throw std::runtime_error(path + " holds no curve");
    return three ? proc.Curves(columns[0], columns[1], columns[2]) : proc.CurvesMono(columns[0]);
}

// The table is built once, on the first call, and serves both the lookup in Proc and the usage
// text. The text arguments are converted inside each entry, so a malformed number shows only when
// the operation runs, after the file has been opened.
const std::map<std::string, Operation>& Operations()
{
    static const std::map<std::string, Operation> operations = {
        {"blur", {1, [](const MCImageProc& p, const Args& a) { return p.Blur(Int(a[0])); }}},
        {"localaverage", {2, [](const MCImageProc& p, const Args& a) { return p.LocalAverage(Int(a[0]), Int(a[1])); }}},
        {"sharpenmore", {0, [](const MCImageProc& p, const Args&) { return p.SharpenMore(); }}},
        {"unsharpmask",
         {3, [](const MCImageProc& p, const Args& a) { return p.UnsharpMask(Int(a[0]), Int(a[1]), Int(a[2])); }}},
        {"min", {1, [](const MCImageProc& p, const Args& a) { return p.MinFilter(Int(a[0])); }}},
        {"median", {1, [](const MCImageProc& p, const Args& a) { return p.MedianFilter(Int(a[0])); }}},
        {"max", {1, [](const MCImageProc& p, const Args& a) { return p.MaxFilter(Int(a[0])); }}},
        {"dust", {2, [](const MCImageProc& p, const Args& a) { return p.DustAndScratches(Int(a[0]), Int(a[1])); }}},
        {"laplacian", {0, [](const MCImageProc& p, const Args&) { return p.Laplacian(); }}},
        {"kirsch", {0, [](const MCImageProc& p, const Args&) { return p.Kirsch(); }}},
        {"sobel", {0, [](const MCImageProc& p, const Args&) { return p.Sobel(); }}},
        {"prewitt", {0, [](const MCImageProc& p, const Args&) { return p.Prewitt(); }}},
        {"enhance-laplacian", {0, [](const MCImageProc& p, const Args&) { return p.EnhanceEdgesLaplacian(); }}},
        {"enhance-kirsch", {0, [](const MCImageProc& p, const Args&) { return p.EnhanceEdgesKirsch(); }}},
        {"enhance-sobel", {0, [](const MCImageProc& p, const Args&) { return p.EnhanceEdgesSobel(); }}},
        {"enhance-prewitt", {0, [](const MCImageProc& p, const Args&) { return p.EnhanceEdgesPrewitt(); }}},
        {"gaussian", {1, [](const MCImageProc& p, const Args& a) { return p.GaussianBlur(Real(a[0])); }}},
        {"convolve", {1, [](const MCImageProc& p, const Args& a) { return p.Convolve(ReadKernelFile(a[0])); }}},
        {"enhance", {1, [](const MCImageProc& p, const Args& a) { return p.EnhanceEdges(Int(a[0])); }}},
        {"fft-lowpass",
         {4, [](const MCImageProc& p, const Args& a) { return p.FFTLowPass(Int(a[0]), Int(a[1]), Int(a[2]), Real(a[3])); }}},
        {"fft-highpass",
         {4, [](const MCImageProc& p, const Args& a) { return p.FFTHighPass(Int(a[0]), Int(a[1]), Int(a[2]), Real(a[3])); }}},
        {"fft-bandpass", {5, [](const MCImageProc& p, const Args& a) {
             return p.FFTBandPass(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), Real(a[4]));
         }}},
        {"fft-bandreject", {5, [](const MCImageProc& p, const Args& a) {
             return p.FFTBandReject(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), Real(a[4]));
         }}},
        {"fft-inverse",
         {3, [](const MCImageProc& p, const Args& a) { return p.FFTInverseFilter(Int(a[0]), Int(a[1]), Real(a[2])); }}},
        {"fft-custom",
         {1, [](const MCImageProc& p, const Args& a) { return p.FFTCustomFilter(ReadResponseFile(a[0], p)); }}},
        {"spectrum", {0, [](const MCImageProc& p, const Args&) { return p.PowerSpectrum(); }}},
        {"spectrum-red", {0, [](const MCImageProc& p, const Args&) { return p.PowerSpectrumRed(); }}},
        {"spectrum-green", {0, [](const MCImageProc& p, const Args&) { return p.PowerSpectrumGreen(); }}},
        {"spectrum-blue", {0, [](const MCImageProc& p, const Args&) { return p.PowerSpectrumBlue(); }}},
        {"imagesize", {3, [](const MCImageProc& p, const Args& a) { return p.ImageSize(Int(a[0]), Int(a[1]), Int(a[2])); }}},
        {"canvas", {4, [](const MCImageProc& p, const Args& a) {
             // Int accepts the signed 32-bit range only, so an unsigned value above 2147483647 has
             // to be given as its negative counterpart: -1 becomes 4294967295 in the cast.
             return p.CanvasSize(Int(a[0]), Int(a[1]), Int(a[2]), static_cast<std::uint32_t>(Int(a[3])));
         }}},
        {"rotate90", {1, [](const MCImageProc& p, const Args& a) { return p.Rotate90(Int(a[0])); }}},
        {"rotate180", {0, [](const MCImageProc& p, const Args&) { return p.Rotate180(); }}},
        {"rotate", {4, [](const MCImageProc& p, const Args& a) {
             // The third argument takes the same signed-to-unsigned path as the last one of
             // canvas.
             return p.RotateCustom(Int(a[0]), Int(a[1]), static_cast<std::uint32_t>(Int(a[2])), Real(a[3]));
         }}},
        {"fliph", {0, [](const MCImageProc& p, const Args&) { return p.FlipHorizontal(); }}},
        {"flipv", {0, [](const MCImageProc& p, const Args&) { return p.FlipVertical(); }}},
        {"autolevels", {0, [](const MCImageProc& p, const Args&) { return p.AutoLevels(); }}},
        {"autocontrast", {0, [](const MCImageProc& p, const Args&) { return p.AutoContrast(); }}},
        {"invert", {0, [](const MCImageProc& p, const Args&) { return p.Invert(); }}},
        {"equalize", {0, [](const MCImageProc& p, const Args&) { return p.Equalize(); }}},
        {"equalize-channel", {0, [](const MCImageProc& p, const Args&) { return p.EqualizePerChannel(); }}},
        {"gamma", {1, [](const MCImageProc& p, const Args& a) { return p.GammaMono(Real(a[0])); }}},
        {"gamma-color",
         {3, [](const MCImageProc& p, const Args& a) { return p.GammaColor(Real(a[0]), Real(a[1]), Real(a[2])); }}},
        {"brightness", {2, [](const MCImageProc& p, const Args& a) { return p.BrightnessContrast({}, Int(a[0]), Int(a[1])); }}},
        {"curves", {1, [](const MCImageProc& p, const Args& a) { return RunCurves(p, a[0]); }}},
        {"hsv", {3, [](const MCImageProc& p, const Args& a) { return p.HueSaturationValue(Int(a[0]), Int(a[1]), Int(a[2])); }}},
        {"crop", {4, [](const MCImageProc& p, const Args& a) { return p.Crop(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3])); }}},
        {"grey", {0, [](const MCImageProc& p, const Args&) { return p.ToGrayscale(); }}},
        {"discolor", {3, [](const MCImageProc& p, const Args& a) { return p.Discolor(Real(a[0]), Real(a[1]), Real(a[2])); }}},
        {"rgb", {0, [](const MCImageProc& p, const Args&) { return p.ToRGB(); }}},
        {"threshold", {3, [](const MCImageProc& p, const Args& a) {
             // The three numbers are converted before the channel word is looked at. The channel
             // is the optional fourth argument, allowed by the 1 that closes this entry; without
             // it the plain threshold runs, and an unknown word throws.
             const std::int32_t lo = Int(a[0]), hi = Int(a[1]), mode = Int(a[2]);
             const std::string channel = a.size() > 3 ? a[3] : "";
             if (channel.empty())
                 return p.Threshold(lo, hi, mode);
             if (channel == "red")
                 return p.ThresholdRed(lo, hi, mode);
             if (channel == "green")
                 return p.ThresholdGreen(lo, hi, mode);
             if (channel == "blue")
                 return p.ThresholdBlue(lo, hi, mode);
             throw std::invalid_argument(channel);
         }, 1}},
        {"subtract", {4, [](const MCImageProc& p, const Args& a) {
             // The first argument is a frame number of the same file, counted from 1, and any
             // non-zero last argument counts as true.
             return p.Subtract(OtherFrame(a[0]), Int(a[1]), Int(a[2]), Int(a[3]) != 0);
         }}},
    };
    return operations;
}

int Usage()
{
    // Returns the exit code as well, so a caller can print the usage and leave in one statement.
    std::fputs(ProcUsage().c_str(), stderr);
    return 2;
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    // SaveFileBytes returns a text that is empty on success; the reason it may hold is dropped
    // here, and Proc prints its own message.
    return viewer::SaveFileBytes(path, bytes).empty();
}

// Grey bytes, 16-bit little-endian words or R, G, B bytes, as `decode` writes them.
bool WriteResult(const MCBitmap& result, const std::string& base)
{
    const imaging::MCBitmapHeader h = result.GetHeader();
    // Both sides are widened before multiplying, so a large image does not overflow 32 bits.
    const std::size_t pixels = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
    const int bytes = h.bitsPerPixel / 8;
    const char* bits = reinterpret_cast<const char*>(result.GetBits());
    std::string raw;
    // Pixels of one to three bytes are copied as one block, without any padding between rows.
    if (bytes <= 3) {
        raw.assign(bits, pixels * static_cast<std::size_t>(bytes));
    } else {
        // Of each four-byte pixel the first three bytes are kept and the fourth is dropped, so two
        // pixels of 8 bytes give 6 bytes of output. The note below still gives the bitmap's own
        // depth, 32, beside a raw file of three bytes per pixel.
        raw.reserve(pixels * 3);
        for (std::size_t p = 0; p < pixels; ++p)
            raw.append(bits + 4 * p, 3);
    }
    char note[256];
    std::snprintf(note, sizeof note,
                  "{\"width\":%d,\"height\":%d,\"bitsPerPixel\":%d,\"signed\":%s,\"minimum\":%d,\"maximum\":%d}\n",
                  h.width, h.height, h.bitsPerPixel, h.isSigned ? "true" : "false", h.minimum, h.maximum);
    // The note is written only after the pixels have been, so a failed .raw leaves no .json from
    // this run.
    return WriteFile(base + ".raw", raw) && WriteFile(base + ".json", note);
}

}  // namespace

std::string ProcUsage()
{
    std::string names;
    // The names come from the table itself, in alphabetical order as std::map keeps them, so a new
    // operation is listed without a change here.
    for (const auto& [name, op] : Operations())
        names += " " + name;
    return "usage: zvtool proc IN OUTDIR OP [ARG...] [--frame N] [--select L,T,R,B | --mask MASK.png]\n"
           "operations:" + names + "\n";
}

// Checks the command line, decodes one frame, builds the optional selection, runs the operation
// and only then touches the output folder. Returns 0 when the files are written, 2 for bad
// arguments and 1 for a failure after that. A frame number past the end gives what NoSuchFrame
// returns.
int Proc(int argc, char** argv)
{
    // RunBatch is handed this very function, so Proc can run many times in one process and must
    // leave no state behind for the next run.
    if (argc == 4 && std::string(argv[2]) == "--batch")
        return tools::RunBatch(argv[3], "zvtool", "proc", Proc);
    if (argc < 5)
        return Usage();
    const std::string in = argv[2], outDir = argv[3], name = argv[4];
    const auto found = Operations().find(name);
    if (found == Operations().end())
        return Usage();
    Args args;
    int frameNumber = 1;
    std::string select, maskPath;
    for (int i = 5; i < argc; ++i) {
        const std::string word = argv[i];
        // Only two leading dashes mark an option, so a negative number such as -5 remains an
        // argument of the operation. Options and arguments may be mixed in any order.
        if (word.rfind("--", 0) != 0) {
            args.push_back(word);
            continue;
        }
        // Each option takes a value, so one at the end of the line is an error. When an option is
        // repeated, the last value counts.
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (word == "--frame")
            frameNumber = Int(value);
        else if (word == "--select")
            select = value;
        else if (word == "--mask")
            maskPath = value;
        else
            return Usage();
    }
    const Operation& operation = found->second;
    // This guards the unchecked indexing in the table: blur needs exactly one argument, threshold
    // three or four. A rectangle and a mask exclude each other. The upper bound of the frame
    // number can be tested only once the file is open.
    if (args.size() < operation.argumentCount || args.size() > operation.argumentCount + operation.optionalCount ||
        frameNumber < 1 || (!select.empty() && !maskPath.empty()))
        return Usage();

    if (!FitsInMemory(in))
        return 1;
    imaging::MCDicomFile file;
    if (!file.OpenOnDemand(in, true)) {
        std::fprintf(stderr, "zvtool: %s\n", dicom::CannotOpenMessage(in).c_str());
        return 1;
    }
    if (SaysCutShort(in, file.dicom))
        return 1;
    if (frameNumber > file.GetFrameCount()) return NoSuchFrame(in, file.GetFrameCount());
    const MCBitmap* frame = file.GetFrame(static_cast<std::uint32_t>(frameNumber - 1));
    const std::string damage = file.GetFrameDamage(static_cast<std::uint32_t>(frameNumber - 1));
    // The frame is refused when it is absent, has no pixel block or is reported as damaged; the
    // description of the problem is added in brackets when there is one.
    if (!frame || !frame->GetBlock() || !damage.empty()) {
        const std::string form = file.DescribeFrameProblem(static_cast<std::uint32_t>(frameNumber - 1));
        std::fprintf(stderr, "zvtool: frame %d of %s cannot be decoded%s\n", frameNumber, in.c_str(),
                     form.empty() ? "" : (" (" + form + ")").c_str());
        return 1;
    }
    const std::int32_t width = frame->GetWidth(), height = frame->GetHeight();

    // The selection from a rectangle or from a mask image's non-zero pixels.
    std::unique_ptr<view::MCSelection> selection;
    // The mask has one byte per pixel of the source frame, row by row, 255 for selected and 0 for
    // not. Without either option no selection is made and the operation gets a null pointer.
    if (!select.empty() || !maskPath.empty()) {
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        if (!select.empty()) {
            int left, top, right, bottom;
            char end = 0;
            // The trailing %c catches text after the fourth number: "0,0,9,9x" gives five
            // conversions and is refused.
            if (std::sscanf(select.c_str(), "%d,%d,%d,%d%c", &left, &top, &right, &bottom, &end) != 4)
                return Usage();
            // Both edges are included and the rectangle is cut to the frame. On a frame of 100 x
            // 100, "-5,0,9,4" marks columns 0 to 9 and rows 0 to 4, which is 50 pixels. A
            // rectangle wholly outside, or with left beyond right, marks none.
            for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y)
                for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x)
                    mask[static_cast<std::size_t>(y) * width + x] = 255;
        } else {
            QImage image;
            if (!image.load(QString::fromStdString(maskPath))) {
                std::fprintf(stderr, "zvtool: cannot read %s\n", maskPath.c_str());
                return 1;
            }
            // After the conversion each pixel is one byte whatever the format of the mask image,
            // so the loop below can index by column. A coloured pixel counts by its grey value.
            image = image.convertToFormat(QImage::Format_Grayscale8);
            // The mask is never scaled; a size other than the frame's is an error.
            if (image.width() != width || image.height() != height) {
                std::fprintf(stderr, "zvtool: %s is not %dx%d\n", maskPath.c_str(), width, height);
                return 1;
            }
            for (int y = 0; y < height; ++y) {
                // Each row is fetched on its own because QImage aligns its lines to four bytes: a
                // row of 10 pixels takes 12 bytes, so the image cannot be read as one run.
                const uchar* row = image.constScanLine(y);
                for (int x = 0; x < width; ++x)
                    mask[static_cast<std::size_t>(y) * width + x] = row[x] ? 255 : 0;
            }
        }
        selection = std::make_unique<view::MCSelection>(width, height);
        // The selection is filled here because the mask ends with this block, while the selection
        // is used until the output is written.
        selection->SelectFromMask(mask.data());
    }

    // Only pointers are passed: the frame belongs to `file` and the selection to the local
    // variable, and both must stay alive as long as proc.
    const MCImageProc proc(frame, selection.get());
    // Lets subtract reach a second frame of the same file. It is cleared after the run because
    // `file` is local and the pointer would outlast it.
    g_file = &file;
    const Result result = operation.run(proc, args);
    g_file = nullptr;
    if (!result || !result->GetBlock()) {
        std::fprintf(stderr, "zvtool: %s gave no image\n", name.c_str());
        return 1;
    }
    // The output folder is made when it is missing, once there is something to put in it; one
    // that cannot be made is said. A folder made here that the run could not fill goes again.
    std::error_code made;
    // This must be asked before the folder is created, since afterwards it always exists; the
    // answer decides whether a failed run may delete it.
    const bool existed = std::filesystem::exists(outDir, made);
    std::filesystem::create_directories(outDir, made);
    // The error code is tested rather than the return value, because create_directories also
    // returns false for a folder that was already there.
    if (made || !std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "zvtool: cannot make the folder %s: %s\n", outDir.c_str(),
                     made ? made.message().c_str() : "a file of that name is in the way");
        return 1;
    }
    char base[32];
    // Frame 7 gives "/frame-0007", to which WriteResult adds .raw and .json. Numbers above 9999
    // simply take more digits.
    std::snprintf(base, sizeof base, "/frame-%04d", frameNumber);
    bool ok = WriteResult(*result, outDir + base);
    // The selection file has the size of the source frame, which may differ from that of the
    // result, for example after crop or imagesize.
    if (ok && selection) {
        // The pixels the operation treated as selected, one byte each.
        std::string inside(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), '\0');
        // Proc's own selection is asked, not the one built above, so the file shows what the
        // operation worked with. If it has none, all bytes are 0.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                inside[static_cast<std::size_t>(y) * width + x] = proc.Selection() && proc.Selection()->Contains(x, y) ? 1 : 0;
        ok = WriteFile(outDir + "/selection.raw", inside);
    }
    if (!ok) {
        std::fprintf(stderr, "zvtool: cannot write into %s\n", outDir.c_str());
        // Only the last folder of the path is removed: if "a/b/c" was created along with its
        // parents, a and b stay. The error code keeps a failed removal from throwing, and the run
        // returns 1 either way.
        if (!existed) {
            std::error_code gone;
            std::filesystem::remove_all(outDir, gone);
        }
        return 1;
    }
    return 0;
}

}  // namespace tavren::zvtool
