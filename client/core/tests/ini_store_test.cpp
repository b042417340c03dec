// The INI store: lookups of the client's key=value files.
#include "client/core/ClientError.h"
#include "client/core/IniStore.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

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

// Something there that is no regular file is refused by name at once: a pipe is never opened (its
// open would wait for a writer for good), a folder or a link loop is no missing file.
TEST(IniStore, ANonRegularFileIsRefusedWithoutBlocking) {
  test::TempDir dir;
  const std::string ini = (dir / "tavrenpacs.ini").string();
  CurrentINIFile() = QString::fromStdString(ini);
  const struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  } cases[] = {{"pipe", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }, "not a regular file"},
               {"folder", [&] { std::filesystem::create_directory(ini); }, "not a regular file"},
               {"link loop", [&] { std::filesystem::create_symlink(ini, ini); }, nullptr}};  // the system's words
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_TRUE(INIFileThere(CurrentINIFile()));
    try {
      ReadINI("PrintNode");
      ADD_FAILURE() << "read";
    } catch (const ClientError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("Cannot read " + ini + ": ")) << message;
      if (c.reason) EXPECT_EQ(message, "Cannot read " + ini + ": " + c.reason);
    }
    std::filesystem::remove(ini);
  }
  EXPECT_FALSE(INIFileThere(CurrentINIFile()));
  EXPECT_THROW(ReadINI("PrintNode"), ClientError);
}

}  // namespace
