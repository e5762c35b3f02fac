#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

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

  NameOffer(QWidget *parent, QVBoxLayout *layout, HandOver handOver);

  // Asks about `guess`; an empty guess takes the question away.
  void show(const QString &guess);

private:
  void build();

  QWidget *m_parent;
  QVBoxLayout *m_layout;
  HandOver m_handOver;
  QPointer<QWidget> m_box;
  QLineEdit *m_line = nullptr;
};
