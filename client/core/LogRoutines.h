#pragma once
// modMain's log, progress and window routines, shared by every window of the client.

#include <QString>

#include <functional>

class QWidget;

namespace tavren::client {

// Adds Text to the log window (newest first, or appended with atEnd) and to the launcher's copy
// (always newest first), and brings the log window up.
void LogMessage(const QString& text, bool atEnd = false);
// A tool without windows takes the log lines itself; an empty sink gives them back to the windows.
void SetLogSink(std::function<void(const QString&)> sink);
// The sink in force; empty while the windows take the lines.
std::function<void(const QString&)> LogSinkInForce();
// Appends Text, time first, as one line to the client's log file (TavrenPacs.log in the data folder) and
// raises no window: for a window on a public screen, whose failures are for the staff, not for
// whoever stands at it. A tool's log sink takes the line instead.
void LogToFile(const QString& text);
QString LogFilePath();
// With "Debug Mode" ticked: counts and shows the step.
void DebugStep();
void ShowProgress(int count);
void HideProgress();
void StepProgress();
// The progress window's info line, and its bar set back to 0 with a new maximum.
void ProgressInfo(const QString& text);
void ResetProgressBar(int maximum);
void UnloadOtherForms(QWidget* keepForm);
void UnloadAllFormsExcept(QWidget* keepForm);
void UnloadFormByHandle(qulonglong hWnd, qulonglong keepHwnd);
// True for any text but the empty one; else shows Prompt (critical icon, OK, empty title).
bool IsFilled(const QString& text, const QString& prompt);
// Key filter: digits and control keys pass, any other key becomes 0.
void DigitsOnlyKey(short& keyAscii);
// Creates the webcam library object once; a failed creation raises ClientError and is tried
// again at the next call.
void InitWebCam();

// The log as the two boxes hold it (for the state dump).
QString LogWindowText();
QString LauncherLogText();

}  // namespace tavren::client
