#pragma once
// The worklist program's module: the HL7-mode connection and the word splitter.

#include "platform/db/Connection.h"

#include <QString>

#include <functional>
#include <memory>

namespace tavren::worklist {

// Takes the leading word off text: the part before the first separator (exact compare), the
// rest left in text; without a separator the whole text, leaving it empty.
QString TakeWord(QString& text, const QString& separator);

// The first line of a connection-string file in the configuration folder, with its password
// shown as "****".
QString maskPassword(const QString& connectionString);

struct modTavrenWorklist {
  std::unique_ptr<db::Connection> HL7Connection;
  QString HL7ConnectionString;

  // Reads HL7ConnectionString from DBServer.txt (the embedded default without it).
  bool ReadDBServerFile(db::ConnectionSettings& settings, QString* error);
  // Opens HL7Connection on the DICOM database; every step's failure goes to the log.
  void ConnectHL7DB(const std::function<void(const QString&)>& AppendLog);
  void ReconnectHL7DB(const std::function<void(const QString&)>& AppendLog);
};

}  // namespace tavren::worklist
