#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The question above the customer table when a name was read too unsurely:
// the guess in a line the user confirms or corrects; Enter hands the name
// over. Made on first use, inside `parent` at the top of `layout`.
class NameOffer : public QObject
{
public:
  using HandOver = std::function<void(const QString &name)>;

  // What is asked.
  enum class Question {
    Unsure,  // the name was read too unsurely
    Which,   // the name could mean several customers, or is what is left of another name
    NewName, // the name would add a customer, and the read alone does not make it sure
  };

  NameOffer(QWidget *parent, QVBoxLayout *layout, HandOver handOver);

  // Asks about `guess`; an empty guess takes the question away. With
  // `choices`, the name could mean any of them: the line offers them as it
  // is typed into (all of them at once), and the user picks one.
  void show(const QString &guess, const QStringList &choices = {});
  void show(const QString &guess, const QStringList &choices, Question question);

private:
  void build();

  QWidget *m_parent;
  QVBoxLayout *m_layout;
  HandOver m_handOver;
  QPointer<QWidget> m_box;
  QLabel *m_question = nullptr;
  QLineEdit *m_line = nullptr;
};
