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
  m_question->setObjectName(QStringLiteral("lb_offerQuestion"));
  m_question->setWordWrap(true);
  m_line = new QLineEdit(m_box);
  m_line->setObjectName(QStringLiteral("le_offer"));
  // Alt+N reaches the line from anywhere in the panel: the question's
  // mnemonic, with the line its buddy.
  m_question->setBuddy(m_line);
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
  show(guess, choices, choices.isEmpty() ? Question::Unsure : Question::Which);
}

void NameOffer::show(const QString &guess, const QStringList &choices, Question question)
{
  if (!m_box)
    build();
  if (guess.isEmpty()) {
    m_box->hide();
    return;
  }
  switch (question) {
  case Question::Unsure:
    m_question->setText(QStringLiteral("没能认清这个聊天对象的名字。请确认或改正后按回车(&N):"));
    break;
  case Question::Which:
    m_question->setText(choices.size() > 1 ? QStringLiteral("这个名字对得上好几位客户。请选出是哪一位后按回车(&N):")
                                           : QStringLiteral("这个名字可能没显示全。请确认是哪一位客户后按回车(&N):"));
    break;
  case Question::NewName:
    m_question->setText(QStringLiteral("客户表里还没有这个名字。是新客户就按回车添加;名字不对请先改正(&N):"));
    break;
  }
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
