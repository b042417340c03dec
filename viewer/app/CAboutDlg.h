#pragma once
// The viewer's About box: product, version and word size, the notices of the libraries the program
// is built on, the disclaimer, and links to the maker's web site and e-mail.

#include <QDialog>

#include <string>

namespace tavren::viewer {

// The maker's addresses, shown in the About box and opened by the Help contact commands.
inline constexpr const char* kMakerWebAddress = "https://www.quarnetix.example";
inline constexpr const char* kMakerEmailAddress = "support@quarnetix.example";

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // The edit's text: warning, library notices, disclaimer and rights notice, CR LF line ends.
  static std::string NoticesText();
};

}  // namespace tavren::viewer
