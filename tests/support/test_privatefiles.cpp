// Files and folders only their owner may read, under the umask a login
// usually sets (022, which leaves new files readable by everyone).
#include "codes/support/atomicfile.h"
#include "codes/support/privatefiles.h"
#include "tests/harness/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testutil;

namespace {

void setMode(const QString &path, int mode)
{
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0) << path.toStdString();
}

TEST(PrivateFiles, WhatIsMadeIsTheOwnersAloneAndTheFoldersAboveItAreLeftAsUsual)
{
  const Umask mask(022);
  QTemporaryDir dir;
  const QString file = dir.filePath("a/b/cache.sqlite");
  privatefiles::createFile(file);
  EXPECT_EQ(fileMode(file), 0600);
  EXPECT_EQ(QFile(file).size(), 0);
  EXPECT_EQ(fileMode(dir.filePath("a/b")), 0755);

  const QString folder = dir.filePath("x/standby");
  privatefiles::createFolder(folder);
  EXPECT_EQ(fileMode(folder), 0700);
  EXPECT_EQ(fileMode(dir.filePath("x")), 0755);

  const QString copy = dir.filePath("x/standby/1700000000.team.xlsx");
  replaceFileAtomically(copy, "notes", FileReaders::Owner);
  EXPECT_EQ(fileMode(copy), 0600);
  EXPECT_EQ(readFile(copy), "notes");
  EXPECT_EQ(filesIn(folder), QStringList{"1700000000.team.xlsx"}) << "no temporary file is left";

  const QString shared = dir.filePath("x/export.xlsx");
  replaceFileAtomically(shared, "rows");
  EXPECT_EQ(fileMode(shared), 0644) << "a file not asked to be private follows the umask";
}

TEST(PrivateFiles, WhatAnEarlierVersionLeftReadableByOthersIsMadePrivateAndKeepsItsContent)
{
  const Umask mask(022);
  QTemporaryDir dir;
  const struct
  {
    const char *name;
    int before;
    bool folder;
    void (*make)(const QString &);
    int after;
  } cases[] = {
      {"velinde.log", 0644, false, privatefiles::createFile, 0600}, {"team-1.sqlite-wal", 0640, false, privatefiles::restrict, 0600},
      {"script", 0755, false, privatefiles::restrict, 0700},        {"private", 0600, false, privatefiles::restrict, 0600},
      {"standby", 0755, true, privatefiles::createFolder, 0700},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    if (c.folder) {
      ASSERT_TRUE(QDir().mkpath(path));
      writeFile(path + "/old.xlsx", "old");
    } else {
      writeFile(path, "kept");
    }
    setMode(path, c.before);
    c.make(path);
    EXPECT_EQ(fileMode(path), c.after);
    if (c.folder)
      EXPECT_EQ(fileMode(path + "/old.xlsx"), 0644) << "what the folder holds is left as it is";
    else
      EXPECT_EQ(readFile(path), "kept");
  }

  const QString replaced = dir.filePath("velinde.log");
  setMode(replaced, 0644);
  replaceFileAtomically(replaced, "new", FileReaders::Owner);
  EXPECT_EQ(fileMode(replaced), 0600);
  EXPECT_EQ(readFile(replaced), "new");
  EXPECT_NO_THROW(privatefiles::restrict(dir.filePath("missing")));
  EXPECT_EQ(fileMode(dir.filePath("missing")), -1);
}

TEST(PrivateFiles, AFailureNamesThePath)
{
  QTemporaryDir dir;
  const QString file = dir.filePath("file");
  writeFile(file, "a file, not a folder");
  const struct
  {
    void (*make)(const QString &);
    QString path;
  } cases[] = {
      {privatefiles::createFile, file + "/inside"},
      {privatefiles::createFolder, file + "/inside"},
      {privatefiles::createFolder, file},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    try {
      c.make(c.path);
      ADD_FAILURE() << "no failure";
    } catch (const FileWriteError &e) {
      EXPECT_NE(std::string(e.what()).find(dir.path().toStdString()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(readFile(file), "a file, not a folder");
}

} // namespace
