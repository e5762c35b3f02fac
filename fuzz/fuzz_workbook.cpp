// The workbook reader from bytes, opened and saved as the panel does: every
// cell read, a customer row appended and edited, the workbook saved, and the
// saved file opened again.
//
// An input is either a whole xlsx file (it starts with "PK") or the parts of
// a package, separated by kPartSeparator, in the order of kPartNames (an
// empty part is left out): a mutated part still arrives inside a valid zip,
// which random changes to compressed bytes would almost never give.
#include "fuzz/fuzzutil.h"
#include "codes/xlsxCaoZuo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

const QByteArray kPartSeparator("\n=====\n");
const std::array<const char *, 7> kPartNames = {
    "[Content_Types].xml", "_rels/.rels",          "xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
    "xl/styles.xml",       "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml",
};
void put16(QByteArray &out, unsigned value)
{
  out.append(static_cast<char>(value & 0xff)).append(static_cast<char>((value >> 8) & 0xff));
}

void put32(QByteArray &out, unsigned long value)
{
  put16(out, static_cast<unsigned>(value & 0xffff));
  put16(out, static_cast<unsigned>((value >> 16) & 0xffff));
}

// A zip archive of the given parts, stored without compression: compressing
// every part of every input would take most of the fuzzer's time.
QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>> &parts)
{
  QByteArray archive;
  QByteArray directory;
  for (const auto &[name, content] : parts) {
    const unsigned long crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(content.constData()),
                                    static_cast<uInt>(content.size()));
    const auto offset = static_cast<unsigned long>(archive.size());
    QByteArray common;
    put16(common, 20);   // version needed
    put16(common, 0);    // flags
    put16(common, 0);    // stored
    put16(common, 0);    // time
    put16(common, 0x21); // date: 1980-01-01
    put32(common, crc);
    put32(common, static_cast<unsigned long>(content.size()));
    put32(common, static_cast<unsigned long>(content.size()));
    put16(common, static_cast<unsigned>(name.size()));
    put16(common, 0); // extra field length
    archive.append("PK\x03\x04", 4).append(common).append(name).append(content);
    directory.append("PK\x01\x02", 4);
    put16(directory, 20); // made by
    directory.append(common);
    put16(directory, 0); // comment length
    put16(directory, 0); // disk
    put16(directory, 0); // internal attributes
    put32(directory, 0); // external attributes
    put32(directory, offset);
    directory.append(name);
  }
  const auto directoryOffset = static_cast<unsigned long>(archive.size());
  archive.append(directory);
  archive.append("PK\x05\x06", 4);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<unsigned>(parts.size()));
  put16(archive, static_cast<unsigned>(parts.size()));
  put32(archive, static_cast<unsigned long>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, 0);
  return archive;
}

QByteArray packageFrom(const QByteArray &input)
{
  if (input.startsWith("PK"))
    return input;
  std::vector<std::pair<QByteArray, QByteArray>> parts;
  int from = 0;
  for (const char *name : kPartNames) {
    int end = input.indexOf(kPartSeparator, from);
    if (end < 0)
      end = input.size();
    if (end > from)
      parts.emplace_back(QByteArray(name), input.mid(from, end - from));
    if (end >= input.size())
      break;
    from = end + kPartSeparator.size();
  }
  return storedZip(parts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::quietDiagnostics();
  const QString path = fuzz::scratch().filePath(QStringLiteral("客户信息.xlsx"));
  QFile::remove(path);
  fuzz::writeFile(path, packageFrom(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size))));

  KeHuGuanLi kh(path);
  if (!kh.isReadable())
    return 0; // refused, and so never written: nothing more to check
  kh.getLabel();
  for (const auto &[row, column] : kh.ws->cellPositions()) {
    try {
      kh.ws->cell(row, column);
    } catch (const WorkbookError &) {
      // A damaged cell: the panel treats its row as a failed lookup.
    }
  }

  // The write-back of a shown customer: every column of the first customer
  // row, over whatever its cells hold. A failed assignment changes nothing.
  const std::vector<std::pair<int, int>> positions = kh.ws->cellPositions();
  auto customer = std::find_if(positions.begin(), positions.end(), [](const auto &p) { return p.first >= 2; });
  if (customer != positions.end()) {
    const QString values[] = {QStringLiteral("老客户"), QStringLiteral("=B1*2"), QStringLiteral("#N/A"), QString()};
    for (int column = 1; column <= std::min(kh.getColumn(), 64); ++column) {
      const QByteArray before = kh.ws->toXml();
      try {
        kh.ws->assign(customer->first, column, values[column % 4]);
      } catch (const WorkbookError &) {
        if (kh.ws->toXml() != before)
          fuzz::fail(QStringLiteral("a failed assignment changed the sheet"));
      }
    }
  }

  const QString note = QStringLiteral("2月1号跟王总吃饭 #红色");
  int row = 0;
  try {
    kh.ws->appendRow({QStringLiteral("=客户")}, WriteMode::PlainText);
    row = kh.getRow();
    kh.ws->assign(row, 2, QStringLiteral("=A%1&\"!\"").arg(row));
    kh.ws->assign(row, 3, note);
  } catch (const WorkbookError &) {
    return 0; // a sheet that is full to its last row
  }
  try {
    kh.save();
  } catch (const WorkbookError &e) {
    fuzz::fail(QStringLiteral("an accepted workbook cannot be saved: %1").arg(QString::fromUtf8(e.what())));
  }

  KeHuGuanLi again(path);
  if (!again.isReadable())
    fuzz::fail(QStringLiteral("the saved workbook cannot be opened again: %1").arg(again.readError()));
  const CellValue stored = again.ws->cell(row, 3);
  if (stored.kind != CellValue::Kind::Text || stored.text != note)
    fuzz::fail(QStringLiteral("the saved workbook holds \"%1\" where the note was stored").arg(stored.text));
  const CellValue name = again.ws->cell(row, 1);
  if (name.kind != CellValue::Kind::Text || name.text != QStringLiteral("=客户"))
    fuzz::fail(QStringLiteral("the saved workbook lost the customer's name: \"%1\"").arg(name.text));
  return 0;
}
