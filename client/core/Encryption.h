#pragma once
// The client's reversible scrambler of short texts (the image-get code of result entry, the
// passwords of imported HIS doctors). A scrambled text is two hexadecimal digits of the starting
// offset, then two characters per source character: the upper-case hexadecimal digits of one
// scrambled byte, a blank in front of a single digit. Characters are handled by their codes in
// the system code page (Windows-1252). Scrambled texts are never logged or shown by the client.

#include <QString>

namespace tavren::client {

class Encryption {
 public:
  // Action "E" scrambles Src with Key, "D" unscrambles; any other action (lower case included)
  // gives "". Throws ClientError for an empty key when there is a character to scramble.
  QString Crypt(QString& Action, QString& Key, QString& Src);
};

// The key text the client scrambles with: setting "PACS" "Encryption" "Key".
QString CryptKey();
// The starting offset of scrambled texts: setting "PACS" "Encryption" "Offset" (16 to 254).
int CryptOffset();

}  // namespace tavren::client
