/*
 * Helpers shared by the client's windows, in several independent groups: storing and restoring
 * window geometry, splitting and cleaning text, window stacking, writing a FlexGrid to the log
 * window or an HTML file, and making folders. The geometry functions meet only in the settings
 * store, where both build their keys with windowKey, so a caption must be the same at save and at
 * restore. The grid functions walk Rows() from 0 and therefore include the header. Drive-form
 * paths go through NativeFolder before they reach the file system.
 */
#include "General.h"

#include "ClientError.h"
#include "FlexGrid.h"
#include "Forms.h"
#include "LogForms.h"

#include "platform/files/DriveMap.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace tavren::client {

namespace {

// For a window titled "TAVREN PACS" the width is kept under "TAVREN PACS Width".
std::string windowKey(const QWidget* form, const char* suffix) {
  return (form->windowTitle() + QLatin1Char(' ') + QLatin1String(suffix)).toStdString();
}

// A setting that was not stored reads as empty text and so as 0, which the callers take to mean
// that there is nothing to restore.
double storedNumber(const QWidget* form, const char* suffix) {
  return vb::Val(GetSetting("PACS", "WindowSize", windowKey(form, suffix), ""));
}

// The BorderStyle property decides when it is set; otherwise equal minimum and maximum sizes mark
// a window that cannot be resized.
bool fixedBorder(const QWidget* form) {
  const QVariant style = form->property("BorderStyle");
  if (style.isValid()) return style.toInt() == 1;
  return form->minimumSize() == form->maximumSize();
}

// Minimised is tested first because Qt can hold both states at once.
int windowStateNumber(const QWidget* form) {
  if (form->isMinimized()) return 1;
  if (form->isMaximized()) return 2;
  return 0;
}

void ignoring(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Matches "C:", "C:\x" and "C:/x", but not "C:x", where no separator follows the colon.
bool isDriveForm(const QString& value) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
  return drive.match(value).hasMatch();
}

}  // namespace

// Size, place and state are three separate guarded steps, so a failure in one does not cost the
// others. The maximised state comes last, leaving the restored size and place as the ones the
// window returns to.
void RestoreFormSize(QWidget* form) {
  if (!form) return;
  ignoring([&] {
    if (fixedBorder(form)) return;
    const double w = storedNumber(form, "Width");
    // A stored width of 15960 twips gives 15960 / 15 = 1064 pixels. Width and height are set one
    // at a time, so either may be missing.
    if (w > 0) form->resize(vb::CLng(w / kTwipsPerPixel), form->height());
    const double h = storedNumber(form, "Height");
    if (h > 0) form->resize(form->width(), vb::CLng(h / kTwipsPerPixel));
  });
  ignoring([&] {
    const double left = storedNumber(form, "Left");
    // Negative values are valid here, since a screen can lie to the left of or above the main one;
    // that is why the test is not for values above 0.
    if (left != 0) form->move(vb::CLng(left / kTwipsPerPixel), form->y());
    const double top = storedNumber(form, "Top");
    if (top != 0) form->move(form->x(), vb::CLng(top / kTwipsPerPixel));
  });
  ignoring([&] {
    const double state = storedNumber(form, "WinState");
    // A window is never brought back minimised.
    if (state > 0) form->setWindowState(Qt::WindowMaximized);
  });
}

void SaveFormSize(QWidget* form) {
  if (!form) return;
  const auto save = [&](const char* suffix, long long value) {
    // The first write that fails throws, so the values after it are not written.
    std::string error;
    if (!SaveSetting("PACS", "WindowSize", windowKey(form, suffix), std::to_string(value), &error))
      throw ClientError(QString::fromStdString(error));
  };
  // A minimised or maximised window keeps its normal place as the one to come back to.
  const QRect normal = form->isMinimized() || form->isMaximized() ? form->normalGeometry() : form->geometry();
  // Qt may have no valid normal geometry to report, in which case the current one is used.
  const QRect r = normal.isValid() ? normal : form->geometry();
  save("Width", static_cast<long long>(r.width()) * kTwipsPerPixel);
  save("Height", static_cast<long long>(r.height()) * kTwipsPerPixel);
  save("Left", static_cast<long long>(form->x()) * kTwipsPerPixel);
  save("Top", static_cast<long long>(form->y()) * kTwipsPerPixel);
  const int state = windowStateNumber(form);
  // For a minimised window nothing is written, so the state stored earlier stays.
  if (state != 1) save("WinState", state);
}

QString NextToken(QString& text, const QString& delimiter) {
  // An empty delimiter would hand back nothing and leave the text: callers loop until the text
  // is empty, so it takes the whole text instead.
  const qsizetype p = delimiter.isEmpty() ? -1 : text.indexOf(delimiter, 0, Qt::CaseSensitive);
  if (p < 0) {
    QString all = text;
    text.clear();
    return all;
  }
  QString token = text.left(p);
  // With "a\b" and "\" the first call returns "a" and leaves "b"; the second finds no delimiter,
  // returns "b" and leaves the text empty, which ends the caller's loop.
  text = text.mid(p + delimiter.size());
  return token;
}

// Only backslashes split the path, so one written with forward slashes comes back whole.
QString FileNameOfPath(const QString& path) {
  QString rest = path, last;
  while (!rest.isEmpty()) {
    const QString token = NextToken(rest, QStringLiteral("\\"));
    // A trailing backslash leaves an empty remainder, not an empty last token.
    last = token;
  }
  return last;
}

// "CT 1.5/a" becomes "CT_1_5a". Different texts can give the same name, so the result is no unique
// key.
QString SafeName(const QString& text) {
  QString s = text;
  s.replace(QLatin1Char(' '), QLatin1Char('_'));
  s.remove(QLatin1Char('/'));
  s.replace(QLatin1Char('\''), QLatin1Char('_'));
  s.replace(QLatin1Char('.'), QLatin1Char('_'));
  return s;
}

void KeepOnTop(QWidget* window, bool onTop) {
  if (!window) return;
  const QRect place = window->geometry();
  // Visibility is read before the flag changes, so a window that was hidden is not shown by this
  // call.
  const bool shown = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  // Changing a window flag hides the window; it comes back where it was.
  window->setGeometry(place);
  if (shown) window->show();
}

void SetTopMost(QWidget* window, bool onTop) {
  if (!window) return;
  KeepOnTop(window, onTop);
  // The move has to follow KeepOnTop, which puts the window back at its former place.
  window->move(0, 0);
}

void GridToLogText(const FlexGrid& grid) {
  auto* log = DefaultFormAs<frmLog>(QStringLiteral("frmLog"));
  if (!log) throw ClientError(QStringLiteral("Window not available: frmLog"));
  // Hidden while the lines are added, so the box is not repainted for each one.
  log->txtLog->setVisible(false);
  for (int r = 0; r < grid.Rows(); ++r) {
    QString line(248, QLatin1Char(' '));
    int p = 0;
    for (int c = 0; c < grid.Cols(); ++c) {
      // PutText inserts rather than overwrites, pushing the blanks to the right. The columns still
      // line up because a cell has at most 24 characters and the next one goes in 25 further on,
      // beyond everything inserted so far.
      PutText(line, QString::fromStdString(vb::Trim(grid.TextMatrix(r, c).left(24).toStdString())), p);
      p += 25;
    }
    log->txtLog->appendPlainText(line);
  }
  log->txtLog->setVisible(true);
}

QString GridToHTML(FlexGrid& grid, bool append) {
  const QString path = QDir(QString::fromStdString(files::cacheDir().string())).filePath(QStringLiteral("output.html"));
  QFile file(path);
  try {
    // The folder must exist before the file can be created in it.
    files::ensureDir(files::cacheDir());
    if (!file.open(append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
      throw ClientError(file.errorString());
    const auto write = [&](const QString& line) { file.write((line + QStringLiteral("\r\n")).toUtf8()); };
    write(QStringLiteral("<BR />"));
    write(QStringLiteral("<TABLE border=1 cellspacing= 0  cellpadding= 3   bordercolor=silver >"));
    for (int r = 0; r < grid.Rows(); ++r) {
      write(QStringLiteral("<TR>"));
      // Reading a cell's colour means making it the current cell, so the grid's Row and Col are
      // changed by this export.
      grid.setRow(r);
      // The sixth cell carries the row's colour; a narrower grid has none.
      long colour = 0;
      if (grid.Cols() > 5) {
        grid.setCol(5);
        colour = grid.CellBackColor();
      }
      for (int c = 0; c < grid.Cols(); ++c)
        write(QStringLiteral("<TD bgcolor= ") + ColorToHTML(QString::number(colour)) + QLatin1Char('>') +
              grid.TextMatrix(r, c).trimmed().toHtmlEscaped() + QStringLiteral("</TD>\r\n"));
      write(QStringLiteral("</TR>"));
    }
    write(QStringLiteral("</TABLE>"));
    write(QStringLiteral("<BR />"));
    file.close();
  } catch (const std::exception& e) {
    // The file is closed before the message box waits for the user. The path is returned in this
    // case too, so it does not prove that the file is complete.
    if (file.isOpen()) file.close();
    ui::prompts().message(ErrorDescription(e).toStdString());
  }
  return path;
}

QString ColorToHTML(const QString& colorText) {
  const double n = vb::Val(colorText.toStdString());
  if (n == 0) return {};
  QString h = QString::number(static_cast<qulonglong>(static_cast<long long>(n)) & 0xFFFFFFFFULL, 16).toUpper();
  if (h.size() < 6) h = h.rightJustified(6, QLatin1Char('0'));
  // For "255" the padded hex text is "0000FF"; taking its pairs from last to first gives "FF0000".
  return h.mid(4, 2) + h.mid(2, 2) + h.mid(0, 2);
}

void PutText(QString& line, const QString& text, int pos) {
  // A negative position counts as 0.
  const int p = std::clamp(pos, 0, static_cast<int>(line.size()));
  line.insert(p, text);
}

QString NativeFolder(const QString& value) {
  if (!isDriveForm(value)) return value;
  auto native = files::logicalToFile(value.toStdString());
  return native ? QString::fromStdString(native->string()) : QString();
}

void MakePath(const QString& path) {
  QString native = path;
  if (isDriveForm(path)) {
    // The drive's directory stands for the root; only the levels under it are made.
    const qsizetype last = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    // A bare "C:" has no separator and so no level to make. Otherwise the text after the last
    // separator is dropped, as it may be a file name.
    if (last < 2) return;
    native = NativeFolder(path.left(last + 1));
    if (native.isEmpty()) return;
    native += QLatin1Char('/');
  } else if (path.startsWith(QStringLiteral("\\\\"))) {
    return;  // network shares have no place here
  }
  native.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The search starts at 1 to skip a leading root slash. For "/x/y/" it stops at 2 and makes "/x",
  // then at 4 and makes "/x/y". Parents have to come first because mkdir makes one level at a
  // time; for a folder that exists it just returns false.
  qsizetype p = native.indexOf(QLatin1Char('/'), 1);
  while (p > 0) {
    QDir().mkdir(native.left(p));
    p = native.indexOf(QLatin1Char('/'), p + 1);
  }
}

}  // namespace tavren::client
