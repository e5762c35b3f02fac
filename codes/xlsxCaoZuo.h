#pragma once
#include "codes/xlsx/workbooklock.h"
#include "codes/xlsx/error.h"
#include "codes/xlsx/workbook.h"
#include "codes/xlsx/worksheet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <future>
#include <map>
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
  // step, holding the lock file beside it (WorkbookLock) meanwhile. When
  // another program changed the file since it was read or last written, this
  // workbook's own edits since then are re-applied to that version instead
  // (xlsx::mergeOwnEdits), which then becomes the workbook in memory (see
  // generation()); a conflict or an edit that cannot be placed safely keeps
  // the other version in the backup folder and is named in a diagnostic line.
  // Throws WorkbookError (the lock cannot be had, the file cannot be read or
  // written); the file on disk is then the one from before, and the edits
  // stay pending for the next save.
  void save();

  // Whether edits are waiting to be saved.
  bool hasUnsavedChanges() const { return ws->hasOwnEdits(); }
  // Takes the file as it now is on disk as the workbook, when another
  // program changed it and nothing here is unsaved. The file is read and
  // parsed on a worker thread; with `wait` false this only starts that read,
  // or takes its result when it is ready. True when the workbook was replaced.
  // Never throws: a version that cannot be read is left alone (a diagnostic
  // line says so once) and the workbook stays as it was.
  bool refresh(bool wait);
  // Counts the times the workbook in memory was replaced by a newer version
  // from disk, by save() or refresh(); `ws` then points to the new sheet.
  quint64 generation() const { return m_generation; }
  // Where row `oldRow` stands after the last replacement: where the last
  // merge put it, or else the first row from 2 down whose column-A text is
  // `name`; 0 when there is none.
  int rowAfterReplace(int oldRow, const QString &name) const;
  // Writes the workbook with its unsaved edits into the backup folder, as
  // "<name>.unsaved.<unix time>.xlsx", and returns that path; the workbook
  // file itself is not touched. Throws WorkbookError.
  QString keepUnsaved();
  // How long save() waits for the lock, and when a lock counts as abandoned.
  void setLockTiming(WorkbookLock::Timing timing) { m_lockTiming = timing; }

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
  // Whether the last version another program saved could not be read (the
  // panel keeps the one it has), until a version is read or saved again.
  bool diskVersionUnreadable() const { return m_diskUnreadable; }
  // Where copies of the workbook are kept: "standby" beside its folder, which
  // the copies made there (and the folder) are readable by the user alone.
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
  struct Fetched
  {
    FileStamp stamp;
    QByteArray bytes;
    std::unique_ptr<xlsx::Workbook> workbook;
    QString error;
  };
  FileStamp stamp() const;
  QString keepCopy(const QByteArray &bytes, const QString &kind);
  void replaceWorkbook(std::unique_ptr<xlsx::Workbook> workbook);

  QString m_readError;
  FileStamp m_stamp;
  FileStamp m_unreadableStamp; // a version on disk that could not be read
  bool m_diskUnreadable = false;
  int m_writeCount = 0;
  quint64 m_generation = 0;
  std::map<int, int> m_rowMoves;
  WorkbookLock::Timing m_lockTiming;
  std::future<Fetched> m_fetch;
  std::pair<int, quint64> m_fetchBase; // writes and replacements when it began
};
