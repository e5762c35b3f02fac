#include "codes/panel/customertable.h"

#include "codes/recognition/namematch.h"
#include "codes/support/diagnostic.h"
#include "codes/xlsx/error.h"
#include "codes/xlsxCaoZuo.h"

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSysInfo>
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

CustomerTable::CustomerTable(QTableWidget *table, KeHuGuanLi &workbook)
    : m_table(table)
    , m_workbook(workbook)
    , m_row(workbook.getRow())
    , m_column(workbook.getColumn())
    , m_generation(workbook.generation())
{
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
    const QStringList labels = m_workbook.getLabel();
    for (int i = 0; i < labels.size(); ++i)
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
  m_workbook.refresh(true);
  follow();
  const QString previousName = m_shownName;
  m_shownName = name;
  try {
    std::vector<CellValue> cells;
    int found = 0;
    for (int r = 2; r <= m_workbook.getRow() && !found; ++r) {
      const CellValue key = m_workbook.ws->cell(r, 1);
      if (key.kind == CellValue::Kind::Text && key.text == name)
        found = r;
    }
    if (!found) {
      // A read that lost or gained a space, an emoji or a symbol, or a name
      // cut short, still finds the one customer it can only mean, instead of
      // adding a new row. Where it could mean several, or is cut and begins
      // none, the user says which: a guess could show (and send) another
      // customer's notes.
      QStringList names;
      for (int r = 2; r <= m_workbook.getRow(); ++r) {
        const CellValue key = m_workbook.ws->cell(r, 1);
        names << (key.kind == CellValue::Kind::Text ? key.text : QString());
      }
      const QVector<int> candidates = looseNameCandidates(name, names);
      if (candidates.size() == 1) {
        found = candidates.first() + 2;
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
      cells = m_workbook.ws->rowValues(found);
      m_rowSelection = found;
    }
    loadInfo(cells, name);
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

void CustomerTable::loadInfo(const std::vector<CellValue> &cells, const QString &name)
{
  // The row is written back first (a new customer's added), and the table is
  // filled once, with the values the row holds then: in between a screen
  // reader never meets an empty name beside filled notes, nor this
  // customer's name beside the last one's notes.
  QStringList values;
  if (cells.empty()) {
    // A name comes from the chat program: it is stored as text, whatever
    // it looks like ("=HYPERLINK(…)" must not become a live formula).
    m_workbook.ws->appendRow({name}, WriteMode::PlainText);
    m_row = m_workbook.getRow();
    m_rowSelection = m_row;
    values << name;
  } else {
    // Columns added to the sheet since start-up have no table row to show in.
    for (size_t j = 0; j < cells.size() && static_cast<int>(j) < m_column; ++j)
      values << cells[j].text;
  }
  store(values);
  follow(true);
}

void CustomerTable::fillOnce(const QStringList &values)
{
  QTableWidget *table = m_table;
  if (table->rowCount() != m_column)
    table->setRowCount(m_column);
  const int rows = table->rowCount();
  const QStringList labels = m_workbook.getLabel();
  QAbstractItemModel *model = table->model();
  {
    // Item by item, every cell would be announced as it changes. The model
    // keeps quiet while the cells change, and then announces the whole
    // table once.
    const QSignalBlocker quietModel(model);
    for (int i = 0; i < rows; ++i) {
      const QString label = labels.value(i);
      auto *labelItem = new QTableWidgetItem(label);
      setColour(label, labelItem);
      table->setItem(i, 0, labelItem);
      if (i < values.size()) {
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
    emit model->dataChanged(model->index(0, 0), model->index(rows - 1, 1));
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
    for (const CellValue &cell : m_workbook.ws->rowValues(m_rowSelection))
      values << cell.text;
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
    for (int i = 0; i < m_column; ++i) {
      const QString address = xlsx::columnLetters(i + 1) + QString::number(m_rowSelection);
      // Column A is the chat name: always text.
      const WriteMode mode = i == 0 ? WriteMode::PlainText : WriteMode::Rules;
      try {
        m_workbook.ws->assign(address, values.value(i), mode);
      } catch (const WorkbookError &) {
        m_workbook.ws->assign(address, QString(), mode);
      }
    }
    m_shownName = m_workbook.ws->cell(m_rowSelection, 1).text; // an edit of the name renames the customer
    m_workbook.save();
    m_lastSaveError.clear();
    reportSave(nullptr);
  } catch (const std::exception &e) {
    m_lastSaveError = QString::fromUtf8(e.what());
    diagnostic(m_lastSaveError);
    reportSave(&e);
  }
}

void CustomerTable::reportSave(const std::exception *failure)
{
  if (!m_status)
    return;
  const auto *locked = dynamic_cast<const xlsx::WorkbookLockedError *>(failure);
  if (locked) {
    const QString holder = QString::fromStdString(locked->holder());
    m_status->raise(StatusCause::LockHeldElsewhere, holder == QSysInfo::machineHostName() ? QString() : holder);
  } else {
    m_status->clear(StatusCause::LockHeldElsewhere);
  }
  if (failure && !locked)
    m_status->raise(StatusCause::WorkbookNotSaved);
  else
    m_status->clear(StatusCause::WorkbookNotSaved);
}

void CustomerTable::poll()
{
  if (!m_table)
    return;
  if (m_workbook.hasUnsavedChanges()) {
    try {
      m_workbook.save();
      m_lastSaveError.clear();
      reportSave(nullptr);
    } catch (const std::exception &e) {
      const QString text = QString::fromUtf8(e.what());
      if (text != m_lastSaveError) // one line per reason, not one per retry
        diagnostic(text);
      m_lastSaveError = text;
      reportSave(&e);
    }
  } else {
    m_workbook.refresh(false);
  }
  if (m_status) {
    if (m_workbook.diskVersionUnreadable())
      m_status->raise(StatusCause::WorkbookUnreadable);
    else
      m_status->clear(StatusCause::WorkbookUnreadable);
  }
  follow();
}

bool CustomerTable::catchUp()
{
  if (!m_table || m_workbook.generation() == m_generation)
    return false; // the table went with a closed window
  m_generation = m_workbook.generation();
  if (m_rowSelection > 0)
    m_rowSelection = m_workbook.rowAfterReplace(m_rowSelection, m_shownName);
  m_row = m_workbook.getRow();
  // Labels inserted or removed elsewhere move the columns: the table follows,
  // so that each value is written back under its own label.
  m_column = m_workbook.getColumn();
  return true;
}

void CustomerTable::follow(bool refill)
{
  const bool wasShowing = m_rowSelection > 0;
  if (!catchUp() && !(refill && m_table))
    return;
  fillOnce(shownValues());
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
