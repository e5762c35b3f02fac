// The sheet part on its own: how its rows are found in the text, how edits are
// spliced in, and what markup it refuses. Each output is read back by a fresh
// sheet, so the text we write is proven readable.
#include "codes/xlsx/error.h"
#include "codes/xlsx/worksheet.h"

#include <gtest/gtest.h>
#include <random>

using namespace xlsx;
using Kind = CellValue::Kind;

namespace {

// Holds the XML declaration and an opened root element that is left unclosed. sheet() supplies the
// end tag, while the "sheet data never closed" case uses this text alone so that both elements
// stay open.
const char *const kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          "\n"
                          R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

// One shared string and one cell format make index 0 the only valid one for each. That is why
// t="s" with value 0 reads as 共享 and value 7 must fail. The tests keep the context in a local
// declared before the sheets, because each sheet is given its address.
ReadContext context()
{
  ReadContext c;
  c.sharedStrings = {"共享"};
  c.cellFormatKinds = {NumberFormatKind::Plain};
  return c;
}

QByteArray sheet(const char *body)
{
  return QByteArray(kHead) + body + "</worksheet>";
}

} // namespace

// Every expectation is checked twice, on the edited sheet and on a fresh one parsed from its
// output, so an edit that shows up in memory but is written wrongly still fails.
TEST(Worksheet, EditsLandInEveryShapeOfSheetData)
{
  struct Case
  {
    const char *name;
    QByteArray xml;
    std::vector<std::pair<const char *, const char *>> edits;
    // Also lists cells no edit touches, to show they survive. A default value such as {"Z9", {}}
    // means the cell must read as empty.
    std::vector<std::pair<const char *, CellValue>> expected; // after the edits, read back from the output
  };
  const ReadContext ctx = context();
  // Positions may be implied. In the last case the two cells without r in row 1 become A1 and B1,
  // and the row without r follows row 2, so it is row 3 and agrees with its cell A3. In the
  // comments case, the row inside the comment and the Z9 tag inside CDATA are plain text and must
  // not be indexed as rows or cells.
  const std::vector<Case> cases = {
      {"empty element",
       sheet(
           R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetData/><pageMargins left="1" right="1" top="1" bottom="1" header="0" footer="0"/>)"),
       {{"B2", "新"}},
       {{"B2", {Kind::Text, "新"}}}},
      {"no sheet data",
       sheet(R"(<sheetFormatPr defaultRowHeight="15"/><pageMargins left="1" right="1" top="1" bottom="1" header="0" footer="0"/>)"),
       {{"A1", "一"}, {"C3", "三"}},
       {{"A1", {Kind::Text, "一"}}, {"C3", {Kind::Text, "三"}}}},
      {"prefixed",
       QByteArray(
           R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>)"),
       {{"B1", "旁边"}, {"A2", "=A1"}},
       {{"A1", {Kind::Text, "共享"}}, {"B1", {Kind::Text, "旁边"}}, {"A2", {Kind::Formula, "=A1"}}}},
      {"comments, CDATA and '>' in values",
       sheet(
           R"(<sheetData><!-- <row r="9"> --><row r="1"><c r="A1" t="str"><f>IF(B1&gt;1,"a>b","")</f><v>a>b</v></c><c r="B1" t="inlineStr"><is><t><![CDATA[<c r="Z9">]]></t></is></c></row></sheetData>)"),
       {{"C1", "后"}},
       {{"A1", {Kind::Formula, "=IF(B1>1,\"a>b\",\"\")"}}, {"B1", {Kind::Text, "<c r=\"Z9\">"}}, {"C1", {Kind::Text, "后"}}, {"Z9", {}}}},
      {"self-closing row, rows and cells without numbers",
       sheet(
           R"(<sheetData><row r="1" spans="1:2"><c><v>1</v></c><c><v>2</v></c></row><row r="2" ht="30" customHeight="1"/><row><c r="A3"><v>3</v></c></row></sheetData>)"),
       {{"B2", "填上"}, {"D1", "远"}, {"A4", "新行"}},
       {{"A1", {Kind::Number, "1"}},
        {"B1", {Kind::Number, "2"}},
        {"D1", {Kind::Text, "远"}},
        {"B2", {Kind::Text, "填上"}},
        {"A3", {Kind::Number, "3"}},
        {"A4", {Kind::Text, "新行"}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Worksheet ws(c.xml, "sheet.xml", &ctx);
    // The edit text decides the kind: "=A1" is expected back as a formula, while the other edits
    // come back as text.
    for (auto [ref, value] : c.edits)
      ws.assign(QString::fromUtf8(ref), QString::fromUtf8(value));
    const QByteArray written = ws.toXml();
    Worksheet reread(written, "sheet.xml", &ctx);
    for (const auto &[ref, value] : c.expected) {
      int row = 0, column = 0;
      // An ASSERT leaves the whole test, so a mistyped address in the table stops the cases after
      // it too.
      ASSERT_TRUE(parseAddress(ref, std::strlen(ref), row, column));
      EXPECT_EQ(ws.cell(row, column), value) << ref << " before saving";
      EXPECT_EQ(reread.cell(row, column), value) << ref << " read back";
    }
    // Parsing and reading cells must not count as a change; only edits may mark a sheet modified.
    EXPECT_FALSE(reread.isModified());
  }
}

TEST(Worksheet, AddedSheetDataGoesWhereTheSchemaWantsIt)
{
  const ReadContext ctx = context();
  // The source has neither sheetViews nor sheetData, so both must be created and placed among the
  // elements already there.
  Worksheet ws(
      sheet(
          R"(<sheetPr/><dimension ref="A1"/><cols><col min="1" max="1" width="20"/></cols><pageMargins left="1" right="1" top="1" bottom="1" header="0" footer="0"/>)"),
      "sheet.xml", &ctx);
  ws.freezeAtB2();
  ws.assign(QStringLiteral("B3"), QStringLiteral("值"));
  const QByteArray xml = ws.toXml();
  // indexOf gives -1 for a missing element. Each of these four stands on the right of one
  // comparison below, so an absent one fails there instead of passing as "early".
  const int views = xml.indexOf("<sheetViews>"), cols = xml.indexOf("<cols>"), data = xml.indexOf("<sheetData>"),
            margins = xml.indexOf("<pageMargins");
  EXPECT_LT(xml.indexOf("<dimension"), views);
  EXPECT_LT(views, cols);
  EXPECT_LT(cols, data);
  EXPECT_LT(data, margins);
  // The used range has to grow with the edit: A1 joined with the new B3 gives A1:B3.
  EXPECT_TRUE(xml.contains(R"(<dimension ref="A1:B3"/>)")) << xml.constData();
}

TEST(Worksheet, UntouchedRowsAndCellsKeepTheirBytes)
{
  const ReadContext ctx = context();
  // Full of details that rewriting would lose: the trailing zero in 1.50, the spans, and a
  // prefixed attribute whose prefix the root never declares.
  const QByteArray row1 = R"(<row r="1" spans="1:1" x14ac:dyDescent="0.25"><c r="A1" s="0"><v>1.50</v></c></row>)";
  const QByteArray row3 = "<row r=\"3\">\n  <c r=\"A3\" t=\"inlineStr\"><is><t>&#23458;&amp;</t></is></c>\n</row>";
  Worksheet ws(sheet("<sheetData>\n" + row1 + "\n" + row3 + "\n</sheetData>"), "sheet.xml", &ctx);
  // Row 2 does not exist, so this edit inserts a row between two kept ones, while the next edit
  // adds a cell inside row 3.
  ws.assign(QStringLiteral("B2"), QStringLiteral("中间"));
  ws.assign(QStringLiteral("B3"), QStringLiteral("旁边"));
  const QByteArray xml = ws.toXml();
  EXPECT_TRUE(xml.contains(row1)) << xml.constData();
  // The compared text stops after A3 because B3 now follows it. The character reference must stay
  // as written, not become the character it stands for.
  EXPECT_TRUE(xml.contains("<row r=\"3\">\n  <c r=\"A3\" t=\"inlineStr\"><is><t>&#23458;&amp;</t></is></c>")) << xml.constData();
  // Reading normalises 1.50 to 1.5 even though the stored bytes keep the zero.
  EXPECT_EQ(ws.cell(1, 1), (CellValue{Kind::Number, "1.5"}));
}

// All of these must fail in the constructor, before any cell is asked for. Rows count from 1, so
// both row 0 and address A0 are refused.
TEST(Worksheet, RefusesMarkupItCannotFollow)
{
  const ReadContext ctx = context();
  const std::vector<std::pair<const char *, QByteArray>> cases = {
      {"mismatched end tag", sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></row></sheetData>)")},
      {"sheet data never closed", QByteArray(kHead) + R"(<sheetData><row r="1"/>)"},
      {"unterminated tag", sheet(R"(<sheetData><row r="1"><c r="A1)")},
      {"document type", QByteArray(R"(<!DOCTYPE worksheet [<!ENTITY e "x">]>)") + sheet("<sheetData/>")},
      {"row zero", sheet(R"(<sheetData><row r="0"/></sheetData>)")},
      {"bad cell address", sheet(R"(<sheetData><row r="1"><c r="A0"/></row></sheetData>)")},
      {"not a worksheet", QByteArray(R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)")},
      {"wrong namespace", QByteArray(R"(<worksheet xmlns="urn:other"><sheetData/></worksheet>)")},
      {"damaged text outside the rows", sheet(R"(<sheetViews><sheetView></sheetViews><sheetData/>)")},
  };
  for (const auto &[name, xml] : cases)
    EXPECT_THROW(Worksheet(xml, "sheet.xml", &ctx), WorkbookError) << name;
}

// Faults confined to one cell surface only when that cell is read, so the sheet opens and A1 stays
// usable beside two bad neighbours.
TEST(Worksheet, DamagedCellFailsWhenRead)
{
  const ReadContext ctx = context();
  Worksheet ws(
      sheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1" t="s"><v>7</v></c><c r="C1" s=1><v>2</v></c></row></sheetData>)"),
      "sheet.xml", &ctx);
  EXPECT_EQ(ws.cell(1, 1), (CellValue{Kind::Number, "1"}));
  EXPECT_THROW(ws.cell(1, 2), WorkbookError) << "shared string 7 does not exist";
  EXPECT_THROW(ws.cell(1, 3), WorkbookError) << "attribute without quotes";
}

TEST(Worksheet, DamagedMarkupNeverCrashesTheReader)
{
  // Random damage to a sheet of every kind of cell: opening and reading may
  // fail with WorkbookError, but nothing else may happen (the sanitizer build
  // in CI watches the memory).
  const ReadContext ctx = context();
  const QByteArray original = sheet(
      R"(<dimension ref="A1:D4"/><sheetViews><sheetView workbookViewId="0"><pane xSplit="1" ySplit="1" topLeftCell="B2" activePane="bottomRight" state="frozen"/></sheetView></sheetViews>)"
      R"(<sheetData><row r="1" spans="1:4"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><r><t xml:space="preserve"> a_x0041_ </t></r><rPh><t>x</t></rPh></is></c><c r="C1" t="b"><v>1</v></c><c r="D1" t="e"><v>#N/A</v></c></row>)"
      R"(<row><c><f t="shared" ref="A2:A4" si="0">B2*2</f><v>2</v></c><c r="B2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c><c r="C2" s="0"><v>1.5</v></c></row>)"
      R"(<row r="3"><c r="A3"><f t="shared" si="0"/><v>4</v></c><!-- note --><c r="D3" t="d"><v>2024-01-02T03:04:05</v></c></row><row r="4" ht="20" customHeight="1"/></sheetData>)"
      R"(<mergeCells count="1"><mergeCell ref="C3:D4"/></mergeCells>)");
  // The fixed seed and plain modulo repeat the same damage on every run. Adding or removing a
  // random() call shifts all the damage after it.
  std::mt19937 random(20261215);
  int opened = 0;
  for (int round = 0; round < 3000; ++round) {
    QByteArray xml = original;
    const int damage = 1 + static_cast<int>(random() % 4);
    // The emptiness check keeps the modulo below from dividing by zero after a truncation to
    // nothing.
    for (int d = 0; d < damage && !xml.isEmpty(); ++d) {
      const int at = static_cast<int>(random() % static_cast<unsigned>(xml.size()));
      switch (random() % 4) {
      case 0:
        // The literal has ten characters, so index 10 picks its terminating null and puts a zero
        // byte into the markup.
        xml[at] = "<>/\"'=&x0 "[random() % 11];
        break;
      case 1:
        xml.remove(at, 1 + static_cast<int>(random() % 8));
        break;
      case 2:
        xml.insert(at, xml.mid(static_cast<int>(random() % static_cast<unsigned>(xml.size())), 6));
        break;
      default:
        xml.truncate(at);
        break;
      }
    }
    try {
      Worksheet ws(xml, "sheet.xml", &ctx);
      ++opened;
      // What every cell reads as, a damaged cell as "(damaged)".
      auto snapshot = [](const Worksheet &sheet) {
        // Row by row over an 8 by 8 block, giving 64 entries. The kind number is put before the
        // text so that a number 1 and a text "1" differ.
        std::vector<QString> texts;
        for (int row = 1; row <= 8; ++row)
          for (int column = 1; column <= 8; ++column) {
            try {
              const CellValue value = sheet.cell(row, column);
              texts.push_back(QString::number(static_cast<int>(value.kind)) + value.text);
            } catch (const WorkbookError &) {
              // Caught per cell, so one bad cell does not hide the rest, and a damaged cell must
              // still be damaged after saving.
              texts.push_back(QStringLiteral("(damaged)"));
            }
          }
        return texts;
      };
      // Must be taken before the edits, since it becomes the expected result once the two edited
      // entries are replaced.
      std::vector<QString> before = snapshot(ws);
      ws.assign(2, 2, QStringLiteral("改"));
      ws.assign(7, 3, QStringLiteral("新"));
      Worksheet again(ws.toXml(), "sheet.xml", &ctx);
      std::vector<QString> after = snapshot(again);
      // The index is (row - 1) * 8 + (column - 1), so B2 is entry 9 and C7 is entry 50. The
      // leading 1 is the number of Kind::Text; reordering that enum breaks these literals.
      before[(2 - 1) * 8 + 1] = QStringLiteral("1改");
      before[(7 - 1) * 8 + 2] = QStringLiteral("1新");
      EXPECT_EQ(after, before) << "only the edited cells change:\n" << xml.constData();
    } catch (const WorkbookError &) {
    }
  }
  // Guards against an empty pass: if nearly every round were refused at opening, the comparison
  // above would hardly ever run.
  EXPECT_GT(opened, 100) << "some damage leaves a readable sheet";
}
