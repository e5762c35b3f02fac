// Compressing a sheet in pieces: whatever was primed, reused or compressed
// anew, the stream inflates to the content with its CRC; and a large
// workbook's first save after opening, which finds its sheet primed, reads
// back whole.
#include "codes/xlsx/deflate.h"
#include "codes/xlsx/workbook.h"
#include "codes/xlsx/worksheet.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <zlib.h>

using namespace xlsx;

namespace {

QByteArray inflated(const QByteArray &raw, uint64_t size)
{
  QByteArray out(static_cast<int>(size) + 1, '\0'); // one spare byte shows a stream too long
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END) << "one whole stream";
  out.resize(static_cast<int>(stream.total_out));
  inflateEnd(&stream);
  return out;
}

// Rows of text, cut every `perPiece` rows.
struct Content
{
  QByteArray text;
  std::vector<uint32_t> cuts;
};
Content rows(int count, int perPiece, const QByteArray &changedRow = {}, int changedAt = -1)
{
  Content c;
  c.text = "<head>";
  for (int i = 0; i < count; ++i) {
    if (i % perPiece == 0)
      c.cuts.push_back(static_cast<uint32_t>(c.text.size()));
    c.text += i == changedAt ? changedRow
                             : "<row r=\"" + QByteArray::number(i) + "\"><c><v>" + QByteArray::number(i * 7) + "</v></c></row>";
  }
  c.text += "</tail>";
  return c;
}

void expectWhole(const DeflatedPart &part, const QByteArray &content)
{
  EXPECT_EQ(part.size, static_cast<uint64_t>(content.size()));
  EXPECT_EQ(inflated(part.data, part.size), content);
  EXPECT_EQ(part.crc,
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), static_cast<uInt>(content.size()))));
}

} // namespace

TEST(PieceDeflaterTest, WhatWasPrimedOrCompressedBeforeNeverLeaksIntoTheNextContent)
{
  const Content read = rows(4000, 256);
  struct Case
  {
    const char *name;
    Content saved;
  };
  const std::vector<Case> cases = {
      {"the same content", read},
      {"one row changed, same length", rows(4000, 256, "<row r=\"9\"><c><v>99</v></c></row>", 9)},
      {"one row grown", rows(4000, 256, "<row r=\"2000\"><c><v>longer and longer</v></c></row>", 2000)},
      {"rows added at the end", rows(4100, 256)},
      {"everything cut otherwise", rows(4000, 100)},
      {"one piece only", {read.text, {}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      PieceDeflater deflater; // a save at once, before priming could finish
      deflater.prime(read.text, read.cuts);
      expectWhole(deflater.compress(c.saved.text, c.saved.cuts), c.saved.text);
    }
    {
      PieceDeflater deflater; // a save after priming, then a later save
      deflater.prime(read.text, read.cuts);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      expectWhole(deflater.compress(c.saved.text, c.saved.cuts), c.saved.text);
      expectWhole(deflater.compress(read.text, read.cuts), read.text);
    }
  }
  PieceDeflater dropped; // primed and never used: ends at once without a save
  dropped.prime(read.text, read.cuts);
}

TEST(PieceDeflaterTest, ALargeWorkbooksFirstSaveAfterOpeningReadsBackWhole)
{
  // Large enough to be primed when opened.
  QByteArray stored;
  {
    std::unique_ptr<Workbook> book = Workbook::createEmpty();
    for (int row = 1; row <= 6000; ++row)
      for (int column = 1; column <= 4; ++column)
        book->activeSheet().assign(row, column, QStringLiteral("客户%1-%2").arg(row).arg(column));
    stored = book->toBytes();
    book->markSaved(stored);
  }
  Workbook opened(stored);
  opened.activeSheet().assign(3000, 2, QStringLiteral("改过"));
  opened.activeSheet().assign(6001, 1, QStringLiteral("新客户"));
  const QByteArray saved = opened.toBytes();
  opened.markSaved(saved);

  const Workbook reread(saved);
  const Worksheet &sheet = reread.activeSheet();
  EXPECT_EQ(sheet.cell(3000, 2).text, QStringLiteral("改过"));
  EXPECT_EQ(sheet.cell(6001, 1).text, QStringLiteral("新客户"));
  for (int row : {1, 255, 256, 257, 2999, 3001, 6000})
    for (int column = 1; column <= 4; ++column)
      EXPECT_EQ(sheet.cell(row, column).text, QStringLiteral("客户%1-%2").arg(row).arg(column)) << row << "," << column;
}
