#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QFileSystemWatcher;

// One panel per working folder: two panels on the same files would each save
// over the other's edits and back up twice. The first start holds a lock file
// for as long as it runs; a later start leaves a request beside it and ends,
// and the running panel comes forward. A lock left by a process that died is
// taken over. Qt's own file facilities only: the Windows build has no Qt
// Network.
class SingleInstance : public QObject
{
  Q_OBJECT
public:
  // `lockPath` is held while the panel runs; `requestPath` is where a later
  // start asks for the panel. The folder is created when missing.
  SingleInstance(const QString &lockPath, const QString &requestPath, QObject *parent = nullptr);
  ~SingleInstance() override;

  // Whether this process is the folder's only panel. When another one runs,
  // it is asked to come forward and false is returned. A lock that cannot
  // be made at all (a read-only folder) lets this one run: refusing to start
  // would help nobody.
  bool claim();

signals:
  // A later start asked for the panel.
  void showRequested();

private:
  void takeRequest();

  QString m_lockPath;
  QString m_requestPath;
  QLockFile m_lock;
  QFileSystemWatcher *m_watcher = nullptr;
};
