/*
 * Decodes and encodes JPEG 2000 images in memory through OpenJPEG. Small callbacks let the library
 * pull bytes from a Source and push its output into a growing vector, and smart pointers free its
 * objects on early returns. The planar decode does the real work and hands over the library's own
 * sample planes; the buffer decode wraps its bytes in a Source, calls the planar one and copies
 * the planes into an Image. encode checks its input, derives wavelet and rate from the options,
 * then runs the library's start, encode and end steps in that order.
 */
#include "Jpeg2000.h"

#include "ParallelFor.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace tavren::jpeg2000 {

namespace {

// Read side of a stream read a piece at a time.
struct SourceReader {
  const Source* source;
  std::size_t pos;
};

OPJ_SIZE_T readFn(void* buffer, OPJ_SIZE_T bytes, void* user) {
  auto* r = static_cast<SourceReader*>(user);
  // OpenJPEG takes a size of -1 as the end of the data or a failure. A read that merely crosses
  // the end is cut short instead and returns the smaller count.
  if (r->pos >= r->source->size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(bytes, r->source->size - r->pos);
  if (!r->source->read(r->pos, static_cast<uint8_t*>(buffer), n)) return static_cast<OPJ_SIZE_T>(-1);
  r->pos += n;
  return n;
}

OPJ_OFF_T readSkipFn(OPJ_OFF_T bytes, void* user) {
  auto* r = static_cast<SourceReader*>(user);
  if (bytes < 0) {
    // Clamped so that pos stops at 0: from pos 10, a skip of -25 moves back 10 and returns -10.
    const OPJ_OFF_T back = std::min<OPJ_OFF_T>(-bytes, static_cast<OPJ_OFF_T>(r->pos));
    r->pos -= static_cast<std::size_t>(back);
    return -back;
  }
  const OPJ_OFF_T n = std::min<OPJ_OFF_T>(bytes, static_cast<OPJ_OFF_T>(r->source->size - r->pos));
  r->pos += static_cast<std::size_t>(n);
  return n;
}

OPJ_BOOL readSeekFn(OPJ_OFF_T pos, void* user) {
  auto* r = static_cast<SourceReader*>(user);
  // A seek to exactly the end is accepted; the next read then reports the end of the data.
  if (pos < 0 || static_cast<std::size_t>(pos) > r->source->size) return OPJ_FALSE;
  r->pos = static_cast<std::size_t>(pos);
  return OPJ_TRUE;
}

// Write side: a growing vector with a position, since the JP2 writer seeks
// back to patch box lengths.
struct WriteBuffer {
  std::vector<uint8_t>* out;
  std::size_t pos;
};

OPJ_SIZE_T writeFn(void* buffer, OPJ_SIZE_T bytes, void* user) {
  auto* b = static_cast<WriteBuffer*>(user);
  // Bytes that land inside the vector are overwritten in place, so patching a box length leaves
  // what follows it alone. The vector grows when the write ends past its present size.
  if (b->pos + bytes > b->out->size()) b->out->resize(b->pos + bytes);
  std::memcpy(b->out->data() + b->pos, buffer, bytes);
  b->pos += bytes;
  return bytes;
}

OPJ_OFF_T writeSkipFn(OPJ_OFF_T bytes, void* user) {
  auto* b = static_cast<WriteBuffer*>(user);
  // Unlike the read side, which clamps, a skip back past the start is refused, since later bytes
  // would land at the wrong position.
  if (bytes < 0 && static_cast<std::size_t>(-bytes) > b->pos) return -1;
  b->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(b->pos) + bytes);
  // Growing here keeps pos within the vector's size; the gap holds zeros until something is
  // written there.
  if (b->pos > b->out->size()) b->out->resize(b->pos);
  return bytes;
}

OPJ_BOOL writeSeekFn(OPJ_OFF_T pos, void* user) {
  auto* b = static_cast<WriteBuffer*>(user);
  if (pos < 0) return OPJ_FALSE;
  b->pos = static_cast<std::size_t>(pos);
  if (b->pos > b->out->size()) b->out->resize(b->pos);
  return OPJ_TRUE;
}

void errorHandler(const char* msg, void* user) {
  auto* text = static_cast<std::string*>(user);
  // The first message wins and later ones are dropped. Its trailing line breaks are cut so that it
  // can close the caller's error text.
  if (text->empty()) {
    *text = msg ? msg : "";
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  }
}

void quietHandler(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// Errors are collected into text; warnings and progress are dropped.
void routeMessages(opj_codec_t* codec, std::string* errorText) {
  // The codec keeps this pointer, so the string must still exist during later calls that may
  // report an error.
  opj_set_error_handler(codec, errorHandler, errorText);
  opj_set_warning_handler(codec, quietHandler, nullptr);
  opj_set_info_handler(codec, quietHandler, nullptr);
}

bool isJp2(const uint8_t* data, std::size_t size) {
  // A JP2 file opens with its signature box: a four-byte length of 12, then the box type.
  static const uint8_t sig[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
  return size >= sizeof sig && std::memcmp(data, sig, sizeof sig) == 0;
}

}  // namespace

// Looks at the quality alone; encode tests reversibleRate first, so a rate given there takes
// precedence over the answer here.
bool isLossless(const EncodeOptions& options) { return options.quality <= 0 || options.quality >= 100; }

float compressionRatioForQuality(int quality) {
  // Out-of-range values are pulled to the nearest lossy quality, so the ratio runs from 1.5 at
  // quality 99 to 50.5 at quality 1.
  quality = std::clamp(quality, 1, 99);
  // Quality 90 gives 6:1, 50 gives 26:1, 1 gives 50:1 -- ratios at which
  // radiology images stay diagnostic at the top end of the scale.
  return 1.0f + (100.0f - static_cast<float>(quality)) / 2.0f;
}

bool decode(const Source& source, Planes& out, std::string& error) {
  error.clear();
  // Resetting first releases an image held from an earlier call and leaves out empty when this
  // call fails.
  out = Planes{};
  uint8_t head[12] = {};
  const std::size_t headSize = std::min(source.size, sizeof head);
  // Two bytes are the least that the codestream test below looks at; an unset read function is
  // caught here before it is called.
  if (source.size < 2 || !source.read || !source.read(0, head, headSize)) {
    error = "JPEG 2000 stream is empty";
    return false;
  }
  const bool jp2 = isJp2(head, headSize);
  // A raw codestream has no signature box and starts with the marker FF 4F.
  if (!jp2 && !(head[0] == 0xFF && head[1] == 0x4F)) {
    error = "not a JPEG 2000 stream";
    return false;
  }
  std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) {
    error = "cannot create JPEG 2000 decoder";
    return false;
  }
  std::string opjError;
  routeMessages(codec.get(), &opjError);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec.get(), &params)) {
    error = "cannot set up JPEG 2000 decoder";
    return false;
  }
  // One frame alone decodes on the library's own threads; frames decoded side by side already
  // hold the cores.
  if (!threads::InParallelFor()) opj_codec_set_threads(codec.get(), int(threads::ParallelThreads(64)));

  // The head was read straight from the source, so the reader still starts at byte 0. It sits on
  // the stack, declared before the stream that points to it, which is why no free function is
  // passed.
  SourceReader reader{&source, 0};
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(64 * 1024, OPJ_TRUE));
  opj_stream_set_user_data(stream.get(), &reader, nullptr);
  // The library works out from this length how many bytes are left.
  opj_stream_set_user_data_length(stream.get(), source.size);
  opj_stream_set_read_function(stream.get(), readFn);
  opj_stream_set_skip_function(stream.get(), readSkipFn);
  opj_stream_set_seek_function(stream.get(), readSeekFn);

  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    error = "JPEG 2000 header: " + (opjError.empty() ? std::string("unreadable") : opjError);
    return false;
  }
  // The deleter is stored with the pointer, so it still runs opj_image_destroy after the image has
  // become the untyped held pointer.
  std::shared_ptr<opj_image_t> image(raw, ImageDeleter{});
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
    error = "JPEG 2000 data: " + (opjError.empty() ? std::string("undecodable") : opjError);
    return false;
  }
  // Must come before comps[0] is used as the reference for the other components.
  if (image->numcomps == 0 || image->comps[0].data == nullptr) {
    error = "JPEG 2000 stream has no image data";
    return false;
  }
  const opj_image_comp_t& c0 = image->comps[0];
  for (OPJ_UINT32 i = 1; i < image->numcomps; ++i) {
    const opj_image_comp_t& ci = image->comps[i];
    // One width and height describe the whole result, and the copying decode uses a single plane
    // size, so subsampled components are turned away.
    if (ci.w != c0.w || ci.h != c0.h || ci.data == nullptr) {
      error = "JPEG 2000 components of different sizes are not supported";
      return false;
    }
  }
  // The product is taken in size_t because 32 bits would wrap: 65536 x 65536 would come out as 0.
  if (c0.w == 0 || c0.h == 0 || std::size_t(c0.w) * c0.h > std::size_t(1) << 31) {
    error = "JPEG 2000 image size out of range";
    return false;
  }
  out.width = static_cast<int>(c0.w);
  out.height = static_cast<int>(c0.h);
  out.components = static_cast<int>(image->numcomps);
  out.precision = static_cast<int>(c0.prec);
  out.isSigned = c0.sgnd != 0;
  // These point into the image's own buffers. Moving the shared pointer afterwards leaves those
  // buffers where they are, but it has to come last because this loop still reads through image.
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) out.planes.push_back(image->comps[i].data);
  out.held = std::move(image);
  return true;
}

bool decode(const uint8_t* data, std::size_t size, Image& out, std::string& error) {
  // A null buffer becomes an empty source, which the planar decode refuses before reading.
  if (data == nullptr) size = 0;
  // No bounds check is needed here: the head read and readFn both limit their requests to the
  // source's size.
  Source source{size, [data](std::size_t at, uint8_t* into, std::size_t n) {
                  std::memcpy(into, data + at, n);
                  return true;
                }};
  Planes planes;
  // On failure out keeps its earlier contents, as nothing has been stored in it yet.
  if (!decode(source, planes, error)) return false;
  out.width = planes.width;
  out.height = planes.height;
  out.components = planes.components;
  out.precision = planes.precision;
  out.isSigned = planes.isSigned;
  const std::size_t planeSize = std::size_t(planes.width) * planes.height;
  out.samples.resize(planeSize * planes.components);
  for (int i = 0; i < planes.components; ++i)
    std::memcpy(out.plane(i), planes.planes[std::size_t(i)], planeSize * sizeof(int32_t));
  return true;
}

bool encode(const Image& in, const EncodeOptions& options, std::vector<uint8_t>& out, std::string& error) {
  error.clear();
  out.clear();
  // The exact sample count matters because the plane copies below read width * height samples per
  // component without further checks.
  if (in.width <= 0 || in.height <= 0 || in.components <= 0 || in.components > 4 || in.precision <= 0 ||
      in.precision > 16 ||
      in.samples.size() != std::size_t(in.width) * in.height * in.components) {
    error = "image parameters not supported by the JPEG 2000 encoder";
    return false;
  }
  std::vector<opj_image_cmptparm_t> cparams(in.components);
  for (auto& cp : cparams) {
    std::memset(&cp, 0, sizeof cp);
    // A step of 1 both ways gives every component the full image size, with no subsampling.
    cp.dx = cp.dy = 1;
    cp.w = static_cast<OPJ_UINT32>(in.width);
    cp.h = static_cast<OPJ_UINT32>(in.height);
    cp.prec = static_cast<OPJ_UINT32>(in.precision);
    cp.sgnd = in.isSigned ? 1 : 0;
  }
  const OPJ_COLOR_SPACE space = in.components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
  std::unique_ptr<opj_image_t, ImageDeleter> image(
      opj_image_create(static_cast<OPJ_UINT32>(in.components), cparams.data(), space));
  if (!image) {
    error = "cannot allocate JPEG 2000 image";
    return false;
  }
  // opj_image_create sizes the component planes, but the image area on the reference grid is left
  // to the caller.
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(in.width);
  image->y1 = static_cast<OPJ_UINT32>(in.height);
  const std::size_t planeSize = std::size_t(in.width) * in.height;
  for (int i = 0; i < in.components; ++i)
    std::memcpy(image->comps[i].data, in.plane(i), planeSize * sizeof(int32_t));

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  // Makes the encoder fit its one layer to tcp_rates[0]; the branches below set that rate together
  // with the wavelet.
  params.cp_disto_alloc = 1;
  // Keeps the reversible wavelet but limits the size: at a rate of 10, a 512 x 512 8-bit image of
  // 262144 bytes aims at about 26214.
  if (options.reversibleRate > 0) {
    params.irreversible = 0;
    params.tcp_rates[0] = options.reversibleRate;
  } else if (isLossless(options)) {
    params.irreversible = 0;
    params.tcp_rates[0] = 0;  // lossless
  } else {
    params.irreversible = 1;
    params.tcp_rates[0] = compressionRatioForQuality(options.quality);
  }
  // The transform mixes exactly three components, so a four-component image is coded without it
  // whatever the option says.
  params.tcp_mct = (in.components == 3 && options.colourTransform) ? 1 : 0;
  // Small images cannot carry the default six resolution levels.
  int resolutions = 6;
  // Halves until both sides keep at least one pixel at the lowest level: 20 x 10 gives 4, since 10
  // >> 4 is 0 but 10 >> 3 is 1. A 1 x 1 image ends at 1.
  while (resolutions > 1 && ((in.width >> (resolutions - 1)) < 1 || (in.height >> (resolutions - 1)) < 1))
    --resolutions;
  params.numresolution = resolutions;

  std::unique_ptr<opj_codec_t, CodecDeleter> codec(
      opj_create_compress(options.format == Format::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) {
    error = "cannot create JPEG 2000 encoder";
    return false;
  }
  std::string opjError;
  routeMessages(codec.get(), &opjError);
  if (!opj_setup_encoder(codec.get(), &params, image.get())) {
    error = "JPEG 2000 encoder set-up: " + opjError;
    return false;
  }
  WriteBuffer buffer{&out, 0};
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(64 * 1024, OPJ_FALSE));
  opj_stream_set_user_data(stream.get(), &buffer, nullptr);
  opj_stream_set_write_function(stream.get(), writeFn);
  opj_stream_set_skip_function(stream.get(), writeSkipFn);
  opj_stream_set_seek_function(stream.get(), writeSeekFn);
  // The calls run left to right and stop at the first failure. Bytes already written are then
  // cleared, so the caller is not left with a partial stream.
  if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
      !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get())) {
    error = "JPEG 2000 encoding: " + (opjError.empty() ? std::string("failed") : opjError);
    out.clear();
    return false;
  }
  return true;
}

}  // namespace tavren::jpeg2000
