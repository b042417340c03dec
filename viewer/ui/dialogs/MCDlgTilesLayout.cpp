/*
 * Offers tile grids as a group of exclusive buttons and applies a choice as soon as it is clicked.
 * A click leads to OnPreset, OnAllImages or OnUserDefined, which reads the controls into the
 * members, stores the settings and calls the main window through the optional functions in Frame.
 * The arrows change a member, select the user-defined button and then go through OnUserDefined as
 * well. Since that handler reads the controls again, the members must be written to the controls
 * before it is called.
 */
#include "viewer/ui/dialogs/MCDlgTilesLayout.h"

#include "viewer/app/MCUserOptions.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavren::ui {

namespace {

const char* const kSection = "Tiles Layout";

// The grid a preset lays out: the first tile spans `size` rows and columns.
QIcon GridIcon(std::int32_t rows, std::int32_t columns, std::int32_t size, bool all) {
  QPixmap picture(32, 32);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setPen(Qt::darkGray);
  // Three overlapping squares stand for this choice. Returning here keeps its zero rows and
  // columns out of the divisions below.
  if (all) {
    for (int i = 0; i < 3; ++i) p.drawRect(4 + i * 5, 4 + i * 5, 16, 16);
    return QIcon(picture);
  }
  // The grid covers 30 of the 32 pixels, which leaves a margin of one. Four columns give cells 7.5
  // wide.
  const double w = 30.0 / columns, h = 30.0 / rows;
  // Cells under the first tile are skipped: a 3x3 grid with size 2 draws five small cells, and the
  // filled square covers the other four.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (r >= size || c >= size) p.drawRect(QRectF(1 + c * w, 1 + r * h, w, h));
  p.fillRect(QRectF(1, 1, w * size, h * size), QColor(70, 110, 180));
  p.drawRect(QRectF(1, 1, w * size, h * size));
  return QIcon(picture);
}

// Keeps a row or column count within 1 to 8: a step down from 1 arrives as 0 and becomes 1, a step
// up from 8 arrives as 9 and becomes 8.
std::uint32_t Bounded(std::uint32_t value) {
  if (value == 0) return 1;
  return value > 8 ? 8 : value;
}

}  // namespace

const std::array<MCDlgTilesLayout::Preset, MCDlgTilesLayout::kButtonCount>& MCDlgTilesLayout::Presets() {
  // The position in this table is the button's group id and the stored "Layout" number, so index 3
  // means 2x2. Reordering entries would change what a saved setting selects. The last two entries
  // must stay at kAllImages and kUserDefined; their zeros are placeholders, as their handlers do
  // not read a grid from here.
  static const std::array<Preset, kButtonCount> presets = {{
      {1542, "", 1, 1, 1},      {1522, "1x2", 1, 2, 1},   {1523, "2x1", 2, 1, 1},
      {1524, "2x2", 2, 2, 1},   {1525, "2x3", 2, 3, 1},   {1526, "3x2", 3, 2, 1},
      {1527, "3x3", 3, 3, 1},   {1528, "3x3x2", 3, 3, 2}, {1529, "4x4", 4, 4, 1},
      {1530, "4x4x2", 4, 4, 2}, {1531, "4x4x3", 4, 4, 3}, {1534, "5x5x3", 5, 5, 3},
      {1532, "5x5", 5, 5, 1},   {1533, "5x5x2", 5, 5, 2}, {1535, "5x5x4", 5, 5, 4},
      {1543, "All images", 0, 0, 0}, {1536, "User defined", 0, 0, 0},
  }};
  return presets;
}

MCDlgTilesLayout::MCDlgTilesLayout(Frame frame, QWidget* parent) : QWidget(parent), m_frame(std::move(frame)) {
  setObjectName(QStringLiteral("MCDlgTilesLayout"));
  setWindowTitle(QStringLiteral("Tiles Layout"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  m_group = new QButtonGroup(this);
  m_group->setExclusive(true);
  for (int i = 0; i < kButtonCount; ++i) {
    const Preset& preset = Presets()[static_cast<std::size_t>(i)];
    auto* button = new QToolButton(this);
    button->setObjectName(QString::number(preset.control));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setIconSize(QSize(32, 32));
    // The table holds zeros for this entry, so its picture uses a fixed 3x3 grid.
    if (i == kUserDefined) button->setIcon(GridIcon(3, 3, 1, false));
    else button->setIcon(GridIcon(preset.rows, preset.columns, preset.size, i == kAllImages));
    button->setToolTip(QString::fromLatin1(preset.tooltip));
    // With the index as id, checkedId() gives the layout number directly.
    m_group->addButton(button, i);
    // Four buttons to a row: index 16 lands in row 4, column 0.
    grid->addWidget(button, i / 4, i % 4);
  }
  top->addLayout(grid);
  auto* box = new QGroupBox(QStringLiteral("User defined"), this);
  auto* fields = new QGridLayout(box);
  // Returns the box and hands the arrows back through `spin`, so one call fills both members.
  auto addField = [&](int row, const char* label, int editId, int spinId, const char* tip, SpinButton** spin) {
    auto* edit = new MCEditDisabled(box);
    edit->setObjectName(QString::number(editId));
    edit->setToolTip(QString::fromLatin1(tip));
    *spin = new SpinButton(box);
    (*spin)->setObjectName(QString::number(spinId));
    (*spin)->setToolTip(QString::fromLatin1(tip));
    fields->addWidget(new QLabel(QString::fromLatin1(label), box), row, 0);
    fields->addWidget(edit, row, 1);
    fields->addWidget(*spin, row, 2);
    return edit;
  };
  m_editRows = addField(0, "Rows: ", 1540, 1537, "Rows", &m_spinRows);
  m_editColumns = addField(1, "Columns: ", 1168, 1538, "Columns", &m_spinColumns);
  m_editSize = addField(2, "Size: ", 1541, 1539, "First tile size", &m_spinSize);
  top->addWidget(box);
  top->addStretch(1);

  // idClicked comes from a user's click and not from setChecked, so UpdateData(false) can select a
  // button without applying a layout.
  connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
    if (index == kAllImages) OnAllImages();
    else if (index == kUserDefined) OnUserDefined();
    else OnPreset(index);
  });
  // The up arrow reports -1, as the up-down control's position change does.
  connect(m_spinRows, &SpinButton::stepped, this, [this](int step) { OnDeltaPosRows(-step); });
  connect(m_spinColumns, &SpinButton::stepped, this, [this](int step) { OnDeltaPosColumns(-step); });
  connect(m_spinSize, &SpinButton::stepped, this, [this](int step) { OnDeltaPosSize(-step); });
  // Comes last because it writes to the button group and the three boxes created above.
  OnInitDialog();
}

void MCDlgTilesLayout::OnInitDialog() {
  // The defaults equal the members' initial values. This only restores the controls; the main
  // window is not asked to lay anything out until a button or an arrow is used.
  m_nLayout = viewer::GetProfileInt(kSection, "Layout", 3);
  m_nColumns = static_cast<std::uint32_t>(viewer::GetProfileInt(kSection, "Columns", 4));
  m_nRows = static_cast<std::uint32_t>(viewer::GetProfileInt(kSection, "Rows", 4));
  m_nSize = static_cast<std::uint32_t>(viewer::GetProfileInt(kSection, "Size", 3));
  UpdateData(false);
}

void MCDlgTilesLayout::UpdateData(bool save) {
  if (save) {
    // checkedId() is -1 while no button is checked.
    m_nLayout = m_group->checkedId();
    bool ok = false;
    // A box a script filled with something that is no number keeps the member's value.
    if (const uint v = m_editRows->text().trimmed().toUInt(&ok); ok) m_nRows = v;
    // toUInt reports failure for empty text and for a minus sign, so those leave the member alone
    // too.
    if (const uint v = m_editColumns->text().trimmed().toUInt(&ok); ok) m_nColumns = v;
    if (const uint v = m_editSize->text().trimmed().toUInt(&ok); ok) m_nSize = v;
    return;
  }
  // button() returns null for a number outside the group, such as a stored 20, and the selection
  // then stays as it is.
  if (QAbstractButton* b = m_group->button(m_nLayout)) b->setChecked(true);
  m_editRows->setText(QString::number(m_nRows));
  m_editColumns->setText(QString::number(m_nColumns));
  m_editSize->setText(QString::number(m_nSize));
}

void MCDlgTilesLayout::FocusMainWindow() {
  if (m_frame.focusMainWindow) m_frame.focusMainWindow();
}

void MCDlgTilesLayout::OnPreset(int index) {
  try {
    // The last two buttons have their own handlers and no usable grid in the table.
    if (index < 0 || index >= kAllImages) return;
    // "Layout" is taken from the checked button while the grid comes from `index`, so the button
    // for `index` must already be checked, as it is after a click.
    UpdateData(true);
    viewer::WriteProfileInt(kSection, "Layout", m_nLayout);
    const Preset& p = Presets()[static_cast<std::size_t>(index)];
    if (m_frame.setTilesLayout) m_frame.setTilesLayout(p.rows, p.columns, p.size);
    FocusMainWindow();
  } catch (...) {
  }
}

void MCDlgTilesLayout::OnAllImages() {
  try {
    UpdateData(true);
    viewer::WriteProfileInt(kSection, "Layout", m_nLayout);
    // No grid is passed, unlike the other two handlers: the main window gets just the request to
    // switch.
    if (m_frame.switchToTilesLayout) m_frame.switchToTilesLayout();
    FocusMainWindow();
  } catch (...) {
  }
}

void MCDlgTilesLayout::OnUserDefined() {
  try {
    // Picks up numbers put into the boxes since the last transfer, so what is stored and applied
    // is what the boxes hold.
    UpdateData(true);
    viewer::WriteProfileInt(kSection, "Layout", m_nLayout);
    viewer::WriteProfileInt(kSection, "Columns", static_cast<std::int32_t>(m_nColumns));
    viewer::WriteProfileInt(kSection, "Rows", static_cast<std::int32_t>(m_nRows));
    viewer::WriteProfileInt(kSection, "Size", static_cast<std::int32_t>(m_nSize));
    if (m_frame.setTilesLayout)
      m_frame.setTilesLayout(static_cast<std::int32_t>(m_nRows), static_cast<std::int32_t>(m_nColumns),
                             static_cast<std::int32_t>(m_nSize));
    FocusMainWindow();
  } catch (...) {
  }
}

void MCDlgTilesLayout::OnDeltaPosRows(int delta) {
  // Unsigned arithmetic wraps, so subtracting -1 adds one: the up arrow turns 4 rows into 5.
  m_nRows = Bounded(m_nRows - static_cast<std::uint32_t>(delta));
  // The first tile may not span more rows than there are: going from 3 rows to 2 with size 3
  // lowers the size to 2.
  if (m_nSize > m_nRows) m_nSize = m_nRows;
  UpdateData(false);
  viewer::WriteProfileInt(kSection, "Rows", static_cast<std::int32_t>(m_nRows));
  viewer::WriteProfileInt(kSection, "Size", static_cast<std::int32_t>(m_nSize));
  // The user-defined button has to be checked before OnUserDefined runs, because that reads the
  // layout back from the group and would otherwise store the earlier choice.
  m_nLayout = kUserDefined;
  UpdateData(false);
  OnUserDefined();
}

void MCDlgTilesLayout::OnDeltaPosColumns(int delta) {
  m_nColumns = Bounded(m_nColumns - static_cast<std::uint32_t>(delta));
  // Only the column count limits the size here; the row count has not changed.
  if (m_nSize > m_nColumns) m_nSize = m_nColumns;
  UpdateData(false);
  viewer::WriteProfileInt(kSection, "Columns", static_cast<std::int32_t>(m_nColumns));
  viewer::WriteProfileInt(kSection, "Size", static_cast<std::int32_t>(m_nSize));
  m_nLayout = kUserDefined;
  UpdateData(false);
  OnUserDefined();
}

void MCDlgTilesLayout::OnDeltaPosSize(int delta) {
  m_nSize = m_nSize - static_cast<std::uint32_t>(delta);
  if (m_nSize == 0) m_nSize = 1;
  // The smaller of rows and columns is the upper limit: with 4 rows and 2 columns, a step up from
  // 2 gives 3 and is cut back to 2.
  if (m_nSize > m_nRows) m_nSize = m_nRows;
  if (m_nSize > m_nColumns) m_nSize = m_nColumns;
  viewer::WriteProfileInt(kSection, "Size", static_cast<std::int32_t>(m_nSize));
  m_nLayout = kUserDefined;
  UpdateData(false);
  OnUserDefined();
}

}  // namespace tavren::ui
