#include "xlsxCaoZuo.h"

#include "atomicfile.h"
#include "diagnostic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void replaceFile(const QString &path, const QByteArray &bytes)
{
  try {
    replaceFileAtomically(path, bytes);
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
    m_stamp = stamp();
    try {
      QFile file(filename);
      if (!file.open(QIODevice::ReadOnly))
        throw WorkbookError(file.errorString().toStdString());
      QByteArray bytes = file.readAll();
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
  return QDir::cleanPath(QFileInfo(filename).absoluteDir().filePath(QStringLiteral("../standby")));
}

KeHuGuanLi::FileStamp KeHuGuanLi::stamp() const
{
  const QFileInfo info(filename);
  if (!info.exists())
    return {};
  return {true, info.size(), info.lastModified()};
}

void KeHuGuanLi::keepChangedFile()
{
  const FileStamp now = stamp();
  if (!now.exists || now == m_stamp)
    return;
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly))
    throw WorkbookError("the workbook file changed on disk and cannot be read to keep a copy: " + file.errorString().toStdString());
  const QByteArray current = file.readAll();
  if (m_stamp.exists && current == wb->storedBytes())
    return; // touched, not changed

  const QDir folder(backupFolder());
  if (!folder.mkpath(QStringLiteral(".")))
    throw WorkbookError("cannot create the backup folder " + folder.path().toStdString());
  const QString stem = QFileInfo(filename).completeBaseName() + QStringLiteral(".changed-elsewhere.") +
                       QString::number(QDateTime::currentSecsSinceEpoch());
  QString copy = folder.filePath(stem + QStringLiteral(".xlsx"));
  for (int n = 2; QFileInfo::exists(copy); ++n)
    copy = folder.filePath(stem + QStringLiteral("-%1.xlsx").arg(n));
  try {
    replaceFile(copy, current);
  } catch (const WorkbookError &e) {
    throw WorkbookError(std::string("the workbook file changed on disk, and keeping a copy failed: ") + e.what());
  }
  diagnostic(QStringLiteral("the workbook %1 was changed by another program; that version is kept as %2").arg(filename, copy));
}

void KeHuGuanLi::save()
{
  if (!isReadable())
    throw WorkbookError("the workbook " + filename.toStdString() + " could not be read when it was opened (" +
                        m_readError.toStdString() + "), so nothing is saved over it");
  if (!wb->isModified())
    return;
  const QByteArray bytes = wb->toBytes();
  keepChangedFile();

  replaceFile(filename, bytes);
  wb->markSaved(bytes);
  m_stamp = stamp();
  ++m_writeCount;
}
