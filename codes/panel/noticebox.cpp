#include "codes/panel/noticebox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

NoticeBox::NoticeBox(const QString &objectName, const QString &text, QWidget *parent)
    : QFrame(parent)
    , m_text(new QLabel(text, this))
    , m_detail(new QLabel(this))
    , m_detailButton(new QToolButton(this))
    , m_buttons(new QHBoxLayout)
{
  setObjectName(objectName);
  setFrameShape(QFrame::StyledPanel);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  m_text->setObjectName(objectName + QStringLiteral("_text"));
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_text->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
  column->addWidget(m_text);
  m_detail->setObjectName(objectName + QStringLiteral("_detail"));
  m_detail->setWordWrap(true);
  m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_detail->hide();
  column->addWidget(m_detail);
  m_buttons->setSpacing(4);
  column->addLayout(m_buttons);
  m_detailButton->setText(QStringLiteral("详情"));
  m_detailButton->setCheckable(true);
  m_detailButton->hide();
  connect(m_detailButton, &QToolButton::toggled, m_detail, &QWidget::setVisible);
  m_buttons->addWidget(m_detailButton);
  m_buttons->addStretch();
}

void NoticeBox::setDetail(const QString &detail)
{
  m_detailText = detail;
  m_detail->setText(detail);
  m_detailButton->setVisible(!detail.isEmpty());
}

void NoticeBox::addAction(const QString &text, std::function<void()> act, bool closes)
{
  auto *button = new QPushButton(text, this);
  // Before the stretch, after the buttons so far.
  m_buttons->insertWidget(m_buttons->count() - 1, button);
  connect(button, &QPushButton::clicked, this, [this, act = std::move(act), closes] {
    if (act)
      act();
    if (closes) {
      hide();
      emit dismissed();
      deleteLater();
    }
  });
}

QString NoticeBox::text() const
{
  return m_text->text();
}

bool NoticeBox::detailShown() const
{
  return m_detailButton->isChecked();
}
