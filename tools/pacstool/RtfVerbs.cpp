/*
 * Converts RTF files to plain text or back to RTF, and builds an RTF table from command line
 * options, without a login or a window. The file verbs load the bytes into a QTextDocument and
 * write it out again in the form asked for; the table verb sets up a clsRTFTable and prints its
 * text. Results go to standard output. Wrong usage ends with 2, and a file that cannot be read
 * with 1.
 */
#include "tools/pacstool/RtfVerbs.h"

#include "client/results/clsRTFTable.h"
#include "platform/text/Rtf.h"

#include <QGuiApplication>
#include <QFile>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

// Returns the usage status, so a caller can report and leave in one statement.
int rtfErr(const std::string& text) {
  std::fprintf(stderr, "pacstool rtf: %s\n", text.c_str());
  return 2;
}

// The bytes are set only on success. The comma expression drops the 2 from rtfErr and returns
// false, and the verb then ends with 1.
bool readFile(const std::string& path, std::string& bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return rtfErr("cannot read " + path + ": " + file.errorString().toStdString()), false;
  bytes = file.readAll().toStdString();
  return true;
}

// Reads the file into the document; a file that is not RTF is said on standard error.
bool readDocument(const std::string& path, QTextDocument& doc) {
  std::string bytes;
  if (!readFile(path, bytes)) return false;
  // Input that is not RTF is a notice and no failure: the document is still used and the verb ends
  // with 0.
  if (!text::ReadRtf(bytes, doc)) std::fprintf(stderr, "pacstool rtf: %s is not RTF; read as plain text\n", path.c_str());
  return true;
}

int table(const std::vector<std::string>& args) {
  if (args.size() < 4) return rtfErr("rtf table COLS ROWS [--width TWIPS] [--left TWIPS] [--centered] [--cell R,C,TEXT]...");
  bool okC = false, okR = false;
  const int cols = QString::fromStdString(args[2]).toInt(&okC), rows = QString::fromStdString(args[3]).toInt(&okR);
  // Both numbers are checked as int before they are narrowed; 32767 is the largest int16_t, so the
  // casts below keep the value.
  if (!okC || !okR || cols < 1 || rows < 1 || cols > 63 || rows > 32767) return rtfErr("COLS (1 to 63) and ROWS (from 1) are numbers");
  client::clsRTFTable t;
  t.setColumns(static_cast<int16_t>(cols));
  t.setRows(static_cast<int16_t>(rows));
  // Options take effect in the order given, so a later --width or --cell replaces an earlier one.
  // "--centered" is handled before the value is fetched, or it would swallow the next option.
  for (size_t i = 4; i < args.size(); ++i) {
    const std::string& o = args[i];
    if (o == "--centered") {
      t.setIsCentered(true);
      continue;
    }
    if (i + 1 >= args.size()) return rtfErr(o + " needs a value");
    const QString value = QString::fromStdString(args[++i]);
    bool ok = false;
    if (o == "--width") {
      const int twips = value.toInt(&ok);
      if (!ok || twips < 1) return rtfErr("--width is a number of twips");
      // The width applies to each column, not to the table: 3 columns with --width 1000 make 3000
      // twips in all. Columns count from 1.
      for (int c = 1; c <= cols; ++c) t.Column(c)->setXWidth(twips);
    } else if (o == "--left") {
      const int twips = value.toInt(&ok);
      if (!ok) return rtfErr("--left is a number of twips");
      t.setXLeft(twips);
    } else if (o == "--cell") {
      // Only the first two commas separate: "2,1,Smith, John" splits into four parts, and the
      // parts from the third on are joined again to "Smith, John" for row 2, column 1. A missing
      // number reads as an empty string and fails the conversion, and Cell gives null outside the
      // table.
      const QStringList parts = value.split(QLatin1Char(','));
      bool okRow = false, okCol = false;
      const int r = parts.value(0).toInt(&okRow), c = parts.value(1).toInt(&okCol);
      if (parts.size() < 3 || !okRow || !okCol || !t.Cell(r, c)) return rtfErr("--cell is ROW,COLUMN,TEXT inside the table");
      t.Cell(r, c)->setContents(parts.mid(2).join(QLatin1Char(',')));
    } else {
      return rtfErr("unknown option " + o);
    }
  }
  // Printed after all options have passed, so a bad one leaves standard output empty.
  std::fputs(t.TableText().c_str(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

bool runRtfVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc) {
  if (args.empty() || args[0] != "rtf") return false;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QTextDocument lays out text with fonts, which need a QGuiApplication; no widgets are used, so
  // the larger QApplication is not built.
  QGuiApplication app(argc, argv);
  const std::string what = args.size() > 1 ? args[1] : std::string();
  if (what == "table") {
    rc = table(args);
  } else if ((what == "text" || what == "roundtrip") && args.size() == 3) {
    QTextDocument doc;
    if (!readDocument(args[2], doc)) {
      rc = 1;
    } else {
      const std::string out = what == "text" ? doc.toPlainText().toStdString() : text::WriteRtf(doc);
      std::fputs(out.c_str(), stdout);
      std::fputc('\n', stdout);
      rc = 0;
    }
  } else {
    rc = rtfErr("rtf text FILE | rtf roundtrip FILE | rtf table COLS ROWS [options]");
  }
  std::fflush(stdout);
  return true;
}

}  // namespace tavren::pacstool
