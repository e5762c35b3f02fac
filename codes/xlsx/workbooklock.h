#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>

// A lock file beside the workbook that writers hold for one read-merge-write
// step, so that two of them never interleave. It is created exclusively and
// names the host, the process and the time. A lock whose owner died is taken
// over: at once when it names a process of this host that no longer runs,
// otherwise once it has stood unchanged for `staleAfter`.
class WorkbookLock
{
public:
  struct Timing
  {
    std::chrono::milliseconds wait{2000};       // how long to keep trying
    std::chrono::milliseconds staleAfter{5000}; // an unchanged lock this old is abandoned
  };

  // Takes the lock at `path`, waiting briefly and trying again while another
  // writer holds it. Throws xlsx::WorkbookError naming the holder when the
  // lock cannot be had within `timing.wait`, or the file cannot be created.
  WorkbookLock(const QString &path, Timing timing);
  // Removes the lock file, unless another writer has taken it over.
  ~WorkbookLock();
  WorkbookLock(const WorkbookLock &) = delete;
  WorkbookLock &operator=(const WorkbookLock &) = delete;

  // Whether the file still is this lock (not taken over as stale meanwhile).
  bool stillHeld() const;

  // The lock file of a workbook: "<workbook>.lock" beside it.
  static QString pathFor(const QString &workbook);

private:
  QString m_path;
  QByteArray m_content;
};
