#include "codes/panel/nameoffer.h"

#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

NameOffer::NameOffer(QWidget *parent, QVBoxLayout *layout, HandOver handOver)
    : m_parent(parent)
    , m_layout(layout)
    , m_handOver(std::move(handOver))
{
}

void NameOffer::build()
{
  m_box = new QWidget(m_parent);
  m_box->setObjectName(QStringLiteral("w_offer"));
  auto *layout = new QVBoxLayout(m_box);
  layout->setContentsMargins(0, 0, 0, 0);
  m_question = new QLabel(m_box);
  m_question->setWordWrap(true);
  m_line = new QLineEdit(m_box);
  m_line->setObjectName(QStringLiteral("le_offer"));
  layout->addWidget(m_question);
  layout->addWidget(m_line);
  m_layout->insertWidget(0, m_box);
  connect(m_line, &QLineEdit::returnPressed, this, [this] {
    const QString name = m_line->text().trimmed();
    if (name.isEmpty())
      return;
    m_box->hide();
    m_handOver(name);
  });
}

void NameOffer::show(const QString &guess, const QStringList &choices)
{
  if (!m_box)
    build();
  if (guess.isEmpty()) {
    m_box->hide();
    return;
  }
  m_question->setText(choices.isEmpty() ? QStringLiteral("没能认清这个聊天对象的名字。请确认或改正后按回车:")
                                        : QStringLiteral("这个名字对得上好几位客户。请选出是哪一位后按回车:"));
  delete m_line->completer();
  if (!choices.isEmpty()) {
    auto *completer = new QCompleter(choices, m_line);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_line->setCompleter(completer);
  }
  m_line->setText(guess);
  m_box->show();
  if (!choices.isEmpty() && m_line->isVisible())
    m_line->completer()->complete();
}
