// Which engine reads a capture and what becomes of a read below the gate, and
// how the service's reply is taken: the policy that the panel and
// `velinde --recognize` share, with scripted engines.
#include "codes/recognition/readpolicy.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <optional>

namespace {

QJsonDocument replyWith(const QJsonValue &lines)
{
  return QJsonDocument(QJsonObject{{"words_result", lines}, {"log_id", 1}});
}

// A plain capture: no colour pictograms, so the service gets the bytes given.
QImage plainCapture()
{
  QImage image(120, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

TEST(ServiceReply, TheFirstLinesWordsAreTheNameAndAnyOtherShapeFails)
{
  enum class Fails {
    No,
    NothingRead,
    Reply,
  };
  struct Case
  {
    const char *what;
    std::optional<QJsonDocument> reply;
    Fails fails;
    QString words;
  };
  const Case cases[] = {
      {"no reply (an error status, a body that is not JSON)", std::nullopt, Fails::Reply, {}},
      {"no words_result",
       QJsonDocument(QJsonObject{{"error_code", 17}, {"error_msg", "Open api daily request limit reached"}}),
       Fails::Reply,
       {}},
      {"a words_result that is no list", replyWith("张三"), Fails::Reply, {}},
      {"an empty list", replyWith(QJsonArray{}), Fails::NothingRead, {}},
      {"a first line without words", replyWith(QJsonArray{QJsonObject{}, QJsonObject{{"words", "张三"}}}), Fails::Reply, {}},
      {"a first line whose words are no text", replyWith(QJsonArray{QJsonObject{{"words", 3}}}), Fails::Reply, {}},
      {"a normal reply: the first line, as the service read it",
       replyWith(QJsonArray{QJsonObject{{"words", "[淘宝网会员]张三"}}, QJsonObject{{"words", "在线"}}}), Fails::No,
       QStringLiteral("[淘宝网会员]张三")},
      {"a first line read as nothing", replyWith(QJsonArray{QJsonObject{{"words", ""}}}), Fails::No, QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const QString words = firstLineOfReply(c.reply);
      EXPECT_EQ(c.fails, Fails::No);
      EXPECT_EQ(words, c.words);
    } catch (const NothingRead &e) {
      EXPECT_EQ(c.fails, Fails::NothingRead) << e.what();
    } catch (const ReplyFailure &e) {
      EXPECT_EQ(c.fails, Fails::Reply) << e.what();
      EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QLatin1Char('\n')));
    }
  }
}

TEST(ServiceReply, DecorationsAreRemovedInOrder)
{
  EXPECT_EQ(withoutDecorations(QStringLiteral("[淘宝网会员]张②三②")), QStringLiteral("张三"));
  EXPECT_EQ(withoutDecorations(QStringLiteral("遍宝网会员]量王五")), QStringLiteral("王五"));
  // Each removal works on the result of the one before.
  EXPECT_EQ(withoutDecorations(QStringLiteral("[宝②网会员]赵六")), QStringLiteral("赵六"));
  EXPECT_EQ(withoutDecorations(QStringLiteral("[淘宝网会员张小凡")), QString("张小凡")) << "a bracket lost in the read";
  EXPECT_EQ(withoutDecorations(QStringLiteral("淘宝网会员]张小凡")), QString("张小凡"));
  EXPECT_EQ(withoutDecorations(QStringLiteral("[淘宝网会员]")), QString());
}

TEST(ReadPolicy, TheLocalEngineReadsAndOnlyLocalFirstSendsAReadBelowTheGateToTheService)
{
  using Engine = CaptureRead::Engine;
  struct Case
  {
    const char *what;
    std::optional<LocalRead> local; // nothing: no local engine
    bool localUnusable;             // the local engine cannot be loaded
    bool service;
    bool serviceBelowGate;
    std::optional<Engine> engine; // nothing: no engine can read
    QString name;
    bool accepted;
    int asked; // how often the service was asked
  };
  const LocalRead sure{QStringLiteral("张三"), 0.995};
  const LocalRead unsure{QStringLiteral("张三"), 0.9};
  const QString fromService = QStringLiteral("王五");
  const Case cases[] = {
      {"a sure local read is taken, and the service is not asked", sure, false, true, true, Engine::Local, "张三", true, 0},
      {"a read exactly at the gate is sure", LocalRead{"张三", 0.99}, false, true, true, Engine::Local, "张三", true, 0},
      {"below the gate, without local-first, the read stays unaccepted", unsure, false, true, false, Engine::Local, "张三", false, 0},
      {"below the gate, with local-first, the service reads", unsure, false, true, true, Engine::Service, fromService, true, 1},
      {"a local read of nothing, with local-first, goes to the service", LocalRead{}, false, true, true, Engine::Service, fromService, true,
       1},
      {"local-first with no service: the unsure read stays", unsure, false, false, true, Engine::Local, "张三", false, 0},
      {"a local read loses its decorations too", LocalRead{"[淘宝网会员]李四", 1.0}, false, false, false, Engine::Local, "李四", true, 0},
      {"no local engine: the service reads", std::nullopt, false, true, false, Engine::Service, fromService, true, 1},
      {"a local engine that cannot be loaded: the service stands in", sure, true, true, false, Engine::Service, fromService, true, 1},
      {"a local engine that cannot be loaded, and no service", sure, true, false, true, std::nullopt, {}, false, 0},
      {"neither engine", std::nullopt, false, false, false, std::nullopt, {}, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    QByteArray sent;
    QStringList told;
    ReadPolicy::Engines engines;
    engines.gate = 0.99;
    engines.serviceBelowGate = c.serviceBelowGate;
    if (c.local)
      engines.local = [&c](const QImage &) -> LocalRead {
        if (c.localUnusable)
          throw LocalOcrError("the model is missing");
        return *c.local;
      };
    if (c.service)
      engines.service = [&](const QByteArray &image) -> std::optional<QJsonDocument> {
        ++asked;
        sent = image;
        return replyWith(QJsonArray{QJsonObject{{"words", "[淘宝网会员]王五"}}});
      };
    engines.localUnusable = [&told](const QString &problem, bool serviceStandsIn) {
      told << problem + (serviceStandsIn ? " / the service stands in" : "");
    };
    ReadPolicy policy(engines);
    try {
      const CaptureRead read = policy.read(plainCapture(), "the capture's bytes");
      ASSERT_TRUE(c.engine.has_value()) << "read by an engine that should not be there";
      EXPECT_EQ(read.engine, *c.engine);
      EXPECT_EQ(read.name, c.name);
      EXPECT_EQ(read.accepted, c.accepted);
      if (read.engine == Engine::Service) {
        EXPECT_EQ(read.text, QStringLiteral("[淘宝网会员]王五")) << "the text as read; the name without decorations";
        EXPECT_EQ(read.confidence, 1.0);
        EXPECT_EQ(sent, QByteArray("the capture's bytes")) << "a capture without pictograms goes as it was given";
      } else {
        EXPECT_EQ(read.confidence, c.local->confidence);
      }
    } catch (const NoEngineError &e) {
      EXPECT_FALSE(c.engine.has_value()) << e.what();
      if (c.localUnusable) {
        EXPECT_STREQ(e.what(), "the model is missing") << "the reason is the local engine's";
      }
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(told, c.localUnusable ? QStringList{c.service ? "the model is missing / the service stands in" : "the model is missing"}
                                    : QStringList());
  }
}

// A read below the gate only for which stroke stands where is told apart
// from one that is unsure of more; neither is accepted.
TEST(ReadPolicy, AReadUnsureOnlyOfItsStrokesIsToldSo)
{
  struct Case
  {
    double confidence, besideStrokes;
    bool accepted, strokesUntold;
  };
  const Case cases[] = {{0.999, 0.999, true, false}, {0.8, 0.995, false, true}, {0.8, 0.9, false, false}, {0.99, 0.99, true, false}};
  for (const Case &c : cases) {
    ReadPolicy::Engines engines;
    engines.gate = 0.99;
    engines.local = [&c](const QImage &) {
      LocalRead read{QStringLiteral("王一博"), c.confidence};
      read.besideStrokes = c.besideStrokes;
      return read;
    };
    ReadPolicy policy(engines);
    const CaptureRead read = policy.read(plainCapture(), "png");
    EXPECT_EQ(read.accepted, c.accepted) << c.confidence;
    EXPECT_EQ(read.strokesUntold, c.strokesUntold) << c.confidence << " " << c.besideStrokes;
  }
}

TEST(ReadPolicy, ALocalEngineThatCannotBeLoadedIsToldOnceAndNotAskedAgain)
{
  int loads = 0, told = 0;
  ReadPolicy::Engines engines;
  engines.local = [&loads](const QImage &) -> LocalRead {
    ++loads;
    throw LocalOcrError("the model is missing");
  };
  engines.service = [](const QByteArray &) { return replyWith(QJsonArray{QJsonObject{{"words", "张三"}}}); };
  engines.localUnusable = [&told](const QString &, bool) { ++told; };
  ReadPolicy policy(engines);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(policy.read(plainCapture(), "png").name, QStringLiteral("张三"));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(told, 1);
}

TEST(ReadPolicy, AServiceThatCannotBeAskedAndOneThatAnswersWithoutANameFailApart)
{
  ReadPolicy::Engines engines;
  std::function<std::optional<QJsonDocument>()> answer;
  engines.service = [&answer](const QByteArray &) { return answer(); };
  ReadPolicy policy(engines);

  answer = []() -> std::optional<QJsonDocument> { throw std::runtime_error("the service cannot be reached"); };
  try {
    policy.read(plainCapture(), "png");
    ADD_FAILURE() << "read";
  } catch (const RequestFailure &e) {
    EXPECT_STREQ(e.what(), "the service cannot be reached") << "its own words";
  }
  answer = [] { return std::optional<QJsonDocument>(); };
  EXPECT_THROW(policy.read(plainCapture(), "png"), ReplyFailure);
  answer = [] { return std::optional<QJsonDocument>(replyWith(QJsonArray{})); };
  EXPECT_THROW(policy.read(plainCapture(), "png"), NothingRead);
}

} // namespace
