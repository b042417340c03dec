// The INI store: lookups of the client's key=value files.
#include "client/core/ClientError.h"
#include "client/core/IniStore.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>

using namespace tavren;
using namespace tavren::client;

namespace {

TEST(IniStore, LookupsFollowTheFileFormat) {
  test::TempDir dir;
  CurrentINIFile() = QString::fromStdString((dir / "tavrenpacs.ini").string());
  EXPECT_FALSE(OpenINI());  // missing: made empty
  EXPECT_TRUE(QFile::exists(CurrentINIFile()));
  EXPECT_EQ(ReadINIText("PrintNode"), "0");
  EXPECT_EQ(ReadINI("PrintNode").typeId(), QMetaType::Short);

  // Windows-1252 bytes, CR LF lines; a heading, a comment and an empty line are no entries.
  std::ofstream(CurrentINIFile().toStdString(), std::ios::binary)
      << "[Heading]\r\n; comment\r\n\r\nprintnode  =  10.0.0.5 \r\nPrintNode=second\r\nPrintAE=A=B\r\n"
         "=lonely\r\nISONum=\r\nCompanyName=Caf\xe9 M\xfcller\r\n";
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"PRINTNODE", "10.0.0.5"},       // any case, blanks trimmed, first line wins
               {"PrintAE", "A=B"},              // the value keeps a second "="
               {"", "lonely"},                  // an empty name matches an empty key only
               {" PrintAE", "0"},               // the key itself is not trimmed
               {"ISONum", ""},                  // nothing after "=" is the empty text
               {"CompanyName", "Caf\u00e9 M\u00fcller"},
               {"Missing", "0"}};
  for (const Case& c : cases) EXPECT_EQ(ReadINIText(c.key), QString::fromUtf8(c.value)) << c.key;

  // A whole file is written as CreateINI and one AppendINI per key, read back the same.
  CreateINI();
  AppendINI("ISONum", QString::fromUtf8("ISO 9001 \u00e9"));
  EXPECT_EQ(ReadINIText("isonum"), QString::fromUtf8("ISO 9001 \u00e9"));
  QFile f(CurrentINIFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("ISONum = ISO 9001 \xe9\r\n"));

  CurrentINIFile() = QString::fromStdString((dir / "none" / "x.ini").string());
  EXPECT_THROW(ReadINI("x"), ClientError);
  EXPECT_THROW(AppendINI("x", "y"), ClientError);
}

}  // namespace
