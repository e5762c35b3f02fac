#include "codes/panel/statusline.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

StatusLine::StatusLine(QWidget *parent, QVBoxLayout *layout)
    : QObject(parent)
    , m_label(new QLabel(parent))
{
  m_label->setObjectName(QStringLiteral("lb_status"));
  m_label->setWordWrap(true);
  m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_label->setStyleSheet(QStringLiteral("color: #b00020;"));
  m_label->hide();
  layout->addWidget(m_label);
}

QString StatusLine::textOf(StatusCause cause, const QString &detail)
{
  switch (cause) {
  case StatusCause::WorkbookUnreadable:
    return QStringLiteral("客户表格在别处改过,但读不出来;面板保留它原有的内容。");
  case StatusCause::WorkbookNotSaved:
    return QStringLiteral("客户表格暂时保存不了,正在重试;改动留在面板里,没有丢。");
  case StatusCause::LockHeldElsewhere:
    return QStringLiteral("客户表格正由%1保存,等它完成后再保存。")
        .arg(detail.isEmpty() ? QStringLiteral("另一个程序") : QStringLiteral("“%1”").arg(detail));
  case StatusCause::RecognitionNotSetUp:
    return QStringLiteral("还不能识别聊天对象:请在“设置”里选择识别方式,或填写云识别的密钥。");
  case StatusCause::ServiceFails:
    return QStringLiteral("云识别服务出错,稍后会再试。");
  case StatusCause::NameUnread:
    return QStringLiteral("没能认出聊天对象的名字。");
  }
  return QString();
}

bool StatusLine::isSerious(StatusCause cause)
{
  return cause == StatusCause::WorkbookUnreadable || cause == StatusCause::WorkbookNotSaved ||
         cause == StatusCause::LockHeldElsewhere || cause == StatusCause::RecognitionNotSetUp;
}

void StatusLine::raise(StatusCause cause, const QString &detail)
{
  const QString text = textOf(cause, detail);
  const auto shown = m_shown.find(cause);
  if (shown != m_shown.end() && shown->second == text)
    return;
  const bool isNew = shown == m_shown.end();
  m_shown[cause] = text;
  update();
  if (isNew && isSerious(cause))
    emit serious(text);
}

void StatusLine::clear(StatusCause cause)
{
  if (m_shown.erase(cause) > 0)
    update();
}

QString StatusLine::text() const
{
  QStringList lines;
  for (const auto &shown : m_shown)
    lines << shown.second;
  return lines.join(QLatin1Char('\n'));
}

void StatusLine::update()
{
  if (!m_label)
    return;
  m_label->setText(text());
  m_label->setVisible(!m_shown.empty());
}
