// Start-up by workstation role, login and log-out, and the public class's entries.
#include "client/core/ClsThisClass.h"
#include "client/core/FrmMain.h"
#include "client/core/FlexGrid.h"
#include "client/search/frmSearchExamAdv.h"
#include "client/exam-viewer/frmDicomViewerAdv.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/com/Components.h"
#include "platform/files/SafeWrite.h"
#include "platform/shell/StandInUser.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// Absolute path of a sample CT that the Python package pydicom installs. The Aux case with a start
// file passes it to Start, so that case depends on the file being there.
const char* kCtSmall = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

// Fixture for the start-up tests. SetUp creates two users, links a doctor row to the first of
// them, and registers a user object whose credentials come from logins_, so a test decides who
// logs in by filling that list before it calls Start or clicks log-out.
class StartUp : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    RegisterSearchForms();
    RegisterViewerForms();
    // An ASSERT that fails inside the base SetUp returns from that function alone, so the failure
    // has to be asked for here before the connection is used.
    if (!ready() || HasFatalFailure()) return;
    test::writeConnectionFile(folders_.config(), settings_);
    QString error;
    shell::setHashIterations(1000);  // hashing cost is not what these tests are about
    ASSERT_TRUE(shell::addUser(*conn_, {.code = "RAD1", .name = "HOUSE^GREG^M"}, "pw-one", &error));
    ASSERT_TRUE(shell::addUser(*conn_, {.code = "RAD2", .name = "GREY^MEREDITH^"}, "pw-two", &error));
    // RAD1 gets a doctor row and RAD2 gets none. The tests rely on both: D7 is expected after a
    // login as RAD1, and an empty doctor after one as RAD2.
    exec(Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, FirstName, MiddleName, UserID, Status, Radiologist) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {"D7", "HOUSE", "GREG", "M", "RAD1", "A", "Y"}));
    Client().DBConnection = nullptr;  // the login brings its own
    // A stand-in reports window, so that the launcher's rule for it can be seen.
    RegisterFormType("frmReports", [] { return new ClientForm("frmReports"); });
    // The callback takes the place of a login dialog. It hands out the front pair of logins_ and
    // removes it, so a second login gets the next pair; with the list empty it returns false and
    // leaves code and password untouched.
    com::registerFactory("TAVREN_User.clsCurrentUser", [this] {
      return std::make_shared<shell::StandInUser>([this](QString& code, QString& password) {
        if (logins_.isEmpty()) return false;
        std::tie(code, password) = logins_.takeFirst();
        return true;
      });
    });
  }
  void TearDown() override {
    // The registered factory captured this, so it is replaced with an empty one before the fixture
    // is destroyed; otherwise the registry would keep a pointer to a dead object.
    com::registerFactory("TAVREN_User.clsCurrentUser", {});
    ClientTest::TearDown();
  }

  // Names of the loaded forms that are visible. They are sorted so that a comparison does not
  // depend on load order, which means expected lists must be written in alphabetical order too.
  static QStringList visibleForms() {
    QStringList names;
    for (QWidget* f : LoadedForms())
      if (f->isVisible()) names << FormName(f);
    names.sort();
    return names;
  }
  // The cast passes null through and also gives null for a form of another class, so callers test
  // the result before they use it.
  static frmMain* launcher() { return qobject_cast<frmMain*>(LoadedDefaultForm("frmMain")); }

  // Code and password pairs, used from the front, one for each login that asks for credentials.
  QList<std::pair<QString, QString>> logins_;
};

// Runs Start once per table row and compares the visible windows, the modes, the connection and
// the launcher's Reports button with what that row expects.
TEST_P(StartUp, RolesOpenTheirWindowsAndSetTheirModes) {
  struct Case {
    const char* role;
    const char* start;  // "" or the file
    bool login;         // a login is offered (right password)
    bool giveUser;      // the shell hands its user over first
    // Compared with visibleForms(), so the names must be in sorted order.
    QStringList visible;
    int noDatabase;
    bool viewOnly;
    bool connected;
    const char* logged;  // a line the log must hold, or nullptr
  };
  const QStringList searchAndViewer = {"frmDicomViewerAdv", "frmLog", "frmMain", "frmSearchExamAdv"};
  // Some rows are best read in pairs. A Radiologist with a wrong password gets no window at all,
  // while byLoc without a user still gets its windows but no connection, and a log line says why.
  // A start file leaves the launcher out of the Radiologist's visible windows, and it makes Aux
  // show the viewer instead of the launcher.
  const Case cases[] = {
      {"Radiologist", "", true, false, searchAndViewer, 0, false, true, nullptr},
      {"RadTech", "", true, false, searchAndViewer, 0, false, true, nullptr},
      {"CD", "", true, false, searchAndViewer, 0, false, true, nullptr},
      {"Department", "", true, false, searchAndViewer, 0, true, true, nullptr},
      {"Doctor", "", true, false, {"frmDicomViewerAdv", "frmLog", "frmMain", "frmSearchHISPatients"}, 0, false, true, nullptr},
      {"Radiologist", "x.dcm", true, false, {"frmDicomViewerAdv", "frmLog", "frmSearchExamAdv"}, 0, false, true, nullptr},
      {"Radiologist", "", false, false, {}, 0, false, false, nullptr},
      {"byLoc", "", false, true, searchAndViewer, 0, true, true, nullptr},
      {"byLoc", "", false, false, {"frmDicomViewerAdv", "frmLog", "frmMain", "frmSearchExamAdv"}, 0, true, false,
       "Current user needed for DB connection."},
      {"Aux", kCtSmall, false, false, {"frmDicomViewerAdv"}, 1, true, false, nullptr},
      {"Aux", "", false, false, {"frmMain"}, 1, true, false, nullptr},
      {"CacheMode", "", false, false, {"frmSyncImage"}, 0, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " start=" + c.start);
    // Each role has to begin without the windows and modes of the row before it, or the rows that
    // expect no window or no connection would see leftovers.
    resetClient();
    RegisterCoreForms();
    // A row without a login still queues a pair, but with a wrong password. In the byLoc row with
    // a given user the connection can therefore come from that user alone.
    logins_ = {{"RAD1", c.login ? "pw-one" : "wrong"}};
    ClsThisClass module;
    module.setProperty("ViewerType", QString(c.role));
    // Declared outside the if because SetTavrenUser receives a raw pointer: the object has to be
    // alive still when Start runs.
    std::shared_ptr<shell::StandInUser> given;
    if (c.giveUser) {
      given = std::make_shared<shell::StandInUser>();
      ASSERT_TRUE(given->LogIn("RAD1", "pw-one"));
      module.SetTavrenUser(given.get());
    }
    module.Start(c.start);
    EXPECT_EQ(visibleForms(), c.visible);
    EXPECT_EQ(Client().NoDatabaseMode, c.noDatabase);
    EXPECT_EQ(Client().ViewOnlyMode, c.viewOnly);
    EXPECT_EQ(Client().DBConnection != nullptr, c.connected);
    if (c.logged) {
      EXPECT_TRUE(LogWindowText().contains(c.logged)) << LogWindowText().toStdString();
    }
    if (c.connected) {
      EXPECT_EQ(Client().DoctorID, "D7");
    }
    // Rows that load no launcher skip this check. Where one is loaded, visible or not, its Reports
    // button is enabled for the Radiologist and for no other role in the table.
    if (auto* main = launcher()) {
      EXPECT_EQ(main->cmdReports->isEnabled(), QString(c.role) == "Radiologist");
    }
    if (QString(c.role) == "Aux" && *c.start) {
      // value(0) gives null instead of failing when no form is loaded, so the ASSERT below covers
      // an empty list as well as a first form of another class.
      auto* viewer = qobject_cast<frmDicomViewerAdv*>(LoadedForms().value(0));
      ASSERT_TRUE(viewer);
      EXPECT_EQ(viewer->ViewerH[1]->IntImg, 1);
    }
    Client().DBConnection = nullptr;
  }
}

// The launcher a log line loaded hidden before the start follows the role it is given later:
// its Reports rule is the role's, not the one it was loaded with.
TEST_P(StartUp, TheLaunchersReportsRuleFollowsTheRole) {
  logins_ = {{"RAD1", "pw-one"}};
  LogMessage(QStringLiteral("before the start"));
  ClsThisClass module;
  module.setProperty("ViewerType", QString("RadTech"));
  module.Start();
  frmMain* main = launcher();
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->cmdReports->isEnabled());
  // The role changes here without a second Start, so the property itself has to update the
  // launcher that is already open, both its button and its welcome text.
  module.setProperty("ViewerType", QString("Radiologist"));
  EXPECT_TRUE(main->cmdReports->isEnabled());
  EXPECT_TRUE(main->txtWelcome->toPlainText().contains("Viewer Type: Radiologist"));
  // Going back shows that the rule also disables the button again, not just that it can enable it.
  module.setProperty("ViewerType", QString("RadTech"));
  EXPECT_FALSE(main->cmdReports->isEnabled());
}

TEST_P(StartUp, LogOutLetsTheNextUserInWithHisOwnWelcome) {
  // The first pair serves Start and the second serves the login that follows the log-out click.
  logins_ = {{"RAD1", "pw-one"}, {"RAD2", "pw-two"}};
  ClsThisClass module;
  module.setProperty("ViewerType", QString("Radiologist"));
  module.Start();
  frmMain* main = launcher();
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->txtWelcome->toPlainText().startsWith("Welcome HOUSE, GREG M\nViewer Type: Radiologist\nDoctor: HOUSE, GREG M (D7)"));
  main->sbtnLogoff->click();
  // The same launcher object stays in use across the log-out; the texts checked next were
  // rewritten in it, not in a new window.
  EXPECT_EQ(launcher(), main);
  EXPECT_TRUE(main->txtWelcome->toPlainText().startsWith("Welcome GREY, MEREDITH\n")) << main->txtWelcome->toPlainText().toStdString();
  // RAD2 has no doctor row, so name and ID are both empty. "Doctor: " followed by an empty name
  // and " ()" gives the two spaces.
  EXPECT_TRUE(main->txtWelcome->toPlainText().endsWith("Doctor:  ()"));
  EXPECT_TRUE(main->cmdReports->isEnabled());
  EXPECT_EQ(Client().User.UserID, "RAD2");
  ASSERT_TRUE(Client().DBConnection);
}

// A save killed while it wrote a file of the client in place (its INI file, with a second name)
// left it cut: the client puts the old content back as it starts, whichever host starts it, and
// says so in its log window; so does pacstool (on standard error), whatever it is asked.
TEST_P(StartUp, AFileCutByAKilledSaveIsWholeAgainWhenTheClientStarts) {
  // The new content is ten times as long as the old and uses another letter, so a write stopped at
  // the old size leaves 8000 characters that cannot be mistaken for the old ones.
  const std::string old(8000, 'o'), fresh(80000, 'n');
  const std::filesystem::path ini = folders_.config() / "cut" / "tavrenpacs.ini";
  std::filesystem::create_directories(ini.parent_path());
  const auto text = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const bool tool : {false, true}) {
    SCOPED_TRACE(tool ? "pacstool" : "the client");
    std::ofstream(ini, std::ios::binary) << old;
    // Each pass needs its own link name, because the link of the first pass still exists and
    // create_hard_link fails on a name that is taken.
    const std::filesystem::path second = ini.parent_path() / (tool ? "tool.ini" : "client.ini");
    std::filesystem::create_hard_link(ini, second);
    // The save runs under a file size limit of 8000 bytes, so writing the 80000 new bytes passes
    // it and the process doing so dies of SIGXFSZ halfway through the file.
    ASSERT_EQ(test::KilledPastFileSize(old.size(),
                                       [&] {
                                         files::replaceFileSafely(
                                             ini, [&](int fd) { return test::WritePastFileSizeLimit(fd, fresh); });
                                       }),
              SIGXFSZ);
    // Makes sure the file really is damaged, holding the first 8000 new bytes. Without this the
    // checks at the end could pass with nothing having been restored.
    ASSERT_TRUE(text(ini) == fresh.substr(0, old.size()));
    if (tool) {
      QProcess pacstool;
      // The verb does not exist, so the restoring cannot be the work of a verb. The exit code is
      // left unchecked for the same reason.
      pacstool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"no-such-verb"});
      ASSERT_TRUE(pacstool.waitForFinished(60000));
    } else {
      // Constructing the object is enough: there is no Start and no login before the log window
      // and the files are checked.
      ClsThisClass module;
      // Said where the user of the windows looks too, not on standard error alone.
      EXPECT_TRUE(LogWindowText().contains(QString::fromStdString("the old content of " + ini.string())))
          << LogWindowText().toStdString();
    }
    EXPECT_TRUE(text(ini) == old);
    // Both names must read the old content again. A restore that put a new file under the first
    // name would leave the link with the cut one.
    EXPECT_TRUE(text(second) == old);
  }
}

TEST_P(StartUp, GetPacsFindsTheRequestsStudyWithBoundValues) {
  logins_ = {{"RAD1", "pw-one"}};
  ClsThisClass module;
  module.setProperty("ViewerType", QString("Radiologist"));
  module.Start();
  ASSERT_TRUE(Client().DBConnection);
  ASSERT_TRUE(Client().DBConnection->exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last) VALUES (?, ?)",
                                                    {"P1", "DOE"})).ok());
  // Two studies of one patient, each with one CT series. The accession number must pick out one of
  // them, while a search by patient finds both.
  for (const auto& [study, patient, accession] : {std::tuple{"1.2.3", "P1", "ACC1"}, {"1.2.4", "P1", "ACC2"}}) {
    ASSERT_TRUE(Client().DBConnection->exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, AccessionNumber) VALUES (?, ?, ?)",
                                                      {study, patient, accession})).ok());
    ASSERT_TRUE(Client().DBConnection->exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, ?)",
                                                      {QString(study) + ".1", study, "CT"})).ok());
  }
  module.GetPACS("", "CT", "P1");  // nothing without a request number
  EXPECT_TRUE(module.StudyUID.isEmpty());
  module.GetPACS("ACC2", "CT");
  // The accession number alone leads to the study, and the patient ID is filled in from the same
  // lookup although the call did not pass one.
  EXPECT_EQ(module.StudyUID, "1.2.4");
  EXPECT_EQ(module.PatientID, "P1");
  EXPECT_TRUE(Client().ViewOnlyMode);

  // An unknown request of a known patient asks; with no hospital number a Yes opens nothing.
  ui::prompts().queueAnswer("yes");
  module.GetPACS("NOPE", "CT");
  // P1 in the question is left from the ACC2 lookup. The search after a Yes wants the hospital
  // number of this call, which was not passed, hence the second message.
  EXPECT_EQ(prompted().mid(prompted().size() - 2),
            (QStringList{"Image not found for accessionnumber NOPE. and Patient P1. Search by Patient ID?", "No Pat. ID"}));
  // With it, the patient's studies are searched; two studies leave the search window open.
  ui::prompts().queueAnswer("yes");
  module.GetPACS("NOPE", "CT", "P1");
  auto* search = qobject_cast<frmSearchExamAdv*>(LoadedDefaultForm("frmSearchExamAdv"));
  ASSERT_TRUE(search);
  EXPECT_EQ(search->fgridPacs->rowCount(), 2);
  // A quote in a value is a value: it finds nothing.
  const auto before = prompted().size();
  module.GetPACS("x' OR '1'='1", "CT", "x' OR '1'='1");
  // One new prompt means the question was asked and nothing followed it.
  EXPECT_EQ(prompted().size(), before + 1);
  EXPECT_TRUE(prompted().last().startsWith("Image not found for accessionnumber x' OR '1'='1."));
  module.PatientID = "x' OR '1'='1";
  module.OpenImage();
  // The grid held two rows before, so zero rows shows that OpenImage ran the search again with the
  // new patient ID.
  EXPECT_EQ(search->fgridPacs->rowCount(), 0);

  QString uid = module.StudyUID;
  // An empty UID must leave the current study as it was.
  module.OpenStudyUID("");
  EXPECT_EQ(module.StudyUID, uid);
  // Set before AuxInit so that any value it wrote over them would show up in the checks that
  // follow.
  Client().Options.setText("RemotePort", "11112");
  Client().Options.setText("RemoteNode", "archive.local");
  module.AuxInit();
  EXPECT_EQ(Client().Options.text("RemotePort"), "11112");
  EXPECT_EQ(Client().Options.text("RemoteNode"), "archive.local");  // no built-in address
  EXPECT_EQ(Client().ViewerType, "Aux");
  EXPECT_EQ(Client().NoDatabaseMode, 1);
}

// Parameterised tests do not run until a suite is instantiated. Here that is done for SQLite
// alone, and the backend's name becomes part of each test name.
INSTANTIATE_TEST_SUITE_P(Client, StartUp, ::testing::Values(db::Backend::SQLite), test::backendName);

}  // namespace
