// The webcam library as the client meets it: created through the component registry, capturing
// from a picture file into the photo file and the patient picture table, reading the stored photo
// back, and its capture window offscreen.
#include "webcam/WebCam.h"

#include "platform/com/Components.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/shell/UserStore.h"
#include "platform/shell/testing/ShellFakes.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#ifdef TAVREN_WEBCAM_CAMERA
#include <QCameraDevice>
#include <QMediaDevices>
#endif
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <map>
#include <thread>

using namespace tavren;
using webcam::_clsTavRenWebCam;

namespace {

QString qs(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A file that cannot be opened reads as empty bytes, just like an empty file, so tests that must
// tell the two apart ask QFile::exists instead.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE only leaves this helper, so after a failed open the calling test records the failure
// and still runs on. An existing file is cut to nothing first, and the bytes are on disk once
// QFile closes at the end of the scope.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A frame whose every pixel tells where it is, so that a crop shows which part it kept.
QImage patternFrame(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  // Red counts columns, green counts rows and blue their sum, each starting over after 255. In a
  // 320 by 240 frame the pixel at (300, 10) is therefore 44, 10, 54.
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  return image;
}

// The saved box holds the whole frame, scaled to fit and centred on the box's grey; JPEG
// changes each value a little.
void expectWholeFrameInBox(const QImage& saved, const QImage& frame) {
  // Repeats the arithmetic of showFrame. A 320 by 240 frame in the 153 box becomes 153 by 114 and
  // starts at row (153 - 114) / 2 = 19; a 100 by 50 frame becomes 153 by 76 and starts at row 38.
  const QImage fitted = frame.scaled(saved.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const QPoint at((saved.width() - fitted.width()) / 2, (saved.height() - fitted.height()) / 2);
  // Each channel has to be within 40 by itself, so a large shift in one colour cannot hide behind
  // two that match.
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 && std::abs(qBlue(a) - qBlue(b)) < 40;
  };
  const int w = fitted.width(), h = fitted.height();
  // The corners show whether an edge was cut off, the middle whether the picture is centred. All
  // corner points lie three pixels inside the picture, because JPEG blends the outermost pixels
  // with the grey next to them.
  for (QPoint p : {QPoint(3, 3), QPoint(w - 4, 3), QPoint(3, h - 4), QPoint(w - 4, h - 4), QPoint(w / 2, h / 2)})
    EXPECT_TRUE(near(saved.pixel(at + p), fitted.pixel(p)))
        << "frame point " << p.x() << "," << p.y() << ": " << std::hex << saved.pixel(at + p) << " vs " << fitted.pixel(p);
  // Grey above the picture where it is wider than high.
  if (at.y() > 4) {
    // Reads the middle of the grey band, away from the picture's blurred edge: row 9 for a band of
    // 19 rows.
    EXPECT_TRUE(near(saved.pixel(saved.width() / 2, at.y() / 2), qRgb(0x40, 0x40, 0x40)));
  }
}

// Only a visible window counts, so one that is loaded but hidden, or closed but not yet destroyed,
// gives null. The tests use that null as proof that no capture window is open.
QDialog* captureWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("frmTavRenWebCam") && w->isVisible()) return qobject_cast<QDialog*>(w);
  return nullptr;
}

// Runs `action` on the capture window once the modal loop shows it.
void whenShown(std::function<void(QDialog&)> action) {
  // TakePhoto blocks in the window's modal loop, so the action has to be queued before the call
  // and runs when that loop first handles events. If no window opens, the timer stays pending
  // until some later event processing, where the assertion fails.
  QTimer::singleShot(0, [action = std::move(action)] {
    QDialog* w = captureWindow();
    ASSERT_NE(w, nullptr);
    action(*w);
  });
}

// click() does nothing on a disabled button, and the tests lean on this to show that a greyed
// "Save Photo" has no effect. The button is found by object name and not checked for null, so the
// name must exist in the window.
void press(QDialog& w, const char* button) { w.findChild<QPushButton*>(QLatin1String(button))->click(); }

// Does nothing unless the environment variable names a folder; a picture that cannot be saved
// there does not fail the test.
void screenshot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// The application object has to exist before the library makes its own. A failed creation is
// recorded with its reason but still returns null, so fixtures check the result again before they
// use it.
std::shared_ptr<QObject> createWebCam() {
  test::ensureApplication();
  QString why;
  auto object = com::createObject(QLatin1String(webcam::kProgId), &why);
  EXPECT_TRUE(object) << why.toStdString();
  return object;
}

// The returned pointer owns nothing and is valid only while the shared pointer is held. The cast
// works on an interface because the class lists it in Q_INTERFACES.
_clsTavRenWebCam* cam(const std::shared_ptr<QObject>& o) { return qobject_cast<_clsTavRenWebCam*>(o.get()); }

// The factory belongs to the thread's shared state, not to this one instance, so it also applies
// to instances made later on the thread until it is replaced.
void useSource(const std::shared_ptr<QObject>& o, webcam::FrameSourceFactory f) {
  qobject_cast<webcam::FrameSourceChoice*>(o.get())->setFrameSourceFactory(std::move(f));
}

// One row of the photo table as read back. The file size stays text, since the tests compare it
// with the decimal form of the byte count.
struct PhotoRow {
  QString tableName, fieldName, idKey, fileType, imgNote, fileSize;
  std::optional<QDateTime> transDate;
  QByteArray image;
};

// Runs once for each database backend. When the backend is not ready, SetUp stops early and leaves
// the connection and the object null, which is why each test here begins by asking ready().
class WebCam : public test::BackendTest {
 protected:
  void SetUp() override {
    // The image plugins load before the database driver: the sanitizer's leak scan at exit
    // trips over the thread storage of plugins loaded after the PostgreSQL driver's libraries.
    test::ensureApplication();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The encoded pixel is thrown away; writing it is what makes Qt load its JPEG plugin at this
    // point.
    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "JPEG");
    BackendTest::SetUp();
    if (!ready()) return;
    QString why;
    conn_ = db::Connection::open(settings_, &why, shell::shellDatabases());
    ASSERT_TRUE(conn_) << why.toStdString();
    ASSERT_TRUE(shell::migrateShellDatabases(*conn_, &why)) << why.toStdString();
    // The user only borrows the connection, which conn_ owns. Tests set this pointer to null to
    // play a lost connection.
    user_.connection = conn_.get();
    object_ = createWebCam();
    ASSERT_TRUE(object_);
    cam_ = cam(object_);
    ASSERT_NE(cam_, nullptr);
    cam_->SetTavrenUser(&user_);
    frameFile_ = qs(folders_.root() / "frame.png");
    ASSERT_TRUE(patternFrame({320, 240}).save(frameFile_));
    // The path is captured by value because the factory is kept and called later. Each call makes
    // a new source, since the capture window takes ownership of the one it gets and drops it on
    // closing.
    useSource(object_, [f = frameFile_] { return std::make_unique<webcam::FileFrameSource>(f); });
  }
  void TearDown() override {
    // The factory is cleared through the object while there still is one, because it would
    // otherwise stay in the thread's state for the next test. The object may be null when SetUp
    // stopped early, and the connection goes last because the object works through it.
    if (object_) useSource(object_, {});
    object_.reset();
    conn_.reset();
  }

  // The dialect builds the qualified name, so the same SQL text serves both backends.
  QString table() const { return conn_->dialect().table("patient_data", "tbdbimage"); }

  // Looks the identification number up exactly as given, without trimming or encoding. A failed
  // query is recorded and also gives an empty list.
  std::vector<PhotoRow> rows(const QString& id) {
    std::vector<PhotoRow> found;
    auto c = conn_->exec(db::Statement("SELECT * FROM " + table() + " WHERE IDKEY = ?", {id}));
    EXPECT_TRUE(c.ok()) << c.error().toStdString();
    while (c.next())
      found.push_back({c.text("TableName"), c.text("FieldName"), c.text("IDKEY"), c.text("FileType"), c.text("ImgNote"),
                       c.text("FileSize"), c.dateTime("TransDate"), c.value("DbImage").toByteArray()});
    return found;
  }

  // Inserts without looking for an existing row, so a test can give one patient several. The fixed
  // column values are the ones a capture writes.
  void storeRow(const QString& id, const QByteArray& image) {
    auto c = conn_->exec(db::Statement(
        "INSERT INTO " + table() +
            " (TableName, FieldName, IDKEY, FileType, ImgNote, DbImage, FileSize) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {"tbMaster", "PatientPhoto", id, ".jpeg", "Image", image, QString::number(image.size())}));
    ASSERT_TRUE(c.ok()) << c.error().toStdString();
  }

  // A failed count gives -1, so it cannot pass for an empty table.
  int rowCount() {
    auto c = conn_->exec(db::Statement("SELECT COUNT(*) FROM " + table()));
    return c.next() ? c.value(0).toInt() : -1;
  }

  // Takes a photo with "Save Photo" pressed; false with the reason when TakePhoto fails.
  bool capture(QString* why = nullptr) {
    // Queued before TakePhoto, which does not return until the window closes. Use this helper only
    // where the window is expected to open; tests of a number refused beforehand call TakePhoto
    // directly, so that no button press is left waiting.
    whenShown([](QDialog& w) { press(w, "cmdCapture"); });
    QString error;
    const bool ok = cam_->TakePhoto(&error);
    if (why) *why = error;
    // The window must be gone whether the photo was kept or the save failed.
    EXPECT_EQ(captureWindow(), nullptr);
    return ok;
  }

  std::unique_ptr<db::Connection> conn_;
  shell::testing::RecordingUser user_;
  std::shared_ptr<QObject> object_;
  _clsTavRenWebCam* cam_ = nullptr;
  QString frameFile_;
};

TEST_P(WebCam, CaptureWithTheSaveFlagKeepsOneRowPerPatient) {
  if (!ready()) return;
  storeRow("H100", "old photo");
  // A second row for the same patient: the capture has to replace both, while the row of H200
  // stays.
  storeRow("H100", "older photo");
  storeRow("H200", "someone else");
  cam_->setIDNumber("H100");
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("True", &why)) << why.toStdString();
  const QDateTime before = QDateTime::currentDateTime();
  ASSERT_TRUE(capture(&why)) << why.toStdString();

  const QString path = cam_->ImagePath();
  EXPECT_EQ(path, cam_->TempPath() + "H100.jpeg");
  const QByteArray file = readAll(path);
  ASSERT_TRUE(file.startsWith("\xFF\xD8\xFF"));  // a JPEG, as its name and file type say
  QImage saved;
  ASSERT_TRUE(saved.loadFromData(file, "JPEG"));
  // The whole frame, scaled into the box and centred.
  ASSERT_EQ(saved.size(), QSize(153, 153));
  expectWholeFrameInBox(saved, patternFrame({320, 240}));

  const auto stored = rows("H100");
  ASSERT_EQ(stored.size(), 1u);
  const PhotoRow& r = stored[0];
  EXPECT_EQ(r.tableName, "tbMaster");
  EXPECT_EQ(r.fieldName, "PatientPhoto");
  EXPECT_EQ(r.fileType, ".jpeg");
  EXPECT_EQ(r.imgNote, "Image");
  // The row holds the photo file byte for byte, and FileSize is that length written as text.
  EXPECT_EQ(r.image, file);
  EXPECT_EQ(r.fileSize, QString::number(file.size()));
  ASSERT_TRUE(r.transDate);
  EXPECT_EQ(r.transDate->time().second(), 0);
  // The stored time has no seconds, so a capture at 10:15:50 may read 10:15:00, 50 seconds before
  // the time noted here. Two minutes cover that and a slow run.
  EXPECT_LE(std::abs(r.transDate->secsTo(before)), 120);
  EXPECT_EQ(rows("H200").size(), 1u);
}

TEST_P(WebCam, WithoutTheSaveFlagTheDatabaseIsLeftAndGetPhotoBringsTheStoredPhotoBack) {
  if (!ready()) return;
  // Ten by eight pixels cannot be mistaken for a captured photo, which is 153 by 153.
  QImage storedPicture(10, 8, QImage::Format_RGB32);
  storedPicture.fill(Qt::red);
  QByteArray storedBytes;
  {
    QBuffer b(&storedBytes);
    b.open(QIODevice::WriteOnly);
    storedPicture.save(&b, "BMP");
  }
  storeRow("H300", storedBytes);
  cam_->setIDNumber("H300");
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("0", &why));
  ASSERT_TRUE(capture(&why)) << why.toStdString();
  // With the flag off the capture still writes its photo file; only the database row is left
  // alone.
  EXPECT_EQ(QImage(cam_->ImagePath(), "JPEG").size(), QSize(153, 153));
  ASSERT_EQ(rows("H300").size(), 1u);
  EXPECT_EQ(rows("H300")[0].image, storedBytes);
  EXPECT_EQ(rowCount(), 1);

  QImage picture;
  ASSERT_TRUE(cam_->GetPhoto(&picture, &why)) << why.toStdString();
  EXPECT_EQ(picture.size(), QSize(10, 8));
  // GetPhoto replaces the captured file with the stored bytes unchanged, here a BMP under a .jpeg
  // name.
  EXPECT_EQ(readAll(cam_->ImagePath()), storedBytes);

  // No stored photo: nothing comes back and the file stays as it was.
  cam_->setIDNumber("H999");
  writeAll(cam_->ImagePath(), "mine");
  // Starts with a real picture, so that a null one afterwards shows GetPhoto emptied it. Having no
  // stored photo counts as success, not as an error.
  picture = QImage(1, 1, QImage::Format_RGB32);
  ASSERT_TRUE(cam_->GetPhoto(&picture, &why)) << why.toStdString();
  EXPECT_TRUE(picture.isNull());
  EXPECT_EQ(readAll(cam_->ImagePath()), "mine");
}

TEST_P(WebCam, IdentificationNumbersAreStoredAsGivenAndNamedSafely) {
  if (!ready()) return;
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("-1", &why));
  // Numbers that would lose a character to the file name keep a name of their own: a plain
  // number keeps the name photos were stored under before, and no name leaves the folder.
  struct Case { const char* id; const char* file; };
  // A character that cannot stay becomes a percent sign and its hex code, so "/" turns into %2F.
  // The percent sign is itself encoded as %25, which keeps "P10%2F01" (P10%252F01) apart from
  // "P10/01" (P10%2F01). Of leading dots only the first is encoded, which is enough to stop the
  // name meaning a parent folder.
  const Case cases[] = {{"P1001", "P1001.jpeg"},          {"P10/01", "P10%2F01.jpeg"},  {"P10\\01", "P10%5C01.jpeg"},
                        {"P10%2F01", "P10%252F01.jpeg"},  {"O'BRIEN", "O'BRIEN.jpeg"},  {"../x", "%2E.%2Fx.jpeg"},
                        {"..\\..\\y", "%2E.%5C..%5Cy.jpeg"}, {"A:B*C?", "A%3AB%2AC%3F.jpeg"}, {"T\tÄ", "T%09Ä.jpeg"}};
  std::map<QString, QByteArray> taken;
  int shade = 0;
  for (auto [id, file] : cases) {
    cam_->setIDNumber(QString::fromUtf8(id));
    EXPECT_EQ(cam_->ImagePath().toStdString(), (cam_->TempPath() + QString::fromUtf8(file)).toStdString());
    // Each patient's own picture, so that one written over another shows.
    QImage frame(64, 48, QImage::Format_RGB32);
    // Steps of 36 degrees give the nine cases hues from 0 to 288, none repeated. The counter moves
    // on here, so the first file below is frame1.png.
    frame.fill(QColor::fromHsv(shade++ * 36, 255, 255));
    const QString source = qs(folders_.root() / ("frame" + std::to_string(shade) + ".png"));
    ASSERT_TRUE(frame.save(source));
    useSource(object_, [source] { return std::make_unique<webcam::FileFrameSource>(source); });
    ASSERT_TRUE(capture(&why)) << id << ": " << why.toStdString();
    // The row is looked up by the number as given: the encoding applies to the file name only.
    const auto stored = rows(QString::fromUtf8(id));
    ASSERT_EQ(stored.size(), 1u) << id;
    EXPECT_EQ(stored[0].image, readAll(cam_->ImagePath())) << id;
    taken[QString::fromUtf8(id)] = stored[0].image;
  }
  // As many files as cases means no two numbers share a name. Hidden files are counted too, since
  // a name that kept its leading dot would otherwise be missed.
  EXPECT_EQ(QDir(cam_->TempPath()).entryList(QDir::Files | QDir::Hidden).size(), std::size(cases));
  EXPECT_FALSE(QFile::exists(QDir(cam_->TempPath()).filePath("../x.jpeg")));
  // A second pass after all captures, because a later patient's photo written over an earlier one
  // would not show inside the first loop.
  for (const auto& [id, bytes] : taken) {
    cam_->setIDNumber(id);
    EXPECT_EQ(readAll(cam_->ImagePath()), bytes) << id.toStdString();
    QImage back;
    ASSERT_TRUE(cam_->GetPhoto(&back, &why)) << why.toStdString();
    EXPECT_EQ(back.size(), QSize(153, 153)) << id.toStdString();
  }
  struct stat st {};
  ASSERT_EQ(::stat(cam_->TempPath().toLocal8Bit().constData(), &st), 0);
  // Patient photos are readable by the owner only: no permission for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_P(WebCam, AnEmptyIdentificationNumberIsRefusedBeforeAnythingIsWritten) {
  if (!ready()) return;
  // A row that an empty number would match, so a lookup that was not refused would bring back this
  // one.
  storeRow("", "keyless");
  cam_->setIDNumber("");
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("True", &why));
  EXPECT_FALSE(cam_->TakePhoto(&why));
  EXPECT_TRUE(why.contains("identification number")) << why.toStdString();
  EXPECT_EQ(captureWindow(), nullptr);
  QImage picture;
  // Emptied before each call, so that the text checked below comes from that call and not from the
  // one before.
  why.clear();
  EXPECT_FALSE(cam_->GetPhoto(&picture, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_TRUE(picture.isNull());
  why.clear();
  EXPECT_FALSE(cam_->SaveImagetoDB(&why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_TRUE(QDir(cam_->TempPath()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(rowCount(), 1);
}

TEST_P(WebCam, FailuresReachTheCaller) {
  if (!ready()) return;
  cam_->setIDNumber("H400");
  QString why;
  // No photo file yet.
  EXPECT_FALSE(cam_->SaveImagetoDB(&why));
  EXPECT_TRUE(why.contains("H400.jpeg")) << why.toStdString();

  // No connection: the store fails and closes the window, and no photo file looks like a kept one.
  ASSERT_TRUE(cam_->setSaveToDatabase("1", &why));
  // The window still opens and takes the frame; it is the save after "Save Photo" that fails,
  // closes the window and hands its reason to TakePhoto.
  user_.connection = nullptr;
  why.clear();
  EXPECT_FALSE(capture(&why));
  EXPECT_TRUE(why.contains("connection")) << why.toStdString();
  EXPECT_FALSE(QFile::exists(cam_->ImagePath()));
  cam_->SetTavrenUser(nullptr);
  // The picture pointer may be null when the caller only wants the photo file.
  EXPECT_FALSE(cam_->GetPhoto(nullptr, &why));
  EXPECT_TRUE(why.contains("current user")) << why.toStdString();
  // The client hands the user over by name.
  ASSERT_TRUE(QMetaObject::invokeMethod(object_.get(), "SetTavrenUser", Q_ARG(QObject*, &user_)));
  // The connection is set after the user was handed over, so the read below succeeds only if the
  // connection is taken from the user at the time of use.
  user_.connection = conn_.get();
  EXPECT_TRUE(cam_->GetPhoto(nullptr, &why)) << why.toStdString();

  // A refused insert keeps the photo stored before.
  if (GetParam() != db::Backend::SQLite) return;
  storeRow("H400", "kept");
  writeAll(cam_->ImagePath(), "new photo");
  // The trigger stops inserts but not deletes. If the old row were removed and that removal not
  // undone, the patient would be left without a photo.
  ASSERT_TRUE(conn_->exec("CREATE TRIGGER patient_data.refuse BEFORE INSERT ON tbdbimage "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  why.clear();
  EXPECT_FALSE(cam_->SaveImagetoDB(&why));
  EXPECT_TRUE(why.contains("refused")) << why.toStdString();
  ASSERT_EQ(rows("H400").size(), 1u);
  EXPECT_EQ(rows("H400")[0].image, "kept");
}

// Each Patient ID is its own patient as the archive keys it: case counts, blanks around it are
// padding. A capture for one never takes, and a read never writes, another patient's photo.
TEST_P(WebCam, EachPatientIdKeepsItsOwnPhoto) {
  if (!ready()) return;
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("True", &why));
  // 63 sevens and a letter make 64 characters, the longest number accepted.
  const QString longest = QString(63, QLatin1Char('7')) + QStringLiteral("Z");
  // Two pairs differ in case alone, one of them with a letter outside ASCII, where case rules of
  // databases and file systems tend to differ.
  const QStringList ids = {"abc", "ABC", "Müller", "MÜLLER", longest};
  std::map<QString, QByteArray> taken;
  int shade = 0;
  for (const QString& id : ids) {
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(QColor::fromHsv(shade++ * 60, 255, 255));
    const QString source = qs(folders_.root() / ("own" + std::to_string(shade) + ".png"));
    ASSERT_TRUE(frame.save(source));
    useSource(object_, [source] { return std::make_unique<webcam::FileFrameSource>(source); });
    cam_->setIDNumber(id);
    ASSERT_TRUE(capture(&why)) << id.toStdString() << ": " << why.toStdString();
    taken[id] = readAll(cam_->ImagePath());
  }
  EXPECT_EQ(rowCount(), ids.size());
  EXPECT_EQ(QDir(cam_->TempPath()).entryList(QDir::Files).size(), ids.size());
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    const auto stored = rows(id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].image, taken[id]);
  }
  // Each read brings back its own photo, and leaves the other patients' files as they were.
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    cam_->setIDNumber(id);
    QImage back;
    ASSERT_TRUE(cam_->GetPhoto(&back, &why)) << why.toStdString();
    EXPECT_FALSE(back.isNull());
    EXPECT_EQ(readAll(cam_->ImagePath()), taken[id]);
  }
  // Checked again once all reads are done: a read that wrote into another patient's file would
  // show only now.
  for (const QString& id : ids) {
    cam_->setIDNumber(id);
    EXPECT_EQ(readAll(cam_->ImagePath()), taken[id]) << id.toStdString();
  }
  // A number padded with blanks is the same patient.
  cam_->setIDNumber(" ABC  ");
  // Blanks are cut from both ends while the case is kept, so this is the file of "ABC" and not of
  // "abc".
  EXPECT_EQ(cam_->ImagePath(), cam_->TempPath() + "ABC.jpeg");
  QImage back;
  ASSERT_TRUE(cam_->GetPhoto(&back, &why)) << why.toStdString();
  EXPECT_EQ(readAll(cam_->ImagePath()), taken["ABC"]);
}

// One character past the longest Patient ID: said in words before anything is written.
TEST_P(WebCam, AnIdLongerThanAPatientIdIsRefusedInWords) {
  if (!ready()) return;
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("True", &why));
  cam_->setIDNumber(QString(65, QLatin1Char('8')));
  // A window that opened after all is closed, so that the check ends.
  QTimer::singleShot(0, [] {
    if (QDialog* w = captureWindow()) w->reject();
  });
  EXPECT_FALSE(cam_->TakePhoto(&why));
  // Lets the queued timer run inside this test. Left pending, it would fire in the modal loop of a
  // later test and close that window.
  QCoreApplication::processEvents();
  EXPECT_TRUE(why.contains("at most 64")) << why.toStdString();
  EXPECT_EQ(captureWindow(), nullptr);
  EXPECT_TRUE(QDir(cam_->TempPath()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(rowCount(), 0);
}

// A database made before the photo table took every Patient ID is widened by its migration.
TEST_P(WebCam, AnOlderPhotoTableTakesALongestPatientIdAfterItsMigration) {
  if (!ready()) return;
  if (GetParam() == db::Backend::PostgreSQL) {
    // Puts back a column of 50 characters. SQLite does not enforce a declared text length, so
    // there the version number alone is set back.
    ASSERT_TRUE(conn_->exec("ALTER TABLE " + table() + " ALTER COLUMN IDKEY TYPE varchar(50)").ok());
  }
  const QString versions = conn_->dialect().table(conn_->settings().defaultDatabase, "SchemaVersion");
  // With the recorded version at 2, the next migration runs the later steps for this component
  // again, although SetUp has already brought the database up to date.
  ASSERT_TRUE(conn_->exec(db::Statement("UPDATE " + versions + " SET Version = 2 WHERE Component = ?", {"patient_data"}))
                  .ok());
  QString why;
  ASSERT_TRUE(shell::migrateShellDatabases(*conn_, &why)) << why.toStdString();
  ASSERT_TRUE(cam_->setSaveToDatabase("True", &why));
  const QString longest = QString(64, QLatin1Char('9'));
  cam_->setIDNumber(longest);
  ASSERT_TRUE(capture(&why)) << why.toStdString();
  ASSERT_EQ(rows(longest).size(), 1u);
  // Without the file, the bytes compared at the end can only come from the stored row.
  QFile::remove(cam_->ImagePath());
  QImage back;
  ASSERT_TRUE(cam_->GetPhoto(&back, &why)) << why.toStdString();
  EXPECT_EQ(back.size(), QSize(153, 153));
  EXPECT_EQ(readAll(cam_->ImagePath()), rows(longest)[0].image);
}

// The database refusing the row: the capture says so in words and leaves no photo file.
TEST_P(WebCam, ARefusedRowLeavesNoPhotoFile) {
  if (!ready()) return;
  // SQLite cannot add a CHECK constraint to an existing table, so a trigger refuses the row there
  // and a named constraint on PostgreSQL. Both put the word "refused" into the database's message,
  // which the test looks for.
  const char* refuse = GetParam() == db::Backend::SQLite
                           ? "CREATE TRIGGER patient_data.refuse BEFORE INSERT ON tbdbimage "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                           : nullptr;
  ASSERT_TRUE(conn_->exec(refuse ? QString::fromLatin1(refuse)
                                 : "ALTER TABLE " + table() + " ADD CONSTRAINT refused CHECK (IDKEY <> 'H800')")
                  .ok());
  QString why;
  ASSERT_TRUE(cam_->setSaveToDatabase("True", &why));
  cam_->setIDNumber("H800");
  EXPECT_FALSE(capture(&why));
  EXPECT_TRUE(why.startsWith("The photo of H800 was not stored in the database: ")) << why.toStdString();
  EXPECT_TRUE(why.contains("refused")) << why.toStdString();
  EXPECT_TRUE(QDir(cam_->TempPath()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(rowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Db, WebCam, test::allBackends(), test::backendName);

// Members that need no database.
class WebCamObject : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = createWebCam();
    ASSERT_TRUE(object_);
    cam_ = cam(object_);
    // The state outlives the instances of earlier tests on this thread.
    ASSERT_TRUE(cam_->setSaveToDatabase("False", nullptr));
  }
  void TearDown() override { useSource(object_, {}); }
  // A member, so the temporary folders are in place before SetUp creates the object, and its photo
  // folder is made inside them.
  test::TempSuiteFolders folders_;
  std::shared_ptr<QObject> object_;
  _clsTavRenWebCam* cam_ = nullptr;
};

TEST_F(WebCamObject, SaveToDatabaseReadsItsTextAsABoolean) {
  struct Case { const char* text; bool flag; };
  for (auto [text, flag] :
       {Case{"True", true}, Case{"False", false}, Case{"-1", true}, Case{"0", false}, Case{"1", true}}) {
    QString why;
    EXPECT_TRUE(cam_->setSaveToDatabase(text, &why)) << text;
    EXPECT_EQ(object_->property("SaveToDatabase").toBool(), flag) << text;
  }
  QString why;
  // The last case above left the flag true, so finding it still true shows that it was kept and
  // not reset to false.
  EXPECT_FALSE(cam_->setSaveToDatabase("yes", &why));
  EXPECT_EQ(why, "Type mismatch");
  EXPECT_TRUE(object_->property("SaveToDatabase").toBool()) << "a refused text leaves the flag";
  // The client sets it by name.
  object_->setProperty("SaveToDatabase", false);
  EXPECT_FALSE(object_->property("SaveToDatabase").toBool());
}

TEST_F(WebCamObject, GetWordTakesTheTextBeforeTheFirstSeparator) {
  struct Case { const char* group; const char* separator; const char* word; const char* rest; };
  for (auto [group, separator, word, rest] :
       {Case{"C:\\Windows", "\\", "C:", "Windows"}, Case{"no separator", "\\", "no separator", ""},
        Case{"a--b--c", "--", "a", "b--c"}, Case{"", "\\", "", ""}}) {
    // GetWord takes both texts by reference and shortens the first to what follows the separator:
    // "a--b--c" gives "a" and leaves "b--c". Without a separator the whole text is the word and
    // nothing is left.
    QString g = group, s = separator;
    EXPECT_EQ(cam_->GetWord(g, s), word) << group;
    EXPECT_EQ(g, rest) << group;
    EXPECT_EQ(s, separator);
  }
}

TEST_F(WebCamObject, StateIsSharedOnAThreadAndKeptApartBetweenThreads) {
  auto other = createWebCam();
  cam(other)->setIDNumber("A1");
  QString why;
  ASSERT_TRUE(cam(other)->setSaveToDatabase("True", &why));
  EXPECT_TRUE(cam_->ImagePath().endsWith("/A1.jpeg"));
  EXPECT_TRUE(object_->property("SaveToDatabase").toBool());
  QString elsewhere;
  // The same object is used from a second thread, so any difference comes from the thread and not
  // the instance. The join comes before the result is read.
  std::thread([&] {
    cam_->setIDNumber("B2");
    elsewhere = cam_->ImagePath();
  }).join();
  EXPECT_EQ(elsewhere, cam_->TempPath() + "B2.jpeg");
  EXPECT_TRUE(cam_->ImagePath().endsWith("/A1.jpeg"));
}

TEST_F(WebCamObject, WithoutACameraTheBoxStaysDarkAndOnlyCancelCloses) {
  cam_->setIDNumber("H500");
  useSource(object_, [] { return std::unique_ptr<webcam::FrameSource>(); });
  // The checks sit in the queued action, and this flag proves that it ran.
  bool checked = false;
  whenShown([&](QDialog& w) {
    auto* message = w.findChild<QLabel*>("lblMessage");
    EXPECT_TRUE(message->isVisible());
    EXPECT_FALSE(message->text().isEmpty());
    EXPECT_FALSE(w.findChild<QLabel*>("CaptureWindow")->isVisible());
    // The message label covers columns and rows 4 to 148 of the box, so the pixel at (150, 2)
    // shows the background and never the text.
    EXPECT_EQ(w.findChild<QLabel*>("picCapture")->grab().toImage().pixelColor(150, 2), QColor(0x40, 0x40, 0x40));
    screenshot(w, "frmTavRenWebCam-no-camera");
    EXPECT_FALSE(w.findChild<QPushButton*>("cmdCapture")->isEnabled());
    // Drawn greyed, not like the pressable "Cancel" beside it.
    const auto face = [&](const char* name) { return w.findChild<QPushButton*>(name)->grab().toImage().pixelColor(4, 4); };
    EXPECT_NE(face("cmdCapture"), face("cmdCancel"));
    press(w, "cmdCapture");
    EXPECT_TRUE(w.isVisible());
    press(w, "cmdCancel");
    checked = true;
  });
  QString why;
  // Closing with "Cancel" is no failure: TakePhoto returns true and simply leaves no photo file.
  EXPECT_TRUE(cam_->TakePhoto(&why)) << why.toStdString();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(QFile::exists(cam_->ImagePath()));

  // A picture file that cannot be read is no camera either.
  useSource(object_, [] { return std::make_unique<webcam::FileFrameSource>("/nonexistent.png"); });
  whenShown([](QDialog& w) {
    const QString message = w.findChild<QLabel*>("lblMessage")->text();
    EXPECT_TRUE(message.contains("nonexistent")) << message.toStdString();
    EXPECT_FALSE(w.findChild<QPushButton*>("cmdCapture")->isEnabled());
    // Escape makes a QDialog reject, so it ends the window the same way as "Cancel".
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &escape);
  });
  EXPECT_TRUE(cam_->TakePhoto(&why));
}

#ifdef TAVREN_WEBCAM_CAMERA
TEST_F(WebCamObject, TheDefaultCameraSourceWithoutADeviceLeavesTheBoxDark) {
  // No factory is set in this test, so the library's own camera source is used; on a machine with
  // a camera the box would not stay dark.
  if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  cam_->setIDNumber("H700");
  whenShown([](QDialog& w) {
    EXPECT_EQ(w.findChild<QLabel*>("lblMessage")->text(), "No camera is connected.");
    press(w, "cmdCapture");
    EXPECT_TRUE(w.isVisible());
    press(w, "cmdCancel");
  });
  QString why;
  EXPECT_TRUE(cam_->TakePhoto(&why)) << why.toStdString();
  EXPECT_FALSE(QFile::exists(cam_->ImagePath()));
}
#endif

TEST_F(WebCamObject, TheCaptureWindowShowsTheWholeFrameScaledIntoItsBox) {
  cam_->setIDNumber("H600");
  const QString frameFile = qs(folders_.root() / "frame.png");
  // A small camera's frame is scaled up whole, not cut to a magnified corner.
  ASSERT_TRUE(patternFrame({100, 50}).save(frameFile));
  useSource(object_, [frameFile] { return std::make_unique<webcam::FileFrameSource>(frameFile); });
  // Reading the picture loads the window hidden, still without a picture.
  EXPECT_TRUE(cam_->PictureCapture().isNull());
  whenShown([](QDialog& w) {
    EXPECT_EQ(w.windowTitle(), "Take Photo");
    EXPECT_TRUE(w.findChild<QPushButton*>("cmdCapture")->isDefault());
    auto* box = w.findChild<QLabel*>("picCapture");
    // 2295 twips at 15 to a pixel are 153.
    EXPECT_EQ(box->size(), QSize(153, 153));
    EXPECT_EQ(w.findChild<QLabel*>("CaptureWindow")->geometry(), QRect(0, 0, 153, 153));
    EXPECT_FALSE(w.findChild<QLabel*>("lblMessage")->isVisible());
    // The button is enabled only by a first frame, so the file source has delivered one by the
    // time this action runs.
    EXPECT_TRUE(w.findChild<QPushButton*>("cmdCapture")->isEnabled());
    screenshot(w, "frmTavRenWebCam");
    press(w, "cmdCapture");
  });
  QString why;
  ASSERT_TRUE(cam_->TakePhoto(&why)) << why.toStdString();
  QImage saved(cam_->ImagePath(), "JPEG");
  ASSERT_EQ(saved.size(), QSize(153, 153));
  expectWholeFrameInBox(saved, patternFrame({100, 50}));
  // Photos are data: they live under the data folder, not the cache.
  EXPECT_TRUE(cam_->ImagePath().startsWith(qs(folders_.data()))) << cam_->ImagePath().toStdString();
}

TEST(WebCamLibrary, LoadsOnlyFromTheInstallationsLibraryFolder) {
  test::TempSuiteFolders folders;
  test::ensureApplication();
  QString why;
  // Another folder on the library path holding a copy is not looked at.
  test::TempDir elsewhere, empty;
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + "/libTavrenWebCam.so",
                          qs(elsewhere / "libTavrenWebCam.so")));
  test::ScopedEnv path("LD_LIBRARY_PATH", elsewhere.path().string());
  test::ScopedEnv plugins("QT_PLUGIN_PATH", elsewhere.path().string());
  // An empty folder is named as the library folder, so a creation that succeeded would have to
  // come from the copy on the search paths.
  com::setLibraryFolder(qs(empty.path()));
  EXPECT_FALSE(com::createObject(QLatin1String(webcam::kProgId), &why));
  EXPECT_TRUE(why.contains("not installed")) << why.toStdString();
  com::setLibraryFolder({});

  // The name in lower case finds the class too, so names are matched without regard to case.
  auto object = com::createObject("tavrenwebcam.clstavrenwebcam", &why);
  ASSERT_TRUE(object) << why.toStdString();
  EXPECT_NE(qobject_cast<_clsTavRenWebCam*>(object.get()), nullptr);
  EXPECT_TRUE(cam(object)->TempPath().endsWith('/'));
  // Here the library is found but has no such class, which must also give null and a reason.
  EXPECT_FALSE(com::createObject("TavrenWebCam.NoSuchClass", &why));
  EXPECT_FALSE(why.isEmpty());
}

}  // namespace
