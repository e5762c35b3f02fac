#pragma once
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QHBoxLayout;
class QToolButton;

// A message in the panel that the user can act on: one line in Chinese
// saying what happened and what to do, buttons for the next step (open the
// backups, open the copy), and behind 详情 the program's or library's own
// words, for whoever helps the user. It stays until its cause is gone or the
// user closes it.
class NoticeBox : public QFrame
{
  Q_OBJECT
public:
  // `objectName` names the box, for tests and the style sheet.
  NoticeBox(const QString &objectName, const QString &text, QWidget *parent = nullptr);

  // The library's own text, behind a 详情 button; none: no button.
  void setDetail(const QString &detail);
  // A button that runs `act`; with `closes`, the box goes afterwards.
  void addAction(const QString &text, std::function<void()> act, bool closes = false);
  QString text() const;
  QString detail() const { return m_detailText; }
  // Whether the detail is being shown.
  bool detailShown() const;

signals:
  // The user closed the box with one of its closing buttons.
  void dismissed();

private:
  QLabel *m_text;
  QLabel *m_detail;
  QToolButton *m_detailButton;
  QHBoxLayout *m_buttons;
  QString m_detailText;
};
