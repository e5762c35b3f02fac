#include "codes/settings/settingspage.h"

#include <QLabel>
#include <QToolButton>

namespace settingsstyle {

void say(QLabel *label, const QString &text, const QString &style)
{
  label->setText(text);
  label->setStyleSheet(style);
  label->setVisible(!text.isEmpty());
}

} // namespace settingsstyle

DetailsLine::DetailsLine(QLabel *line, QToolButton *button, QLabel *details)
    : QObject(button)
    , m_line(line)
    , m_button(button)
    , m_details(details)
{
  connect(m_button, &QToolButton::toggled, m_details, &QLabel::setVisible);
  say(QString());
}

void DetailsLine::say(const QString &text, const QString &style, const QString &detail)
{
  settingsstyle::say(m_line, text, style);
  m_details->setText(detail);
  m_button->setChecked(false);
  m_details->setVisible(false);
  m_button->setVisible(!text.isEmpty() && !detail.isEmpty());
}
