#pragma once
// Free-standing helpers of the document's export, save and open commands: the default name of an
// export, the base names of frame files, the encoder of a picture format, the rotation of a point
// about a centre, and the readers and writer of the picture formats the viewer opens (16-bit grey
// TIFF and JPEG 2000 by its own code, the others through Qt's readers).

#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDib.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavren::viewer {

// The export's default file name: the path's file name without its extension when the text after
// its first dot has 3 or 4 characters and does not read as a non-zero number; the name unchanged
// otherwise; empty for a name without a dot whose whole text passes that rule (callers then use
// their own default).
std::string GetExportFileTitle(const std::string& path);
// Every "." becomes "_"; the result is the length in characters.
std::int32_t ReplaceDotsWithUnderscores(std::string& text);
// Turns the point about the centre by `theta` radians, counter-clockwise on the screen for a
// point on the horizontal through the centre, each coordinate rounded half up.
void RotatePoint(double theta, std::int32_t cx, std::int32_t cy, std::int32_t& px, std::int32_t& py);
// The index of the picture writer for the MIME type (exact match) with its format name in
// `format`; -1 and `format` untouched when there is none.
std::int32_t GetEncoderClsid(const std::string& mimeType, std::string& format);

// The extension of the path's file name from its last dot, dot included, in lower case; empty for
// a name without a dot (a dotted folder name does not count).
std::string PathExtension(const std::string& path);

// ".jp2" or ".j2k" as the text from the first dot of the path's file name, without regard to case;
// empty for anything else.
std::string Jpeg2000ExtensionOf(const std::string& path);
// Writes the DIB as 24-bit RGB into a JP2 file (".jp2") or a bare codestream (".j2k") with one
// quality layer: lossless for a quality of 100 (and for 99, whose rate is 0), otherwise at the
// compression ratio 10 - (quality + 1) / 10, written by SaveFileBytes. False, with nothing left
// behind, when the extension is another, there is no DIB, or encoding or writing fails (`why` then
// gets the reason a write gave).
bool WriteJpeg2000File(const std::string& path, const imaging::MCDib* dib, std::uint8_t quality,
                       std::string* why = nullptr);
// The same in the format `extension` names (".jp2" or ".j2k"), whatever the name's dots say.
bool WriteJpeg2000As(const std::string& path, const std::string& extension, const imaging::MCDib* dib,
                     std::uint8_t quality, std::string* why = nullptr);
// A new bitmap of a ".jp2" or ".j2k" file: 8-bit grey for one or two components of precision 8,
// 16-bit grey (signed when the component is) for other precisions, 24-bit RGB from components
// 0 to 2 for three or more. None for another extension, an unreadable file, or components that
// differ in size or subsampling.
std::unique_ptr<imaging::MCBitmap> LoadJpeg2000File(const std::string& path);
// The same read as the format `extension` names (".jp2" or ".j2k"), whatever the name's dots say:
// the document opens what it saved by the extension of the name's last dot.
std::unique_ptr<imaging::MCBitmap> LoadJpeg2000As(const std::string& path, const std::string& extension);
// A new 16-bit bitmap of a little-endian, uncompressed, one-sample, 16-bit grey TIFF file (its
// first image); none for anything else, and for offsets or sizes that do not fit the file.
std::unique_ptr<imaging::MCBitmap> ReadTiff16(const std::string& path);
// A new 24-bit bitmap of a picture Qt's image readers decode (BMP, JPEG, PNG, GIF, TIFF of 8-bit
// grey, palette or RGB...), as the viewer opens a picture that is neither DICOM nor 16-bit TIFF;
// JPEG 2000 is left to its own loader. None when no reader takes the file; `why` then gets the
// reader's reason when it is given.
std::unique_ptr<imaging::MCBitmap> ReadQtPicture(const std::string& path, std::string* why = nullptr);
// Keeps the TIFF library's warnings and errors off standard error: the picture readers try TIFF on
// any file that starts like one (a DICOM preamble may), and whoever asked says when a read failed.
void QuietTiffLibrary();

// The picture as the image writer gets it for `format`: a TIFF whose pixels are all grey is
// written with one grey channel, not three equal ones; anything else as it is.
QImage PictureForWriter(const QImage& picture, const std::string& format);

// Writes `bytes` over `path` as every save of the viewer does (the old file kept whole until the
// new one is; owner, mode and links kept). Empty, or why it could not be written ("it is a
// folder", "File name too long", "No space left on device"...).
std::string SaveFileBytes(const std::string& path, std::string_view bytes);
// The picture (as PictureForWriter gives it) encoded by the image writer `format` (empty: the one
// the path's extension names, PNG without one; a quality of 0 to 100 for JPEG, -1 for the
// writer's own) and written over `path` by SaveFileBytes. Empty, or why it could not be.
std::string SavePicture(const QImage& picture, const std::string& path, const std::string& format, int quality = -1);

}  // namespace tavren::viewer
