#include "codes/panel/customertable.h"

#include "codes/recognition/namematch.h"
#include "codes/support/colourkeywords.h"
#include "codes/support/diagnostic.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QTableWidgetItem>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <utility>

namespace {

const QString kSaved = QStringLiteral("已保存");
const QString kLabelsInWorkbook = QStringLiteral("标签在客户表格的第一行修改:点“Excel表”打开表格,改好后重新打开本软件。");
const QString kNewCustomer = QStringLiteral("新客户:表格里还没有“%1”的记录,填写后即保存。");

// The box layout that `widget` stands in, among its parent's; null when none.
QBoxLayout *layoutHolding(QWidget *widget)
{
  QWidget *parent = widget->parentWidget();
  if (!parent)
    return nullptr;
  for (QBoxLayout *layout : parent->findChildren<QBoxLayout *>())
    if (layout->indexOf(widget) >= 0)
      return layout;
  return nullptr;
}

} // namespace

// One edit of a value. Pushed after the edit was stored; taking it back or
// doing it again puts the value in and stores the row as an edit does, so
// in a team it is an edit like any other.
class CustomerTable::ValueEdit : public QUndoCommand
{
public:
  ValueEdit(CustomerTable &table, int row, QString before, QString after, const QString &label)
      : m_table(table)
      , m_row(row)
      , m_before(std::move(before))
      , m_after(std::move(after))
  {
    setText(QStringLiteral("修改“%1”").arg(label));
  }
  void undo() override { m_table.putBack(m_row, m_before); }
  void redo() override
  {
    // The edit itself was stored as it was made.
    if (std::exchange(m_done, true))
      m_table.putBack(m_row, m_after);
  }

private:
  CustomerTable &m_table;
  int m_row;
  QString m_before;
  QString m_after;
  bool m_done = false;
};

CustomerTable::CustomerTable(QTableView *view, CustomerRows &rows)
    : m_view(view)
    , m_rows(rows)
    , m_model(new CustomerModel(this))
    , m_undo(new QUndoStack(this))
    , m_column(rows.columnCount())
    , m_generation(rows.generation())
{
  connect(&m_rows, &CustomerRows::changed, this, &CustomerTable::onRowsChanged);
  connect(&m_rows, &CustomerRows::noticesChanged, this, &CustomerTable::showNotices);
  connect(m_model, &CustomerModel::valueEdited, this, &CustomerTable::onValueEdited);
  m_undoAction = new QAction(QStringLiteral("撤销(&Z)"), this);
  m_undoAction->setObjectName(QStringLiteral("act_undo"));
  m_undoAction->setShortcut(QKeySequence::Undo);
  m_undoAction->setEnabled(false);
  connect(m_undoAction, &QAction::triggered, this, &CustomerTable::undo);
  connect(m_undo, &QUndoStack::canUndoChanged, m_undoAction, &QAction::setEnabled);
  m_redoAction = new QAction(QStringLiteral("重做(&Y)"), this);
  m_redoAction->setObjectName(QStringLiteral("act_redo"));
  m_redoAction->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))});
  m_redoAction->setEnabled(false);
  connect(m_redoAction, &QAction::triggered, this, &CustomerTable::redo);
  connect(m_undo, &QUndoStack::canRedoChanged, m_redoAction, &QAction::setEnabled);
}

CustomerTable::~CustomerTable()
{
  // The view may outlive this (a test's window): it must not keep a model
  // that is gone.
  if (m_view)
    m_view->setModel(nullptr);
}

void CustomerTable::setUp()
{
  QTableView *view = m_view;
  view->setModel(m_model);
  view->setItemDelegate(new CustomerDelegate(m_model, view));
  view->installEventFilter(this);
  // Anywhere in the panel's window, not only in the table; an open editor
  // keeps Ctrl+Z for its own text.
  for (QAction *action : {m_undoAction, m_redoAction}) {
    action->setShortcutContext(Qt::WindowShortcut);
    view->addAction(action);
  }
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  // The values take the width the labels leave. Sized to its contents, the
  // value column would be a sliver while no customer is shown, too narrow
  // to click or type into.
  view->horizontalHeader()->setStretchLastSection(true);
  // A long value wraps in that width; its row follows when the width changes.
  view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  view->setWordWrap(true);
  // A value changes on purpose only: a plain key typed while the focus sits
  // here (meant for the chat) starts no edit. Enter starts one too (below).
  view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab leaves the table for the buttons instead of walking its cells.
  view->setTabKeyNavigation(false);
  connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
    if (index.column() == 0)
      explainLabels();
  });
  fillOnce(QStringList());
}

void CustomerTable::cellChanged(int row, int column)
{
  if (column != 1 || row < 0 || row >= m_model->rowCount())
    return;
  fitToContents();
  save();
}

void CustomerTable::onValueEdited(int row, const QString &before, const QString &after)
{
  if (m_rowSelection <= 0) {
    // Nothing to store the value with: it stays in the table only.
    diagnostic(QStringLiteral("an edit with no customer shown is not stored"));
    return;
  }
  markNew(false);
  cellChanged(row, 1);
  m_undo->push(new ValueEdit(*this, row, before, after, m_model->labels().value(row)));
  emit valuesChanged();
}

void CustomerTable::putBack(int row, const QString &value)
{
  m_model->setValue(row, value);
  cellChanged(row, 1);
  emit valuesChanged();
}

void CustomerTable::undo()
{
  if (m_model->isEditable())
    m_undo->undo();
}

void CustomerTable::redo()
{
  if (m_model->isEditable())
    m_undo->redo();
}

void CustomerTable::setColour(const QString &value, QTableWidgetItem *item)
{
  if (const ColourKeyword *k = colourKeywordOf(value))
    item->setForeground(QBrush(QColor(k->red, k->green, k->blue)));
}

void CustomerTable::commitOpenEdit()
{
  const QModelIndex editing = m_model->editing();
  if (!m_view || !editing.isValid())
    return;
  QWidget *editor = m_view->indexWidget(editing);
  QAbstractItemDelegate *delegate = m_view->itemDelegate();
  if (!editor || !delegate)
    return;
  // What the user typed belongs to the customer it was typed for: stored
  // with that one, before another is shown.
  emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

std::optional<QString> CustomerTable::show(const QString &name, const Judge &judge, bool strokesUntold)
{
  // A colleague's notes on this customer show now, at the latest.
  m_rows.catchUp();
  follow();
  bool showing = false; // past the judge: a failure leaves the name to be shown again later
  try {
    QStringList values;
    CustomerRows::Key found = strokesUntold ? 0 : m_rows.find(name);
    std::optional<QString> customer;
    if (found) {
      customer = name;
    } else {
      // A read that lost or gained a space, an emoji or a symbol, or a name
      // cut short, still finds the one customer it can only mean, instead of
      // adding a new row. Where it could mean several, or is cut and begins
      // none, the user says which: a guess could show (and send) another
      // customer's notes. A read unsure only of its strokes finds a customer
      // with a stroke at each place, or asks.
      const QVector<QPair<CustomerRows::Key, QString>> customers = m_rows.chatNames();
      QStringList names;
      names.reserve(customers.size());
      for (const auto &known : customers)
        names << known.second;
      const QVector<int> candidates = strokesUntold ? strokeNameCandidates(name, names) : looseNameCandidates(name, names);
      if (candidates.size() == 1) {
        found = customers.at(candidates.first()).first;
        customer = names.at(candidates.first());
      } else if (strokesUntold || candidates.size() > 1 || isCutName(name)) {
        QStringList choices;
        for (const int i : candidates)
          choices << names.at(i);
        if (m_askWhich)
          m_askWhich(name, choices); // the table still shows the customer before
        return std::nullopt;
      }
    }
    switch (judge ? judge(customer) : NameCheck::Verdict::Show) {
    case NameCheck::Verdict::Show:
      break;
    case NameCheck::Verdict::Wait:
      return std::nullopt;
    case NameCheck::Verdict::Ask:
      if (customer && m_askWhich)
        m_askWhich(name, {*customer});
      else if (!customer && m_askNew)
        m_askNew(name);
      return std::nullopt;
    }
    showing = true;
    if (!found || found != m_rowSelection) {
      commitOpenEdit();
      // Undo steps belong to the customer they were made on.
      m_undo->clear();
      markNew(false);
    }
    // A read unsure of its strokes is known by the customer it found from
    // then on: by the name in the rows, which the stroke it read may not be.
    const QString shownAs = strokesUntold ? *customer : name;
    m_shownName = shownAs;
    if (found) {
      values = m_rows.values(found);
      m_rowSelection = found;
    }
    // Set before the table is filled: what hears of the new values (the
    // phrase's preview) names this customer, not the one before.
    m_shownCustomer = shownAs;
    loadInfo(values, shownAs);
  } catch (const std::exception &e) {
    // The table may now show only part of a row: storing it would overwrite
    // the rest of that row with empty text, so no customer counts as shown.
    m_rowSelection = 0;
    m_shownCustomer.reset();
    if (showing)
      m_shownName = name;
    diagnostic(QString::fromUtf8(e.what()));
    return std::nullopt;
  }
  emit shown(*m_shownCustomer);
  return m_shownCustomer;
}

void CustomerTable::loadInfo(const QStringList &cells, const QString &name)
{
  // The row is written back first (a new customer's added), and the table is
  // filled once, with the values the row holds then: in between a screen
  // reader never meets an empty name beside filled notes, nor this
  // customer's name beside the last one's notes.
  QStringList values;
  if (cells.empty()) {
    m_rowSelection = m_rows.add(name);
    values << name;
    markNew(true);
  } else {
    // Columns added since start-up have no table row to show in.
    values = cells.mid(0, m_column);
  }
  store(values);
  follow(true);
}

void CustomerTable::fillOnce(const QStringList &values)
{
  QStringList labels = m_rows.labels().mid(0, m_column);
  while (labels.size() < m_column)
    labels << QString();
  // An undo step knows its value by its place among the labels: labels
  // added or moved elsewhere would put it under another one.
  if (labels != m_model->labels())
    m_undo->clear();
  m_model->setContent(labels, values);
  fitToContents();
  emit valuesChanged();
}

bool CustomerTable::eventFilter(QObject *watched, QEvent *event)
{
  // Installed on the view alone, which also sends its events here while it
  // is being destroyed: the view is looked at only for keys.
  // The style sheet reaches the view after it was filled, and its font
  // makes the labels wider: measured with the old one, they would wrap.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    QMetaObject::invokeMethod(
        this, [this] { fitToContents(); }, Qt::QueuedConnection);
  if (event->type() != QEvent::KeyPress || watched != m_view.data())
    return false;
  const auto *key = static_cast<QKeyEvent *>(event);
  const bool opens = key->key() == Qt::Key_F2 || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (!opens || key->modifiers() & ~Qt::KeypadModifier || m_model->editing().isValid())
    return false;
  const QModelIndex current = m_view->currentIndex();
  if (!current.isValid())
    return false;
  if (current.column() == 0) {
    explainLabels();
    return true;
  }
  if (key->key() == Qt::Key_F2)
    return false; // the view's own trigger
  m_view->edit(current);
  return true;
}

void CustomerTable::explainLabels()
{
  if (m_status)
    m_status->flash(kLabelsInWorkbook, 8000);
}

void CustomerTable::markNew(bool isNew)
{
  m_isNew = isNew;
  if (!m_view)
    return;
  if (!m_newMark && isNew) {
    m_newMark = new QLabel(m_view->parentWidget());
    m_newMark->setObjectName(QStringLiteral("lb_newCustomer"));
    m_newMark->setWordWrap(true);
    m_newMark->setStyleSheet(QStringLiteral("color: #1a5fb4; font-weight: bold;"));
    // Just above the table, in the column that holds it.
    if (QBoxLayout *column = layoutHolding(m_view))
      column->insertWidget(column->indexOf(m_view), m_newMark);
  }
  if (!m_newMark)
    return;
  m_newMark->setText(kNewCustomer.arg(m_shownName));
  m_newMark->setVisible(isNew);
}

void CustomerTable::fitToContents()
{
  if (!m_view)
    return;
  // The labels' width first: the values wrap in what it leaves.
  m_view->resizeColumnsToContents();
  m_view->resizeRowsToContents();
}

QStringList CustomerTable::shownValues()
{
  QStringList values;
  if (m_rowSelection <= 0)
    return values;
  try {
    values = m_rows.values(m_rowSelection);
  } catch (const std::exception &e) {
    m_rowSelection = 0; // a part of a row must not be stored over the rest
    values.clear();
    diagnostic(QString::fromUtf8(e.what()));
  }
  return values;
}

void CustomerTable::save()
{
  if (store(m_model->values()) && m_status)
    m_status->flash(kSaved, 1500);
  follow();
}

bool CustomerTable::store(const QStringList &values)
{
  bool stored = false;
  try {
    QStringList row = values.mid(0, m_column);
    while (row.size() < m_column)
      row << QString();
    // An edit of the name renames the customer: it is followed by its new
    // name from here on.
    m_shownName = row.value(0);
    m_rows.write(m_rowSelection, row);
    m_lastSaveError.clear();
    stored = true;
  } catch (const std::exception &e) {
    m_lastSaveError = QString::fromUtf8(e.what());
    diagnostic(m_lastSaveError);
  }
  showNotices();
  return stored;
}

void CustomerTable::showNotices()
{
  if (!m_status)
    return;
  // Each kind of notice the rows give stands for one cause on the line.
  static const QPair<RowsNotice::Kind, StatusCause> kLines[] = {
      {RowsNotice::Kind::Unreadable, StatusCause::WorkbookUnreadable},
      {RowsNotice::Kind::NotSaved, StatusCause::WorkbookNotSaved},
      {RowsNotice::Kind::LockHeldElsewhere, StatusCause::LockHeldElsewhere},
      {RowsNotice::Kind::KeptOnThisMachine, StatusCause::EditsKeptHere},
      {RowsNotice::Kind::ServerNotTaking, StatusCause::ServerNotTaking},
      {RowsNotice::Kind::EditReplaced, StatusCause::EditReplaced},
      {RowsNotice::Kind::ServerRefused, StatusCause::ServerRefused},
      {RowsNotice::Kind::EditsRefused, StatusCause::EditsRefused},
      {RowsNotice::Kind::EditsWaitingLong, StatusCause::EditsWaitingLong},
      {RowsNotice::Kind::CacheDamaged, StatusCause::CacheDamaged},
      {RowsNotice::Kind::EditsElsewhere, StatusCause::EditsElsewhere},
  };
  const QVector<RowsNotice> notices = m_rows.notices();
  const auto noticeOf = [&notices](RowsNotice::Kind kind) {
    return std::find_if(notices.begin(), notices.end(), [kind](const RowsNotice &n) { return n.kind == kind; });
  };
  for (const auto &[kind, cause] : kLines) {
    auto notice = noticeOf(kind);
    // The line about a long wait says all that the ones about edits kept
    // here say, and how long: the narrow panel shows the one line.
    if ((kind == RowsNotice::Kind::KeptOnThisMachine || kind == RowsNotice::Kind::ServerNotTaking) &&
        noticeOf(RowsNotice::Kind::EditsWaitingLong) != notices.end())
      notice = notices.end();
    if (notice == notices.end())
      m_status->clear(cause);
    else
      m_status->raise(cause, notice->detail);
  }
}

void CustomerTable::poll()
{
  if (!m_view)
    return;
  m_rows.poll();
  showNotices();
  follow();
}

void CustomerTable::onRowsChanged(CustomerRows::Key key)
{
  if (key != 0 && key != m_rowSelection) {
    // Another customer's notes: the table shows nothing of them.
    m_generation = m_rows.generation();
    return;
  }
  follow();
}

bool CustomerTable::catchUp()
{
  if (!m_view || m_rows.generation() == m_generation)
    return false; // the view went with a closed window
  m_generation = m_rows.generation();
  if (m_rowSelection > 0)
    m_rowSelection = m_rows.keyAfterChange(m_rowSelection, m_shownName);
  // Labels inserted or removed elsewhere move the columns: the table follows,
  // so that each value is written back under its own label.
  m_column = m_rows.columnCount();
  return true;
}

void CustomerTable::follow(bool refill)
{
  const bool wasShowing = m_rowSelection > 0;
  if (!catchUp() && !(refill && m_view))
    return;
  // Another writer's change to the customer shown leaves the user's open
  // editor alone (the model leaves that cell out of its announcement).
  fillOnce(shownValues());
  // The customer was removed elsewhere: shown again, as a new one.
  if (wasShowing && m_rowSelection == 0 && !m_shownName.isEmpty())
    show(m_shownName);
}

QVector<QPair<QString, QString>> CustomerTable::fields() const
{
  QVector<QPair<QString, QString>> result;
  const QStringList labels = m_model->labels();
  const QStringList values = m_model->values();
  for (int i = 0; i < labels.size(); ++i)
    result.append({labels.at(i), values.value(i)});
  return result;
}
