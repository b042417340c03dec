/*
 * Lets the user pick a signature or a logo, enter its ID and choose a picture file, and stores the
 * file's bytes in the database. The Set Image button runs the whole path: it checks the ID, asks
 * for a file, keeps the path in FileName and hands over to SavePictureToDB, which reads the file
 * and the two options itself. Each failure there ends the step with a message and leaves the ID in
 * the box.
 */
#include "frmDocSig.h"

#include "client/core/ClientState.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QBuffer>
#include <QFile>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tavren::client {

using ui::named;

// Decodes the whole picture rather than trusting the file's extension; bytes that cannot be
// decoded, an empty file included, give a null image and so false.
bool IsPictureFile(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The dialog offers JPEG, bitmap and GIF files; a picture of any other format the platform
  // reads is a picture all the same.
  QImageReader reader(&buffer);
  return !reader.read().isNull();
}

frmDocSig::frmDocSig(QWidget* parent) : ClientForm(QStringLiteral("frmDocSig"), parent) {
  setWindowTitle(QStringLiteral("Images / Logos / Doctors Signature"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  optDocSIg = named(new QRadioButton(QStringLiteral("Doctors Signature"), this), "optDocSIg");
  optHospLogo = named(new QRadioButton(QStringLiteral("Hospital Logo"), this), "optHospLogo");
  txtDocID = named(new QLineEdit(this), "txtDocID");
  cmdSetSig = named(new QPushButton(QStringLiteral("Set Image"), this), "cmdSetSig");
  auto* g = new QGridLayout(this);
  g->addWidget(optDocSIg, 0, 0, 1, 2);
  g->addWidget(optHospLogo, 1, 0, 1, 2);
  g->addWidget(new QLabel(QStringLiteral("ID:"), this), 2, 0);
  g->addWidget(txtDocID, 2, 1);
  g->addWidget(cmdSetSig, 3, 1, Qt::AlignRight);
  g->setSizeConstraint(QLayout::SetFixedSize);
  connect(optDocSIg, &QRadioButton::clicked, this, &frmDocSig::optDocSIg_Click);
  connect(optHospLogo, &QRadioButton::clicked, this, &frmDocSig::optHospLogo_Click);
  connect(cmdSetSig, &QPushButton::clicked, this, &frmDocSig::cmdSetSig_Click);
  // setChecked does not emit clicked, so this selects the signature option without running
  // optDocSIg_Click.
  optDocSIg->setChecked(true);
  Form_Load();
}

void frmDocSig::Form_Load() { Filter = QStringLiteral("*.jpg,*.bmp,*.gif"); }

// Empties the box so that the logo's ID is not left behind as a doctor's ID.
void frmDocSig::optDocSIg_Click() { txtDocID->clear(); }

void frmDocSig::optHospLogo_Click() { txtDocID->setText(QStringLiteral("HL2")); }

void frmDocSig::cmdSetSig_Click() {
  if (txtDocID->text().isEmpty()) {
    ui::prompts().message("Enter ID first.", std::string(), ui::MsgIcon::None, this);
    return;
  }
  ui::FileRequest request;
  // Gives "*.jpg,*.bmp,*.gif (*.jpg *.bmp *.gif)": a label, then the patterns separated by blanks
  // in parentheses, as Qt's file filters are written. The replacement works on a copy because
  // replace() changes the string it is called on.
  request.filter = (Filter + QStringLiteral(" (") + QString(Filter).replace(QLatin1Char(','), QLatin1Char(' ')) +
                    QLatin1Char(')'))
                       .toStdString();
  const auto chosen = ui::prompts().openFileName(request, this);
  // Cancelling empties FileName, so an earlier choice is not stored again; SavePictureToDB then
  // returns without a message.
  FileName = chosen ? QString::fromStdString(*chosen) : QString();
  SavePictureToDB();
}

void frmDocSig::SavePictureToDB() {
  if (FileName.isEmpty()) return;
  const auto fail = [this](const QString& text, const char* title = "") {
    ui::prompts().message(text.toStdString(), title, ui::MsgIcon::None, this);
  };
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  const QByteArray bytes = file.readAll();
  // The picture is checked before the connection is used, so a wrong file never reaches the
  // database.
  if (!IsPictureFile(bytes)) return fail(QStringLiteral("Invalid Picture File!"), "Oops!");
  const bool signature = optDocSIg->isChecked();
  db::Connection* c = Client().DBConnection;
  if (!c || !c->ensureOpen()) return fail(QStringLiteral("The database connection is not open."));
  QString error;
  // One flag picks both the table and the field, so the two always belong together. The bytes
  // passed on are those read from the file, not the decoded image.
  if (!StoreDbImage(*c, signature ? QStringLiteral("tbcoDoctor") : QStringLiteral("tbHospitalInfo"),
                    signature ? QStringLiteral("Signature") : QStringLiteral("Logo"), txtDocID->text(), bytes, &error))
    return fail(error);
  // Cleared only after a successful store, ready for the next ID; after a failure the user can try
  // again without retyping it.
  txtDocID->clear();
  ui::prompts().message("Saved.", std::string(), ui::MsgIcon::None, this);
}

QJsonObject frmDocSig::scriptState() const { return {{"FileName", FileName}, {"Filter", Filter}}; }

}  // namespace tavren::client
