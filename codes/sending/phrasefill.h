#pragma once
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>

// A customer's labels and values, in table order.
using CustomerFields = QVector<QPair<QString, QString>>;

// A phrase filled from a customer's notes, with what could not be filled:
// a placeholder that names no label ([备注] where there is no such label),
// or a label this customer has no value for. Colour keywords, the panel's own
// markup, are taken out of the values filled in.
class PhraseFill
{
public:
  struct Gap
  {
    QString placeholder; // as typed: "[备注]"
    bool unknownLabel;   // names no label; otherwise the value is empty
  };

  // Fills `phrase` label after label in table order, on the result so far,
  // so that a value holding a later label's placeholder is filled too.
  PhraseFill(const QString &phrase, const CustomerFields &fields);

  // The phrase as it stands: an unknown placeholder as typed, an empty value
  // as nothing.
  QString text() const;
  // The phrase with gap i filled by `fills[i]`; a gap with no text there
  // stays as in text().
  QString text(const QVector<QString> &fills) const;
  // The phrase as HTML, each gap marked; a gap with text in `fills` shows
  // that text instead.
  QString html(const QVector<QString> &fills = {}) const;
  // The gaps, each placeholder once, in the order they first appear.
  const QVector<Gap> &gaps() const { return m_gaps; }
  // Whether a placeholder was filled (the phrase holds a customer's notes).
  bool holdsNotes() const { return m_holdsNotes; }

  // Bracketed words the chat programs turn into emoticons ([微笑]): text, not
  // placeholders.
  static bool isEmoticon(const QString &bracketed);

private:
  // The filled phrase with each gap given by `gapText`, the rest as HTML
  // when `escaped`.
  QString withGaps(const std::function<QString(int gap)> &gapText, bool escaped) const;

  // The filled phrase, each gap written as a mark around its number.
  QString m_marked;
  QVector<Gap> m_gaps;
  bool m_holdsNotes = false;
};

// What a customer's value reads as in a message: without colour keywords.
QString valueForMessage(const QString &value);
