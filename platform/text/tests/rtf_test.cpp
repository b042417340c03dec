// The RTF reader and writer: what is read of each construct, round trips over small hand-written
// texts, a second opinion from unrtf on the words, and hostile input.
#include "platform/text/Rtf.h"

#include "platform/testing/TestSupport.h"
#include "platform/text/tests/RtfTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <fstream>
#include <sstream>

using namespace tavren::text;
using tavren::test::CellShown;
using tavren::test::FirstTable;

namespace {

// QGuiApplication refers to argc and argv for as long as it lives, so both are static. The object
// is created on the first call and never deleted, so the tests share one instance and no
// destructor runs at exit.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "rtf_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* a = new QGuiApplication(argc, argv);
  return *a;
}

class Rtf : public ::testing::Test {
 protected:
  void SetUp() override { app(); }
};

// Reads the bytes unchanged. A missing file gives an empty string and no failure here, so a wrong
// name shows up only in the checks of the caller.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TAVREN_SOURCE_DIR) + "/platform/text/tests/rtf/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The round trip, unrtf and hostile input tests all run over this list, so a file added here has
// to pass the three of them.
const std::vector<std::string> kFixtures = {"formats.rtf", "charset.rtf", "table.rtf",
                                            "wordpad.rtf"};

// Every run of the document with the format that matters, cell by cell for tables, so that two
// documents compare as text.
std::string Describe(const QTextDocument& doc) {
  QString out;
  // A run that names no family shows the document's default, so a text that names the default font
  // and one that leaves it out compare equal.
  QString defaultFamily = doc.defaultFont().family();
  auto describeBlock = [&](const QTextBlock& b) {
    QTextBlockFormat bf = b.blockFormat();
    out += QString("[%1 li%2 fi%3]")
               .arg(int(bf.alignment() & Qt::AlignHorizontal_Mask))
               .arg(bf.leftMargin())
               .arg(bf.textIndent());
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextCharFormat f = it.fragment().charFormat();
      QStringList fam = f.fontFamilies().toStringList();
      // A bold run may give "{b 12pt Arial auto:word}". The text goes in last because each arg()
      // searches the whole string again, and a "%1" in the text would otherwise be filled in as a
      // placeholder.
      out += QString("{%1%2%3%4 %5pt %6 %7:%8}")
                 .arg(f.fontWeight() > QFont::Medium ? "b" : "").arg(f.fontItalic() ? "i" : "")
                 .arg(f.fontUnderline() ? "u" : "").arg(f.fontStrikeOut() ? "s" : "")
                 .arg(f.fontPointSize()).arg(fam.isEmpty() ? defaultFamily : fam.front())
                 .arg(f.foreground().style() == Qt::NoBrush ? QString("auto")
                                                            : f.foreground().color().name())
                 .arg(it.fragment().text());
    }
    out += "\n";
  };
  for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
    if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
      out += QString("table %1x%2\n").arg(table->rows()).arg(table->columns());
      for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
          out += QString("cell %1,%2: ").arg(r).arg(c);
          QTextTableCell cell = table->cellAt(r, c);
          for (QTextBlock b = doc.findBlock(cell.firstPosition());
               b.isValid() && b.position() <= cell.lastPosition(); b = b.next())
            describeBlock(b);
        }
    } else if (!it.currentFrame()) {
      // The frame iterator stands on a block when it has no current frame; child frames other than
      // tables are left out of the description.
      describeBlock(it.currentBlock());
    }
  }
  return out.toStdString();
}

QString Words(QString text) {
  // Without the Unicode option \s does not match a no-break space, so it becomes a plain one
  // first.
  text.replace(QChar(0x00A0), u' ');
  return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts).join(u' ');
}

// The \'xx escapes go through the code page in force: \ansicpg1251 turns cf f0 e8 into three
// Cyrillic letters, \fcharset161 makes ea e1 Greek, and under \ansicpg936 two bytes form one
// character. A text that is not RTF comes back as plain text, with byte 0xE9 read as in
// Windows-1252.
TEST_F(Rtf, ReadsTextConstructs) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {R"({\rtf1 a\\b\{c\}})", "a\\b{c}"},
      {R"({\rtf1\ansi caf\'e9 \'80})", "caf\xC3\xA9 \xE2\x82\xAC"},
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {R"({\rtf1\ansi{\fonttbl{\f1\fcharset161 Greek;}}\f1\'ea\'e1})", "\xCE\xBA\xCE\xB1"},
      {R"({\rtf1\ansicpg936 \'d6\'d0})", "\xE4\xB8\xAD"},
      {R"({\rtf1\uc1\u954?x})", "\xCE\xBAx"},
      {R"({\rtf1\uc2\u954\'3f\'3fx\uc0\u-3900 y})", "\xCE\xBAx\xEF\x83\x84y"},
      {R"({\rtf1\u-10179?\u-8704?})", "\xF0\x9F\x98\x80"},
      {R"({\rtf1 {\uc1\u954 {}x}y})", "\xCE\xBAxy"},
      {R"({\rtf1 a\line b\tab c\par d})", "a\nb\tc\nd"},
      {R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\~})",
       "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D "},
      {R"({\rtf1 x\unknownword42 y\-z})", "xyz"},
      {R"({\rtf1{\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}}{\*\anything q}a})", "a"},
      {R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}{\fldrslt link}}})", "link"},
      {R"({\rtf1 a{\*\generator Msftedit;}b{\pict\bin4 }}}}}c})", "abc"},
      {"{\\rtf1 a\\\nb}", "a\nb"},
      {R"({\rtf1 a} trailing)", "a"},
      {"plain text, not RTF", "plain text, not RTF"},
      {"caf\xE9", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RtfToPlainText(c.rtf).toStdString(), c.text) << c.rtf;
  }
}

TEST_F(Rtf, ReadsCharacterAndParagraphFormats) {
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(Fixture("formats.rtf"), doc));
  auto formatOf = [&](const QString& word) {
    // Whole words matter: a search for "red" would otherwise stop inside "centred". The cursor
    // comes back with the word selected, and charFormat() gives the format of its last character.
    QTextCursor c = doc.find(word, 0, QTextDocument::FindWholeWords);
    EXPECT_FALSE(c.isNull()) << word.toStdString();
    return c.charFormat();
  };
  EXPECT_EQ(formatOf("bold").fontWeight(), QFont::Bold);
  EXPECT_EQ(formatOf("Plain").fontWeight(), QFont::Normal);
  EXPECT_TRUE(formatOf("italic").fontItalic());
  EXPECT_TRUE(formatOf("underlined").fontUnderline());
  EXPECT_TRUE(formatOf("struck").fontStrikeOut());
  EXPECT_EQ(formatOf("Plain").fontPointSize(), 12);
  EXPECT_EQ(formatOf("Plain").fontFamilies().toStringList(), QStringList{"Arial"});
  EXPECT_EQ(formatOf("Big").fontPointSize(), 18);
  EXPECT_EQ(formatOf("Big").fontFamilies().toStringList(), QStringList{"Times New Roman"});
  EXPECT_EQ(formatOf("red").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(formatOf("word").foreground().style(), Qt::NoBrush);
  EXPECT_EQ(formatOf("Small").fontPointSize(), 10);

  QTextBlock centred = doc.find("Big").block();
  EXPECT_EQ(centred.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(centred.text(), QString("Big centred red word") + QChar(QChar::LineSeparator) +
                                "second line");
  QTextBlock indented = doc.find("Small").block();
  EXPECT_EQ(indented.blockFormat().leftMargin(), 48);
  // Negative against the left margin: the first line starts at 48 - 24 = 24 pixels and the rest at
  // 48.
  EXPECT_EQ(indented.blockFormat().textIndent(), -24);
  EXPECT_EQ(indented.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(Rtf, ReadsTables) {
  QTextDocument doc;
  ReadRtf(Fixture("table.rtf"), doc);
  QTextTable* t = FirstTable(doc);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->rows(), 2);
  ASSERT_EQ(t->columns(), 2);
  EXPECT_EQ(CellShown(t, 0, 0), "Head A");
  EXPECT_EQ(CellShown(t, 0, 1), "Head B");
  EXPECT_EQ(CellShown(t, 1, 0), "one");
  EXPECT_EQ(CellShown(t, 1, 1), "two");
  QList<QTextLength> widths = t->format().columnWidthConstraints();
  ASSERT_EQ(widths.size(), 2);
  EXPECT_NEAR(widths[0].rawValue() * kTwipsPerPixel, 2000, 0.01);
  // The paragraph before the table is the block right before it, the one after right after.
  EXPECT_EQ(doc.findBlock(t->firstPosition() - 1).text(), "Before the table");
  EXPECT_EQ(doc.findBlock(t->lastPosition() + 1).text(), "After the table");

  // A later row with more cells than the row definition widens the table; rows without their
  // own definition use the last one.
  ReadRtf(R"({\rtf1\trowd\trqc\cellx1000\intbl a\cell b\cell c\cell\row)"
          R"(\intbl d\cell\row\pard e})", doc);
  // The second reading replaced the document's contents, so the earlier table pointer is no longer
  // usable and is fetched again.
  t = FirstTable(doc);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows(), 2);
  EXPECT_EQ(t->columns(), 3);
  EXPECT_EQ(CellShown(t, 0, 2), "c");
  EXPECT_EQ(CellShown(t, 1, 0), "d");
  EXPECT_EQ(t->format().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(Words(doc.toPlainText()), "a b c d e");
}

TEST_F(Rtf, RoundTripKeepsTextFormatsAndCells) {
  for (const std::string& name : kFixtures) {
    SCOPED_TRACE(name);
    QTextDocument first, second;
    ReadRtf(Fixture(name), first);
    std::string written = WriteRtf(first);
    for (char c : written) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << written;
    ASSERT_TRUE(ReadRtf(written, second));
    // The first reading is the yardstick, not the fixture: this shows that the writer keeps what
    // the reader took in, and says nothing of what the reader dropped.
    EXPECT_EQ(Describe(second), Describe(first)) << written;
    EXPECT_EQ(second.toPlainText(), first.toPlainText());
    // Writing is stable: the second document writes the same text.
    EXPECT_EQ(WriteRtf(second), written);
  }
}

TEST_F(Rtf, WriterEscapesAndEncodes) {
  struct Case {
    const char* text;
    const char* rtf;
  } cases[] = {
      {"a{b}\\c", "a\\{b\\}\\\\c"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\\'e9 \\'80"},
      {"\xCE\xBA", "\\u954?"},
      {"\xEF\x83\x84", "\\u-3900?"},
      {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      {"a\tb\r\nc", "a\\tab b\\par c"},
  };
  for (const Case& c : cases) {
    QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(RtfEscape(text), c.rtf) << c.text;
    // What is escaped reads back as the text (line ends become a paragraph break).
    std::string rtf = std::string("{\\rtf1\\ansi ") + RtfEscape(text) + "}";
    EXPECT_EQ(RtfToPlainText(rtf), QString(text).replace("\r\n", "\n")) << rtf;
  }

  // A document typed in a text box, with no format of its own, keeps its text and its table.
  QTextDocument doc;
  QTextCursor cur(&doc);
  cur.insertText(QString::fromUtf8("\xCE\x91 {x}"));
  QTextTable* t = cur.insertTable(1, 2);
  t->cellAt(0, 1).firstCursorPosition().insertText("cell\\");
  QTextDocument back;
  ReadRtf(WriteRtf(doc), back);
  EXPECT_EQ(back.toPlainText(), doc.toPlainText());
  ASSERT_TRUE(FirstTable(back));
  EXPECT_EQ(CellShown(FirstTable(back), 0, 1), "cell\\");
}

// unrtf reads every fixture and every text we write to the same words as our plain text; its
// HTML output keeps characters outside Latin-1, and Qt's HTML reader takes its entities apart.
TEST_F(Rtf, UnrtfShowsTheSameWords) {
  QString unrtf = QStandardPaths::findExecutable("unrtf");
  if (unrtf.isEmpty()) TAVREN_MISSING_TOOL() << "unrtf is not installed (scripts/install-deps)";
  tavren::test::TempDir dir;
  auto unrtfWords = [&](const std::string& rtf) {
    std::string path = (dir / "in.rtf").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // unrtf opens it.
    std::ofstream(path, std::ios::binary) << rtf;
    QProcess p;
    p.start(unrtf, {"--html", QString::fromStdString(path)});
    EXPECT_TRUE(p.waitForFinished(30000));
    QTextDocument html;
    html.setHtml(QString::fromUtf8(p.readAllStandardOutput()));
    return Words(html.toPlainText());
  };
  for (const std::string& name : kFixtures) {
    SCOPED_TRACE(name);
    std::string rtf = Fixture(name);
    QTextDocument doc;
    ReadRtf(rtf, doc);
    // One expected text serves two checks: unrtf on the fixture tests the reader, and unrtf on our
    // own output tests the writer.
    QString ours = Words(doc.toPlainText());
    EXPECT_EQ(unrtfWords(rtf), ours);
    EXPECT_EQ(unrtfWords(WriteRtf(doc)), ours);
  }
}

// Broken and hostile texts give some document, in bounded time and memory, never a crash.
TEST_F(Rtf, HostileInputGivesABestEffortDocument) {
  std::vector<std::string> inputs;
  for (const std::string& name : kFixtures) {
    std::string rtf = Fixture(name);
    // Cuts at every seventh byte, from the empty text on, so that inputs can end inside groups,
    // control words and hex escapes.
    for (size_t n = 0; n < rtf.size(); n += 7) inputs.push_back(rtf.substr(0, n));
    std::string noOpen, noClose, noBraces;
    for (char c : rtf) {
      if (c != '{') noOpen += c;
      if (c != '}') noClose += c;
      if (c != '{' && c != '}') noBraces += c;
    }
    // Without any opening brace a text no longer starts as RTF, so the last variant puts the
    // header back to get the loose control words read.
    inputs.insert(inputs.end(), {noOpen, noClose, noBraces, "{\\rtf1 " + noBraces});
  }
  inputs.push_back("{\\rtf1 a\\bin999999999 b}");
  inputs.push_back("{\\rtf1 a\\bin-5 b\\bin}");
  inputs.push_back("{\\rtf1 \\fs99999999999999999999 \\u99999999999 \\uc-9 \\ansicpg99999 "
                   "\\f-2147483649 \\cf999999 \\li-99999999999 a\\'\\'zz\\");
  inputs.push_back("{\\rtf1 \\trowd\\cellx-5\\cellx99999999999\\intbl a\\cell\\cell\\cell\\row b}");
  // Asks for 500 columns by 5000 rows, 2,500,000 cells, which the reader has to cut down; the
  // check at the end allows 10,000.
  std::string wide = "{\\rtf1\\trowd";
  for (int i = 0; i < 500; ++i) wide += "\\cellx" + std::to_string(i * 10 + 10);
  for (int r = 0; r < 5000; ++r) wide += "\\intbl x\\row";
  inputs.push_back(wide + "}");
  std::string tall = "{\\rtf1\\trowd\\cellx10";
  for (int r = 0; r < 20000; ++r) tall += "\\intbl x\\cell\\row";
  inputs.push_back(tall + "}");
  // Opens 10,000 nested groups and closes them again, with "hidden" at the deepest point. The
  // string stops short of the outer brace, so each use appends " end}".
  std::string deep = "{\\rtf1 start";
  for (int i = 0; i < 10000; ++i) deep += "{\\b";
  deep += " hidden\\*\\fonttbl";
  for (int i = 0; i < 10000; ++i) deep += "}";
  inputs.push_back(deep + " end}");
  inputs.push_back(std::string("{\\rtf1 \\u55357 \\u55357 x\\u56832 }"));

  // Whatever the reader makes of a broken text, the writer must be able to express and the reader
  // to take back unchanged.
  for (const std::string& in : inputs) {
    QTextDocument doc;
    ReadRtf(in, doc);
    QTextDocument back;
    ReadRtf(WriteRtf(doc), back);
    EXPECT_EQ(back.toPlainText(), doc.toPlainText()) << in.substr(0, 200);
  }

  // Deep groups are dropped; what lies around them, and the state of the outer group, stays.
  QTextDocument doc;
  ReadRtf(deep + " end}", doc);
  EXPECT_EQ(Words(doc.toPlainText()), "start end");
  QTextDocument table;
  ReadRtf(wide + "}", table);
  ASSERT_TRUE(FirstTable(table));
  EXPECT_LE(FirstTable(table)->rows() * FirstTable(table)->columns(), 10000);
}

}  // namespace
