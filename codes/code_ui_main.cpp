#include "code_ui_main.h"

#include "atomicfile.h"
#include "chatrules.h"
#include "diagnostic.h"
#include "namematch.h"
#include "recognitionsettings.h"
#include "qjbl.h"
#include "secretstore.h"
#include "code_ui_kjy.h"
#include "ui_ui_kjy.h"
#include "ui_ui_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QScreen>
#include <QTableWidget>
#include <QSignalBlocker>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <utility>

namespace {

struct ColourKeyword
{
  const char *keyword;
  QColor colour;
};

// Tried in this order; the last one a value holds wins.
const std::array<ColourKeyword, 9> kColourKeywords = {{
    {"#红色", QColor(220, 20, 60)},
    {"#粉色", QColor(255, 20, 147)},
    {"#蓝色", QColor(0, 0, 255)},
    {"#绿色", QColor(0, 255, 0)},
    {"#橙色", QColor(255, 165, 0)},
    {"#黄色", QColor(255, 215, 0)},
    {"#青色", QColor(0, 255, 255)},
    {"#茶色", QColor(205, 133, 63)},
    {"#草色", QColor(127, 255, 0)},
}};

} // namespace

void applyStyleSheet(QWidget *window)
{
  QFile file(QStringLiteral("qss/main.qss"));
  if (!file.open(QIODevice::ReadOnly)) {
    diagnostic(QStringLiteral("no style sheet (%1): %2").arg(file.fileName(), file.errorString()));
    return;
  }
  window->setStyleSheet(QTextCodec::codecForLocale()->toUnicode(file.readAll()));
}

Init_window_main::Init_window_main(QMainWindow *window_, Ui_MainWindow *ui_, PanelOptions options)
    : window(window_)
    , ui(ui_)
    , m_window(window_)
    , m_watchDesktop(std::move(options.watchDesktop))
    , m_secrets(std::move(options.secrets))
    , m_sendDesktop(std::move(options.sendDesktop))
    , m_startWatcher(options.startWatcher)
    , m_passInterval(options.passInterval)
    , m_rememberCaptures(options.rememberCaptures)
    , m_wakeOnChange(options.wakeOnChange)
    , m_localReader(std::move(options.localReader))
    , m_ocrConnectTimeoutMs(options.ocrConnectTimeoutMs)
    , m_ocrRequestTimeoutMs(options.ocrRequestTimeoutMs)
{
  chatNameProbe = std::move(options.chatNameProbe);
  window->setAttribute(Qt::WA_DeleteOnClose);
  screen = QGuiApplication::primaryScreen();
  desktopWidth = screen ? screen->virtualGeometry().width() : 0;
  x = desktopWidth - 2;
  y = 0;
  rowSelection = 0;
  removeLeftoverTemporaries();
  kh = std::make_unique<KeHuGuanLi>(excelPath);
  row = kh->getRow();
  column = kh->getColumn();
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
    m_kjy = std::make_unique<Init_ui_kjy>(window_kjyj, ui_kjyj.get(), window, ui, this);
    ui->hbox_main->addWidget(window_kjyj);
    window->resize(570, window->height());
    window_kjyj->show();
    kg_kjyj = true;
    return;
  }
  window_kjyj->setParent(nullptr); // detached, and so no longer shown
  const int width = window_kjyj->width();
  ui->hbox_main->removeWidget(window_kjyj);
  window->resize(570 - width, window->height());
  kg_kjyj = false;
}

std::optional<QString> Init_window_main::nameShownIn(desktop::WindowHandle chat)
{
  desktop::Desktop &desk = sendDesktop();
  const QString title = desk.windowTitle(chat);
  const ChatRule *rule = chatRules.ruleFor(title, desk.windowClass(chat));
  if (!rule)
    return std::nullopt;
  if (rule->nameRegion.isEmpty())
    return rule->nameFromTitle(title);
  return recognizer->nameShownBy(desk.captureClient(chat, rule->nameRegion));
}

desktop::Desktop &Init_window_main::sendDesktop()
{
  // Its own connection, apart from the watcher thread's.
  if (!m_sendDesktop)
    m_sendDesktop = desktop::createDesktop();
  return *m_sendDesktop;
}

void Init_window_main::set()
{
  window->setWindowTitle(QStringLiteral("Velinde"));
  window->setWindowIcon(QIcon(QStringLiteral("./logo.ico")));
  window->move(x, y);
  window->setWindowFlags(Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
  // Docking shows the panel beside the chat the user is typing in; taking the
  // focus from it would also make the panel the window in front, which ends
  // every pass before the chat partner is recognised.
  window->setAttribute(Qt::WA_ShowWithoutActivating);

  move_sg = new MySignal;
  move_sg->setParent(this);
  connect(move_sg, &MySignal::move_sg, this, &Init_window_main::move_window, Qt::QueuedConnection);
  connect(move_sg, &MySignal::name_sg, this, &Init_window_main::findCustomer, Qt::QueuedConnection);
  connect(move_sg, &MySignal::name_sg, this, [this] { showOffer(QString()); }, Qt::QueuedConnection);
  connect(move_sg, &MySignal::offer_sg, this, &Init_window_main::showOffer, Qt::QueuedConnection);

  connect(ui->tabw_main, &QTableWidget::cellChanged, this, &Init_window_main::onTableCellChanged);
  connect(ui->bt_excel, &QPushButton::clicked, this, &Init_window_main::openWorkbook);
  connect(ui->bt_kjyj, &QPushButton::clicked, this, &Init_window_main::open_kjyj);
  window->installEventFilter(this);
  {
    QStringList problems;
    chatRules = ChatRules::withFile(chatProgramsPath, &problems);
    for (const QString &problem : problems)
      diagnostic(problem);
  }
  ui->bt_excel->setToolTip(QStringLiteral("你可以打开excel表格然后多增加几个标签,然后修改后重开软件"));
  setUpTable();
  if (!kh->isReadable())
    showUnreadableWorkbook();
  // The GUI thread waits for another writer's save at most this long; a save
  // that cannot wait stays pending and the timer tries again.
  kh->setLockTiming({std::chrono::milliseconds(1000), std::chrono::milliseconds(5000)});
  m_workbookGeneration = kh->generation();
  m_workbookTimer = new QTimer(this);
  m_workbookTimer->setInterval(2000);
  connect(m_workbookTimer, &QTimer::timeout, this, &Init_window_main::pollWorkbook);
  m_workbookTimer->start();
  {
    // On the GUI thread, before the window shows: within the time-outs.
    std::shared_ptr<SecretStore> secrets = m_secrets ? m_secrets : std::shared_ptr<SecretStore>(systemSecretStore());
    OcrSettings settings = loadOcrSettings(settingsPath, *secrets);
    if (m_ocrConnectTimeoutMs > 0)
      settings.connectTimeoutMs = m_ocrConnectTimeoutMs;
    if (m_ocrRequestTimeoutMs > 0)
      settings.requestTimeoutMs = m_ocrRequestTimeoutMs;
    bd = std::make_unique<Baiduorc>(settings.apiKey, settings.secretKey, settings);
  }
#ifdef Q_OS_WIN
  imagePath = QStringLiteral("datas\\dqyh.png");
#else
  imagePath = QStringLiteral("datas/dqyh.png"); // the same folder and file
#endif
  {
    ChatRecognizer::Options recognition;
    recognition.imagePath = imagePath;
    const RecognitionSettings chosen = loadRecognitionSettings(settingsPath);
    const RecognitionEngine engine = resolvedEngine(chosen.engine, bd->isSetUp());
    recognition.gate = chosen.gate;
    recognition.serviceBelowGate = engine == RecognitionEngine::LocalFirst;
    if (engine != RecognitionEngine::Cloud) {
      if (m_localReader) {
        recognition.local = m_localReader;
      } else {
        // Loaded on the watcher thread at its first capture: never on the
        // GUI thread, never before the panel shows.
        auto engineHolder = std::make_shared<std::unique_ptr<LocalOcr>>();
        recognition.local = [engineHolder](const QImage &capture) {
          if (!*engineHolder)
            *engineHolder = LocalOcr::load(defaultLocalModelDir());
          return (*engineHolder)->read(capture);
        };
      }
    }
    recognition.offer = [this](const QString &guess) {
      if (!m_stopRequested)
        emit move_sg->offer_sg(guess);
    };
    // Without a service only remembered captures are named.
    if (bd->isSetUp() && engine != RecognitionEngine::Local)
      recognition.service = [this](const QByteArray &png) { return bd->get_text(png); };
    if (m_rememberCaptures)
      recognition.memory = std::make_shared<RecognitionMemory>(recognitionMemoryPath);
    recognizer = std::make_unique<ChatRecognizer>(std::move(recognition), [this](const QString &name) {
      if (!m_stopRequested)
        emit move_sg->name_sg(name);
    });
  }
  if (!chatNameProbe)
    chatNameProbe = [this](desktop::WindowHandle chat) { return nameShownIn(chat); };
  windowHwind = window->winId();
  if (m_startWatcher)
    m_watcher = std::thread([this] { getWeChatNameNow(); });
}

void Init_window_main::getWeChatNameNow()
{
  std::shared_ptr<desktop::Desktop> desk = m_watchDesktop;
  const bool own = !desk;
  if (own) {
    try {
      desk = desktop::createDesktop(); // its own connection to the display
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
    }
  }
  {
    // From here on a stop request interrupts this desktop's waits.
    std::lock_guard<std::mutex> lock(m_watcherMutex);
    m_watchDesktop = desk;
  }
  while (desk && !m_stopRequested) {
    watchOnce();
    bool waited = false;
    if (m_wakeOnChange) {
      try {
        desk->waitForChange(hwnd, m_passInterval);
        waited = true;
      } catch (const std::exception &e) {
        diagnostic(QString::fromUtf8(e.what()));
      }
    }
    if (!waited) {
      // The plain pause, which a stop request still cuts short.
      std::unique_lock<std::mutex> lock(m_watcherMutex);
      m_watcherWake.wait_for(lock, m_passInterval, [this] { return m_stopRequested.load(); });
    }
  }
  std::lock_guard<std::mutex> lock(m_watcherMutex);
  // A desktop made here is released here: on Windows its hooks belong to this thread.
  if (own)
    m_watchDesktop.reset();
  m_watcherFinished = true;
  m_watcherWake.notify_all();
}

bool Init_window_main::stopWatcher(int milliseconds)
{
  if (!m_watcher.joinable())
    return true;
  std::unique_lock<std::mutex> lock(m_watcherMutex);
  m_stopRequested = true;
  if (m_watchDesktop)
    m_watchDesktop->interruptWait();
  m_watcherWake.notify_all();
  auto finished = [this] { return m_watcherFinished; };
  if (milliseconds < 0)
    m_watcherWake.wait(lock, finished);
  else if (!m_watcherWake.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
    return false;
  lock.unlock();
  m_watcher.join();
  return true;
}

void Init_window_main::watchOnce()
{
  try {
    int xx = 0, yy = 0, ww = 0, hh = 0;
    const desktop::WindowHandle front = m_watchDesktop->foregroundWindow();
    if (!front)
      return;
    const QString title = m_watchDesktop->windowTitle(front);
    const QString className = m_watchDesktop->windowClass(front);
    if (const ChatRule *rule = chatRules.ruleFor(title, className)) {
      hwnd = front;
      qjbl::set_hwnd(hwnd);
      xx = rule->xx;
      yy = rule->yy;
      ww = rule->ww;
      hh = rule->hh;
      const desktop::WindowRect r = m_watchDesktop->windowRect(hwnd);
      if (!m_stopRequested)
        emit move_sg->move_sg(r.left + xx, r.top + yy, r.right - r.left + ww, r.bottom - r.top + hh, true);
      // Docked first: the GUI thread shows this pass's customer beside the window.
      if (rule->nameRegion.isEmpty())
        recognizer->fromTitle(rule->nameFromTitle(title));
      else
        recognizer->fromCapture(m_watchDesktop->captureClient(hwnd, rule->nameRegion));
      return;
    }
    if (front == windowHwind)
      return; // the user works in the panel itself
    // Another program: hide the panel. While no chat window has been seen, or
    // after it closed, its rectangle cannot be read and the panel stays.
    const desktop::WindowRect r = m_watchDesktop->windowRect(hwnd);
    if (!m_stopRequested)
      emit move_sg->move_sg(r.left, r.top, r.right - r.left, r.bottom - r.top, false);
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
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
  if (panel->pos() != QPoint(x_ + w, y_) || panel->height() != h - 30) {
    panel->move(x_ + w, y_);
    panel->resize(panel->width(), h - 30);
  }
  panel->show();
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
  // Edits that no save could store yet go beside the backups, never lost.
  if (kh->isReadable() && kh->hasUnsavedChanges()) {
    try {
      diagnostic(QStringLiteral("the workbook has changes that could not be saved; they are kept in %1").arg(kh->keepUnsaved()));
    } catch (const std::exception &e) {
      diagnostic(QString::fromUtf8(e.what()));
    }
  }
  // Every step may fail (no workbook yet, a full disk); the panel closes all
  // the same, and the edits are in the workbook already.
  QDir().mkpath(standby_path);
  const QString backup = standby_path + QStringLiteral("/%1.xlsx").arg(QDateTime::currentSecsSinceEpoch());
  QFile::remove(backup);
  QFile::copy(excelPath, backup);
  QCoreApplication::quit();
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
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    diagnostic(QStringLiteral("the desktop could not open %1 with a spreadsheet program").arg(path));
}

void Init_window_main::showUnreadableWorkbook()
{
  // No dialog: the panel says it plainly and takes no notes that would be lost.
  auto *warning = new QLabel(QStringLiteral("客户表格无法读取,为免覆盖原文件,本次修改不会保存。"
                                            "请检查 %1 后重新打开本软件。")
                                 .arg(excelPath),
                             ui->centralwidget);
  warning->setObjectName(QStringLiteral("lb_warning"));
  warning->setWordWrap(true);
  warning->setToolTip(kh->readError());
  warning->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
  ui->verticalLayout->insertWidget(0, warning);
  ui->tabw_main->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

template <typename Fill> void Init_window_main::filling(Fill &&fill)
{
  m_filling = true;
  try {
    fill();
  } catch (...) {
    m_filling = false;
    m_held.clear();
    throw;
  }
  m_filling = false;
  handleHeld();
}

void Init_window_main::setUpTable()
{
  QTableWidget *table = ui->tabw_main;
  filling([&] {
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setWordWrap(true);
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
    table->setRowCount(column);
    table->setColumnCount(2);
    const QStringList labels = kh->getLabel();
    for (int i = 0; i < labels.size(); ++i)
      table->setItem(i, 0, new QTableWidgetItem(labels.at(i)));
  });
}

void Init_window_main::onTableCellChanged(int row_, int column_)
{
  if (m_filling) {
    m_held.append({row_, column_});
    return;
  }
  cellChanged(row_, column_);
}

void Init_window_main::cellChanged(int row_, int column_)
{
  QTableWidgetItem *item = ui->tabw_main->item(row_, column_);
  if (!item)
    return;
  if (m_handlingHeld) {
    // Raised while the held ones are handled: the table is resized and the
    // row stored once when they are done.
    set_colour(item->text(), item);
    return;
  }
  ui->tabw_main->resizeRowsToContents();
  ui->tabw_main->resizeColumnsToContents();
  set_colour(item->text(), item);
  save();
}

void Init_window_main::handleHeld()
{
  // The notifications of a fill, in the order raised. Each would resize the
  // table and store the row; doing that once at the end leaves the same table
  // and the same file, with one write at most.
  const QVector<QPair<int, int>> held = std::exchange(m_held, {});
  bool any = false;
  m_handlingHeld = true;
  for (const auto &[r, c] : held) {
    if (QTableWidgetItem *item = ui->tabw_main->item(r, c)) {
      set_colour(item->text(), item);
      any = true;
    }
  }
  m_handlingHeld = false;
  if (!any)
    return;
  ui->tabw_main->resizeRowsToContents();
  ui->tabw_main->resizeColumnsToContents();
  // With no customer shown there is nothing to store yet.
  if (rowSelection > 0)
    save();
}

void Init_window_main::set_colour(const QString &value, QTableWidgetItem *item)
{
  const ColourKeyword *match = nullptr;
  for (const ColourKeyword &k : kColourKeywords)
    if (value.contains(QString::fromUtf8(k.keyword)))
      match = &k;
  if (match)
    item->setForeground(QBrush(match->colour));
}

void Init_window_main::showOffer(const QString &guess)
{
  if (!m_offerBox) {
    m_offerBox = new QWidget(ui->centralwidget);
    m_offerBox->setObjectName(QStringLiteral("w_offer"));
    auto *layout = new QVBoxLayout(m_offerBox);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("没能认清这个聊天对象的名字。请确认或改正后按回车:"), m_offerBox);
    label->setWordWrap(true);
    m_offerLine = new QLineEdit(m_offerBox);
    m_offerLine->setObjectName(QStringLiteral("le_offer"));
    layout->addWidget(label);
    layout->addWidget(m_offerLine);
    ui->verticalLayout->insertWidget(0, m_offerBox);
    connect(m_offerLine, &QLineEdit::returnPressed, this, [this] {
      const QString name = m_offerLine->text().trimmed();
      if (name.isEmpty())
        return;
      m_offerBox->hide();
      recognizer->teach(name); // handed over like a recognised name
    });
  }
  if (guess.isEmpty()) {
    m_offerBox->hide();
    return;
  }
  m_offerLine->setText(guess);
  m_offerBox->show();
}

void Init_window_main::findCustomer(const QString &name)
{
  // A colleague's notes on this customer show now, at the latest.
  kh->refresh(true);
  followWorkbook();
  m_shownName = name;
  try {
    std::vector<CellValue> cells;
    int found = 0;
    for (int r = 2; r <= kh->getRow() && !found; ++r) {
      const CellValue key = kh->ws->cell(r, 1);
      if (key.kind == CellValue::Kind::Text && key.text == name)
        found = r;
    }
    if (!found) {
      // A read that lost or gained a space, an emoji or a symbol still finds
      // the one customer it can only mean, instead of adding a new row.
      QStringList names;
      for (int r = 2; r <= kh->getRow(); ++r) {
        const CellValue key = kh->ws->cell(r, 1);
        names << (key.kind == CellValue::Kind::Text ? key.text : QString());
      }
      if (const std::optional<int> match = looseNameMatch(name, names))
        found = *match + 2;
    }
    if (found) {
      cells = kh->ws->rowValues(found);
      rowSelection = found;
    }
    loadInfo(cells, name);
    m_shownCustomer = name;
  } catch (const std::exception &e) {
    // The table may now show only part of a row: storing it would overwrite
    // the rest of that row with empty text, so no customer counts as shown.
    rowSelection = 0;
    m_shownCustomer.reset();
    diagnostic(QString::fromUtf8(e.what()));
  }
}

void Init_window_main::loadInfo(const std::vector<CellValue> &cells, const QString &name)
{
  QTableWidget *table = ui->tabw_main;
  filling([&] {
    table->clearContents();
    if (cells.empty()) {
      // A name comes from the chat program: it is stored as text, whatever
      // it looks like ("=HYPERLINK(…)" must not become a live formula).
      kh->ws->appendRow({name}, WriteMode::PlainText);
      row = kh->getRow();
      rowSelection = row;
      table->setItem(0, 1, new QTableWidgetItem(name));
    }
    const QStringList labels = kh->getLabel();
    for (int i = 0; i < labels.size(); ++i)
      table->setItem(i, 0, new QTableWidgetItem(labels.at(i)));
    // Columns added to the sheet since start-up have no table row to show in.
    const size_t shown = std::min(cells.size(), static_cast<size_t>(table->rowCount()));
    for (size_t j = 0; j < shown; ++j) {
      auto *item = new QTableWidgetItem(cells[j].text);
      table->setItem(static_cast<int>(j), 1, item);
      set_colour(cells[j].text, item);
    }
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
  });
}

void Init_window_main::save()
{
  try {
    QTableWidget *table = ui->tabw_main;
    for (int i = 0; i < table->rowCount(); ++i) {
      const QString address = xlsx::columnLetters(i + 1) + QString::number(rowSelection);
      // Column A is the chat name: always text.
      const WriteMode mode = i == 0 ? WriteMode::PlainText : WriteMode::Rules;
      const QTableWidgetItem *item = table->item(i, 1);
      try {
        kh->ws->assign(address, item ? item->text() : QString(), mode);
      } catch (const WorkbookError &) {
        kh->ws->assign(address, QString(), mode);
      }
    }
    m_shownName = kh->ws->cell(rowSelection, 1).text; // an edit of the name renames the customer
    kh->save();
    m_lastSaveError.clear();
  } catch (const std::exception &e) {
    m_lastSaveError = QString::fromUtf8(e.what());
    diagnostic(m_lastSaveError);
  }
  followWorkbook();
}

void Init_window_main::pollWorkbook()
{
  if (!m_window)
    return;
  if (kh->hasUnsavedChanges()) {
    try {
      kh->save();
      m_lastSaveError.clear();
    } catch (const std::exception &e) {
      const QString text = QString::fromUtf8(e.what());
      if (text != m_lastSaveError) // one line per reason, not one per retry
        diagnostic(text);
      m_lastSaveError = text;
    }
  } else {
    kh->refresh(false);
  }
  followWorkbook();
}

void Init_window_main::followWorkbook()
{
  if (!m_window || kh->generation() == m_workbookGeneration)
    return; // the table went with a closed window
  m_workbookGeneration = kh->generation();
  const bool wasShowing = rowSelection > 0;
  if (wasShowing)
    rowSelection = kh->rowAfterReplace(rowSelection, m_shownName);
  row = kh->getRow();
  // Labels inserted or removed elsewhere move the columns: the table follows,
  // so that each value is written back under its own label.
  column = kh->getColumn();
  QTableWidget *table = ui->tabw_main;
  {
    const QSignalBlocker quiet(table); // showing the file's values is no edit
    table->clearContents();
    table->setRowCount(column);
    const QStringList labels = kh->getLabel();
    for (int i = 0; i < labels.size(); ++i) {
      auto *item = new QTableWidgetItem(labels.at(i));
      table->setItem(i, 0, item);
      set_colour(labels.at(i), item);
    }
    if (rowSelection > 0) {
      try {
        const std::vector<CellValue> cells = kh->ws->rowValues(rowSelection);
        const size_t shown = std::min(cells.size(), static_cast<size_t>(table->rowCount()));
        for (size_t j = 0; j < shown; ++j) {
          auto *item = new QTableWidgetItem(cells[j].text);
          table->setItem(static_cast<int>(j), 1, item);
          set_colour(cells[j].text, item);
        }
      } catch (const std::exception &e) {
        rowSelection = 0; // a part of a row must not be stored over the rest
        diagnostic(QString::fromUtf8(e.what()));
      }
    }
    table->resizeRowsToContents();
    table->resizeColumnsToContents();
  }
  // The customer was removed elsewhere: shown again, as a new one.
  if (wasShowing && rowSelection == 0 && !m_shownName.isEmpty())
    findCustomer(m_shownName);
}
