#include "codes/code_ui_main.h"

#if VELINDE_TEAM
#include "codes/team/teamrows.h"
#include "codes/team/teamsettings.h"
#else
#include "codes/support/inisettings.h"
#endif
#include "codes/app/edgehandle.h"
#include "codes/app/waitingforchat.h"
#include "codes/code_ui_kjy.h"
#include "codes/panel/nameoffer.h"
#include "codes/app/standbynotices.h"
#include "codes/app/teamnotices.h"
#include "codes/panel/noticebox.h"
#include "codes/recognition/recognizersetup.h"
#include "codes/support/atomicfile.h"
#include "codes/support/diagnostic.h"
#include "codes/support/secretstore.h"
#include "codes/watch/chatwatcher.h"
#include "platform/screenpixels.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <utility>

Init_window_main::Init_window_main(QMainWindow *window_, Ui_MainWindow *ui_, PanelOptions options)
    : window(window_)
    , ui(ui_)
    , m_window(window_)
    , m_sendDesktop(std::move(options.sendDesktop))
    , m_partnerProbe(m_chatRules, m_sendDesktop)
    , chatNameProbe(std::move(options.chatNameProbe))
    , m_secrets(std::move(options.secrets))
    , m_startWatcher(options.startWatcher)
    , m_rememberCaptures(options.rememberCaptures)
    , m_localReader(std::move(options.localReader))
    , m_loadModelAtStart(options.loadModelAtStart)
    , m_ocrConnectTimeoutMs(options.ocrConnectTimeoutMs)
    , m_ocrRequestTimeoutMs(options.ocrRequestTimeoutMs)
{
  window->setAttribute(Qt::WA_DeleteOnClose);
  removeLeftoverTemporaries();
  openRows();
  ChatWatcher::Options watching;
  watching.desktop = std::move(options.watchDesktop);
  watching.passInterval = options.passInterval;
  watching.idleInterval = options.idleInterval;
  watching.wakeOnChange = options.wakeOnChange;
  m_watcher = std::make_unique<ChatWatcher>(
      std::move(watching), m_chatRules, hwnd, windowHwind,
      [this](int x_, int y_, int w, int h, bool visible) { emit move_sg->move_sg(x_, y_, w, h, visible); });
  set();
}

Init_window_main::~Init_window_main()
{
  stopWatcher(-1);
  m_kjy.reset();
  if (window_kjyj && !window_kjyj->parent())
    delete window_kjyj.data(); // a closed panel, detached from the window
}

void Init_window_main::open_kjyj()
{
  if (!kg_kjyj) {
    // A fresh panel each time: it reads the phrases and the send mode anew.
    m_kjy.reset();
    delete window_kjyj.data();
    window_kjyj = new QFrame;
    ui_kjyj = std::make_unique<Ui_Form>();
    ui_kjyj->setupUi(window_kjyj);
    // A press goes from the phrase panel straight to these parts.
    m_kjy = std::make_unique<Init_ui_kjy>(window_kjyj, ui_kjyj.get(), window, ui, SendParts{m_table.get(), &m_sendDesktop, chatNameProbe});
    m_phraseColumn->open(window_kjyj, ui_kjyj->tabw_kjy);
    kg_kjyj = true;
    return;
  }
  m_phraseColumn->close(); // detached, and so no longer shown
  kg_kjyj = false;
}

void Init_window_main::showPhrases()
{
  if (!kg_kjyj)
    open_kjyj();
  window->activateWindow();
  m_kjy->focusPhrases();
}

void Init_window_main::set()
{
  window->setWindowTitle(QStringLiteral("Velinde"));
  window->setWindowIcon(QIcon(QStringLiteral("./logo.ico")));
  window->setWindowFlags(Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
  // Docking shows the panel beside the chat the user is typing in; taking the
  // focus from it would also make the panel the window in front, which ends
  // every pass before the chat partner is recognised.
  window->setAttribute(Qt::WA_ShowWithoutActivating);

  m_table = std::make_unique<CustomerTable>(ui->tabw_main, *m_rows);
  m_offer = std::make_unique<NameOffer>(ui->centralwidget, ui->verticalLayout, [this](const QString &name) { recognizer->teach(name); });
  m_table->setAskWhich([this](const QString &name, const QStringList &choices) { m_offer->show(name, choices); });
  m_table->setAskNew([this](const QString &name) { m_offer->show(name, {}, NameOffer::Question::NewName); });
  m_status = new StatusLine(ui->centralwidget, ui->verticalLayout);
  m_table->setStatusLine(m_status);
  m_refused = new RefusedEdits(*m_rows, m_sendDesktop, window, m_status);
  qRegisterMetaType<NameRead>(); // carried by queued signals
  move_sg = new MySignal;
  move_sg->setParent(this);
  connect(move_sg, &MySignal::move_sg, this, &Init_window_main::move_window, Qt::QueuedConnection);
  // A new name takes the question away first: showing it may ask again.
  connect(
      move_sg, &MySignal::name_sg, this, [this] { showOffer(QString()); }, Qt::QueuedConnection);
  connect(move_sg, &MySignal::name_sg, this, &Init_window_main::showRead, Qt::QueuedConnection);
  connect(move_sg, &MySignal::offer_sg, this, &Init_window_main::showOffer, Qt::QueuedConnection);
  connect(move_sg, &MySignal::read_sg, this, &Init_window_main::showReadOutcome, Qt::QueuedConnection);

  connect(ui->bt_excel, &QPushButton::clicked, this, &Init_window_main::openWorkbook);
  connect(ui->bt_kjyj, &QPushButton::clicked, this, &Init_window_main::open_kjyj);
  m_phraseColumn = new PhraseColumn(window, ui);
  connect(m_phraseColumn, &PhraseColumn::backToCustomer, this, &Init_window_main::open_kjyj);
  window->installEventFilter(this);
  loadChatRules();
  ui->bt_excel->setToolTip(QStringLiteral("你可以打开excel表格然后多增加几个标签,然后修改后重开软件"));
  // Keys for the buttons that leave their texts as they are.
  ui->bt_excel->setShortcut(QKeySequence(QStringLiteral("Alt+E")));
  ui->bt_kjyj->setShortcut(QKeySequence(QStringLiteral("Alt+K")));
  // A screen reader does not say a shortcut that is not in the button's text.
  ui->bt_excel->setAccessibleDescription(QStringLiteral("快捷键 Alt+E"));
  ui->bt_kjyj->setAccessibleDescription(QStringLiteral("快捷键 Alt+K"));
  ui->bt_kjyj->setToolTip(QStringLiteral("打开或关闭快捷语句(Alt+K)"));
  m_table->setUp();
  if (kh && !kh->isReadable())
    showUnreadableWorkbook();
  showUnsavedCopies();
  if (!m_teamOffReason.isEmpty())
#if VELINDE_TEAM
    ui->verticalLayout->insertWidget(0, teamnotices::teamModeOff(ui->centralwidget, m_teamOffReason));
#else
    ui->verticalLayout->insertWidget(0, teamnotices::teamModeNotBuilt(ui->centralwidget));
#endif
  // The GUI thread waits for another writer's save at most this long; a save
  // that cannot wait stays pending and the timer tries again.
  if (kh)
    kh->setLockTiming({std::chrono::milliseconds(1000), std::chrono::milliseconds(5000)});
  m_workbookTimer = new QTimer(this);
  m_workbookTimer->setInterval(2000);
  connect(m_workbookTimer, &QTimer::timeout, m_table.get(), &CustomerTable::poll);
  m_workbookTimer->start();
  // On the GUI thread, before the window shows: within the time-outs.
  setUpRecognitionClient();
  setUpRecognition();
  if (!chatNameProbe)
    chatNameProbe = std::cref(m_partnerProbe);
  windowHwind = window->winId();
  m_waiting = std::make_unique<WaitingForChat>(window, ui->verticalLayout, &m_sendDesktop);
  if (m_startWatcher)
    m_watcher->start();
}

void Init_window_main::setUpRecognitionClient()
{
  std::shared_ptr<SecretStore> secrets = m_secrets ? m_secrets : std::shared_ptr<SecretStore>(systemSecretStore());
  OcrSettings settings = loadOcrSettings(settingsPath, *secrets);
  if (m_ocrConnectTimeoutMs > 0)
    settings.connectTimeoutMs = m_ocrConnectTimeoutMs;
  if (m_ocrRequestTimeoutMs > 0)
    settings.requestTimeoutMs = m_ocrRequestTimeoutMs;
  bd = std::make_unique<Baiduorc>(settings.apiKey, settings.secretKey, settings);
}

void Init_window_main::reloadRecognitionSettings()
{
  // The watcher thread uses the client and the recognizer: they are
  // replaced only while it stands.
  stopWatcher(-1);
  setUpRecognitionClient();
  setUpRecognition();
  if (m_startWatcher)
    m_watcher->start();
}

void Init_window_main::loadChatRules()
{
  QStringList problems;
  m_chatRules = ChatRules::withFile(chatProgramsPath, &problems);
  for (const QString &problem : problems)
    diagnostic(problem);
}

void Init_window_main::reloadChatRules()
{
  // The watcher thread reads the rules on every pass: they are replaced only
  // while it stands.
  stopWatcher(-1);
  loadChatRules();
  if (m_startWatcher)
    m_watcher->start();
}

void Init_window_main::setUpRecognition()
{
  const RecognizerSetUp setUp = RecognizerSetUp::fromSettings(settingsPath, bd->isSetUp());
  ChatRecognizer::Options recognition;
  recognition.imagePath = imagePath;
  recognition.gate = setUp.gate;
  recognition.serviceBelowGate = setUp.serviceBelowGate();
  if (setUp.readsLocally())
    recognition.local = m_localReader ? m_localReader : m_loadModelAtStart ? localReaderLoadingNow() : localReaderLoadedOnFirstUse();
  recognition.offer = [this](const QString &guess) {
    if (!m_watcher->stopRequested())
      emit move_sg->offer_sg(guess);
  };
  // Without a service only remembered captures are named.
  if (setUp.asksService())
    recognition.service = [this](const QByteArray &png) { return bd->get_text(png); };
  if (m_rememberCaptures)
    recognition.memory = std::make_shared<RecognitionMemory>(recognitionMemoryPath);
  recognition.outcome = [this](ChatRecognizer::Outcome outcome) {
    if (!m_watcher->stopRequested())
      emit move_sg->read_sg(static_cast<int>(outcome));
  };
  m_readingEngine = setUp.engineName();
  // A chosen cloud service that is not set up leaves nothing to read names.
  if (!setUp.readsLocally() && !setUp.asksService())
    m_status->raise(StatusCause::RecognitionNotSetUp);
  else
    m_status->clear(StatusCause::RecognitionNotSetUp);
  recognizer = std::make_unique<ChatRecognizer>(std::move(recognition), [this](const NameRead &read) {
    if (!m_watcher->stopRequested())
      emit move_sg->name_sg(read);
  });
  m_watcher->setRecognizer(recognizer.get());
  m_partnerProbe.setRecognizer(recognizer.get());
}

void Init_window_main::move_window(int x_, int y_, int w, int h, bool vis)
{
  QMainWindow *panel = m_window.data();
  if (!panel)
    return;
  if (!vis) {
    if (panel->isEnabled())
      panel->hide();
    return;
  }
  m_waiting.reset(); // a chat docks it: the line about waiting goes
  // The chat's rectangle is in device pixels, the panel is placed in Qt's.
  const QRect place = logicalRect(QRect(x_ + w, y_, w, h - 30)); // only its corner and height are used
  if (panel->pos() != place.topLeft() || panel->height() != place.height()) {
    panel->move(place.topLeft());
    panel->resize(panel->width(), place.height());
  }
  panel->show();
}

void Init_window_main::showPanel()
{
  if (QMainWindow *panel = m_window.data()) {
    panel->show();
    panel->raise();
    panel->activateWindow();
  }
}

void Init_window_main::useEdgeHandle(bool on)
{
  m_watcher->setHandleWindow(0);
  m_edgeHandle.reset();
  if (!on || !m_window)
    return;
  m_edgeHandle = std::make_unique<EdgeHandle>(window);
  connect(m_edgeHandle.get(), &EdgeHandle::clicked, this, &Init_window_main::showPanel);
  // Made now, before the watcher may meet it in front.
  m_watcher->setHandleWindow(m_edgeHandle->winId());
}

bool Init_window_main::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == window && event->type() == QEvent::Close)
    close(static_cast<QCloseEvent *>(event));
  return false;
}

void Init_window_main::close(QCloseEvent *)
{
  m_workbookTimer->stop();
  // The backup may fail (no workbook yet, a full disk); the panel closes all
  // the same, and the edits are stored already.
  try {
    m_rows->backUp(standby_path);
  } catch (const std::exception &) {
    // Silent, as a copy that cannot be made never stopped the closing.
  }
  QCoreApplication::quit();
}

void Init_window_main::openRows()
{
#if VELINDE_TEAM
  const TeamSettings team = TeamSettings::read(datafiles::kSettings);
  if (team.isTeamMode()) {
    // The password is the credential store's; without one libpq looks for
    // its own (~/.pgpass, PGPASSWORD).
    std::shared_ptr<SecretStore> secrets = m_secrets ? m_secrets : std::shared_ptr<SecretStore>(systemSecretStore());
    TeamSync::Options options;
    options.uri = team.server;
    options.password = secrets->read(QString::fromLatin1(TeamSettings::kPasswordKey));
    options.team = team.team;
    options.cachePath = team.cachePath();
    try {
      m_rows = std::make_unique<TeamRows>(std::move(options));
      return;
    } catch (const std::exception &e) {
      // The rows kept on this machine cannot be opened: the panel works on
      // the workbook rather than on nothing, and says so on screen.
      m_teamOffReason = QString::fromUtf8(e.what());
      diagnostic(QStringLiteral("team mode is off for this run: %1").arg(m_teamOffReason));
    }
  }
#else
  // Settings that name a team's server meet a build without team mode: said
  // on screen, not only in the log.
  if (!IniSettings(datafiles::kSettings).value(QStringLiteral("team/server")).toString().trimmed().isEmpty())
    m_teamOffReason = QStringLiteral("this build has no team mode (it was built with -DVELINDE_TEAM=OFF)");
#endif
  kh = std::make_unique<KeHuGuanLi>(excelPath);
  m_rows = std::make_unique<WorkbookRows>(*kh);
}

void Init_window_main::removeLeftoverTemporaries()
{
  // Saves write a temporary file and rename it over the old one; a crash or a
  // power cut between the two leaves the temporary file behind for good.
  QStringList removed;
  for (const QString &path : {excelPath, phrasePath})
    removed += removeStaleTemporaryFiles(path);
  if (!removed.isEmpty())
    diagnostic(QStringLiteral("removed the temporary files of interrupted saves: %1").arg(removed.join(QStringLiteral(", "))));
}

void Init_window_main::openWorkbook()
{
  const QString path = QDir::current().absoluteFilePath(excelPath);
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    return;
  diagnostic(QStringLiteral("the desktop could not open %1 with a spreadsheet program").arg(path));
  m_status->flash(QStringLiteral("没能打开客户表格:这台电脑上可能没有表格软件。请安装 WPS 或 Excel,"
                                 "或在文件夹中找到 %1 自己打开。")
                      .arg(QDir::toNativeSeparators(path)),
                  15000);
}

void Init_window_main::showUnreadableWorkbook()
{
  // No dialog: the panel says it plainly and takes no notes that would be lost.
  ui->verticalLayout->insertWidget(0, standbynotices::unreadableWorkbook(ui->centralwidget, excelPath, standby_path, kh->readError()));
  m_table->setEditable(false);
}

void Init_window_main::showUnsavedCopies()
{
  if (NoticeBox *box = standbynotices::unsavedCopies(ui->centralwidget, standby_path, datafiles::kUnsavedSeen))
    ui->verticalLayout->insertWidget(0, box);
}

void Init_window_main::showRead(const NameRead &read)
{
  const std::optional<QString> customer = m_table->show(
      read.name, [this, &read](const std::optional<QString> &found) { return m_nameCheck.judge(read, found); }, read.strokesUntold);
  if (!customer)
    return;
  m_nameCheck.shown(read.facts.window, *customer);
  NameRead shown = read;
  if (read.strokesUntold)
    shown.name = *customer; // the pixels are that customer's from now on
  recognizer->shown(shown);
}

void Init_window_main::showOffer(const QString &guess)
{
  m_offer->show(guess);
}

void Init_window_main::showReadOutcome(int outcome)
{
  switch (static_cast<ChatRecognizer::Outcome>(outcome)) {
  case ChatRecognizer::Outcome::Named:
    m_status->clear(StatusCause::NameUnread);
    m_status->clear(StatusCause::ServiceFails);
    break;
  case ChatRecognizer::Outcome::Unread:
    m_status->raise(StatusCause::NameUnread);
    break;
  case ChatRecognizer::Outcome::ServiceFailed:
    m_status->raise(StatusCause::ServiceFails);
    break;
  case ChatRecognizer::Outcome::NoEngine:
    m_status->raise(StatusCause::RecognitionNotSetUp);
    break;
  }
}
