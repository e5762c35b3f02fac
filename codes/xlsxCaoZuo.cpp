/*
 * Holds one workbook in memory and reconciles it with a file that other programs may rewrite
 * meanwhile. save() works under the lock file: it compares the bytes on disk with those the
 * workbook came from, merges its own edits into a differing version and writes the result.
 * refresh() notices a change by the file's stamp, reads it on a worker thread and takes it over
 * when nothing here is unsaved. Both swap workbooks through replaceWorkbook(), so sheet pointers
 * taken earlier are invalid once generation() has grown.
 */
#include "codes/xlsxCaoZuo.h"

#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/privatefiles.h"
#include "codes/xlsx/merge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Turns the file layer's exception into WorkbookError, the type that save() and keepUnsaved()
// promise their callers.
void replaceFile(const QString &path, const QByteArray &bytes, FileReaders readers = FileReaders::AsBefore)
{
  try {
    replaceFileAtomically(path, bytes, readers);
  } catch (const FileWriteError &e) {
    throw WorkbookError(e.what());
  }
}

} // namespace

KeHuGuanLi::KeHuGuanLi(const QString &filename_)
    : filename(filename_)
{
  const QFileInfo info(filename);
  if (!info.exists()) {
    if (!QDir().mkpath(info.path()))
      diagnostic(QStringLiteral("cannot create the folder %1 for the workbook").arg(info.path()));
    wb = xlsx::Workbook::createEmpty();
  } else {
    // Taken before the read: if the file changes in between, the stamp is the older one and
    // refresh() sees a difference.
    m_stamp = stamp();
    try {
      QFile file(filename);
      if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(file.errorString().toStdString());
      QByteArray bytes = file.readAll();
      // readAll() returns what it got before an error, so without this check a truncated file
      // could pass for the whole one.
      if (file.error() != QFileDevice::NoError)
        throw WorkbookError(file.errorString().toStdString());
      wb = std::make_unique<xlsx::Workbook>(std::move(bytes));
      // The panel reads the label row before anything else: a workbook whose
      // label row cannot be read is as unusable as one that cannot be read at all.
      if (wb->activeSheet().hasCells())
        wb->activeSheet().rowValues(1);
    } catch (const std::exception &e) {
      // Keep going with an empty sheet, but never let a save replace the
      // file: it may hold notes that a repair tool or a retry can still save.
      m_readError = QString::fromStdString(e.what());
      diagnostic(QStringLiteral("cannot read the workbook %1: %2; it will not be saved over").arg(filename, m_readError));
      wb = xlsx::Workbook::createEmpty();
    }
  }
  ws = &wb->activeSheet();
  ws->freezeAtB2();
}

KeHuGuanLi::~KeHuGuanLi() = default;

QStringList KeHuGuanLi::getLabel() const
{
  QStringList labels;
  if (!ws->hasCells())
    return labels;
  // A cell without text still adds an entry, so that index 0 stays column 1, index 1 column 2 and
  // so on.
  for (const CellValue &value : ws->rowValues(1))
    labels << (value.kind == CellValue::Kind::Text ? value.text : QString());
  return labels;
}

int KeHuGuanLi::getRow() const
{
  return ws->maxRow();
}

int KeHuGuanLi::getColumn() const
{
  return ws->maxColumn();
}

QString KeHuGuanLi::backupFolder() const
{
  // For "/data/book/a.xlsx" the path "/data/book/../standby" is cleaned to "/data/standby".
  return QDir::cleanPath(QFileInfo(filename).absoluteDir().filePath(QStringLiteral("../standby")));
}

KeHuGuanLi::FileStamp KeHuGuanLi::stamp() const
{
  // QFileInfo caches what it reads, so a new one is made for each stamp.
  const QFileInfo info(filename);
  if (!info.exists())
    return {};
  return {true, info.size(), info.lastModified()};
}

QString KeHuGuanLi::keepCopy(const QByteArray &bytes, const QString &kind)
{
  const QDir folder(backupFolder());
  // The copies hold the customers' notes: folder and files are the user's alone.
  try {
    privatefiles::createFolder(folder.path());
  } catch (const FileWriteError &e) {
    throw WorkbookError("cannot create the backup folder " + folder.path().toStdString() + ": " + e.what());
  }
  const QString stem = QFileInfo(filename).completeBaseName() + QLatin1Char('.') + kind + QLatin1Char('.') +
                       QString::number(QDateTime::currentSecsSinceEpoch());
  QString copy = folder.filePath(stem + QStringLiteral(".xlsx"));
  // Copies of one kind made within the same second would share a name; the second gets "-2", the
  // third "-3", and no earlier copy is overwritten.
  for (int n = 2; QFileInfo::exists(copy); ++n)
    copy = folder.filePath(stem + QStringLiteral("-%1.xlsx").arg(n));
  replaceFile(copy, bytes, FileReaders::Owner);
  return copy;
}

// The assignment destroys the old workbook and its sheets, so `ws` has to be set again at once.
// The caller deals with m_rowMoves: save() stores the moves of its merge, refresh() clears them.
void KeHuGuanLi::replaceWorkbook(std::unique_ptr<xlsx::Workbook> workbook)
{
  wb = std::move(workbook);
  ws = &wb->activeSheet();
  ++m_generation;
}

int KeHuGuanLi::rowAfterReplace(int oldRow, const QString &name) const
{
  // Filled only by a merge; after a refresh() the map is empty and the name alone decides.
  auto moved = m_rowMoves.find(oldRow);
  if (moved != m_rowMoves.end())
    return moved->second;
  for (int r = 2; r <= ws->maxRow(); ++r) {
    const CellValue key = ws->cell(r, 1);
    if (key.kind == CellValue::Kind::Text && key.text == name)
      return r;
  }
  return 0;
}

void KeHuGuanLi::save()
{
  if (!isReadable())
    throw WorkbookError("the workbook " + filename.toStdString() + " could not be read when it was opened (" + m_readError.toStdString() +
                        "), so nothing is saved over it");
  if (!wb->isModified())
    return;
  // Read, merge and write form one step that no other writer may enter.
  const WorkbookLock lock(WorkbookLock::pathFor(filename), m_lockTiming);

  QFile file(filename);
  const bool exists = file.exists();
  QByteArray current;
  if (exists) {
    if (!file.open(QIODevice::ReadOnly))
      throw WorkbookError("cannot read the workbook " + filename.toStdString() + " before saving: " + file.errorString().toStdString());
    current = file.readAll();
    file.close();
  }

  // The stamp alone could miss a change (same size within the file system's
  // time resolution); the bytes cannot.
  std::unique_ptr<xlsx::Workbook> merged;
  xlsx::MergeResult result;
  // A file that has disappeared is not merged with anything; the workbook in memory is written out
  // anew.
  if (exists && current != wb->storedBytes()) {
    try {
      // The merge goes into a separate workbook, and `wb` is replaced only at the very end, so a
      // throw on the way leaves it in place with its edits.
      merged = std::make_unique<xlsx::Workbook>(current);
      result = xlsx::mergeOwnEdits(*ws, merged->activeSheet());
      merged->activeSheet().freezeAtB2();
    } catch (const WorkbookError &e) {
      throw WorkbookError("the workbook " + filename.toStdString() +
                          " was changed by another program and that version cannot be read, so it is not saved over (" + e.what() + ")");
    }
    if (!result.conflicts.empty() || !result.unplaced.empty()) {
      QString copy;
      try {
        // The copy is made before the file is replaced, and a failure here ends the save: the
        // other program's values would otherwise be lost.
        copy = keepCopy(current, QStringLiteral("changed-elsewhere"));
      } catch (const WorkbookError &e) {
        throw WorkbookError(std::string("the workbook file changed on disk, and keeping a copy failed: ") + e.what());
      }
      for (const xlsx::MergeResult::Note &n : result.conflicts)
        diagnostic(QStringLiteral("the cell %1 (%2, %3) was changed both here and by another program; this panel's value is "
                                  "saved, the other version is kept as %4")
                       .arg(n.cell, n.customer, n.label, copy));
      for (const xlsx::MergeResult::Note &n : result.unplaced)
        diagnostic(QStringLiteral("the edit of %1, %2 could not be placed safely in the version another program saved (the "
                                  "customer or the label is missing or stands twice); it is written to %3, and that version "
                                  "is kept as %4")
                       .arg(n.customer, n.label, n.cell, copy));
    }
  }

  xlsx::Workbook &target = merged ? *merged : *wb;
  // When the merge leaves the other version unmodified there is nothing to write, but that version
  // still becomes the workbook in memory below.
  if (target.isModified()) {
    const QByteArray bytes = target.toBytes();
    // Merging and serializing take time, in which another writer may have judged the lock
    // abandoned, so it is checked right before the file is replaced.
    if (!lock.stillHeld())
      throw WorkbookError("the lock on " + filename.toStdString() + " was taken over while saving; not saved this time");
    replaceFile(filename, bytes);
    // Reached only after the file was replaced; a failed write throws before this and the edits
    // stay pending.
    target.markSaved(bytes);
    ++m_writeCount;
  }
  // Without the new stamp, refresh() would take our own write for a change by another program.
  m_stamp = stamp();
  m_diskUnreadable = false;
  if (merged) {
    m_rowMoves = std::move(result.rowMoves);
    replaceWorkbook(std::move(merged));
  }
}

// Meant to be called repeatedly: with `wait` false one call starts the read and a later one
// collects it. The checks made before the read are repeated after it, because edits and saves can
// happen in between.
bool KeHuGuanLi::refresh(bool wait)
{
  if (!isReadable() || hasUnsavedChanges())
    return false; // the next save merges instead
  if (!m_fetch.valid()) {
    const FileStamp now = stamp();
    // The unreadable stamp keeps the same broken version from being read and reported at every
    // call.
    if (!now.exists || now == m_stamp || now == m_unreadableStamp)
      return false;
    m_fetchBase = {m_writeCount, m_generation};
    // The worker gets copies of the path and the stamp and touches no member, so the object needs
    // no mutex. A failure travels back as text in `error`, with `workbook` left null.
    m_fetch = std::async(std::launch::async, [path = filename, now] {
      Fetched fetched;
      fetched.stamp = now;
      try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
          throw WorkbookError(file.errorString().toStdString());
        fetched.bytes = file.readAll();
        fetched.workbook = std::make_unique<xlsx::Workbook>(fetched.bytes);
      } catch (const std::exception &e) {
        fetched.error = QString::fromUtf8(e.what());
      }
      return fetched;
    });
  }
  if (!wait && m_fetch.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return false;
  // Blocks until the read is done when `wait` is true. get() also makes m_fetch invalid, which
  // lets a later call start a new read.
  Fetched fetched = m_fetch.get();
  // If the read began at write count 3 and a save has since made it 4, the pairs differ and the
  // result is dropped.
  if (m_fetchBase != std::make_pair(m_writeCount, m_generation))
    return false; // saved since it was read: that version may be older than ours
  if (!fetched.workbook) {
    m_unreadableStamp = fetched.stamp;
    m_diskUnreadable = true;
    diagnostic(QStringLiteral("the workbook %1 changed on disk but cannot be read (%2); the panel keeps the version it has")
                   .arg(filename, fetched.error));
    return false;
  }
  m_diskUnreadable = false;
  // m_stamp is left alone here, so the version on disk still counts as new.
  if (hasUnsavedChanges())
    return false; // edited while it was read: the next save merges
  // Equal bytes need no replacement: the generation stays and callers keep their sheet pointer.
  if (fetched.bytes == wb->storedBytes()) {
    m_stamp = fetched.stamp; // touched, not changed
    return false;
  }
  fetched.workbook->activeSheet().freezeAtB2();
  m_stamp = fetched.stamp;
  // Moves from an earlier merge do not fit this version and would send rowAfterReplace() to wrong
  // rows.
  m_rowMoves.clear();
  replaceWorkbook(std::move(fetched.workbook));
  return true;
}

// markSaved() is not called, so the edits still wait for save().
QString KeHuGuanLi::keepUnsaved()
{
  return keepCopy(wb->toBytes(), QStringLiteral("unsaved"));
}
