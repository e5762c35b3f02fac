#include "codes/panel/refusededits.h"

#include "codes/panel/statusline.h"
#include "codes/support/diagnostic.h"
#include "platform/desktop.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Longer values are cut in the list; the whole one is in the tooltip and in
// the box under the list.
constexpr int kShortValueLength = 80;
// The panel's own width, which the window is laid out to fit too.
constexpr int kNarrowestWidth = 300;

bool sameEdits(const QVector<RefusedEdit> &a, const QVector<RefusedEdit> &b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RefusedEdit &x, const RefusedEdit &y) {
    return x.id == y.id && x.customer == y.customer && x.position == y.position && x.label == y.label && x.value == y.value &&
           x.reason == y.reason && x.at == y.at;
  });
}

// A tooltip of plain text is one line however long; as rich text it wraps at
// the screen, and the value's own line breaks and spaces stay.
QString wrappingTip(const QString &text)
{
  return QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

void RefusedEditsModel::setEdits(const QVector<RefusedEdit> &edits)
{
  if (sameEdits(edits, m_edits))
    return;
  beginResetModel();
  m_edits = edits;
  endResetModel();
}

int RefusedEditsModel::rowOf(qint64 id) const
{
  for (int row = 0; row < m_edits.size(); ++row)
    if (m_edits[row].id == id)
      return row;
  return -1;
}

int RefusedEditsModel::rowCount(const QModelIndex &parent) const
{
  return parent.isValid() ? 0 : m_edits.size();
}

int RefusedEditsModel::columnCount(const QModelIndex &parent) const
{
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant RefusedEditsModel::data(const QModelIndex &index, int role) const
{
  if (!index.isValid() || index.row() >= m_edits.size())
    return {};
  const RefusedEdit &edit = m_edits[index.row()];
  if (role == ValueRole)
    return edit.value;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
    case Customer:
      return edit.customer;
    case Label:
      return whatOf(edit);
    case Value:
      return shortValue(edit.value);
    case Reason:
      return QString(edit.reason).replace(QLatin1Char('\n'), QLatin1Char(' '));
    case At:
      return spokenTime(edit.at);
    default:
      return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    switch (index.column()) {
    case Customer:
      return wrappingTip(edit.customer);
    case Label:
      return wrappingTip(whatOf(edit));
    case Value:
      return wrappingTip(edit.value);
    case Reason:
      return wrappingTip(edit.reason);
    case At:
      return edit.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
      return {};
    }
  }
  return {};
}

QVariant RefusedEditsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
  case Customer:
    return QStringLiteral("客户");
  case Label:
    return QStringLiteral("项目");
  case Value:
    return QStringLiteral("内容");
  case Reason:
    return QStringLiteral("原因");
  case At:
    return QStringLiteral("时间");
  default:
    return {};
  }
}

QString RefusedEditsModel::shortValue(const QString &value)
{
  QString line = value.left(kShortValueLength + 1);
  line.replace(QStringLiteral("\r\n"), QStringLiteral("↵")).replace(QLatin1Char('\n'), QStringLiteral("↵"));
  if (line.size() <= kShortValueLength && value.size() <= kShortValueLength)
    return line;
  // Not between the two halves of a character outside the BMP (an emoji).
  int cut = kShortValueLength;
  if (line.at(cut - 1).isHighSurrogate())
    --cut;
  return line.left(cut) + QStringLiteral("…");
}

QString RefusedEditsModel::whatOf(const RefusedEdit &edit)
{
  if (!edit.label.isEmpty())
    return edit.label;
  switch (edit.position) {
  case 0:
    return QStringLiteral("添加客户");
  case 1:
    return QStringLiteral("改名");
  default:
    return QStringLiteral("第%1列").arg(edit.position);
  }
}

QString RefusedEditsModel::spokenTime(const QDateTime &at, const QDateTime &now)
{
  if (!at.isValid())
    return QString();
  const QDateTime local = at.toLocalTime();
  const QDate today = now.toLocalTime().date();
  if (local.date() == today)
    return QStringLiteral("今天 ") + local.toString(QStringLiteral("HH:mm"));
  if (local.date() == today.addDays(-1))
    return QStringLiteral("昨天 ") + local.toString(QStringLiteral("HH:mm"));
  if (local.date().year() == today.year())
    return local.toString(QStringLiteral("M月d日 HH:mm"));
  return local.toString(QStringLiteral("yyyy年M月d日 HH:mm"));
}

RefusedEditsWindow::RefusedEditsWindow(CustomerRows &rows, desktop::Connection &desk, QWidget *parent)
    : QDialog(parent)
    , m_rows(rows)
    , m_desktop(desk)
    , m_model(new RefusedEditsModel(this))
    , m_list(new QTableView(this))
    , m_facts(new QLabel(this))
    , m_value(new QPlainTextEdit(this))
    , m_copy(new QPushButton(QStringLiteral("复制(&C)"), this))
    , m_retry(new QPushButton(QStringLiteral("重试(&R)"), this))
    , m_forget(new QPushButton(QStringLiteral("知道了(&K)"), this))
    , m_message(new QLabel(this))
{
  setObjectName(QStringLiteral("dlg_refusedEdits"));
  setWindowTitle(QStringLiteral("被退回的修改"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto *column = new QVBoxLayout(this);

  auto *hint = new QLabel(QStringLiteral("团队服务器没有收下这些修改,也不会再自己送。可以复制内容存到别处,或重试再送一次;"
                                         "处理好后点“知道了”。"),
                          this);
  hint->setObjectName(QStringLiteral("lb_refusedHint"));
  hint->setWordWrap(true);
  column->addWidget(hint);

  m_list->setObjectName(QStringLiteral("tv_refusedEdits"));
  m_list->setModel(m_model);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab goes on to the buttons; the arrows move in the list.
  m_list->setTabKeyNavigation(false);
  m_list->setWordWrap(false);
  m_list->setTextElideMode(Qt::ElideRight);
  m_list->verticalHeader()->hide();
  m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_list->horizontalHeader()->setSectionResizeMode(RefusedEditsModel::Value, QHeaderView::Stretch);
  m_list->horizontalHeader()->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("内容…")) + 8);
  m_list->setAccessibleName(QStringLiteral("被退回的修改"));
  m_list->installEventFilter(this);
  column->addWidget(m_list, 1);

  m_facts->setObjectName(QStringLiteral("lb_refusedFacts"));
  m_facts->setWordWrap(true);
  m_facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(m_facts);

  auto *valueLabel = new QLabel(QStringLiteral("内容(&N):"), this);
  valueLabel->setBuddy(m_value);
  column->addWidget(valueLabel);
  m_value->setObjectName(QStringLiteral("te_refusedValue"));
  m_value->setReadOnly(true);
  m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Tab leaves the box, as it leaves the list.
  m_value->setTabChangesFocus(true);
  m_value->setAccessibleName(QStringLiteral("内容"));
  column->addWidget(m_value);

  // Enter copies: the step that cannot lose anything. No 关闭 beside the
  // three, so that they fit the panel's narrow width: Esc and the title
  // bar close the window.
  auto *buttons = new QHBoxLayout;
  m_copy->setObjectName(QStringLiteral("bt_refusedCopy"));
  m_copy->setDefault(true);
  m_copy->setToolTip(QStringLiteral("把这条修改的内容放到剪贴板(回车)"));
  m_retry->setObjectName(QStringLiteral("bt_refusedRetry"));
  m_retry->setToolTip(QStringLiteral("把这条修改再送一次"));
  m_forget->setObjectName(QStringLiteral("bt_refusedForget"));
  m_forget->setToolTip(QStringLiteral("不再保留这条修改"));
  for (QPushButton *button : {m_copy, m_retry, m_forget})
    buttons->addWidget(button);
  buttons->addStretch();
  column->addLayout(buttons);

  m_message->setObjectName(QStringLiteral("lb_refusedMessage"));
  m_message->setWordWrap(true);
  m_message->setStyleSheet(QStringLiteral("color: #26734d;"));
  m_message->hide();
  column->addWidget(m_message);

  setTabOrder(m_list, m_value);
  setTabOrder(m_value, m_copy);
  setTabOrder(m_copy, m_retry);
  setTabOrder(m_retry, m_forget);

  connect(m_copy, &QPushButton::clicked, this, &RefusedEditsWindow::copySelected);
  connect(m_retry, &QPushButton::clicked, this, &RefusedEditsWindow::retrySelected);
  connect(m_forget, &QPushButton::clicked, this, &RefusedEditsWindow::forgetSelected);
  // What the last step said was about the edit selected then.
  connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
    say(QString());
    showSelected();
  });
  connect(m_list, &QAbstractItemView::doubleClicked, this, &RefusedEditsWindow::copySelected);
  connect(&m_rows, &CustomerRows::noticesChanged, this, [this] {
    if (isVisible())
      refresh();
  });

  refresh();
}

void RefusedEditsWindow::fitToScreen()
{
  // Measured once the panel's style sheet applies, which comes with polishing.
  ensurePolished();
  m_list->ensurePolished();
  // A few edits in view at once, whatever the window's height.
  const int frame = m_list->frameWidth() * 2;
  m_value->setMaximumHeight(m_value->fontMetrics().lineSpacing() * 5 + m_value->frameWidth() * 2 + 8);
  m_list->setMinimumHeight(m_list->horizontalHeader()->sizeHint().height() + m_list->verticalHeader()->defaultSectionSize() * 4 + frame);
  const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(1024, 700);
  // Wide enough for every column where the screen has room; tall enough that
  // the lines wrapped at the panel's own width still fit, should the user
  // make the window that narrow.
  const int width = std::min(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 48, room.width());
  const int narrow = std::min(kNarrowestWidth, width);
  const int height = std::max(layout()->totalHeightForWidth(narrow), layout()->totalHeightForWidth(width));
  resize(width, std::min(height, room.height()));
}

void RefusedEditsWindow::refresh()
{
  const std::optional<RefusedEdit> before = selected();
  const int beforeRow = m_list->currentIndex().row();
  m_model->setEdits(m_rows.refusedEdits());
  // The edit selected stays selected; one gone gives its place to the next.
  int row = before ? m_model->rowOf(before->id) : -1;
  if (row < 0 && m_model->rowCount() > 0)
    row = std::clamp(beforeRow, 0, m_model->rowCount() - 1);
  if (row >= 0 && row != m_list->currentIndex().row())
    m_list->setCurrentIndex(m_model->index(row, RefusedEditsModel::Customer));
  fitColumns();
  showSelected();
}

void RefusedEditsWindow::fitColumns()
{
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  // As narrow as the panel, the reason and the time are said under the list
  // only, where they wrap, rather than out of view to the right.
  const bool narrow = m_list->viewport()->width() < em * 36;
  m_list->setColumnHidden(RefusedEditsModel::Reason, narrow);
  m_list->setColumnHidden(RefusedEditsModel::At, narrow);
  for (int column : {RefusedEditsModel::Customer, RefusedEditsModel::Label, RefusedEditsModel::Reason, RefusedEditsModel::At}) {
    m_list->resizeColumnToContents(column);
    // A long name or reason leaves the value its room; the tooltip has it whole.
    const int most = em * (column == RefusedEditsModel::Reason ? 14 : narrow ? 6 : 9);
    m_list->setColumnWidth(column, std::min(m_list->columnWidth(column), most));
  }
}

void RefusedEditsWindow::resizeEvent(QResizeEvent *event)
{
  QDialog::resizeEvent(event);
  fitColumns();
}

std::optional<RefusedEdit> RefusedEditsWindow::selected() const
{
  const int row = m_list->currentIndex().row();
  if (row < 0 || row >= m_model->rowCount())
    return std::nullopt;
  return m_model->edits().at(row);
}

void RefusedEditsWindow::select(qint64 id)
{
  const int row = m_model->rowOf(id);
  if (row >= 0)
    m_list->setCurrentIndex(m_model->index(row, RefusedEditsModel::Customer));
}

void RefusedEditsWindow::showInFront()
{
  if (!m_fitted) {
    fitToScreen();
    m_fitted = true;
  }
  refresh();
  show();
  raise();
  activateWindow();
  m_list->setFocus();
}

QString RefusedEditsWindow::message() const
{
  return m_message->text();
}

void RefusedEditsWindow::showSelected()
{
  const std::optional<RefusedEdit> edit = selected();
  for (QPushButton *button : {m_copy, m_retry, m_forget})
    button->setEnabled(edit.has_value());
  if (!edit) {
    m_facts->setText(m_model->rowCount() == 0 ? QStringLiteral("没有被退回的修改了。") : QString());
    m_value->clear();
    // The keyboard stays in the window when the buttons go grey.
    if (QWidget *focus = focusWidget(); !focus || !focus->isEnabled())
      m_list->setFocus();
    return;
  }
  QStringList facts{edit->customer, RefusedEditsModel::whatOf(*edit)};
  if (edit->at.isValid())
    facts << RefusedEditsModel::spokenTime(edit->at);
  QString text = facts.join(QStringLiteral(" · "));
  if (!edit->reason.isEmpty())
    text += QStringLiteral("\n原因:") + edit->reason;
  m_facts->setText(text);
  if (m_value->toPlainText() != edit->value)
    m_value->setPlainText(edit->value);
}

void RefusedEditsWindow::say(const QString &text)
{
  m_message->setText(text);
  m_message->setVisible(!text.isEmpty());
}

void RefusedEditsWindow::copySelected()
{
  const std::optional<RefusedEdit> edit = selected();
  if (!edit)
    return;
  try {
    m_desktop.get().setClipboardText(edit->value);
  } catch (const std::exception &e) {
    diagnostic(QStringLiteral("the clipboard did not take a refused edit's value: %1").arg(QString::fromUtf8(e.what())));
    say(QStringLiteral("没能复制:剪贴板被其他程序占用,请稍后再试。"));
    return;
  }
  m_copied.insert(edit->id);
  say(QStringLiteral("已复制到剪贴板:可以粘贴到别处保存,再点“知道了”。"));
}

void RefusedEditsWindow::retrySelected()
{
  const std::optional<RefusedEdit> edit = selected();
  if (!edit)
    return;
  try {
    m_rows.retryRefused(edit->id);
  } catch (const std::exception &e) {
    diagnostic(QStringLiteral("a refused edit could not be sent again: %1").arg(QString::fromUtf8(e.what())));
    say(QStringLiteral("没能重试,这条修改还留在这里;可以先复制它的内容。"));
    return;
  }
  m_copied.remove(edit->id);
  refresh();
  say(QStringLiteral("已重新送出,等团队服务器收下。"));
}

void RefusedEditsWindow::forgetSelected()
{
  const std::optional<RefusedEdit> edit = selected();
  if (!edit)
    return;
  if (m_copied.contains(edit->id)) {
    forget(edit->id);
    return;
  }
  // Its value would be gone for good: asked first, without a nested event loop.
  auto *ask = new QMessageBox(QMessageBox::Question, windowTitle(),
                              QStringLiteral("这条修改的内容还没有复制。点“知道了”后就不再保留它,确定不要了吗?"), QMessageBox::NoButton,
                              this);
  ask->setObjectName(QStringLiteral("mb_forgetUncopied"));
  ask->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton *drop = ask->addButton(QStringLiteral("不要了(&D)"), QMessageBox::DestructiveRole);
  QPushButton *keep = ask->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  drop->setObjectName(QStringLiteral("bt_forgetUncopied"));
  ask->setDefaultButton(keep);
  ask->setEscapeButton(keep);
  const qint64 id = edit->id;
  connect(ask, &QMessageBox::finished, this, [this, ask, drop, id] {
    if (ask->clickedButton() == drop)
      forget(id);
  });
  ask->open();
}

void RefusedEditsWindow::forget(qint64 id)
{
  try {
    m_rows.forgetRefused(id);
  } catch (const std::exception &e) {
    diagnostic(QStringLiteral("a refused edit could not be forgotten: %1").arg(QString::fromUtf8(e.what())));
    say(QStringLiteral("没能删去这条修改,请稍后再试。"));
    return;
  }
  m_copied.remove(id);
  refresh();
}

bool RefusedEditsWindow::eventFilter(QObject *watched, QEvent *event)
{
  // The list's own Ctrl+C would put the shortened text on Qt's clipboard,
  // past the desktop: it copies the whole value as 复制 does.
  if (watched == m_list && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
    if (event->type() == QEvent::KeyPress)
      copySelected();
    event->accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

RefusedEdits::RefusedEdits(CustomerRows &rows, desktop::Connection &desk, QWidget *panel, StatusLine *status)
    : QObject(panel)
    , m_rows(rows)
    , m_desktop(desk)
    , m_panel(panel)
    , m_action(new QAction(QStringLiteral("被退回的修改(&R)…"), this))
{
  m_action->setObjectName(QStringLiteral("act_refusedEdits"));
  connect(m_action, &QAction::triggered, this, &RefusedEdits::open);
  if (status)
    status->addAction(StatusCause::EditsRefused, QStringLiteral("bt_refusedEdits"), QStringLiteral("查看(&V)"),
                      QStringLiteral("查看被退回的修改(Alt+V)"), [this] { open(); });
  connect(&m_rows, &CustomerRows::noticesChanged, this, &RefusedEdits::follow);
  follow();
}

void RefusedEdits::open()
{
  if (!m_window)
    m_window = new RefusedEditsWindow(m_rows, m_desktop, m_panel);
  m_window->showInFront();
}

void RefusedEdits::follow()
{
  m_action->setVisible(!m_rows.refusedEdits().isEmpty());
}
