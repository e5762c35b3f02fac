// Recognising the chat partner: the recognition step on its own (when the
// service is asked, what is handed over, the memory of captures), and the
// panel's watcher with a scripted desktop and the stand-in HTTPS service.
#include "platform/fake/fakedesktop.h"
#include "codes/watch/chatrules.h"
#include "codes/code_ui_main.h"
#include "tests/harness/tableview.h"
#include "tests/harness/clientwindow.h"
#include "tests/harness/ocrserver.h"
#include "tests/harness/panelharness.h"
#include "codes/qjbl.h"
#include "codes/recognition/chatrecognizer.h"
#include "codes/recognition/enginethread.h"
#include "codes/recognition/pictograms.h"
#include "tests/harness/testutil.h"
#include "ui_ui_main.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using desktop::FakeDesktop;
using namespace testutil;

namespace {

// A name area showing `text`: distinct texts give distinct pixels.
QImage nameArea(const QString &text, QSize size = QSize(350, 30))
{
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
  for (int i = 0; i < text.size(); ++i) // a mark per character, whatever the fonts
    image.setPixel(i, 0, qRgb(text.at(i).unicode() & 0xFF, text.at(i).unicode() >> 8, 7));
  return image;
}

QByteArray png(const QImage &image)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QJsonDocument words(const QString &text)
{
  return QJsonDocument(QJsonObject{{"words_result", QJsonArray{QJsonObject{{"words", text}}}}, {"words_result_num", 1}});
}

// The recognition step with a scripted service.
class RecognizerTest : public ::testing::Test
{
protected:
  WorkingFolder folder;
  DiagnosticCapture capture;
  QStringList &diagnostics = capture.lines;
  QStringList handedOver;
  QVector<NameRead> reads;
  QList<QByteArray> asked;
  // The recognizer last made, which the hand-over tells back, as the panel
  // does, that it showed each name handed over.
  ChatRecognizer *showing = nullptr;

  ChatRecognizer::HandOver handOver()
  {
    return [this](const NameRead &read) {
      handedOver << read.name;
      reads << read;
      if (showing)
        showing->shown(read);
    };
  }
  std::unique_ptr<ChatRecognizer> made(ChatRecognizer::Options options)
  {
    auto recognizer = std::make_unique<ChatRecognizer>(options, handOver());
    showing = recognizer.get();
    return recognizer;
  }
  std::function<std::optional<QJsonDocument>(const QByteArray &)> answer = [](const QByteArray &) { return words("张三"); };

  std::unique_ptr<ChatRecognizer> make(bool memory = true, QString imagePath = "datas/dqyh.png")
  {
    ChatRecognizer::Options options;
    options.imagePath = imagePath;
    options.service = [this](const QByteArray &image) {
      asked << image;
      return answer(image);
    };
    if (memory)
      options.memory = std::make_shared<RecognitionMemory>("datas/recognized.json");
    return made(options);
  }
};

} // namespace

TEST_F(RecognizerTest, DecorationsAreRemovedInOrderAndOnlyAnEmptyReadingIsDropped)
{
  struct Case
  {
    const char *words;
    std::optional<const char *> handed; // nothing: no hand-over
  };
  const std::vector<Case> cases = {
      {"张三", "张三"},
      {"[淘宝网会员]张三", "张三"},
      {"张②三②", "张三"},
      {"[宝网会员]李四", "李四"},
      {"遍宝网会员]量王五", "王五"},
      {"[宝②网会员]赵六", "赵六"}, // each removal works on the result of the one before
      {"[淘宝网会员]", ""},        // not empty as read: handed over empty
      {"", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    handedOver.clear();
    answer = [&](const QByteArray &) { return words(QString::fromUtf8(c.words)); };
    make(false)->fromCapture(nameArea(QString::fromUtf8(c.words) + "x"));
    EXPECT_EQ(handedOver, c.handed ? QStringList{QString::fromUtf8(*c.handed)} : QStringList());
  }
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

// A group's member count is no part of its name where a header shows it; a
// fixed name area of an older program keeps what it reads.
TEST_F(RecognizerTest, AHeadersMemberCountIsNotPartOfTheName)
{
  struct Case
  {
    const char *words;
    bool inHeader;
    const char *handed;
  };
  const Case cases[] = {
      {"项目群(12)", true, "项目群"},
      {"项目群（3）", true, "项目群"},
      {"项目群 (120)", true, "项目群"},
      {"Lily(1998)", false, "Lily(1998)"},
      {"小王(3号)", true, "小王(3号)"},
      {"(12)群", true, "(12)群"},
      {"[淘宝网会员]客户群(8)", true, "客户群"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    handedOver.clear();
    answer = [&](const QByteArray &) { return words(QString::fromUtf8(c.words)); };
    make(false)->fromCapture(nameArea(QString::fromUtf8(c.words) + "x"), c.inHeader);
    EXPECT_EQ(handedOver, QStringList{QString::fromUtf8(c.handed)});
  }
}

TEST_F(RecognizerTest, AnUnchangedCaptureIsAskedForOnce)
{
  auto recognizer = make(false);
  for (int i = 0; i < 3; ++i)
    recognizer->fromCapture(nameArea("张三"));
  EXPECT_EQ(asked.size(), 1);
  // Handed over once as read, and once more when the next pass found the
  // same pixels: the read is settled, and then nothing more is said.
  EXPECT_EQ(handedOver, (QStringList{"张三", "张三"}));
  ASSERT_EQ(reads.size(), 2);
  EXPECT_EQ(reads[0].passes, 1);
  EXPECT_EQ(reads[1].passes, 2);
  EXPECT_EQ(recognizer->img_2, png(nameArea("张三")));
  recognizer->fromCapture(nameArea("李四"));
  EXPECT_EQ(asked.size(), 2) << "the region's pixels changed";
}

// A header caught while the program redraws it is read once and not taken
// by itself: the next pass must read the same, from the same pixels or from
// others; a pass that shows no name in between breaks the row.
TEST_F(RecognizerTest, ANameCountsAsReadAlikeWhenTheNextPassAgrees)
{
  auto recognizer = make(false);
  answer = [](const QByteArray &) { return words("王五"); };
  const auto passes = [this] {
    QVector<int> counts;
    for (const NameRead &read : reads)
      counts << read.passes;
    reads.clear();
    return counts;
  };
  recognizer->fromCapture(nameArea("王五"));
  recognizer->fromCapture(nameArea("王五 ")); // other pixels, the same name
  EXPECT_EQ(passes(), (QVector<int>{1, 2}));
  recognizer->fromCapture(nameArea("王五 ")); // settled already: nothing more
  EXPECT_EQ(passes(), QVector<int>());
  recognizer->noName(); // a pass with something over the header
  recognizer->fromCapture(nameArea("王五"));
  EXPECT_EQ(passes(), QVector<int>{1});
  answer = [](const QByteArray &) { return words("王"); };
  recognizer->fromCapture(nameArea("王")); // read otherwise: not settled
  EXPECT_EQ(passes(), QVector<int>{1});
}

// Only what the panel showed is remembered, and only that is what the chat
// shows for the send guard: a read the panel did not take names nothing.
TEST_F(RecognizerTest, OnlyANameThePanelShowedIsRemembered)
{
  auto recognizer = make();
  showing = nullptr; // a panel that takes nothing
  answer = [](const QByteArray &) { return words("四"); };
  recognizer->fromCapture(nameArea("四"));
  recognizer->fromCapture(nameArea("四"));
  ASSERT_EQ(reads.size(), 2);
  EXPECT_EQ(recognizer->nameShownBy(nameArea("四")), std::nullopt);
  EXPECT_EQ(RecognitionMemory("datas/recognized.json").size(), 0);
  recognizer->shown(reads.last());
  EXPECT_EQ(recognizer->nameShownBy(nameArea("四")), QString("四"));
  EXPECT_EQ(RecognitionMemory("datas/recognized.json").peek(RecognitionMemory::key(nameArea("四"))), QString("四"));
}

TEST_F(RecognizerTest, RepliesWithoutAUsableNameAreReportedAndNotAskedAgain)
{
  struct Case
  {
    const char *what;
    std::optional<QJsonDocument> reply;
  };
  const std::vector<Case> cases = {
      {"no reply (an error status, a body that is not JSON)", std::nullopt},
      {"no words_result", QJsonDocument(QJsonObject{{"error_code", 17}})},
      {"an empty words_result", QJsonDocument(QJsonObject{{"words_result", QJsonArray{}}})},
      {"a line without words", QJsonDocument(QJsonObject{{"words_result", QJsonArray{QJsonObject{}}}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    diagnostics.clear();
    asked.clear();
    answer = [&](const QByteArray &) { return c.reply; };
    auto recognizer = make();
    recognizer->fromCapture(nameArea("张三"));
    recognizer->fromCapture(nameArea("张三"));
    EXPECT_EQ(asked.size(), 1) << "the service answered: the capture is not sent again";
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics.first().endsWith(" 识图直接报错了")) << diagnostics.first().toStdString();
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(RecognitionMemory("datas/recognized.json").size(), 0) << "failures are never remembered";
  }
}

TEST_F(RecognizerTest, AFailedRequestIsRetriedOnlyForACaptureThatDiffersFromTheLastAnswered)
{
  auto recognizer = make(false);
  recognizer->fromCapture(nameArea("张三")); // answered: img_2
  answer = [](const QByteArray &) -> std::optional<QJsonDocument> { throw OcrError("the service cannot be reached"); };

  // A capture that differs from img_2 is sent on every pass while it fails.
  recognizer->fromCapture(nameArea("李四"));
  recognizer->fromCapture(nameArea("李四"));
  EXPECT_EQ(asked.size(), 3);
  EXPECT_EQ(diagnostics, (QStringList{"the service cannot be reached 识图直接报错了", "the service cannot be reached 识图直接报错了"}));

  // Back to the answered capture after a title-derived name: sent once, then
  // not again until the region changes.
  recognizer->fromTitle("王五"); // a QQ chat
  recognizer->fromCapture(nameArea("张三"));
  recognizer->fromCapture(nameArea("张三"));
  recognizer->fromCapture(nameArea("张三"));
  EXPECT_EQ(asked.size(), 4);
  EXPECT_FALSE(recognizer->change);
  EXPECT_EQ(handedOver, (QStringList{"张三", "王五"}));
}

TEST_F(RecognizerTest, QQNamesComeFromTheTitleOnEveryPass)
{
  const std::vector<std::pair<QString, QString>> cases = {
      {"张三等3人", "张三"}, {"李四", "李四"}, {"", ""}, {"等待", ""}, {"王五等等", "王五"}};
  auto recognizer = make();
  const ChatRules rules = ChatRules::builtIn();
  const ChatRule *qq = rules.ruleFor("李四", "TXGuiFoundation");
  ASSERT_NE(qq, nullptr);
  for (const auto &[title, name] : cases) {
    handedOver.clear();
    recognizer->fromTitle(qq->nameFromTitle(title));
    recognizer->fromTitle(qq->nameFromTitle(title));
    EXPECT_EQ(handedOver, (QStringList{name, name})) << title.toStdString();
    EXPECT_TRUE(recognizer->change);
  }
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(RecognizerTest, AScratchFileThatCannotBeWrittenNeverStandsInForTheCapture)
{
  QDir().mkpath("datas/dqyh.png"); // a folder where the file should go
  auto recognizer = make(false);
  answer = [](const QByteArray &) { return words("张三"); };
  recognizer->fromCapture(nameArea("张三"));
  answer = [](const QByteArray &) { return words("李四"); };
  recognizer->fromCapture(nameArea("李四"));
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[1], png(nameArea("李四"))) << "the capture just taken is what is sent";
  EXPECT_EQ(handedOver, (QStringList{"张三", "李四"}));
  EXPECT_EQ(diagnostics.size(), 1) << "a failed write is told once: " << diagnostics.join('\n').toStdString();

  // Once the file can be written it shows the last capture.
  QDir("datas/dqyh.png").removeRecursively();
  recognizer->fromCapture(nameArea("王五"));
  EXPECT_EQ(readFile("datas/dqyh.png"), png(nameArea("王五")));
}

TEST_F(RecognizerTest, ARememberedCaptureIsNamedWithoutARequestInALaterRun)
{
  make()->fromCapture(nameArea("张三"));
  ASSERT_EQ(asked.size(), 1);
  const QByteArray stored = readFile("datas/recognized.json");
  const QDateTime written = QFileInfo("datas/recognized.json").lastModified();

  auto later = make(); // a new run
  later->fromCapture(nameArea("张三"));
  EXPECT_EQ(asked.size(), 1) << "no request";
  EXPECT_EQ(handedOver, (QStringList{"张三", "张三"}));
  EXPECT_EQ(later->img_2, png(nameArea("张三")));
  EXPECT_EQ(readFile("datas/recognized.json"), stored) << "written only when an entry is added";
  EXPECT_EQ(QFileInfo("datas/recognized.json").lastModified(), written);
  EXPECT_EQ(later->nameShownBy(nameArea("张三")), QString("张三"));
  EXPECT_EQ(later->nameShownBy(nameArea("李四")), std::nullopt);

  // Deleting the file forgets everything.
  QFile::remove("datas/recognized.json");
  make()->fromCapture(nameArea("张三"));
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(RecognizerTest, TheMemoryKeepsTheMostRecentlyUsedWithinItsLimit)
{
  {
    RecognitionMemory memory("datas/recognized.json", 3);
    for (const char *name : {"a", "b", "c"})
      memory.remember(RecognitionMemory::key(nameArea(name)), name);
    EXPECT_EQ(memory.recall(RecognitionMemory::key(nameArea("a"))), QString("a"));
    memory.remember(RecognitionMemory::key(nameArea("d")), "d");
  }
  RecognitionMemory reread("datas/recognized.json", 3);
  EXPECT_EQ(reread.size(), 3);
  EXPECT_EQ(reread.peek(RecognitionMemory::key(nameArea("b"))), std::nullopt) << "the least recently used went";
  for (const char *name : {"a", "c", "d"})
    EXPECT_EQ(reread.peek(RecognitionMemory::key(nameArea(name))), QString(name));
  // Same pixels, another format: the same capture.
  EXPECT_EQ(RecognitionMemory::key(nameArea("a").convertToFormat(QImage::Format_ARGB32)), RecognitionMemory::key(nameArea("a")));
}

TEST_F(RecognizerTest, ALocalReadBelowTheGateIsOfferedAndTheUsersAnswerIsRemembered)
{
  QStringList offered;
  ChatRecognizer::Options options;
  options.imagePath = "datas/dqyh.png";
  options.memory = std::make_shared<RecognitionMemory>("datas/recognized.json");
  options.gate = 0.99;
  double confidence = 0.7;
  options.local = [&](const QImage &) { return LocalRead{"张小凡", confidence}; };
  options.offer = [&](const QString &guess) { offered << guess; };
  auto recognizerMade = made(options);
  ChatRecognizer &recognizer = *recognizerMade;

  recognizer.fromCapture(nameArea("张小凡"));
  recognizer.fromCapture(nameArea("张小凡"));
  EXPECT_EQ(offered, QStringList{"张小凡"}) << "offered once, not on every pass";
  EXPECT_TRUE(handedOver.isEmpty()) << "a read below the gate is never handed over";
  recognizer.teach("张晓帆"); // the user corrects it
  EXPECT_EQ(handedOver, QStringList{"张晓帆"});
  EXPECT_EQ(RecognitionMemory("datas/recognized.json").peek(RecognitionMemory::key(nameArea("张小凡"))), QString("张晓帆"));

  // A sure read is handed over at once, decorations removed.
  confidence = 0.999;
  options.local = [&](const QImage &) { return LocalRead{"[淘宝网会员]李四", confidence}; };
  auto sure = made(options);
  sure->fromCapture(nameArea("李四"));
  EXPECT_EQ(handedOver.last(), "李四");
}

TEST_F(RecognizerTest, TheServiceIsNotShownTheColourPictogramBesideTheName)
{
  QImage flowered = nameArea("王芳");
  {
    QPainter painter(&flowered);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf4, 0x8f, 0xb1));
    painter.drawEllipse(QRect(60, 7, 16, 16));
  }
  ASSERT_NE(withoutPictograms(flowered), flowered) << "the fixture holds a pictogram";
  auto recognizer = make(false);
  recognizer->fromCapture(flowered);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.first(), png(withoutPictograms(flowered)));
  recognizer->fromCapture(nameArea("李四"));
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.last(), png(nameArea("李四"))) << "a capture without one goes as it is";
}

TEST_F(RecognizerTest, AnUnusableLocalEngineIsToldOnceAndTheServiceStandsIn)
{
  int loads = 0;
  ChatRecognizer::Options options;
  options.imagePath = "datas/dqyh.png";
  options.local = [&](const QImage &) -> LocalRead {
    ++loads;
    throw LocalOcrError("the recognition model is missing");
  };
  options.service = [this](const QByteArray &image) {
    asked << image;
    return words("张三");
  };
  auto recognizerMade = made(options);
  ChatRecognizer &recognizer = *recognizerMade;
  recognizer.fromCapture(nameArea("张三"));
  recognizer.fromCapture(nameArea("李四"));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(diagnostics.size(), 1) << diagnostics.join('\n').toStdString();
  EXPECT_TRUE(diagnostics.first().startsWith("the recognition model is missing")) << diagnostics.first().toStdString();
}

TEST_F(RecognizerTest, ADamagedMemoryFileStartsEmptyWithALine)
{
  writeFile("datas/recognized.json", "{\"captures\": [ {\"pixels\": \"00\"");
  RecognitionMemory memory("datas/recognized.json");
  EXPECT_EQ(memory.size(), 0);
  ASSERT_EQ(diagnostics.size(), 1);
  EXPECT_TRUE(diagnostics.first().contains("damaged")) << diagnostics.first().toStdString();
}

namespace {

// The watcher's passes with a scripted desktop and the stand-in service.
class RecognitionPanelTest : public PanelHarness
{
protected:
  std::shared_ptr<FakeDesktop> desk = std::make_shared<FakeDesktop>();
  std::unique_ptr<OcrServer> server;

  void SetUp() override
  {
    qjbl::set_hwnd(0);
    desk->addWindow(0x10, {"微信", "WeChatMainWndForPC", {0, 0, 800, 600}});
    desk->setClientImage(0x10, clientShowing("张三"));
    desk->addWindow(0x20, {"李四等3人", "TXGuiFoundation", {100, 50, 900, 650}});
  }
  static QImage clientShowing(const QString &name)
  {
    QImage client(800, 600, QImage::Format_RGB32);
    client.fill(Qt::lightGray);
    QPainter(&client).drawImage(329, 23, nameArea(name));
    return client;
  }
  void start(const QJsonArray &ocrReplies, bool remember = true)
  {
    server = std::make_unique<OcrServer>(script({reply(200, R"({"access_token":"24.token"})")}, ocrReplies));
    server->writeSettingsFile("datas/settings.ini");
    PanelOptions options;
    options.watchDesktop = desk;
    options.startWatcher = false;
    options.rememberCaptures = remember;
    options.sendDesktop = desk;
    options.ocrConnectTimeoutMs = kRoomyConnectMs;
    options.ocrRequestTimeoutMs = kRoomyRequestMs;
    options.secrets = std::make_shared<MemoryStore>();
    openPanel(options);
    diagnostics.clear();
  }
  void passOn(desktop::WindowHandle front)
  {
    desk->setForeground(front);
    panel->watchOnce();
    QCoreApplication::processEvents();
  }
  QString shown() const { return testutil::cellText(ui.tabw_main, 0, 1); }
  int recognitionRequests() const { return server->recognitionRequests(); }
};

QJsonObject wordsReply(const QString &name)
{
  return reply(200, QString::fromUtf8(words(name).toJson(QJsonDocument::Compact)));
}

} // namespace

TEST_F(RecognitionPanelTest, ThePanelShowsBeforeTheModelIsReadyAndTheChatInFrontMeanwhileIsReadOnceItIs)
{
  std::promise<void> loaded;
  std::shared_future<void> ready = loaded.get_future().share();
  auto engine = std::make_shared<EngineThread>([ready]() -> EngineThread::Reader {
    ready.wait();
    return [](const QImage &) { return LocalRead{QStringLiteral("张三"), 1.0}; };
  });
  writeFile("datas/settings.ini", "[recognition]\nengine=local\n");
  PanelOptions options;
  options.watchDesktop = desk;
  options.startWatcher = false;
  options.sendDesktop = desk;
  options.secrets = std::make_shared<MemoryStore>();
  options.localReader = [engine](const QImage &image) { return engine->read(image); };
  openPanel(options);
  window->show();
  EXPECT_TRUE(window->isVisible()) << "shown while the model is still loading";

  desk->setForeground(0x10);
  std::thread pass([this] { panel->watchOnce(); });
  QTest::qWait(50); // the panel answers meanwhile; the pass waits for the model
  EXPECT_EQ(shown(), "");
  loaded.set_value();
  pass.join();
  panel->watchOnce(); // a new customer: the next pass confirms the read
  EXPECT_TRUE(QTest::qWaitFor([this] { return shown() == "张三"; }, 10000)) << diagnostics.join('\n').toStdString();
}

TEST_F(RecognitionPanelTest, TheSamePartnerInFrontCostsOneRequest)
{
  start({wordsReply("张三")});
  for (int i = 0; i < 4; ++i)
    passOn(0x10);
  EXPECT_EQ(shown(), "张三");
  EXPECT_EQ(recognitionRequests(), 1);
  EXPECT_TRUE(desk->actions().contains("capture 0x10 329,23 350x30")) << desk->actions().join('\n').toStdString();
  EXPECT_EQ(readFile("datas/dqyh.png"), png(nameArea("张三")));
}

TEST_F(RecognitionPanelTest, ReturningToAChatAfterQQAsksTheServiceOnlyWithoutTheMemory)
{
  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "with the memory" : "without the memory");
    QFile::remove("datas/recognized.json");
    start({wordsReply("张三"), wordsReply("王五")}, remember);
    passOn(0x10);
    passOn(0x10); // a new customer: the next pass confirms the read
    EXPECT_EQ(shown(), "张三");
    passOn(0x20);
    EXPECT_EQ(shown(), "李四");
    passOn(0x10);
    passOn(0x10);
    EXPECT_EQ(recognitionRequests(), remember ? 1 : 2);
    EXPECT_EQ(shown(), remember ? "张三" : "王五") << "without the memory the service's second answer shows";
    TearDown();
  }
}

TEST_F(RecognitionPanelTest, AnUnreachableServiceIsAskedOnceUntilTheRegionChanges)
{
  start({wordsReply("张三")}, false);
  passOn(0x10);
  passOn(0x20);
  server.reset(); // the service goes away
  diagnostics.clear();
  for (int i = 0; i < 3; ++i)
    passOn(0x10);
  ASSERT_EQ(diagnostics.size(), 1) << diagnostics.join('\n').toStdString();
  EXPECT_TRUE(diagnostics.first().endsWith(" 识图直接报错了")) << diagnostics.first().toStdString();
  EXPECT_EQ(shown(), "李四") << "the panel keeps showing the previous customer";

  desk->setClientImage(0x10, clientShowing("赵六"));
  passOn(0x10);
  passOn(0x10);
  EXPECT_EQ(diagnostics.size(), 3) << "a capture that differs from the last answered one is sent on every pass";
}

TEST_F(RecognitionPanelTest, TheSendGuardLearnsWhoTheChatShowsFromAFreshLook)
{
  start({wordsReply("张三")});
  passOn(0x10);
  EXPECT_EQ(panel->partnerProbe()(0x10), std::nullopt) << "a new customer is not shown on one read";
  passOn(0x10);
  ASSERT_EQ(shown(), "张三");
  ASSERT_TRUE(panel->partnerProbe());
  EXPECT_EQ(panel->partnerProbe()(0x10), QString("张三"));
  desk->setClientImage(0x10, clientShowing("赵六")); // another chat, not recognised yet
  EXPECT_EQ(panel->partnerProbe()(0x10), std::nullopt);
  EXPECT_EQ(panel->partnerProbe()(0x20), QString("李四")) << "QQ: from the title";
  desk->addWindow(0x30, {"记事本", "Notepad", {0, 0, 10, 10}});
  EXPECT_EQ(panel->partnerProbe()(0x30), std::nullopt) << "not a chat window";
}

// WeChat 4 shows the name right of a session list the user drags wider or
// narrower: the name is found wherever the list ends, the same name's pixels
// cost no second request, the send guard sees what the watcher saw, and a
// group's member count is left off.
TEST_F(RecognitionPanelTest, AHeadersNameIsFoundWhereverTheSessionListEnds)
{
  const auto showing = [](const QString &name, int list) {
    testutil::ClientLayout layout;
    layout.listWidth = list;
    QImage client(1000, 640, QImage::Format_RGB32);
    client.fill(QColor(245, 245, 245));
    QPainter(&client).drawImage(0, 0, testutil::renderClientTop(name, layout));
    return client;
  };
  desk->addWindow(0x40, {"微信", "Qt51514QWindowIcon", {0, 0, 1000, 640}, {}, "Weixin.exe"});
  desk->setClientImage(0x40, showing("王五", 200));
  start({wordsReply("王五"), wordsReply("项目群(12)")}, false);
  passOn(0x40);
  passOn(0x40); // a new customer: the next pass confirms the read
  EXPECT_EQ(shown(), "王五");
  EXPECT_TRUE(desk->actions().contains("capture 0x40 0,0 1000x160"))
      << "the band and room for bars above it: " << desk->actions().join('\n').toStdString();
  for (const int list : {300, 420}) {
    desk->setClientImage(0x40, showing("王五", list));
    passOn(0x40);
  }
  EXPECT_EQ(recognitionRequests(), 1) << "the name's own pixels did not change";
  EXPECT_EQ(panel->partnerProbe()(0x40), QString("王五"));

  desk->setClientImage(0x40, showing("项目群(12)", 300));
  passOn(0x40);
  passOn(0x40);
  EXPECT_EQ(shown(), "项目群");
  EXPECT_EQ(recognitionRequests(), 2);
}

TEST_F(RecognitionPanelTest, WithNoServiceRememberedChatsAreStillNamedAndNothingIsReportedPerPass)
{
  {
    RecognitionMemory memory("datas/recognized.json");
    memory.remember(RecognitionMemory::key(nameArea("张三")), "张三");
  }
  writeFile("datas/settings.ini", "[recognition]\nengine=cloud\n");
  PanelOptions options;
  options.watchDesktop = desk;
  options.startWatcher = false;
  openPanel(options);
  EXPECT_EQ(diagnostics.filter("not set up").size(), 1) << diagnostics.join('\n').toStdString();
  diagnostics.clear();
  passOn(0x10);
  EXPECT_EQ(shown(), "张三");
  desk->setClientImage(0x10, clientShowing("赵六"));
  passOn(0x10);
  passOn(0x20);
  EXPECT_EQ(shown(), "李四") << "the QQ path works without a service";
  EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join('\n').toStdString();
}

TEST_F(RecognitionPanelTest, AnUnsureLocalReadIsConfirmedByTheUserAndTheCustomerShown)
{
  PanelOptions options;
  options.watchDesktop = desk;
  options.startWatcher = false;
  options.localReader = [](const QImage &) { return LocalRead{"张小凡", 0.6}; };
  openPanel(options);
  passOn(0x10);
  EXPECT_EQ(shown(), "") << "not handed over";
  auto *line = window->findChild<QLineEdit *>("le_offer");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisibleTo(window));
  EXPECT_EQ(line->text(), "张小凡");
  line->setText("张晓帆");
  emit line->returnPressed();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), "张晓帆");
  EXPECT_FALSE(line->isVisibleTo(window));
  EXPECT_EQ(RecognitionMemory("datas/recognized.json").peek(RecognitionMemory::key(nameArea("张三"))), QString("张晓帆"))
      << "the capture is remembered: the chat is taught once";
}

// A name that is no customer's is added only on the stronger case; the
// program's own label, what is left of the name just shown, or a name read
// after something in the header are asked about, and nothing is written
// until the user says so.
TEST_F(RecognitionPanelTest, ANewNameThatIsNotSureEnoughIsAskedAboutAndAddedOnlyOnTheUsersWord)
{
  runPythonCode("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                "ws.append(['微信', '备注'])\nws.append(['李四', '老客户'])\nwb.save(sys.argv[1])\n",
                {"datas/客户信息.xlsx"});
  const auto header = [](const QString &name) {
    testutil::ClientLayout layout;
    QImage client(1000, 640, QImage::Format_RGB32);
    client.fill(QColor(245, 245, 245));
    QPainter(&client).drawImage(0, 0, testutil::renderClientTop(name, layout));
    return client;
  };
  desk->addWindow(0x50, {"小店-接待中心", "Qt5152QWindowIcon", {0, 0, 1000, 640}, {}, "AliWorkbench.exe"});
  desk->setClientImage(0x50, header("李四"));
  // The engine reads what the test says the header shows.
  QString reading = "李四";
  PanelOptions options;
  options.watchDesktop = desk;
  options.startWatcher = false;
  options.sendDesktop = desk;
  options.localReader = [&reading](const QImage &) { return LocalRead{reading, 1.0}; };
  writeFile("datas/settings.ini", "[recognition]\nengine=local\n");
  openPanel(options);
  passOn(0x50);
  ASSERT_EQ(shown(), "李四") << "a known customer shows on the first read";

  struct Case
  {
    const char *what;
    const char *read;
    const char *drawn; // what the header is drawn showing, so that its pixels change
  };
  const Case cases[] = {
      {"what is left of the name just shown", "四", "四"},
      {"the program's own label", "接待中心", "接待中心"},
      {"the seller's account in the title", "小店", "小店"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reading = QString::fromUtf8(c.read);
    desk->setClientImage(0x50, header(QString::fromUtf8(c.drawn)));
    passOn(0x50);
    passOn(0x50);
    EXPECT_EQ(shown(), "李四") << "the customer shown stays";
    EXPECT_EQ(panel->workbook().getRow(), 2) << "no row added";
    const auto *offer = window->findChild<QLineEdit *>("le_offer");
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->isVisibleTo(window));
    EXPECT_EQ(offer->text(), reading);
    EXPECT_TRUE(window->findChild<QLabel *>("lb_offerQuestion")->text().contains("还没有这个名字"));
    EXPECT_EQ(panel->partnerProbe()(0x50), std::nullopt) << "the send guard sees no one there";
  }
  // The user says it is a new customer after all, from the keyboard: Alt+N
  // reaches the line wherever the focus is in the panel.
  auto *offer = window->findChild<QLineEdit *>("le_offer");
  window->show();
  QApplication::setActiveWindow(window);
  ui.tabw_main->setFocus();
  QTest::keyClick(window, Qt::Key_N, Qt::AltModifier);
  EXPECT_TRUE(offer->hasFocus());
  offer->setText("小店");
  emit offer->returnPressed();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), "小店");
  EXPECT_EQ(panel->workbook().getRow(), 3);
  EXPECT_EQ(panel->partnerProbe()(0x50), QString("小店"));
}

// A read sure of every character but which stroke stands between the name's
// parts shows the one customer with a stroke there, and is then known by
// that customer's name; where two customers differ only in the stroke, or
// none has one there, the panel asks and adds nobody.
TEST_F(RecognitionPanelTest, AReadUnsureOnlyOfItsStrokeShowsTheOneCustomerWithAStrokeThere)
{
  struct Case
  {
    QStringList columnA;
    const char *shown; // the customer shown; "" when the panel asks
  };
  const Case cases[] = {
      {{"张三", "李四－物流"}, "李四－物流"},
      {{"张三", "李四一物流", "李四－物流"}, ""},
      {{"张三", "李四物流"}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.columnA.join(", ").toStdString());
    QFile::remove("datas/recognized.json"); // each case reads the chat anew
    QString rows = "ws.append(['微信'])\n";
    for (const QString &name : c.columnA)
      rows += "ws.append([" + QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1) + "])\n";
    runPythonCode("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n" + rows + "wb.save(sys.argv[1])\n",
                  {"datas/客户信息.xlsx"});
    writeFile("datas/settings.ini", "[recognition]\nengine=local\n");
    PanelOptions options;
    options.watchDesktop = desk;
    options.startWatcher = false;
    options.sendDesktop = desk;
    options.localReader = [](const QImage &) {
      LocalRead read{QStringLiteral("李四一物流"), 0.9};
      read.besideStrokes = 0.999;
      return read;
    };
    openPanel(options);
    passOn(0x10);
    passOn(0x10);
    EXPECT_EQ(shown(), QString::fromUtf8(c.shown));
    EXPECT_EQ(panel->workbook().getRow(), c.columnA.size() + 1) << "no row added";
    const auto *offer = window->findChild<QLineEdit *>("le_offer");
    EXPECT_EQ(offer && offer->isVisibleTo(window), !*c.shown);
    if (*c.shown) {
      EXPECT_EQ(panel->partnerProbe()(0x10), QString::fromUtf8(c.shown)) << "the send guard knows the chat by the customer's name";
    }
    TearDown();
  }
}

TEST_F(RecognitionPanelTest, ANameThatDiffersOnlyInSpacesAndSymbolsOrIsCutShortFindsItsCustomerOrAsks)
{
  constexpr int kAsks = -1;
  struct Case
  {
    QStringList columnA;
    QString read;
    int rowShown; // 0: a new row; kAsks: the user is asked which, and nothing is written
  };
  const std::vector<Case> cases = {
      {{"张三 🐟", "李四"}, "张三", 2},
      {{"Tony Wang", "李四"}, "TonyWang", 2},
      {{"张三", "张三 "}, "张三", 2}, // an exact match wins
      {{"王芳🌸", "王芳🐟"}, "王芳", kAsks},
      {{"张三!", "张三?"}, "张三", kAsks},
      {{"李四", "欧阳娜娜的小店铺"}, "欧阳娜娜的…", 3},
      {{"欧阳娜娜的小店铺", "欧阳娜娜的大店铺"}, "欧阳娜娜的...", kAsks},
      {{"李四"}, "欧阳…", kAsks}, // cut, and no customer begins so: never a row named "欧阳…"
      {{"李四"}, "王五", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.read.toStdString());
    QString rows = "ws.append(['微信'])\n";
    for (const QString &name : c.columnA)
      rows += "ws.append([" + QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1) + "])\n";
    runPythonCode("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n" + rows + "wb.save(sys.argv[1])\n",
                  {"datas/客户信息.xlsx"});
    PanelOptions options;
    options.startWatcher = false;
    openPanel(options);
    panel->findCustomer(c.read);
    const auto *offer = window->findChild<QLineEdit *>("le_offer");
    if (c.rowShown == kAsks) {
      EXPECT_EQ(panel->table().rowSelection(), 0) << "no customer shown";
      EXPECT_EQ(panel->workbook().getRow(), c.columnA.size() + 1) << "no row added";
      ASSERT_NE(offer, nullptr);
      EXPECT_TRUE(offer->isVisibleTo(window));
      EXPECT_EQ(offer->text(), c.read);
    } else {
      EXPECT_EQ(panel->table().rowSelection(), c.rowShown ? c.rowShown : c.columnA.size() + 2);
      EXPECT_TRUE(!offer || !offer->isVisibleTo(window));
    }
    TearDown();
  }
}

TEST_F(RecognitionPanelTest, TheUsersPickAmongSeveralCustomersIsShownAndSentTo)
{
  runPythonCode("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                "ws.append(['微信'])\nws.append(['王芳🌸'])\nws.append(['王芳🐟'])\nwb.save(sys.argv[1])\n",
                {"datas/客户信息.xlsx"});
  desk->setClientImage(0x10, clientShowing("王芳"));
  start({wordsReply("王芳")});
  passOn(0x10);
  auto *offer = window->findChild<QLineEdit *>("le_offer");
  ASSERT_NE(offer, nullptr);
  ASSERT_NE(offer->completer(), nullptr);
  EXPECT_EQ(offer->completer()->model()->rowCount(), 2) << "both customers are offered";
  EXPECT_EQ(panel->table().rowSelection(), 0);

  offer->setText("王芳🐟");
  emit offer->returnPressed();
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->table().rowSelection(), 3);
  EXPECT_EQ(panel->partnerProbe()(0x10), QString("王芳🐟")) << "the send guard knows the chat as the customer picked";

  // The pick is remembered: the same chat later shows that customer at once.
  passOn(0x20);
  passOn(0x10);
  EXPECT_EQ(panel->table().rowSelection(), 3);
  EXPECT_EQ(recognitionRequests(), 1);
}

TEST_F(RecognizerTest, EachNewCaptureTellsHowItsReadingEnded)
{
  using Outcome = ChatRecognizer::Outcome;
  struct Case
  {
    const char *what;
    std::optional<LocalRead> local; // no engine when empty
    bool localUnusable;
    bool service;
    std::function<std::optional<QJsonDocument>(const QByteArray &)> reply;
    Outcome outcome;
  };
  const auto fails = [](const QByteArray &) -> std::optional<QJsonDocument> { throw OcrError("no connection"); };
  const auto nothing = [](const QByteArray &) {
    return std::optional<QJsonDocument>(QJsonDocument(QJsonObject{{"words_result", QJsonArray{}}}));
  };
  const auto name = [](const QByteArray &) { return std::optional<QJsonDocument>(words("张三")); };
  const auto noReply = [](const QByteArray &) { return std::optional<QJsonDocument>(); };
  const std::vector<Case> cases = {
      {"a sure local read", LocalRead{"张三", 1.0}, false, false, {}, Outcome::Named},
      {"an unsure local read, offered to the user", LocalRead{"张三", 0.5}, false, false, {}, Outcome::Named},
      {"the local engine read nothing", LocalRead{"", 0.0}, false, false, {}, Outcome::Unread},
      {"the service named it", std::nullopt, false, true, name, Outcome::Named},
      {"the service found no text", std::nullopt, false, true, nothing, Outcome::Unread},
      {"the service cannot be reached", std::nullopt, false, true, fails, Outcome::ServiceFailed},
      {"the service gave no usable reply", std::nullopt, false, true, noReply, Outcome::ServiceFailed},
      {"no engine and no service", std::nullopt, false, false, {}, Outcome::NoEngine},
      {"a local engine that cannot load, and no service", LocalRead{}, true, false, {}, Outcome::NoEngine},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ChatRecognizer::Options options;
    options.imagePath = "datas/dqyh.png";
    if (c.local)
      options.local = [&c](const QImage &) -> LocalRead {
        if (c.localUnusable)
          throw LocalOcrError("the model is missing");
        return *c.local;
      };
    if (c.service)
      options.service = c.reply;
    std::vector<Outcome> told;
    options.outcome = [&told](Outcome outcome) { told.push_back(outcome); };
    ChatRecognizer recognizer(options, [](const NameRead &) {});
    recognizer.fromCapture(nameArea("张三"));
    recognizer.fromCapture(nameArea("张三")); // told again only where it is asked again
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told, std::vector<Outcome>(told.size(), c.outcome));
  }
}
