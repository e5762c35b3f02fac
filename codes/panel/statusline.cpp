#include "codes/panel/statusline.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace {

// How a cause's detail goes into its line.
enum class Detail {
  None,      // the line has no place for one
  Technical, // the program's or a library's own words: behind 详情, not on the line
  Named,     // a name, in quotes ("王五的电脑")
  Count,     // a number, as it stands
  Minutes,   // a wait in minutes, said in minutes, hours or days
  KeptCopy,  // the path of a file set aside; on a second line, how many edits it held; on a third,
             // "incomplete" when not all of it could be read
};

struct CauseLine
{
  StatusCause cause;
  const char *text; // UTF-8; "%1" is where the detail goes
  bool serious;     // also handed to `serious` when it first appears
  Detail detail;
  const char *unnamed; // what stands for "%1" without a detail
};

// The line shows the causes present in this table's order, which puts the
// most serious first; the enum's order plays no part. A new cause goes in
// where its seriousness puts it.
constexpr CauseLine kCauses[] = {
    {StatusCause::WorkbookUnreadable, "客户表格在别处改过,但读不出来;面板保留它原有的内容。", true, Detail::None, nullptr},
    {StatusCause::WorkbookNotSaved, "客户表格暂时保存不了,正在重试;改动留在面板里,没有丢。", true, Detail::None, nullptr},
    {StatusCause::LockHeldElsewhere, "客户表格正由%1保存,等它完成后再保存。", true, Detail::Named, "另一个程序"},
    {StatusCause::ServerRefused, "团队服务器不让面板连接:请在“设置”的“团队”里点“测试连接”查看原因。", true, Detail::Technical, nullptr},
    {StatusCause::EditsRefused, "有%1条修改团队服务器没有收下:点“查看”复制或重试。", true, Detail::Count, "几"},
    {StatusCause::CacheDamaged, "这台电脑上的团队副本坏了,已从服务器重新读取;坏的文件留在%1。", true, Detail::KeptCopy, "数据文件夹里"},
    {StatusCause::EditsWaitingLong, "有修改已等了%1还没送到团队服务器;它们存在这台电脑上,会一直重试。", false, Detail::Minutes, "很久"},
    {StatusCause::EditsKeptHere, "连不上团队服务器:改动先保存在这台电脑上,连上后自动送到服务器。", false, Detail::None, nullptr},
    {StatusCause::ServerNotTaking, "团队服务器暂时不收修改:改动先保存在这台电脑上,会自动重试。", false, Detail::Technical, nullptr},
    {StatusCause::EditReplaced, "同事随后改了%1,替换了你的修改;你写的内容记在历史里。", true, Detail::Named, "同一项"},
    {StatusCause::RecognitionNotSetUp, "还不能识别聊天对象:请在“设置”里选择识别方式,或填写云识别的密钥。", true, Detail::None, nullptr},
    {StatusCause::EditsElsewhere, "另有%1条修改留在另一个服务器或团队的副本里,在“设置”里换回后会送出。", false, Detail::Count, "几"},
    {StatusCause::ServiceFails, "云识别服务出错,稍后会再试。", false, Detail::None, nullptr},
    {StatusCause::NameUnread, "没能认出聊天对象的名字。", false, Detail::None, nullptr},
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

// A wait of `minutes` as the user says it: minutes up to two hours, then
// hours, then days. A detail that is no number stands as it is.
QString spokenWait(const QString &minutes)
{
  bool isNumber = false;
  const long long m = minutes.toLongLong(&isNumber);
  if (!isNumber || m < 0)
    return minutes;
  if (m < 120)
    return QStringLiteral("%1分钟").arg(m);
  if (m < 48 * 60)
    return (m % 60 == 0 ? QStringLiteral("%1个小时") : QStringLiteral("%1个多小时")).arg(m / 60);
  return QStringLiteral("%1天多").arg(m / (24 * 60)); // days: the hours no longer matter
}

// What a set-aside copy held: how many edits had not been sent (a count,
// or words of the store's own that there were some); nothing said without.
QString editsInCopy(const QString &edits, bool incomplete)
{
  if (edits.isEmpty())
    return QString();
  bool isNumber = false;
  const long long count = edits.toLongLong(&isNumber);
  if (!isNumber)
    return QStringLiteral("里面未送出的修改已尽量找回。");
  if (incomplete)
    return count <= 0 ? QStringLiteral("里面的内容读不出来了,可能有未送出的修改。")
                      : QStringLiteral("里面%1条未送出的修改已找回,其余的读不出来了。").arg(count);
  if (count <= 0)
    return QStringLiteral("里面没有未送出的修改。");
  return QStringLiteral("里面%1条未送出的修改已尽量找回。").arg(count);
}

// A path has no spaces for a wrapped line to break at, and the panel is
// narrow: a zero-width space after each separator lets the line wrap there
// instead of widening the panel.
QString breakable(const QString &path)
{
  QString out;
  out.reserve(path.size() + path.size() / 4);
  for (const QChar c : path) {
    out += c;
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
      out += QChar(0x200B);
  }
  return out;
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
  // The next steps the lines name, and 详情, in one row under the lines.
  m_buttons = new QWidget(parent);
  m_buttons->setObjectName(QStringLiteral("w_statusButtons"));
  m_buttonRow = new QHBoxLayout(m_buttons);
  m_buttonRow->setContentsMargins(0, 0, 0, 0);
  m_buttonRow->setSpacing(4);
  m_buttons->hide();
  layout->addWidget(m_buttons);
  // The server's or the library's own words, for whoever helps the user.
  m_detailsButton = new QToolButton(m_buttons);
  m_detailsButton->setObjectName(QStringLiteral("bt_statusDetails"));
  m_detailsButton->setText(QStringLiteral("详情"));
  m_detailsButton->setCheckable(true);
  m_detailsButton->hide();
  m_buttonRow->addWidget(m_detailsButton);
  m_buttonRow->addStretch();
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

QPushButton *StatusLine::addAction(StatusCause cause, const QString &objectName, const QString &text, const QString &description,
                                   std::function<void()> act)
{
  const std::size_t place = placeOf(cause);
  auto *button = new QPushButton(text, m_buttons);
  button->setObjectName(objectName);
  button->setToolTip(description);
  button->setAccessibleDescription(description);
  button->setAutoDefault(false);
  button->hide();
  // In the order of the lines, before 详情.
  int at = 0;
  for (const auto &action : m_actions)
    if (action.first < place && action.second)
      ++at;
  m_buttonRow->insertWidget(at, button);
  delete m_actions[place].data();
  m_actions[place] = button;
  connect(button, &QPushButton::clicked, this, [act = std::move(act)] {
    if (act)
      act();
  });
  update();
  return button;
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
  if (line.detail == Detail::None || line.detail == Detail::Technical)
    return text;
  if (line.detail == Detail::Named)
    return text.arg(detail.isEmpty() ? QString::fromUtf8(line.unnamed) : QStringLiteral("“%1”").arg(detail));
  const QString first = detail.section(QLatin1Char('\n'), 0, 0).trimmed();
  if (first.isEmpty())
    return text.arg(QString::fromUtf8(line.unnamed));
  if (line.detail == Detail::Minutes)
    return text.arg(spokenWait(first));
  if (line.detail == Detail::KeptCopy)
    return text.arg(QLatin1Char(' ') + breakable(QDir::toNativeSeparators(first))) +
           editsInCopy(detail.section(QLatin1Char('\n'), 1, 1).trimmed(),
                       detail.section(QLatin1Char('\n'), 2, 2).trimmed() == QLatin1String("incomplete"));
  return text.arg(first);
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
  if (place < kCauseCount && kCauses[place].detail == Detail::Technical) {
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
  bool anyButton = false;
  for (const auto &action : m_actions) {
    if (!action.second)
      continue;
    const bool shown = m_shown.count(action.first) > 0;
    action.second->setVisible(shown);
    anyButton = anyButton || shown;
  }
  const QString more = details();
  m_detailsLabel->setText(more);
  m_detailsButton->setVisible(!more.isEmpty());
  m_detailsLabel->setVisible(!more.isEmpty() && m_detailsButton->isChecked());
  m_buttons->setVisible(anyButton || !more.isEmpty());
}
