#pragma once
// The archive of the client's program tests: pydicom's CT_small (accession ACC-CT1) and MR_small
// (ACC-MR1), stored by a headless archive server on the suite folders, the server stopped again;
// and that storing for other tests' own files.

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <csignal>

namespace tavren::test {

inline const QString kTestBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");
inline const QString kPydicomData = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/");

// Why the archive cannot be made here; empty when it can.
inline std::string sampleArchiveMissing() {
  if (!haveTool("storescu") || !haveTool("dcmodify")) return "the DCMTK tools are not installed";
  if (!QFile::exists(kPydicomData + "CT_small.dcm")) return "pydicom's test files are not installed";
  return {};
}

// Stores the files by a headless archive server (`serverBinary`) on the suite folders whose
// configuration is `config`, listening on `port` (which the caller put in its settings), and
// stops it again; empty, or why it could not.
inline std::string storeByArchiveServer(const QString& serverBinary, const std::filesystem::path& config, int port,
                                        const QStringList& files) {
  QProcess server;
  server.start(serverBinary, {QStringLiteral("--headless"), QStringLiteral("--config"), QString::fromStdString(config.string())});
  QString out;
  const bool listening = waitForOutput(server, out, QStringLiteral("listening"), 60000);
  const ToolRun store = listening ? storeFiles(port, files) : ToolRun{};
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(10000);
  if (!listening || store.exitCode != 0) return "the archive did not store the files: " + (out + store.output).toStdString();
  return {};
}

// The copies stored, CT first; call with ASSERT_NO_FATAL_FAILURE.
inline void storeSampleArchive(const TempSuiteFolders& folders, QStringList* images) {
  const int port = freePort();
  SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));
  for (const auto& [name, accession] : {std::pair{"CT_small.dcm", "ACC-CT1"}, {"MR_small.dcm", "ACC-MR1"}}) {
    const QString copy = QString::fromStdString((folders.root() / name).string());
    ASSERT_TRUE(QFile::copy(kPydicomData + name, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(runTool("dcmodify", {"-nb", "-i", QString("(0008,0050)=") + accession, copy}).exitCode, 0);
    *images << copy;
  }
  QProcess server;
  server.start(kTestBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
  QString out;
  ASSERT_TRUE(waitForOutput(server, out, "listening", 60000)) << out.toStdString();
  const auto store = storeFiles(port, *images);
  EXPECT_EQ(store.exitCode, 0) << store.output.toStdString();
  ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
  server.waitForFinished(10000);
}

}  // namespace tavren::test
