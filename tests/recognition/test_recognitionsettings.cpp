// The recognition settings: the engine and the gate read from the
// [recognition] section, a bad value replaced by its default and said so, and
// Auto made concrete.
#include "codes/recognition/recognitionsettings.h"
#include "tests/harness/testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

TEST(RecognitionSettings, ReadsTheSectionAndFallsBackOnBadValues)
{
  struct Case
  {
    const char *file;
    RecognitionEngine engine;
    double gate;
    int diagnostics;
  };
  const Case cases[] = {
      {"", RecognitionEngine::Auto, 0.99, 0},
      {"[ocr]\nhost=example.test\n", RecognitionEngine::Auto, 0.99, 0},
      {"[recognition]\nengine=auto\n", RecognitionEngine::Auto, 0.99, 0},
      {"[recognition]\nengine=local\n", RecognitionEngine::Local, 0.99, 0},
      {"[recognition]\nengine=cloud\ngate=0.95\n", RecognitionEngine::Cloud, 0.95, 0},
      {"[recognition]\nengine = Local-First \ngate=1\n", RecognitionEngine::LocalFirst, 1.0, 0},
      {"[recognition]\ngate=0\n", RecognitionEngine::Auto, 0.0, 0},
      {"[recognition]\nengine=tesseract\n", RecognitionEngine::Auto, 0.99, 1},
      {"[recognition]\nengine=\n", RecognitionEngine::Auto, 0.99, 1},
      {"[recognition]\nengine=local,cloud\n", RecognitionEngine::Auto, 0.99, 1},
      {"[recognition]\nengine=local\ngate=high\n", RecognitionEngine::Local, 0.99, 1},
      {"[recognition]\ngate=1.5\n", RecognitionEngine::Auto, 0.99, 1},
      {"[recognition]\ngate=-0.1\n", RecognitionEngine::Auto, 0.99, 1},
      {"[recognition]\nengine=x\ngate=99%\n", RecognitionEngine::Auto, 0.99, 2},
      // a group that extends the name of the one that holds the keys
      {"[recognition]\nengine=local\ngate=0.5\n[recognition/a]\nengine=cloud\n", RecognitionEngine::Local, 0.5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    if (*c.file)
      testutil::writeFile(path, c.file);
    testutil::DiagnosticCapture capture;
    const RecognitionSettings settings = loadRecognitionSettings(path);
    EXPECT_EQ(settings.engine, c.engine);
    EXPECT_DOUBLE_EQ(settings.gate, c.gate);
    EXPECT_EQ(capture.lines.size(), c.diagnostics) << qPrintable(capture.lines.join(QLatin1Char('\n')));
    for (const QString &line : capture.lines)
      EXPECT_TRUE(line.contains(QStringLiteral("[recognition]")) && line.contains(QStringLiteral("is used"))) << qPrintable(line);
  }
}

TEST(RecognitionSettings, AGateIsANumberFromZeroToOne)
{
  struct Case
  {
    const char *text;
    std::optional<double> gate;
  };
  const Case cases[] = {
      {"0.99", 0.99},        {" 1 ", 1.0},           {"0", 0.0},
      {"1.5", std::nullopt}, {"-0.1", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt},    {"nan", std::nullopt},  {"0.5.1", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> gate = parseGate(QString::fromUtf8(c.text));
    ASSERT_EQ(gate.has_value(), c.gate.has_value());
    if (gate) {
      EXPECT_DOUBLE_EQ(*gate, *c.gate);
    }
  }
}

TEST(RecognitionSettings, AutoMeansTheCloudOnlyWhenItIsSetUp)
{
  EXPECT_EQ(resolvedEngine(RecognitionEngine::Auto, true), RecognitionEngine::Cloud);
  EXPECT_EQ(resolvedEngine(RecognitionEngine::Auto, false), RecognitionEngine::Local);
  for (const RecognitionEngine engine : {RecognitionEngine::Local, RecognitionEngine::Cloud, RecognitionEngine::LocalFirst}) {
    EXPECT_EQ(resolvedEngine(engine, true), engine);
    EXPECT_EQ(resolvedEngine(engine, false), engine);
  }
}

} // namespace
