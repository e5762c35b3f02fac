#pragma once
#include "xlsx/error.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

using xlsx::CellValue;
using xlsx::WorkbookError;
using xlsx::WriteMode;

// The customer workbook: opened once, kept in memory, and written back whole
// on request. Only its active sheet is read or changed.
class KeHuGuanLi
{
public:
  // Opens the workbook at `filename`. A missing file gives a new, empty
  // workbook (its folder is created), stored at the first save. A file that
  // exists but cannot be read, or whose label row cannot be read, gives an
  // empty workbook too, but is never replaced: every save() then fails (see
  // isReadable()). Never throws.
  explicit KeHuGuanLi(const QString &filename);
  ~KeHuGuanLi();

  // Writes the workbook to `filename` when it changed since it was opened or
  // last saved, through a temporary file that replaces the old one in one
  // step. A file that another program changed in the meantime is first
  // copied into the backup folder. Throws WorkbookError; the file on disk is
  // then the one from before.
  void save();

  // The label row: the texts of row 1, columns 1 to getColumn(); a cell that
  // is empty or holds anything but text gives "". None for a sheet without cells.
  // Never throws: a workbook whose label row cannot be read counts as
  // unreadable (see isReadable()).
  QStringList getLabel() const;
  // The extent of the active sheet (see Worksheet::maxRow/maxColumn).
  int getRow() const;
  int getColumn() const;

  // False when the file existed but could not be read; readError() says why.
  bool isReadable() const { return m_readError.isEmpty(); }
  QString readError() const { return m_readError; }
  // Where copies of the workbook are kept: "standby" beside its folder.
  QString backupFolder() const;
  // How many times save() has written the file.
  int writeCount() const { return m_writeCount; }

  QString filename;
  std::unique_ptr<xlsx::Workbook> wb;
  xlsx::Worksheet *ws = nullptr;

private:
  struct FileStamp
  {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileStamp &o) const { return exists == o.exists && size == o.size && modified == o.modified; }
  };
  FileStamp stamp() const;
  void keepChangedFile();

  QString m_readError;
  FileStamp m_stamp;
  int m_writeCount = 0;
};
