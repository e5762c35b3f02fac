#pragma once
#include "codes/sending/phrasefill.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QLabel;
class QLineEdit;
class QPushButton;

// Asked before a phrase goes out that could not be filled whole (a
// placeholder naming no label, a label this customer has no value for): the
// phrase as it would be sent with each gap marked, a line per gap to fill it
// in for this send, and 填好后发送, 照原样发送 or 取消. Nothing odd reaches the
// customer without the agent's say.
class PhraseCheck : public QDialog
{
  Q_OBJECT
public:
  PhraseCheck(const PhraseFill &fill, QWidget *parent = nullptr);

  // What is to be sent, once accepted: the phrase filled by the lines, or as
  // it stands.
  QString message() const { return m_message; }
  // The line for gap i, for tests.
  QLineEdit *gapLine(int i) const { return m_lines.value(i); }

private:
  void updatePreview();

  PhraseFill m_fill;
  QLabel *m_preview;
  QVector<QLineEdit *> m_lines;
  QPushButton *m_sendFilled;
  QString m_message;
};
