#pragma once
#include "codes/keysequence.h"

#include <QObject>
#include <QString>
#include <optional>

// The send mode of one send-mode file (sendmodefile.h), kept by one object
// for the whole process: the phrase panel's two boxes and the 快捷语 part of
// 设置 both go through it, so that a choice made in one shows in the other at
// once and neither writes over the other's with what it read earlier. GUI
// thread only.
class SendModeSetting : public QObject
{
  Q_OBJECT
public:
  // The one object for the file at `path` (relative to the working folder as
  // it is now, or absolute), made and read at the first call for that file.
  static SendModeSetting &of(const QString &path);

  // The mode held: the file's as last read, or the one last set. None when
  // the file holds none.
  moni::SendKey mode() const { return m_mode.value_or(moni::SendKey::None); }

  // Reads the file again, for a change made outside this process; emits
  // changed when the mode differs from the one held.
  void reload();
  // Writes `mode` into the file when it differs from the one held, and emits
  // changed. Throws FileWriteError; the mode held and the file stay as they
  // were then.
  void set(moni::SendKey mode);

signals:
  void changed(moni::SendKey mode);

private:
  explicit SendModeSetting(const QString &path);

  QString m_path;
  std::optional<moni::SendKey> m_mode; // none: the file holds none
};
