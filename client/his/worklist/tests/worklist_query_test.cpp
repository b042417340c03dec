// The worklist query window against DCMTK's worklist provider serving .wl files: the five-line
// blocks with the step's modality, a second query replacing the listing, no results, and no
// provider at all.
#include "client/his/worklist/frmWorklistQuery.h"

#include "client/core/Forms.h"
#include "platform/dicom/DicomTags.h"
#include "platform/dicom/tests/DicomTestSupport.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

using namespace tavren;
using namespace tavren::client;

namespace {

bool haveTools() {
  return !QStandardPaths::findExecutable("wlmscpfs").isEmpty() && !QStandardPaths::findExecutable("dump2dcm").isEmpty();
}

// Gives each test its own wlmscpfs process on its own port, serving two worklist files that differ
// in patient, accession number and modality, and a query window already pointed at it.
class WorklistQueryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    test::scriptedPrompts();
    w_ = std::make_unique<frmWorklistQuery>();
    if (!haveTools()) TAVREN_MISSING_TOOL() << "wlmscpfs or dump2dcm is not installed";
    // wlmscpfs looks for its files in a subfolder named after the called AE title, so this name
    // and the text set in RemoteAE must stay the same.
    const QString ae = QString::fromStdString(dir_.path()) + "/WLAE";
    QDir().mkpath(ae);
    // wlmscpfs requires a file of this name in the AE's folder to lock while it reads; without it
    // the queries fail.
    QFile(ae + "/lockfile").open(QIODevice::WriteOnly);
    const struct {
      const char *accession, *name, *id, *birth, *modality;
    } steps[] = {{"ACC1", "DOE^JOHN", "ID1", "19700102", "CT"}, {"ACC2", "ROE^ANN^M", "ID2", "19800304", "MR"}};
    for (const auto& s : steps) {
      const QString dump = QString::fromStdString(dir_.path()) + "/" + s.accession + ".dump";
      QFile f(dump);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Holds more attributes than the window asks for, because wlmscpfs by default rejects
      // worklist files that lack required ones. The start date 20261215 is the one the date range
      // in the first test has to cover.
      f.write(QStringLiteral("(0008,0005) CS [ISO_IR 100]\n(0008,0050) SH [%1]\n(0010,0010) PN [%2]\n(0010,0020) LO [%3]\n"
                             "(0010,0030) DA [%4]\n(0008,0090) PN [HOUSE]\n(0020,000d) UI [1.2.3.4]\n(0032,1060) LO [HEAD]\n"
                             "(0040,1001) SH [X01]\n(0040,0100) SQ\n(fffe,e000) -\n"
                             "(0008,0060) CS [%5]\n(0040,0001) AE [STATION1]\n(0040,0002) DA [20261215]\n"
                             "(0040,0003) TM [0900]\n(0040,0006) PN [HOUSE]\n(0040,0007) LO [HEAD]\n(0040,0009) SH [S1]\n"
                             "(fffe,e00d) -\n(fffe,e0dd) -\n")
                  .arg(s.accession, s.name, s.id, s.birth, s.modality)
                  .toUtf8());
      f.close();
      QProcess make;
      make.start("dump2dcm", {dump, ae + "/" + s.accession + ".wl"});
      ASSERT_TRUE(make.waitForFinished(30000));
      ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    wlm_.setProcessChannelMode(QProcess::MergedChannels);
    wlm_.start("wlmscpfs", {"-dfp", QString::fromStdString(dir_.path()), QString::number(port_)});
    ASSERT_TRUE(wlm_.waitForStarted(5000));
    // A started process does not listen yet; without this wait the first query could be refused.
    ASSERT_TRUE(test::waitForPort(port_));
    w_->RemoteNode->setText("127.0.0.1");
    w_->RemotePort->setText(QString::number(port_));
    w_->RemoteAE->setText("WLAE");
  }
  void TearDown() override {
    // A test may have stopped the provider itself, so only a process that still runs is killed.
    if (wlm_.state() != QProcess::NotRunning) {
      wlm_.kill();
      wlm_.waitForFinished(5000);
    }
  }
  static QString lastPrompt() {
    const auto& t = ui::prompts().transcript();
    return t.empty() ? QString() : QString::fromStdString(t.back().text);
  }

  // Declared before the provider process and the window, so it is destroyed after both and the
  // folder outlives its reader.
  dicom::test::TempDir dir_;
  int port_ = dicom::test::freePort();
  QProcess wlm_;
  std::unique_ptr<frmWorklistQuery> w_;
};

TEST_F(WorklistQueryWindow, ListsFiveLineBlocksAndReplacesThemPerQuery) {
  EXPECT_EQ(WorklistQueryBoxes().RemoteNode, "localhost");
  // With the four key boxes empty the query matches both files.
  w_->RunMWL_Click();
  // The provider reads its files in the folder's order: the blocks are compared as a set.
  QStringList blocks = w_->Text1->toPlainText().split("-----\n", Qt::SkipEmptyParts);
  // Sorting makes the comparison independent of the order of the files; "Name=DOE" then comes
  // before "Name=ROE".
  blocks.sort();
  EXPECT_EQ(blocks, QStringList({"Name=DOE^JOHN\nID=ID1\nAccession num=ACC1\nDOB=19700102\nModality=CT\n",
                                 "Name=ROE^ANN^M\nID=ID2\nAccession num=ACC2\nDOB=19800304\nModality=MR\n"}))
      << w_->Text1->toPlainText().toStdString();
  EXPECT_TRUE(w_->Text1->toPlainText().endsWith("Modality=CT\n-----\n") ||
              w_->Text1->toPlainText().endsWith("Modality=MR\n-----\n"));

  // The modality and the start date go to the provider as typed.
  w_->Modality->setText("MR");
  // Both files' start date lies inside this range, so it is the modality alone that drops ACC1.
  w_->StudyDate->setText("20261201-20261231");
  w_->RunMWL_Click();
  EXPECT_EQ(w_->Text1->toPlainText(), "Name=ROE^ANN^M\nID=ID2\nAccession num=ACC2\nDOB=19800304\nModality=MR\n-----\n");

  w_->Modality->clear();
  // The date range stays in its box and still matches both files; the unknown ID is what empties
  // the answer.
  w_->PatientID->setText("NOBODY");
  w_->RunMWL_Click();
  // No match is a successful query, so unlike a failure it replaces the earlier listing.
  EXPECT_EQ(w_->Text1->toPlainText(), "No results found");
}

TEST_F(WorklistQueryWindow, NoProviderOrNoPortNumberLeavesTheListing) {
  w_->RunMWL_Click();
  const QString listed = w_->Text1->toPlainText();
  ASSERT_TRUE(listed.startsWith("Name=")) << listed.toStdString();
  const size_t prompts = ui::prompts().transcript().size();
  // The letter O in place of the zero fails the number check, so this click is refused before a
  // query is made, although the provider still runs.
  w_->RemotePort->setText("1O5");
  w_->RunMWL_Click();
  EXPECT_EQ(lastPrompt(), "The Port Number must be a number, not \"1O5\".");
  wlm_.kill();
  // Waits until the process is gone, so that nothing listens on the port when the next query goes
  // out.
  wlm_.waitForFinished(5000);
  w_->RemotePort->setText(QString::number(port_));
  w_->RunMWL_Click();
  // Each of the two failed clicks prompts exactly once.
  EXPECT_EQ(ui::prompts().transcript().size(), prompts + 2);
  // The wording of a connection failure comes from below the window, so the test asks only that
  // there is some text.
  EXPECT_FALSE(lastPrompt().isEmpty());
  // The listing of the first, successful query has survived both kinds of failure.
  EXPECT_EQ(w_->Text1->toPlainText(), listed);
}

}  // namespace
