/*
 * Keeps one setting object per absolute file path and tells listeners when the effective mode
 * changes. m_mode may be empty while mode() says None, so reload and set compare mode() before
 * they emit.
 */
#include "codes/sending/sendmodesetting.h"

#include "codes/sending/sendmodefile.h"

#include <QFileInfo>
#include <map>
#include <memory>

SendModeSetting &SendModeSetting::of(const QString &path)
{
  // By the file's full path: a test, like a user, may start in another folder.
  static std::map<QString, std::unique_ptr<SendModeSetting>> settings;
  const QString file = QFileInfo(path).absoluteFilePath();
  std::unique_ptr<SendModeSetting> &setting = settings[file];
  if (!setting)
    setting.reset(new SendModeSetting(file));
  return *setting;
}

SendModeSetting::SendModeSetting(const QString &path)
    : m_path(path)
    , m_mode(sendmodefile::read(path))
{
}

void SendModeSetting::reload()
{
  const moni::SendKey before = mode();
  m_mode = sendmodefile::read(m_path);
  if (mode() != before)
    emit changed(mode());
}

void SendModeSetting::set(moni::SendKey mode)
{
  // An empty m_mode differs from None, so setting None then still writes the file, but emits
  // nothing.
  if (m_mode == mode)
    return;
  const moni::SendKey before = this->mode();
  sendmodefile::write(m_path, mode);
  m_mode = mode;
  if (mode != before)
    emit changed(mode);
}
