#pragma once
#include "codes/rows/customerrows.h"
#include "codes/xlsxCaoZuo.h"

// The rows kept in the customer workbook: a customer is a sheet row (the key
// is its row number), row 1 holds the labels and column A the chat names.
// Every write saves the whole workbook; other writers' saves are merged or
// taken in as KeHuGuanLi does.
class WorkbookRows : public CustomerRows
{
  Q_OBJECT
public:
  // `workbook` outlives this.
  explicit WorkbookRows(KeHuGuanLi &workbook);

  QStringList labels() const override;
  int columnCount() const override;
  Key find(const QString &chatName) const override;
  QVector<QPair<Key, QString>> chatNames() const override;
  QStringList values(Key key) const override;
  Key add(const QString &chatName) override;
  void write(Key key, const QStringList &values) override;
  void poll() override;
  void catchUp() override;
  quint64 generation() const override { return m_workbook.generation(); }
  Key keyAfterChange(Key key, const QString &chatName) const override;
  QVector<RowsNotice> notices() const override { return m_notices; }
  bool hasPending() const override { return m_workbook.hasUnsavedChanges(); }
  // Also keeps what no save could store yet beside it, as KeHuGuanLi::keepUnsaved.
  QString backUp(const QString &folder) override;

private:
  // Saves the workbook and says how it went in the notices.
  void saveWorkbook();
  void setNotices(QVector<RowsNotice> notices);
  void setSaveNotices(const std::exception *failure);

  KeHuGuanLi &m_workbook;
  QVector<RowsNotice> m_notices;
  QString m_lastSaveError;
  quint64 m_generation = 0;
};
