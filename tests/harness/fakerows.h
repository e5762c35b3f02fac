#pragma once
// Customers' rows kept in memory, for the panel's tests of what a store
// tells: the notices a test sets, and refused edits that retryRefused() and
// forgetRefused() take away as a store does, each call recorded. The rows
// themselves are a few customers with their values, enough for a table.
#include "codes/rows/customerrows.h"

#include <QMap>
#include <QStringList>
#include <QVector>

class FakeRows : public CustomerRows
{
public:
  FakeRows() { m_values[1] = QStringList{QStringLiteral("张三"), QStringLiteral("老客户")}; }

  // The notices besides the count of refused edits, which notices() adds
  // itself; tells noticesChanged().
  void setNotices(const QVector<RowsNotice> &notices)
  {
    m_notices = notices;
    emit noticesChanged();
  }
  // The edits refused, oldest first; tells noticesChanged().
  void setRefused(const QVector<RefusedEdit> &edits)
  {
    m_refused = edits;
    emit noticesChanged();
  }
  // While set, retryRefused() throws a RowsError with this text and keeps the edit.
  QString retryFailure;
  // "retry 7", "forget 7": the calls, in order.
  QStringList calls;

  QStringList labels() const override { return {QStringLiteral("微信"), QStringLiteral("备注")}; }
  int columnCount() const override { return 2; }
  Key find(const QString &chatName) const override
  {
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
      if (it.value().value(0) == chatName)
        return it.key();
    return 0;
  }
  QVector<QPair<Key, QString>> chatNames() const override
  {
    QVector<QPair<Key, QString>> names;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
      names.append({it.key(), it.value().value(0)});
    return names;
  }
  QStringList values(Key key) const override
  {
    if (!m_values.contains(key))
      throw RowsError("no such customer");
    return m_values.value(key);
  }
  Key add(const QString &chatName) override
  {
    const Key key = m_values.isEmpty() ? 1 : m_values.lastKey() + 1;
    m_values[key] = QStringList{chatName, QString()};
    return key;
  }
  void write(Key key, const QStringList &values) override { m_values[key] = values; }
  void poll() override {}
  quint64 generation() const override { return 0; }
  Key keyAfterChange(Key key, const QString &) const override { return m_values.contains(key) ? key : 0; }
  QVector<RowsNotice> notices() const override
  {
    QVector<RowsNotice> notices = m_notices;
    if (!m_refused.isEmpty())
      notices.append({RowsNotice::Kind::EditsRefused, QString::number(m_refused.size())});
    return notices;
  }
  bool hasPending() const override { return false; }
  QString backUp(const QString &) override { throw RowsError("these rows keep no backups"); }

  QVector<RefusedEdit> refusedEdits() const override { return m_refused; }
  void retryRefused(qint64 id) override
  {
    calls << QStringLiteral("retry %1").arg(id);
    if (!retryFailure.isEmpty())
      throw RowsError(retryFailure.toStdString());
    take(id);
  }
  void forgetRefused(qint64 id) override
  {
    calls << QStringLiteral("forget %1").arg(id);
    take(id);
  }

private:
  void take(qint64 id)
  {
    for (int i = 0; i < m_refused.size(); ++i)
      if (m_refused[i].id == id) {
        m_refused.remove(i);
        emit noticesChanged();
        return;
      }
  }

  QMap<Key, QStringList> m_values;
  QVector<RowsNotice> m_notices;
  QVector<RefusedEdit> m_refused;
};
