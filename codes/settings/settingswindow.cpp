#include "codes/settings/settingswindow.h"

#include "codes/settings/chatprogramspage.h"
#include "codes/settings/cloudpage.h"
#include "codes/settings/phrasespage.h"
#include "codes/settings/programpage.h"
#include "codes/settings/recognitionpage.h"
#if VELINDE_TEAM
#include "codes/settings/teampage.h"
#endif
#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/inifile.h"
#include "ui_ui_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <stdexcept>

using settingsstyle::say;

#if !VELINDE_TEAM
namespace {

// 团队 in a build without team mode: no page to show, nothing to keep.
class NoTeamPage : public SettingsPage
{
public:
  using SettingsPage::SettingsPage;
  Saved save(IniFile &) override { return {}; }
};

} // namespace
#endif

SettingsWindow::SettingsWindow(const Files &files, desktop::Desktop &desktop, SecretStore &store, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_Settings>())
    , m_files(files)
{
  m_ui->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  say(m_ui->lb_saveError, QString());

  m_recognition = new RecognitionPage(*m_ui, m_files.settings, this);
  m_cloud = new CloudPage(*m_ui, m_files.settings, store, this);
  m_chatPrograms = new ChatProgramsPage(*m_ui, this, m_files.chatPrograms, desktop, this);
  m_phrases = new PhrasesPage(*m_ui, m_files.sendMode, this);
#if VELINDE_TEAM
  auto *team = new TeamPage(*m_ui, m_files.settings, store, this);
  connect(team, &TeamPage::teamConnectionTested, this, &SettingsWindow::teamConnectionTested);
  m_team = team;
#else
  m_team = new NoTeamPage(this);
  m_ui->lw_parts->item(static_cast<int>(Part::Team))->setHidden(true);
#endif
  m_program = new ProgramPage(*m_ui, m_files.settings, m_files.dataFolder, desktop, this);
  m_pages = {m_recognition, m_cloud, m_chatPrograms, m_phrases, m_team, m_program};
  for (SettingsPage *page : m_pages)
    connect(page, &SettingsPage::edited, this, &SettingsWindow::validate);
  connect(m_cloud, &CloudPage::connectionTested, this, &SettingsWindow::connectionTested);
  connect(m_chatPrograms, &ChatProgramsPage::chatRulesWritten, this, &SettingsWindow::chatRulesWritten);

  // WORKAROUND: a style sheet's text colour becomes the placeholders' too
  // (Qt 5.15), so the panel's sheet drew an example such as aip.baidubce.com
  // as if it had been typed in, and it overrides a placeholder colour given
  // before. Each time a style has set a field's colours, the placeholder
  // takes the text colour half transparent, as Qt's own palette has it.
  for (QLineEdit *field : findChildren<QLineEdit *>()) {
    field->installEventFilter(this);
    greyPlaceholder(field);
  }

  // The list is as wide as its longest name, in the font's own measure, so
  // that it scales with it and leaves the rest to the parts.
  QListWidget *list = m_ui->lw_parts;
  list->setFixedWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() + 2 * list->fontMetrics().averageCharWidth() * 2);
  connect(list, &QListWidget::currentRowChanged, m_ui->sw_parts, &QStackedWidget::setCurrentIndex);
  list->setCurrentRow(0);

  connect(m_ui->bt_save, &QPushButton::clicked, this, &SettingsWindow::save);
  connect(m_ui->bt_cancel, &QPushButton::clicked, this, &QDialog::reject);
  validate();
}

SettingsWindow::~SettingsWindow() = default;

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
  if (event->type() == QEvent::PaletteChange)
    if (auto *field = qobject_cast<QLineEdit *>(watched))
      greyPlaceholder(field);
  return QDialog::eventFilter(watched, event);
}

void SettingsWindow::greyPlaceholder(QLineEdit *field)
{
  QPalette palette = field->palette();
  bool grey = true;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    QColor greyed = palette.color(group, QPalette::Text);
    greyed.setAlpha(128);
    grey = grey && palette.color(group, QPalette::PlaceholderText) == greyed;
    palette.setColor(group, QPalette::PlaceholderText, greyed);
  }
  // Set, the palette comes back here once more, grey by then.
  if (!grey)
    field->setPalette(palette);
}

void SettingsWindow::showPart(Part part)
{
  m_ui->lw_parts->setCurrentRow(static_cast<int>(part));
}

SettingsWindow::Part SettingsWindow::currentPart() const
{
  return static_cast<Part>(m_ui->sw_parts->currentIndex());
}

void SettingsWindow::setTestTimeouts(int connectMs, int requestMs)
{
  m_cloud->setTestTimeouts(connectMs, requestMs);
}

void SettingsWindow::setChatProgramsProbe(ChatProgramsProbe probe)
{
  m_chatPrograms->setProbe(std::move(probe));
}

desktop::WindowHandle SettingsWindow::chatWindow() const
{
  return m_chatPrograms->chatWindow();
}

void SettingsWindow::setPickTick(std::chrono::milliseconds tick)
{
  m_chatPrograms->setPickTick(tick);
}

void SettingsWindow::setHotkeyProblem(const QString &text)
{
  m_program->setHotkeyProblem(text);
  validate();
}

void SettingsWindow::markPart(Part part, bool needsLook)
{
  QListWidgetItem *item = m_ui->lw_parts->item(static_cast<int>(part));
  item->setData(Qt::ForegroundRole, needsLook ? QVariant(QColor(0xb0, 0x00, 0x20)) : QVariant());
  item->setToolTip(needsLook ? QStringLiteral("这一部分有要改的地方") : QString());
}

bool SettingsWindow::validate()
{
  bool valid = true;
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    const bool fine = m_pages[i]->check();
    const Part part = static_cast<Part>(i);
    markPart(part, !fine || (part == Part::Program && m_program->hasHotkeyProblem()));
    valid = valid && fine;
  }
  m_ui->bt_save->setEnabled(valid);
  return valid;
}

bool SettingsWindow::save()
{
  if (!validate())
    return false;
  say(m_ui->lb_saveError, QString());
  // Each part is written even when another could not be; the settings file's
  // parts are then saved again by the next save.
  QByteArray before;
  bool fileTaken = readSettingsFile(&before); // every part's keys went into `file`
  IniFile file(before);
  bool written = true;
  bool changed = false;
  bool keepOpen = false;
  std::optional<Part> toLookAt;
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    SettingsPage::Saved saved;
    try {
      saved = m_pages[i]->save(file);
    } catch (const std::invalid_argument &e) {
      // check() lets through only what the file takes, so this is a slip of
      // ours; the settings file is left as it is.
      diagnostic(QStringLiteral("a value of the settings file was refused: %1").arg(QString::fromUtf8(e.what())));
      say(m_ui->lb_saveError, QStringLiteral("有一项设置写不进设置文件,设置文件没有改动。请把刚改的值改回,再保存一次。"));
      fileTaken = false;
      saved.written = false;
    }
    written = written && saved.written;
    changed = changed || saved.changed;
    keepOpen = keepOpen || saved.keepOpen;
    if ((!saved.written || saved.keepOpen) && !toLookAt)
      toLookAt = static_cast<Part>(i);
  }
  const bool fileChanged = file.bytes() != before;
  const bool fileWritten = fileTaken && (!fileChanged || writeSettingsFile(file.bytes()));
  if (fileWritten) {
    changed = changed || fileChanged;
    for (SettingsPage *page : m_pages)
      page->settingsWritten();
  }
  written = written && fileWritten;
  if (changed)
    emit saved();
  if (toLookAt)
    showPart(*toLookAt);
  if (written && !keepOpen)
    accept();
  return written;
}

bool SettingsWindow::readSettingsFile(QByteArray *bytes)
{
  const QString &path = m_files.settings;
  QFile existing(path);
  if (!existing.exists())
    return true;
  if (!existing.open(QIODevice::ReadOnly)) {
    diagnostic(QStringLiteral("cannot read %1: %2").arg(path, existing.errorString()));
    say(m_ui->lb_saveError, QStringLiteral("无法读取设置文件 %1,识别、云端服务、团队和快捷键的设置没有保存。"
                                           "请确认这个文件没有被别的程序占用,再保存一次。")
                                .arg(QDir::toNativeSeparators(path)));
    return false;
  }
  *bytes = existing.readAll();
  return true;
}

bool SettingsWindow::writeSettingsFile(const QByteArray &bytes)
{
  const QString &path = m_files.settings;
  try {
    QDir().mkpath(QFileInfo(path).path());
    replaceFileAtomically(path, bytes);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
    say(m_ui->lb_saveError, QStringLiteral("设置文件 %1 没能写入,识别、云端服务、团队和快捷键的设置没有保存。"
                                           "请检查磁盘空间和这个文件夹能否写入,再保存一次。")
                                .arg(QDir::toNativeSeparators(path)));
    return false;
  }
  return true;
}

void SettingsWindow::showEvent(QShowEvent *event)
{
  if (!event->spontaneous())
    fitToScreen();
  QDialog::showEvent(event);
  if (!event->spontaneous())
    fitToScreen();
}

bool SettingsWindow::event(QEvent *event)
{
  const bool handled = QDialog::event(event);
  switch (event->type()) {
  case QEvent::Move:
  case QEvent::Resize:
  case QEvent::Expose:
  case QEvent::WindowActivate:
    // The window manager tells its frame only once it has framed the window,
    // which may be after the window was placed by a guess.
    if (!m_frameKnown && isVisible() && windowHandle() && !windowHandle()->frameMargins().isNull()) {
      m_frameKnown = true;
      fitToScreen();
    }
    break;
  default:
    break;
  }
  if (event->type() == QEvent::WindowActivate)
    m_chatPrograms->windowActivated();
  return handled;
}

namespace {

// Forgets the size hints that `layout` and the layouts inside it keep: a
// layout is told of a change to its own widgets only, so a field widened
// after the form was made leaves the boxes around it asking for the old room
// until the window next lays itself out.
void forgetHints(QLayout *layout)
{
  layout->invalidate();
  for (int i = 0; i < layout->count(); ++i)
    if (QLayout *inner = layout->itemAt(i)->layout())
      forgetHints(inner);
}

} // namespace

QSize SettingsWindow::wantedSize()
{
  // A scroll area asks for little, whatever it holds: the room is that of the
  // widest and the tallest part, with a scroll bar's width to spare for the
  // reasons that a part may show later.
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  const QList<QScrollArea *> areas = m_ui->sw_parts->findChildren<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
  QSize page(0, 0);
  for (const QScrollArea *area : areas) {
    forgetHints(area->widget()->layout());
    page.setWidth(std::max(page.width(), area->widget()->sizeHint().width() + scrollBar));
  }
  for (const QScrollArea *area : areas) {
    const QLayout *content = area->widget()->layout();
    // At the width left beside a scroll bar: a part that would just fit at
    // the whole width would otherwise need one, and then no longer fit.
    const int height = content->hasHeightForWidth() ? content->totalHeightForWidth(page.width() - scrollBar)
                                                    : content->totalSizeHint().height();
    page.setHeight(std::max(page.height(), height));
  }
  // What the window's layout asks for with just that room for the parts,
  // which their own hints, taken at a narrower width, would overstate.
  const QSize least = m_ui->sw_parts->minimumSize();
  const QSize most = m_ui->sw_parts->maximumSize();
  m_ui->sw_parts->setFixedSize(page);
  forgetHints(layout());
  const QSize wanted = layout()->totalSizeHint();
  m_ui->sw_parts->setMinimumSize(least);
  m_ui->sw_parts->setMaximumSize(most);
  forgetHints(layout());
  return wanted;
}

void SettingsWindow::fitToScreen()
{
  const QWidget *placedBy = parentWidget() && !isVisible() ? parentWidget()->window() : this;
  QScreen *screen = placedBy->screen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  // Before the window manager has framed the window, a frame as Windows
  // draws one at any scale, which is larger than most X11 window managers'.
  QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  if (frame.isNull())
    frame = QMargins(8, 32, 8, 8);
  const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
  setMaximumSize(room);
  if (!m_sized) {
    m_sized = true;
    resize(wantedSize().boundedTo(room));
  }
  if (!isVisible())
    return;
  // Pulled inside the area, the frame's top left corner first.
  const QRect before = geometry().marginsAdded(frame);
  QRect framed = before;
  framed.moveRight(std::min(framed.right(), area.right()));
  framed.moveBottom(std::min(framed.bottom(), area.bottom()));
  framed.moveLeft(std::max(framed.left(), area.left()));
  framed.moveTop(std::max(framed.top(), area.top()));
  // move() places the frame Qt knows of, which is none before the window
  // manager has told it.
  const QPoint knownFrame = geometry().topLeft() - pos();
  if (framed != before)
    move(framed.topLeft() + QPoint(frame.left(), frame.top()) - knownFrame);
}
