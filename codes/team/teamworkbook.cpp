#include "codes/team/teamworkbook.h"

#include "codes/xlsx/error.h"
#include "codes/xlsx/workbook.h"

#include <algorithm>
#include <memory>

namespace teamworkbook {

namespace {

using xlsx::Worksheet;

// How much of `text` from `from` on fits one cell: never half a character.
int pieceLength(const QString &text, int from)
{
  int length = std::min(Worksheet::kMaxTextLength, text.size() - from);
  if (from + length < text.size() && text.at(from + length - 1).isHighSurrogate())
    --length;
  return length;
}

} // namespace

Written write(const QStringList &labels, const QVector<Customer> &customers)
{
  std::unique_ptr<xlsx::Workbook> workbook = xlsx::Workbook::createEmpty();
  Worksheet &sheet = workbook->activeSheet();
  Worksheet *whole = nullptr;
  Written written;
  auto put = [&](int row, int column, const QString &value) {
    if (value.isEmpty())
      return;
    // The cell cuts the text where a piece would end.
    sheet.assign(row, column, value, xlsx::WriteMode::PlainText);
    if (value.size() <= Worksheet::kMaxTextLength)
      return;
    if (!whole) {
      whole = &workbook->addSheet(kLongValuesSheet);
      whole->assign(1, 1, QStringLiteral("单元格"), xlsx::WriteMode::PlainText);
      whole->assign(1, 2, QStringLiteral("完整内容(太长,一格放不下:按顺序接在 B 列及以后各格)"), xlsx::WriteMode::PlainText);
      whole->freezeAtB2();
    }
    ++written.tooLong;
    const int at = written.tooLong + 1;
    whole->assign(at, 1, xlsx::columnLetters(column) + QString::number(row), xlsx::WriteMode::PlainText);
    int piece = 2;
    for (int from = 0; from < value.size(); ++piece) {
      const int length = pieceLength(value, from);
      whole->assign(at, piece, value.mid(from, length), xlsx::WriteMode::PlainText);
      from += length;
    }
  };

  for (int i = 0; i < labels.size(); ++i)
    put(1, i + 1, labels.at(i));
  int row = 2;
  for (const Customer &customer : customers) {
    put(row, 1, customer.chatName);
    for (const auto &[position, value] : customer.values)
      put(row, position, value);
    ++row;
  }
  sheet.freezeAtB2();
  written.bytes = workbook->toBytes();
  return written;
}

std::map<std::pair<int, int>, QString> longValues(xlsx::Workbook &workbook)
{
  std::map<std::pair<int, int>, QString> values;
  Worksheet *whole = workbook.sheetNamed(kLongValuesSheet);
  if (!whole || !whole->hasCells())
    return values;
  const Worksheet &sheet = workbook.activeSheet();
  for (int r = 2; r <= whole->maxRow(); ++r) {
    const std::vector<xlsx::CellValue> pieces = whole->rowValues(r);
    if (pieces.empty() || pieces.front().kind != xlsx::CellValue::Kind::Text)
      continue;
    const QByteArray address = pieces.front().text.toLatin1();
    int row = 0;
    int column = 0;
    if (!xlsx::parseAddress(address.constData(), static_cast<size_t>(address.size()), row, column))
      continue;
    QString value;
    for (size_t i = 1; i < pieces.size(); ++i)
      value += pieces[i].text;
    // A cell edited since the export keeps what it was given.
    const xlsx::CellValue start = sheet.cell(row, column);
    if (start.kind == xlsx::CellValue::Kind::Text && start.text.size() == pieceLength(value, 0) && value.size() > start.text.size() &&
        value.startsWith(start.text))
      values[{row, column}] = value;
  }
  return values;
}

} // namespace teamworkbook
