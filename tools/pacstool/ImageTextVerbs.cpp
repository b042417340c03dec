// pacstool's image-info and sr-text verbs: an image's data elements as the image information
// window lists them, and a structured report's text as its window shows it, printed with their
// CR LF line ends.
#include "tools/pacstool/ImageTextVerbs.h"

#include "client/imaging/DicomImage.h"
#include "client/viewer-control/GeneralRoutines.h"
#include "client/viewer-control/modSR.h"

#include <cstdio>
#include <exception>

namespace tavren::pacstool {

namespace {

void Print(const QString& text) {
  const QByteArray out = text.toUtf8();
  std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
}

int PrintObject(const std::string& verb, const std::string& path) {
  std::string error;
  // An image is listed as the window lists it, its pixel data included; any other object as read.
  const auto image = verb == "image-info" ? client::DicomImage::Open(path) : nullptr;
  const client::DicomAttributes object = image ? image->Attributes() : client::GeneralRoutines::ReadObject(path, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", verb.c_str(), error.c_str());
    return 1;
  }
  QString text;
  if (verb == "sr-text")
    text = client::modSR::ReportText(object);
  else
    client::GeneralRoutines::AttributesToText(text, QString(), object);
  Print(text);
  return 0;
}

}  // namespace

int RunImageTextVerb(const std::vector<std::string>& args) {
  if (args.empty() || (args[0] != "image-info" && args[0] != "sr-text")) return -1;
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: pacstool image-info FILE | sr-text FILE\n");
    return 2;
  }
  try {
    return PrintObject(args[0], args[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
}

}  // namespace tavren::pacstool
