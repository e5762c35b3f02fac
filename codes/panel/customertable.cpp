#include "codes/panel/customertable.h"

#include "codes/recognition/namematch.h"
#include "codes/support/diagnostic.h"

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <array>
#include <utility>

namespace {

struct ColourKeyword
{
  const char *keyword;
  QColor colour;
};

// Tried in this order; the last one a value holds wins.
const std::array<ColourKeyword, 9> kColourKeywords = {{
    {"#红色", QColor(220, 20, 60)},
    {"#粉色", QColor(255, 20, 147)},
    {"#蓝色", QColor(0, 0, 255)},
    {"#绿色", QColor(0, 255, 0)},
    {"#橙色", QColor(255, 165, 0)},
    {"#黄色", QColor(255, 215, 0)},
    {"#青色", QColor(0, 255, 255)},
    {"#茶色", QColor(205, 133, 63)},
    {"#草色", QColor(127, 255, 0)},
}};

} // namespace

CustomerTable::CustomerTable(QTableWidget *table, CustomerRows &rows)
    : m_table(table)
    , m_rows(rows)
    , m_column(rows.columnCount())
    , m_generation(rows.generation())
{
  connect(&m_rows, &CustomerRows::changed, this, &CustomerTable::onRowsChanged);
  connect(&m_rows, &CustomerRows::noticesChanged, this, &CustomerTable::showNotices);
}

template <typename Fill> void CustomerTable::filling(Fill &&fill)
{
  m_filling = true;
  try {
    fill();
  } catch (...) {
    m_filling = false;
    m_held.clear();
    throw;
  }
  m_filling = false;
  handleHeld();
}

void CustomerTable::setUp()
{
  QTableWidget *table = m_table;
  table->installEventFilter(this);
  filling([&] {
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // The values take the width the labels leave. Sized to its contents, the
    // value column would be a sliver while no customer is shown, too narrow
    // to click or type into.
    table->horizontalHeader()->setStretchLastSection(true);
    // A long value wraps in that width; its row follows when the width changes.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setWordWrap(true);
    table->setRowCount(m_column);
    table->setColumnCount(2);
    const QStringList labels = m_rows.labels();
    for (int i = 0; i < labels.size() && i < m_column; ++i)
      table->setItem(i, 0, new QTableWidgetItem(labels.at(i)));
  });
}

void CustomerTable::onCellChanged(int row, int column)
{
  if (m_filling) {
    m_held.append({row, column});
    return;
  }
  cellChanged(row, column);
}

void CustomerTable::cellChanged(int row, int column)
{
  QTableWidgetItem *item = m_table->item(row, column);
  if (!item)
    return;
  if (m_handlingHeld) {
    // Raised while the held ones are handled: the table is resized and the
    // row stored once when they are done.
    setColour(item->text(), item);
    return;
  }
  fitToContents();
  setColour(item->text(), item);
  save();
}

void CustomerTable::handleHeld()
{
  // The notifications of a fill, in the order raised. Each would resize the
  // table and store the row; doing that once at the end leaves the same table
  // and the same file, with one write at most.
  const QVector<QPair<int, int>> held = std::exchange(m_held, {});
  bool any = false;
  m_handlingHeld = true;
  for (const auto &[r, c] : held) {
    if (QTableWidgetItem *item = m_table->item(r, c)) {
      setColour(item->text(), item);
      any = true;
    }
  }
  m_handlingHeld = false;
  if (!any)
    return;
  fitToContents();
  // With no customer shown there is nothing to store yet.
  if (m_rowSelection > 0)
    save();
}

void CustomerTable::setColour(const QString &value, QTableWidgetItem *item)
{
  const ColourKeyword *match = nullptr;
  for (const ColourKeyword &k : kColourKeywords)
    if (value.contains(QString::fromUtf8(k.keyword)))
      match = &k;
  if (match)
    item->setForeground(QBrush(match->colour));
}

void CustomerTable::show(const QString &name)
{
  // A colleague's notes on this customer show now, at the latest.
  m_rows.catchUp();
  follow();
  const QString previousName = m_shownName;
  m_shownName = name;
  try {
    QStringList values;
    CustomerRows::Key found = m_rows.find(name);
    if (!found) {
      // A read that lost or gained a space, an emoji or a symbol, or a name
      // cut short, still finds the one customer it can only mean, instead of
      // adding a new row. Where it could mean several, or is cut and begins
      // none, the user says which: a guess could show (and send) another
      // customer's notes.
      const QVector<QPair<CustomerRows::Key, QString>> customers = m_rows.chatNames();
      QStringList names;
      names.reserve(customers.size());
      for (const auto &customer : customers)
        names << customer.second;
      const QVector<int> candidates = looseNameCandidates(name, names);
      if (candidates.size() == 1) {
        found = customers.at(candidates.first()).first;
      } else if (candidates.size() > 1 || isCutName(name)) {
        QStringList choices;
        for (const int i : candidates)
          choices << names.at(i);
        m_shownName = previousName; // the table still shows the customer before
        if (m_askWhich)
          m_askWhich(name, choices);
        return;
      }
    }
    if (found) {
      values = m_rows.values(found);
      m_rowSelection = found;
    }
    loadInfo(values, name);
    m_shownCustomer = name;
  } catch (const std::exception &e) {
    // The table may now show only part of a row: storing it would overwrite
    // the rest of that row with empty text, so no customer counts as shown.
    m_rowSelection = 0;
    m_shownCustomer.reset();
    diagnostic(QString::fromUtf8(e.what()));
    return;
  }
  emit shown(*m_shownCustomer);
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
  } else {
    // Columns added since start-up have no table row to show in.
    values = cells.mid(0, m_column);
  }
  store(values);
  follow(true);
}

void CustomerTable::fillOnce(const QStringList &values, bool keepEditor)
{
  QTableWidget *table = m_table;
  // The cell the user is typing into keeps its item and its editor: what is
  // typed there is stored when it is committed, as the later edit.
  // (The view does not say publicly which cell it edits: an open editor is a
  // child widget of its viewport, over its cell.)
  QModelIndex editing;
  if (keepEditor)
    for (const QWidget *editor : table->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
      if (editor->isVisible())
        editing = table->indexAt(editor->geometry().center());
  const auto edited = [&](int row, int column) {
    return editing.isValid() && editing.row() == row && editing.column() == column;
  };
  if (table->rowCount() != m_column)
    table->setRowCount(m_column);
  // The rows may change before the table is set up: an item put where no
  // column is would be refused, and lost.
  if (table->columnCount() != 2)
    table->setColumnCount(2);
  const int rows = table->rowCount();
  const QStringList labels = m_rows.labels();
  QAbstractItemModel *model = table->model();
  {
    // Item by item, every cell would be announced as it changes. The model
    // keeps quiet while the cells change, and then announces the whole
    // table once.
    const QSignalBlocker quietModel(model);
    for (int i = 0; i < rows; ++i) {
      const QString label = labels.value(i);
      if (!edited(i, 0)) {
        auto *labelItem = new QTableWidgetItem(label);
        setColour(label, labelItem);
        table->setItem(i, 0, labelItem);
      }
      if (edited(i, 1)) {
        continue;
      } else if (i < values.size()) {
        auto *valueItem = new QTableWidgetItem(values.at(i));
        setColour(values.at(i), valueItem);
        table->setItem(i, 1, valueItem);
      } else {
        delete table->takeItem(i, 1);
      }
    }
  }
  if (rows > 0) {
    const QSignalBlocker noEdit(table); // showing the file's values is no edit
    if (!editing.isValid()) {
      emit model->dataChanged(model->index(0, 0), model->index(rows - 1, 1));
    } else {
      // An announced range puts the model's text into every editor within
      // it: the edited cell is left out of the ranges.
      const int r = editing.row();
      if (r > 0)
        emit model->dataChanged(model->index(0, 0), model->index(r - 1, 1));
      const QModelIndex other = model->index(r, 1 - editing.column());
      emit model->dataChanged(other, other);
      if (r + 1 < rows)
        emit model->dataChanged(model->index(r + 1, 0), model->index(rows - 1, 1));
    }
  }
  fitToContents();
}

bool CustomerTable::eventFilter(QObject *, QEvent *event)
{
  // Installed on the table alone, which also sends its events here while it
  // is being destroyed: the table is not looked at here.
  // The style sheet reaches the table after it was filled, and its font
  // makes the labels wider: measured with the old one, they would wrap.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    QMetaObject::invokeMethod(this, [this] { fitToContents(); }, Qt::QueuedConnection);
  return false;
}

void CustomerTable::fitToContents()
{
  if (!m_table)
    return;
  // The labels' width first: the values wrap in what it leaves.
  m_table->resizeColumnsToContents();
  m_table->resizeRowsToContents();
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
  QStringList values;
  for (int i = 0; i < m_table->rowCount(); ++i) {
    const QTableWidgetItem *item = m_table->item(i, 1);
    values << (item ? item->text() : QString());
  }
  store(values);
  follow();
}

void CustomerTable::store(const QStringList &values)
{
  try {
    QStringList row = values.mid(0, m_column);
    while (row.size() < m_column)
      row << QString();
    // An edit of the name renames the customer: it is followed by its new
    // name from here on.
    m_shownName = row.value(0);
    m_rows.write(m_rowSelection, row);
    m_lastSaveError.clear();
  } catch (const std::exception &e) {
    m_lastSaveError = QString::fromUtf8(e.what());
    diagnostic(m_lastSaveError);
  }
  showNotices();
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
      {RowsNotice::Kind::EditReplaced, StatusCause::EditReplaced},
      {RowsNotice::Kind::ServerRefused, StatusCause::ServerRefused},
  };
  const QVector<RowsNotice> notices = m_rows.notices();
  for (const auto &[kind, cause] : kLines) {
    const auto notice = std::find_if(notices.begin(), notices.end(), [kind = kind](const RowsNotice &n) { return n.kind == kind; });
    if (notice == notices.end())
      m_status->clear(cause);
    else
      m_status->raise(cause, notice->detail);
  }
}

void CustomerTable::poll()
{
  if (!m_table)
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
  if (!m_table || m_rows.generation() == m_generation)
    return false; // the table went with a closed window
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
  if (!catchUp() && !(refill && m_table))
    return;
  // Another writer's change to the customer shown leaves the user's open
  // editor alone; a customer shown anew does not.
  fillOnce(shownValues(), !refill);
  // The customer was removed elsewhere: shown again, as a new one.
  if (wasShowing && m_rowSelection == 0 && !m_shownName.isEmpty())
    show(m_shownName);
}

QVector<QPair<QString, QString>> CustomerTable::fields() const
{
  QVector<QPair<QString, QString>> result;
  if (!m_table)
    return result;
  for (int i = 0; i < m_table->rowCount(); ++i) {
    const QTableWidgetItem *label = m_table->item(i, 0);
    const QTableWidgetItem *value = m_table->item(i, 1);
    result.append({label ? label->text() : QString(), value ? value->text() : QString()});
  }
  return result;
}
