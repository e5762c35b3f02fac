#include "codes/panel/statusline.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace {

struct CauseLine
{
  StatusCause cause;
  const char *text;    // UTF-8; "%1" is where the detail goes
  bool serious;        // also handed to `serious` when it first appears
  const char *unnamed; // what stands for "%1" without a detail; none: no "%1"
  bool technical;      // the detail is the program's or a library's own words: behind 详情
};

// The line shows the causes present in this table's order, which puts the
// most serious first; the enum's order plays no part. A new cause goes in
// where its seriousness puts it.
constexpr CauseLine kCauses[] = {
    {StatusCause::WorkbookUnreadable, "客户表格在别处改过,但读不出来;面板保留它原有的内容。", true, nullptr, false},
    {StatusCause::WorkbookNotSaved, "客户表格暂时保存不了,正在重试;改动留在面板里,没有丢。", true, nullptr, false},
    {StatusCause::LockHeldElsewhere, "客户表格正由%1保存,等它完成后再保存。", true, "另一个程序", false},
    {StatusCause::ServerRefused, "团队服务器不让面板连接:请在“设置”的“团队”里点“测试连接”查看原因。", true, nullptr, true},
    {StatusCause::EditsKeptHere, "连不上团队服务器:改动先保存在这台电脑上,连上后自动送到服务器。", false, nullptr, false},
    {StatusCause::EditReplaced, "同事随后改了%1,替换了你的修改;你写的内容记在历史里。", true, "同一项", false},
    {StatusCause::RecognitionNotSetUp, "还不能识别聊天对象:请在“设置”里选择识别方式,或填写云识别的密钥。", true, nullptr, false},
    {StatusCause::ServiceFails, "云识别服务出错,稍后会再试。", false, nullptr, false},
    {StatusCause::NameUnread, "没能认出聊天对象的名字。", false, nullptr, false},
};
constexpr std::size_t kCauseCount = std::size(kCauses);

// A cause listed twice would make its second line unreachable.
constexpr bool eachCauseListedOnce()
{
  for (std::size_t i = 0; i < kCauseCount; ++i)
    for (std::size_t j = i + 1; j < kCauseCount; ++j)
      if (kCauses[i].cause == kCauses[j].cause)
        return false;
  return true;
}
static_assert(eachCauseListedOnce(), "a cause has one line in kCauses");

// The cause's place in kCauses; kCauseCount for a cause left out of it.
std::size_t placeOf(StatusCause cause)
{
  std::size_t place = 0;
  while (place < kCauseCount && kCauses[place].cause != cause)
    ++place;
  return place;
}

} // namespace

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
  // The server's or the library's own words, for whoever helps the user.
  m_detailsButton = new QToolButton(parent);
  m_detailsButton->setObjectName(QStringLiteral("bt_statusDetails"));
  m_detailsButton->setText(QStringLiteral("详情"));
  m_detailsButton->setCheckable(true);
  m_detailsButton->hide();
  layout->addWidget(m_detailsButton);
  m_detailsLabel = new QLabel(parent);
  m_detailsLabel->setObjectName(QStringLiteral("lb_statusDetails"));
  m_detailsLabel->setWordWrap(true);
  m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_detailsLabel->hide();
  layout->addWidget(m_detailsLabel);
  connect(m_detailsButton, &QToolButton::toggled, this, [this] { update(); });
  m_flash = new QLabel(parent);
  m_flash->setObjectName(QStringLiteral("lb_flash"));
  m_flash->setWordWrap(true);
  m_flash->setStyleSheet(QStringLiteral("color: #26734d;"));
  m_flash->hide();
  layout->addWidget(m_flash);
  m_flashTimer = new QTimer(this);
  m_flashTimer->setSingleShot(true);
  connect(m_flashTimer, &QTimer::timeout, this, [this] {
    if (m_flash) {
      m_flash->clear();
      m_flash->hide();
    }
  });
}

void StatusLine::flash(const QString &text, int milliseconds)
{
  if (!m_flash)
    return;
  m_flash->setText(text);
  m_flash->show();
  m_flashTimer->start(milliseconds);
}

QString StatusLine::flashed() const
{
  return m_flash ? m_flash->text() : QString();
}

QString StatusLine::textOf(StatusCause cause, const QString &detail)
{
  const std::size_t place = placeOf(cause);
  if (place == kCauseCount)
    return QString();
  const CauseLine &line = kCauses[place];
  const QString text = QString::fromUtf8(line.text);
  if (!line.unnamed)
    return text;
  return text.arg(detail.isEmpty() ? QString::fromUtf8(line.unnamed) : QStringLiteral("“%1”").arg(detail));
}

bool StatusLine::isSerious(StatusCause cause)
{
  const std::size_t place = placeOf(cause);
  return place < kCauseCount && kCauses[place].serious;
}

bool StatusLine::isShown(StatusCause cause) const
{
  return m_shown.count(placeOf(cause)) > 0;
}

void StatusLine::raise(StatusCause cause, const QString &detail)
{
  const QString text = textOf(cause, detail);
  const std::size_t place = placeOf(cause);
  if (place < kCauseCount && kCauses[place].technical) {
    if (detail.isEmpty())
      m_details.erase(place);
    else
      m_details[place] = detail;
  }
  const auto shown = m_shown.find(place);
  if (shown != m_shown.end() && shown->second == text) {
    update();
    return;
  }
  const bool isNew = shown == m_shown.end();
  m_shown[place] = text;
  update();
  if (isNew && isSerious(cause))
    emit serious(text);
}

void StatusLine::clear(StatusCause cause)
{
  m_details.erase(placeOf(cause));
  if (m_shown.erase(placeOf(cause)) > 0)
    update();
}

QString StatusLine::details() const
{
  QStringList lines;
  for (const auto &detail : m_details)
    lines << detail.second;
  return lines.join(QLatin1Char('\n'));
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
  const QString more = details();
  m_detailsLabel->setText(more);
  m_detailsButton->setVisible(!more.isEmpty());
  m_detailsLabel->setVisible(!more.isEmpty() && m_detailsButton->isChecked());
}
