/*
 * Edits nine per-tool settings through the table m_aValues, of which the controls show the three
 * belonging to one tool at a time. The constructor copies the settings into the table, shows tool
 * 0 and only then connects the signals. From then on ReadControls() takes the controls into the
 * members, the handlers put the members into the slots of the shown tool, and ShowValues() goes
 * the other way. Switching tools stores the old three before loading the new three. accept()
 * copies the table back to the settings, while the sensitivity goes there directly through
 * SetSensitivity().
 */
#include "viewer/ui/dialogs/MCDlgMouseOptions.h"

#include "platform/ui/HelpService.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::ui {

namespace {

// The position in this list is the value kept in the settings: a stored 3 shows "Zoom Window".
// Reordering the entries would change what stored values mean.
const char* const kButtonTools[] = {"Pan Hand", "Level-Window", "Zoom In/Out", "Zoom Window", "Dynamic Zoom"};
const char* const kScrollActions[] = {"Scroll image up and down", "Zoom image in/out ", "Scroll between frames"};

// Fills `box` with one radio button per scroll action. Two number ranges are in play: the group
// ids 0 to 2 are the stored values, while the object names count from `firstId`, so 1494 gives the
// names 1494 to 1496.
QButtonGroup* ScrollRadios(QWidget* owner, QGroupBox* box, int firstId) {
  auto* group = new QButtonGroup(owner);
  auto* layout = new QVBoxLayout(box);
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(kScrollActions[i]), box);
    r->setObjectName(QString::number(firstId + i));
    // The id is given explicitly because Qt would otherwise assign negative ids, and checkedId()
    // could not serve as the stored value.
    group->addButton(r, i);
    layout->addWidget(r);
  }
  return group;
}

}  // namespace

MCDlgMouseOptions::MCDlgMouseOptions(viewer::MCUserOptions* options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName(QStringLiteral("MCDlgMouseOptions"));
  setWindowTitle(QStringLiteral("Mouse Options"));
  auto* top = new QVBoxLayout(this);

  auto* toolBox = new QGroupBox(this);
  auto* toolLayout = new QGridLayout(toolBox);
  m_cmbTool = new QComboBox(toolBox);
  m_cmbTool->setObjectName(QStringLiteral("1493"));
  // The index chosen here selects the slots in m_aValues, so the order must match the settings
  // arrays: entry 1 uses slots 1, 4 and 7.
  m_cmbTool->addItems({QStringLiteral("Pan Hand"), QStringLiteral("Level-Window"), QStringLiteral("Zoom Tool")});
  toolLayout->addWidget(m_cmbTool, 0, 0, 1, 2);
  auto toolCombo = [toolBox](int id) {
    auto* c = new QComboBox(toolBox);
    c->setObjectName(QString::number(id));
    for (const char* t : kButtonTools) c->addItem(QString::fromLatin1(t));
    return c;
  };
  m_cmbMiddleTool = toolCombo(1489);
  m_cmbRightTool = toolCombo(1488);
  toolLayout->addWidget(new QLabel(QStringLiteral("Tool for middle mouse button"), toolBox), 1, 0);
  toolLayout->addWidget(m_cmbMiddleTool, 1, 1);
  auto* scrollBox = new QGroupBox(QStringLiteral("Action for middle mouse button scroll"), toolBox);
  m_grpMiddleScroll = ScrollRadios(this, scrollBox, 1494);
  toolLayout->addWidget(scrollBox, 2, 0, 1, 2);
  toolLayout->addWidget(new QLabel(QStringLiteral("Tool for right mouse button"), toolBox), 3, 0);
  toolLayout->addWidget(m_cmbRightTool, 3, 1);
  top->addWidget(toolBox);

  auto* otherBox = new QGroupBox(QStringLiteral("All other tools"), this);
  m_grpMiddleScrollAll = ScrollRadios(this, otherBox, 1497);
  top->addWidget(otherBox);

  auto* sensBox = new QGroupBox(QStringLiteral("Mouse sensitivity (level-window)"), this);
  auto* sensRow = new QHBoxLayout(sensBox);
  m_sldSensitivity = new QSlider(Qt::Horizontal, sensBox);
  m_sldSensitivity->setObjectName(QStringLiteral("1732"));
  m_editSensitivity = new QLineEdit(sensBox);
  m_editSensitivity->setObjectName(QStringLiteral("1733"));
  // The number is display only; it changes through the slider and the spin button, which both stay
  // within 1 to 100.
  m_editSensitivity->setReadOnly(true);
  m_editSensitivity->setMaximumWidth(50);
  m_spinSensitivity = new SpinButton(sensBox);
  m_spinSensitivity->setObjectName(QStringLiteral("1734"));
  sensRow->addWidget(m_sldSensitivity, 1);
  sensRow->addWidget(m_editSensitivity);
  sensRow->addWidget(m_spinSensitivity);
  top->addWidget(sensBox);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);

  // Initialisation: the settings into the table, tool 0 shown, the slider at the sensitivity.
  if (options_) {
    for (int t = 0; t < 3; ++t) {
      m_aValues[t] = options_->middleTool[t];
      m_aValues[t + 3] = options_->rightTool[t];
      m_aValues[t + 6] = options_->middleScrollSet[t];
    }
    m_nMiddleScrollAll = options_->middleScroll;
    m_nSensitivity = options_->mouseSensitivity;
  }
  m_nTool = 0;
  m_nMiddleTool = m_aValues[0];
  m_nRightTool = m_aValues[3];
  m_nMiddleScroll = m_aValues[6];
  // The range comes before the value: a new slider runs from 0 to 99 and would cut a sensitivity
  // of 100 down to 99.
  m_sldSensitivity->setRange(1, 100);
  m_sldSensitivity->setValue(std::clamp(m_nSensitivity, 1, 100));
  // Runs before the connections below, so filling the controls starts no handler and writes
  // nothing to the settings.
  ShowValues();

  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgMouseOptions::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgMouseOptions::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgMouseOptions::OnHelp);
  // currentIndexChanged also fires when code sets the index, which is why the three combo handlers
  // test showing_. idClicked below comes from clicks only, not from setChecked().
  connect(m_cmbTool, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgMouseOptions::OnSelChangeTool);
  connect(m_cmbMiddleTool, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &MCDlgMouseOptions::OnSelChangeMiddleTool);
  connect(m_cmbRightTool, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &MCDlgMouseOptions::OnSelChangeRightTool);
  connect(m_grpMiddleScroll, &QButtonGroup::idClicked, this, &MCDlgMouseOptions::OnMiddleScroll);
  // This group applies to no single tool and has no slot in the table, so its value only goes into
  // m_nMiddleScrollAll until OK.
  connect(m_grpMiddleScrollAll, &QButtonGroup::idClicked, this, [this] { ReadControls(); });
  connect(m_sldSensitivity, &QSlider::valueChanged, this, &MCDlgMouseOptions::OnHScroll);
  connect(m_spinSensitivity, &SpinButton::stepped, this, &MCDlgMouseOptions::OnDeltaPosSensitivity);
}

// Takes the controls into the members without touching the table. An empty choice gives -1, except
// for m_nTool, which is held at 0 or more because it is used as an index.
void MCDlgMouseOptions::ReadControls() {
  m_nTool = std::max(0, m_cmbTool->currentIndex());
  m_nMiddleTool = m_cmbMiddleTool->currentIndex();
  m_nRightTool = m_cmbRightTool->currentIndex();
  m_nMiddleScroll = m_grpMiddleScroll->checkedId();
  m_nMiddleScrollAll = m_grpMiddleScrollAll->checkedId();
}

// Puts the members into the controls. showing_ keeps the combo handlers quiet meanwhile; without
// it the first changed combo would call ReadControls() and overwrite members not yet shown.
void MCDlgMouseOptions::ShowValues() {
  showing_ = true;
  m_cmbTool->setCurrentIndex(m_nTool);
  m_cmbMiddleTool->setCurrentIndex(m_nMiddleTool);
  m_cmbRightTool->setCurrentIndex(m_nRightTool);
  // button() gives null for an id outside 0 to 2; the group is then left as it is.
  if (auto* b = m_grpMiddleScroll->button(m_nMiddleScroll)) b->setChecked(true);
  if (auto* b = m_grpMiddleScrollAll->button(m_nMiddleScrollAll)) b->setChecked(true);
  m_editSensitivity->setText(QString::number(m_nSensitivity));
  showing_ = false;
}

// Puts the three shown values into the slots of tool `index`: index 2 fills slots 2, 5 and 8. An
// index outside 0 to 2 is ignored.
void MCDlgMouseOptions::StoreShown(std::int32_t index) {
  if (index < 0 || index > 2) return;
  m_aValues[index] = m_nMiddleTool;
  m_aValues[index + 3] = m_nRightTool;
  m_aValues[index + 6] = m_nMiddleScroll;
}

void MCDlgMouseOptions::OnSelChangeTool() {
  if (showing_) return;
  // The shown values belong to the tool shown before the change.
  StoreShown(m_nTool);
  // Only now does m_nTool move to the new tool. The other members are read from controls still
  // showing the old one, so the table values replace them next. Going from 0 to 2 stores slots 0,
  // 3 and 6, then loads 2, 5 and 8.
  ReadControls();
  m_nMiddleTool = m_aValues[m_nTool];
  m_nRightTool = m_aValues[m_nTool + 3];
  m_nMiddleScroll = m_aValues[m_nTool + 6];
  ShowValues();
}

void MCDlgMouseOptions::OnSelChangeMiddleTool() {
  if (showing_) return;
  ReadControls();
  m_aValues[m_nTool] = m_nMiddleTool;
}

void MCDlgMouseOptions::OnSelChangeRightTool() {
  if (showing_) return;
  ReadControls();
  m_aValues[m_nTool + 3] = m_nRightTool;
}

// Needs no showing_ test, since ShowValues() checks the buttons without a click.
void MCDlgMouseOptions::OnMiddleScroll() {
  ReadControls();
  m_aValues[m_nTool + 6] = m_nMiddleScroll;
}

void MCDlgMouseOptions::SetSensitivity(std::int32_t value) {
  m_nSensitivity = value;
  m_editSensitivity->setText(QString::number(m_nSensitivity));
  if (options_) options_->mouseSensitivity = m_nSensitivity;
}

void MCDlgMouseOptions::OnHScroll(int position) { SetSensitivity(position); }

// Steps from the current value and stops at the ends: 99 with a delta of 5 gives 100.
void MCDlgMouseOptions::OnDeltaPosSensitivity(int delta) {
  const std::int32_t value = std::clamp(m_nSensitivity + delta, 1, 100);
  {
    // Without the block the slider's valueChanged would run OnHScroll(), and SetSensitivity()
    // would be called twice for one step.
    const QSignalBlocker block(m_sldSensitivity);
    m_sldSensitivity->setValue(value);
  }
  SetSensitivity(value);
}

// The topic goes out as decimal text, here "131551".
void MCDlgMouseOptions::OnHelp() { help().show(std::to_string(0x20000 + 479), this); }

// Takes in the shown tool once more before the table is copied out, so its slots match the
// controls. The sensitivity is not written here because SetSensitivity() has already done so.
void MCDlgMouseOptions::accept() {
  ReadControls();
  StoreShown(m_nTool);
  if (options_) {
    options_->middleScroll = m_nMiddleScrollAll;
    for (int t = 0; t < 3; ++t) {
      options_->middleTool[t] = m_aValues[t];
      options_->rightTool[t] = m_aValues[t + 3];
      options_->middleScrollSet[t] = m_aValues[t + 6];
    }
  }
  QDialog::accept();
}

}  // namespace tavren::ui
