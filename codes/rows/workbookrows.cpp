#include "codes/rows/workbookrows.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/privatefiles.h"
#include "codes/xlsx/error.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <algorithm>

using RowsKind = RowsNotice::Kind;

WorkbookRows::WorkbookRows(KeHuGuanLi &workbook)
    : m_workbook(workbook)
    , m_generation(workbook.generation())
{
}

QStringList WorkbookRows::labels() const
{
  return m_workbook.getLabel();
}

int WorkbookRows::columnCount() const
{
  return m_workbook.getColumn();
}

CustomerRows::Key WorkbookRows::find(const QString &chatName) const
{
  // Row 1 holds the labels; a number in column A is no chat name.
  for (int r = 2; r <= m_workbook.getRow(); ++r) {
    const CellValue key = m_workbook.ws->cell(r, 1);
    if (key.kind == CellValue::Kind::Text && key.text == chatName)
      return r;
  }
  return 0;
}

QVector<QPair<CustomerRows::Key, QString>> WorkbookRows::chatNames() const
{
  QVector<QPair<Key, QString>> names;
  for (int r = 2; r <= m_workbook.getRow(); ++r) {
    const CellValue key = m_workbook.ws->cell(r, 1);
    names.append({r, key.kind == CellValue::Kind::Text ? key.text : QString()});
  }
  return names;
}

QStringList WorkbookRows::values(Key key) const
{
  QStringList values;
  try {
    for (const CellValue &cell : m_workbook.ws->rowValues(static_cast<int>(key)))
      values << cell.text;
  } catch (const std::exception &e) {
    throw RowsError(e.what());
  }
  return values;
}

CustomerRows::Key WorkbookRows::add(const QString &chatName)
{
  try {
    // A name comes from the chat program: it is stored as text, whatever it
    // looks like ("=HYPERLINK(…)" must not become a live formula).
    m_workbook.ws->appendRow({chatName}, WriteMode::PlainText);
  } catch (const std::exception &e) {
    throw RowsError(e.what());
  }
  return m_workbook.getRow();
}

void WorkbookRows::write(Key key, const QStringList &values)
{
  // A workbook that could not be read is never written, and nothing is
  // pending for it: the panel says so once, instead of retrying for good.
  if (!m_workbook.isReadable())
    throw RowsError(QStringLiteral("the workbook %1 could not be read when it was opened, so nothing is written to it")
                        .arg(m_workbook.filename)
                        .toStdString());
  try {
    for (int i = 0; i < values.size(); ++i) {
      const QString address = xlsx::columnLetters(i + 1) + QString::number(key);
      // Column A is the chat name: always text.
      const WriteMode mode = i == 0 ? WriteMode::PlainText : WriteMode::Rules;
      try {
        m_workbook.ws->assign(address, values.at(i), mode);
      } catch (const WorkbookError &) {
        // Text the format cannot hold (a formula with a control character)
        // is stored as nothing rather than stopping the rest of the row.
        m_workbook.ws->assign(address, QString(), mode);
      }
    }
  } catch (const std::exception &e) {
    throw RowsError(e.what());
  }
  try {
    m_workbook.save();
    m_lastSaveError.clear();
    setSaveNotices(nullptr);
  } catch (const std::exception &e) {
    m_lastSaveError = QString::fromUtf8(e.what());
    setSaveNotices(&e);
    throw RowsError(e.what());
  }
}

void WorkbookRows::poll()
{
  if (!m_workbook.isReadable())
    return;
  if (m_workbook.hasUnsavedChanges()) {
    try {
      m_workbook.save();
      m_lastSaveError.clear();
      setSaveNotices(nullptr);
    } catch (const std::exception &e) {
      const QString text = QString::fromUtf8(e.what());
      if (text != m_lastSaveError) // one line per reason, not one per retry
        diagnostic(text);
      m_lastSaveError = text;
      setSaveNotices(&e);
    }
  } else {
    m_workbook.refresh(false);
  }
  QVector<RowsNotice> notices = m_notices;
  notices.erase(std::remove_if(notices.begin(), notices.end(), [](const RowsNotice &n) { return n.kind == RowsKind::Unreadable; }),
                notices.end());
  if (m_workbook.diskVersionUnreadable())
    notices.append({RowsKind::Unreadable, QString()});
  setNotices(notices);
  if (m_workbook.generation() != m_generation) {
    m_generation = m_workbook.generation();
    emit changed(0);
  }
}

void WorkbookRows::catchUp()
{
  m_workbook.refresh(true);
}

CustomerRows::Key WorkbookRows::keyAfterChange(Key key, const QString &chatName) const
{
  return m_workbook.rowAfterReplace(static_cast<int>(key), chatName);
}

QString WorkbookRows::backUp(const QString &folder)
{
  // Edits that no save could store yet go beside the backups, never lost.
  if (m_workbook.isReadable() && m_workbook.hasUnsavedChanges()) {
    try {
      diagnostic(QStringLiteral("the workbook has changes that could not be saved; they are kept in %1").arg(m_workbook.keepUnsaved()));
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
    }
  }
  const QString backup = folder + QStringLiteral("/%1.xlsx").arg(QDateTime::currentSecsSinceEpoch());
  // Not QFile::copy(), which gives the copy the workbook's mode: the copies
  // in standby/ are the user's alone.
  QFile workbook(m_workbook.filename);
  if (!workbook.open(QIODevice::ReadOnly))
    throw RowsError(QStringLiteral("the workbook %1 could not be read for its backup: %2")
                        .arg(m_workbook.filename, workbook.errorString())
                        .toStdString());
  const QByteArray bytes = workbook.readAll();
  if (workbook.error() != QFileDevice::NoError)
    throw RowsError(QStringLiteral("the workbook %1 could not be read for its backup: %2")
                        .arg(m_workbook.filename, workbook.errorString())
                        .toStdString());
  try {
    privatefiles::createFolder(folder);
    replaceFileAtomically(backup, bytes, FileReaders::Owner);
  } catch (const FileWriteError &e) {
    throw RowsError(QStringLiteral("the workbook %1 could not be copied to %2: %3")
                        .arg(m_workbook.filename, backup, QString::fromUtf8(e.what()))
                        .toStdString());
  }
  return backup;
}

void WorkbookRows::setNotices(QVector<RowsNotice> notices)
{
  if (notices == m_notices)
    return;
  m_notices = std::move(notices);
  emit noticesChanged();
}

void WorkbookRows::setSaveNotices(const std::exception *failure)
{
  QVector<RowsNotice> notices;
  for (const RowsNotice &n : m_notices)
    if (n.kind != RowsKind::LockHeldElsewhere && n.kind != RowsKind::NotSaved)
      notices.append(n);
  if (const auto *locked = dynamic_cast<const xlsx::WorkbookLockedError *>(failure)) {
    // The lock of this machine's own other panel names no one worth naming.
    const QString holder = QString::fromStdString(locked->holder());
    notices.append({RowsKind::LockHeldElsewhere, holder == QSysInfo::machineHostName() ? QString() : holder});
  } else if (failure) {
    notices.append({RowsKind::NotSaved, QString()});
  }
  setNotices(notices);
}
