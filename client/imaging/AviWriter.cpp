/*
 * Builds a Motion JPEG AVI in memory and saves it in one go. Bytes() works from the inside out:
 * each header or list body is filled first and then wrapped by Chunk, so a size is known when it
 * is written and nothing is patched later. The frames go in unchanged, and the index grows in the
 * same loop as the frame data so that the two stay in step.
 */
#include "client/imaging/AviWriter.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavren::client {

namespace {

// Puts the lowest byte first, as RIFF wants, whatever the byte order of the host: 0x10 becomes 10
// 00 00 00.
void U32(QByteArray& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void U16(QByteArray& out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void Fourcc(QByteArray& out, const char* code) { out.append(code, 4); }

// A chunk: its code, its size and its data padded to an even length.
void Chunk(QByteArray& out, const char* code, const QByteArray& data)
{
    Fourcc(out, code);
    // The size leaves out the pad byte: 5 bytes of data state 5 but take 14 in the file, 8 of
    // header, 5 of data and 1 of padding.
    U32(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    if (data.size() % 2)
        out.append('\0');
}

// A list is a chunk whose data begins with a four-letter type, so its size counts those 4 bytes
// too.
QByteArray List(const char* type, const QByteArray& body)
{
    QByteArray data;
    Fourcc(data, type);
    data.append(body);
    QByteArray out;
    Chunk(out, "LIST", data);
    return out;
}

}  // namespace

QByteArray AviWriter::Bytes() const
{
    // A zero or negative rate becomes 10 frames a second, which also keeps the division below
    // sound.
    const double fps = fps_ > 0 ? fps_ : 10.0;
    std::uint32_t largest = 0;
    for (const QByteArray& f : frames_)
        largest = std::max(largest, static_cast<std::uint32_t>(f.size()));
    const auto count = static_cast<std::uint32_t>(frames_.size());
    const auto w = static_cast<std::uint32_t>(width_), h = static_cast<std::uint32_t>(height_);

    QByteArray avih;
    U32(avih, static_cast<std::uint32_t>(std::lround(1e6 / fps)));  // microseconds a frame
    U32(avih, static_cast<std::uint32_t>(largest * fps));           // bytes a second at most
    U32(avih, 0);
    U32(avih, 0x10);  // has an index
    U32(avih, count);
    U32(avih, 0);
    U32(avih, 1);  // streams
    U32(avih, largest);
    U32(avih, w);
    U32(avih, h);
    for (int i = 0; i < 4; ++i)
        U32(avih, 0);

    QByteArray strh;
    Fourcc(strh, "vids");
    Fourcc(strh, "MJPG");
    U32(strh, 0);  // flags
    U16(strh, 0);  // priority
    U16(strh, 0);  // language
    U32(strh, 0);  // initial frames
    // Players divide rate by scale; a scale of 1000 keeps three decimals, so 29.97 is stored as
    // 29970.
    U32(strh, 1000);  // scale
    U32(strh, static_cast<std::uint32_t>(std::lround(fps * 1000)));  // rate
    U32(strh, 0);  // start
    U32(strh, count);
    U32(strh, largest);
    U32(strh, 0xFFFFFFFFu);  // default quality
    U32(strh, 0);            // sample size: frames vary
    U16(strh, 0);
    U16(strh, 0);
    U16(strh, static_cast<std::uint16_t>(w));
    U16(strh, static_cast<std::uint16_t>(h));

    QByteArray strf;
    // The format block states its own length: the fields down to the four zeros, this one
    // included, come to 40 bytes.
    U32(strf, 40);
    U32(strf, w);
    U32(strf, h);
    U16(strf, 1);
    U16(strf, 24);
    Fourcc(strf, "MJPG");
    U32(strf, w * h * 3);
    for (int i = 0; i < 4; ++i)
        U32(strf, 0);

    QByteArray strl;
    Chunk(strl, "strh", strh);
    Chunk(strl, "strf", strf);
    QByteArray hdrl;
    Chunk(hdrl, "avih", avih);
    hdrl.append(List("strl", strl));

    QByteArray movi, index;
    for (const QByteArray& frame : frames_) {
        // Index offsets count from the 'movi' code.
        const auto offset = static_cast<std::uint32_t>(movi.size() + 4);
        // The offset must be taken before this call lengthens movi. The first frame gets 4; if it
        // holds 5 bytes, the second gets 4 + 14 = 18.
        Chunk(movi, "00dc", frame);
        Fourcc(index, "00dc");
        U32(index, 0x10);  // key frame
        U32(index, offset);
        U32(index, static_cast<std::uint32_t>(frame.size()));
    }

    QByteArray body;
    Fourcc(body, "AVI ");
    body.append(List("hdrl", hdrl));
    body.append(List("movi", movi));
    Chunk(body, "idx1", index);
    QByteArray out;
    Chunk(out, "RIFF", body);
    return out;
}

bool AviWriter::Write(const QString& path, QString* error) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing movie as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace tavren::client
