/*
 * Checks xlsx::translateFormula, which rewrites the references in a formula as if its cell had
 * been copied some rows and columns away. Most tests are tables of formula, offsets and expected
 * text, passed through one helper that wants an exact match, down to the case of letters and the
 * spaces. The last test has no expected texts of its own: it sends its formulas to openpyxl in a
 * single Python run and matches the answers to the cases by position. Formulas are written without
 * the leading "=" throughout.
 */
#include <gtest/gtest.h>
#include "codes/xlsx/formula.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Positive offsets move down and to the right, negative ones up and to the left: A1 with offsets 2
// and 3 becomes D3.
struct Case
{
  // UTF-8, as the comparison with openpyxl decodes it that way.
  std::string formula;
  int rowOffset;
  int columnOffset;
  // Stays empty in the comparison with openpyxl, which does not read it.
  std::string expected;
};

// Uses EXPECT rather than ASSERT, so one wrong case does not hide those after it.
void runCases(const std::vector<Case> &cases)
{
  for (const Case &c : cases) {
    // Every failure is reported at the same source line; the trace tells which case it was.
    SCOPED_TRACE("formula: " + c.formula + "  offset: (" + std::to_string(c.rowOffset) + ", " + std::to_string(c.columnOffset) + ")");
    EXPECT_EQ(xlsx::translateFormula(c.formula, c.rowOffset, c.columnOffset), c.expected);
  }
}

} // namespace

// A "$" pins only the part it precedes, so $A1 moved by (2, 3) gives $A3 and A$1 gives D$1. Column
// letters have no zero, hence the carries from Z to AA and from ZZ to AAA. XFD1048576 is the last
// cell of a sheet and must still be reachable.
TEST(TranslateFormula, CellReferences)
{
  runCases({
      {"A2*2", 1, 0, "A3*2"},
      {"A2*2", 7, 0, "A9*2"},
      {"A1", 0, 0, "A1"},
      {"A1", 2, 3, "D3"},
      {"$A1", 2, 3, "$A3"},
      {"A$1", 2, 3, "D$1"},
      {"$A$1", 2, 3, "$A$1"},
      {"$A1+A$1+$A$1+A1", 1, 1, "$A2+B$1+$A$1+B2"},
      {"C5", -2, -1, "B3"},
      {"Z1", 0, 1, "AA1"},
      {"AZ1", 0, 1, "BA1"},
      {"ZZ1", 0, 1, "AAA1"},
      {"AAA1", 0, -1, "ZZ1"},
      {"XFC1048575", 1, 1, "XFD1048576"},
      {"A9", 1000000, 0, "A1000009"},
      // Letters that stay keep their case; letters that change come out upper case.
      {"a1+b$2", 1, 0, "a2+b$2"},
      {"a1+b$2", 1, 1, "B2+C$2"},
      {"$a1", 1, 1, "$a2"},
      {"xfd1", 0, -1, "XFC1"},
      // Operators, spaces (intersection), unary ops and the spill operator.
      {"A1 B2", 1, 1, "B2 C3"},
      {"-A1%+@B2^2", 1, 0, "-A2%+@B3^2"},
      {"A1#", 1, 1, "B2#"},
      {"SUM(A1#)", 1, 0, "SUM(A2#)"},
      {"A1<>B1", 0, 1, "B1<>C1"},
      {"(A1)", 1, 0, "(A2)"},
      {"", 1, 1, ""},
  });
}

// The two ends of a range move independently: $A$1:B2 moved by (1, 1) grows to $A$1:C3. In
// A1:INDEX(B:B,3) the column range moves, but the plain 3 is a number and stays, unlike the 2 and
// 5 of the row range 2:5.
TEST(TranslateFormula, Ranges)
{
  runCases({
      {"SUM(A1:B2)", 1, 1, "SUM(B2:C3)"},
      {"SUM($A$1:B2)", 1, 1, "SUM($A$1:C3)"},
      {"SUM(A1:$B$2)", 3, 0, "SUM(A4:$B$2)"},
      {"SUM(A1:A1:B3)", 1, 0, "SUM(A2:A2:B4)"},
      {"A1:INDEX(B:B,3)", 1, 1, "B2:INDEX(C:C,3)"},
      // Whole columns move sideways only, whole rows only up and down.
      {"SUM(A:C)", 5, 1, "SUM(B:D)"},
      {"SUM($A:$C)", 5, 1, "SUM($A:$C)"},
      {"SUM($A:C)", 5, 2, "SUM($A:E)"},
      {"SUM(a:c)", 5, 0, "SUM(a:c)"},
      {"SUM(2:5)", 1, 9, "SUM(3:6)"},
      {"SUM($2:$5)", 1, 9, "SUM($2:$5)"},
      {"SUM(2:$5)", 3, 0, "SUM(5:$5)"},
      {"SUM(2:5)", 0, 9, "SUM(2:5)"},
      {"VLOOKUP(A2,Sheet2!$A:$D,4,FALSE)", 1, 0, "VLOOKUP(A3,Sheet2!$A:$D,4,FALSE)"},
  });
}

// What stands before the "!" is copied unchanged, even where it reads like a cell, as in 'A1'!A1.
// A doubled apostrophe does not end a quoted name. In Sheet1:Sheet3!A1:B2 the first colon joins
// sheets and the second joins cells, so only the latter's ends move.
TEST(TranslateFormula, SheetQualified)
{
  runCases({
      {"Sheet1!A1", 1, 1, "Sheet1!B2"},
      {"Sheet1!$A$1+Sheet1!A1", 1, 1, "Sheet1!$A$1+Sheet1!B2"},
      {"SUM(Sheet1!A1:B2)", 1, 0, "SUM(Sheet1!A2:B3)"},
      {"'My Sheet'!A1", 1, 1, "'My Sheet'!B2"},
      {"'It''s A1'!A1", 1, 0, "'It''s A1'!A2"},
      {"'A1'!A1", 1, 0, "'A1'!A2"},
      {"SUM(Sheet1:Sheet3!A1)", 1, 1, "SUM(Sheet1:Sheet3!B2)"},
      {"SUM(Sheet1:Sheet3!A1:B2)", 1, 0, "SUM(Sheet1:Sheet3!A2:B3)"},
      {"SUM('Sheet 1:Sheet 3'!A1:B2)", 0, 1, "SUM('Sheet 1:Sheet 3'!B1:C2)"},
      // A sheet whose name looks like a cell keeps its name.
      {"AB1!C3", 1, 1, "AB1!D4"},
      {"Sheet1!A:A", 1, 1, "Sheet1!B:B"},
      {"Sheet1!3:3", 1, 1, "Sheet1!4:4"},
      // External workbooks are written as an index in brackets.
      {"[1]Sheet1!A1", 1, 1, "[1]Sheet1!B2"},
      {"'[1]My Sheet'!A1", 1, 1, "'[1]My Sheet'!B2"},
      {"[1]!Rate*A1", 1, 0, "[1]!Rate*A2"},
      {"[2]Sheet1:Sheet3!$A1", 1, 1, "[2]Sheet1:Sheet3!$A2"},
  });
}

// Near misses of a cell reference. LOG10 would be a valid cell but for the parenthesis after it;
// XFE1 is one column and A1048577 one row past the sheet; A01 has a leading zero and A0 no valid
// row. The apostrophes in Table1['[A1']] escape the brackets, so the A1 within still belongs to
// the column name. Most cases add a real reference to show that translation goes on after the
// skipped text.
TEST(TranslateFormula, TextThatIsNotAReference)
{
  runCases({
      // Strings, with "" as an escaped quote.
      {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
      {"\"say \"\"A1\"\"\"&B2", 1, 0, "\"say \"\"A1\"\"\"&B3"},
      {"\"Sheet1!A1:B2\"", 1, 1, "\"Sheet1!A1:B2\""},
      {"\"unterminated A1", 1, 1, "\"unterminated A1"},
      // Structured references.
      {"Table1[[#This Row],[Col]]*A1", 1, 0, "Table1[[#This Row],[Col]]*A2"},
      {"SUM(Table1[Col A1])", 1, 1, "SUM(Table1[Col A1])"},
      {"[@Amount]*B2", 1, 0, "[@Amount]*B3"},
      {"Table1[[#Headers],[A1]:[B1]]", 1, 1, "Table1[[#Headers],[A1]:[B1]]"},
      {"Table1['[A1']]+C1", 1, 0, "Table1['[A1']]+C2"},
      // Function names, even ones that look like cells.
      {"LOG10(A1)", 1, 0, "LOG10(A2)"},
      {"ATAN2(B1,C1)", 0, 1, "ATAN2(C1,D1)"},
      {"_xlfn.CONCAT(A1,\"x\")", 1, 0, "_xlfn.CONCAT(A2,\"x\")"},
      {"_xlfn._xlws.FILTER(A1:A9,B1:B9>0)", 1, 0, "_xlfn._xlws.FILTER(A2:A10,B2:B10>0)"},
      {"STDEV.S(A1:A5)", 1, 0, "STDEV.S(A2:A6)"},
      // Defined names that cannot be cells.
      {"Rate*A1", 1, 0, "Rate*A2"},
      {"Sales2020+A1", 1, 0, "Sales2020+A2"},
      {"XFE1+A1", 1, 0, "XFE1+A2"},
      {"A1048577+A1", 1, 0, "A1048577+A2"},
      {"Foo.A1+A1_x+_A1+A1.B", 1, 1, "Foo.A1+A1_x+_A1+A1.B"},
      {"\\Tax1+R1C1", 1, 1, "\\Tax1+R1C1"},
      {"A01", 1, 1, "A01"},
      {"A0", 1, 1, "A0"},
      // Numbers, booleans, errors, array constants.
      {"A1*1E5", 1, 0, "A2*1E5"},
      {"1.5E+10+A1", 1, 0, "1.5E+10+A2"},
      {"2.5e-3*.5+A1", 1, 0, "2.5e-3*.5+A2"},
      {"IF(TRUE,A1,FALSE)", 1, 0, "IF(TRUE,A2,FALSE)"},
      {"#REF!+A1", 1, 0, "#REF!+A2"},
      {"IFERROR(A1,#N/A)", 1, 0, "IFERROR(A2,#N/A)"},
      {"#DIV/0!+#NAME?+#NULL!+#VALUE!+#NUM!+A1", 1, 0, "#DIV/0!+#NAME?+#NULL!+#VALUE!+#NUM!+A2"},
      {"Sheet1!#REF!+A1", 1, 0, "Sheet1!#REF!+A2"},
      {"SUM({1,2;3,4})+A1", 1, 0, "SUM({1,2;3,4})+A2"},
  });
}

// Letters outside ASCII are part of a name: in 单价A1*A1 the first A1 belongs to the name and stays,
// while the second one moves.
TEST(TranslateFormula, NonAsciiPassesThrough)
{
  runCases({
      {"数据!A1&\"中文A1\"", 1, 1, "数据!B2&\"中文A1\""},
      {"'销售 数据'!A1", 2, 0, "'销售 数据'!A3"},
      {"单价A1*A1", 1, 0, "单价A1*A2"},
      {"A1单价", 1, 0, "A1单价"},
      {"\"é\"&A1&\"€\"", 0, 1, "\"é\"&B1&\"€\""},
      {"SUM(Données!A1:B2)", 1, 0, "SUM(Données!A2:B3)"},
  });
}

// Only a relative part can leave the sheet, so $A1 survives five columns to the left. A range with
// either end off the sheet becomes a single #REF!, as A5:B1 does one row up because of B1, while a
// sheet prefix is kept. The last offsets lie at or near the limits of int: row 1 plus 2147483647
// no longer fits in 32 bits and must still give #REF! instead of wrapping round to a valid row.
TEST(TranslateFormula, OffTheSheetBecomesRefError)
{
  runCases({
      {"A1", -1, 0, "#REF!"},
      {"A1", 0, -1, "#REF!"},
      {"A1+B2", -1, 0, "#REF!+B1"},
      {"$A1", 0, -5, "$A1"},
      {"A$1", -5, 0, "A$1"},
      {"XFD1", 0, 1, "#REF!"},
      {"A1048576", 1, 0, "#REF!"},
      {"SUM(A1:B2)", -1, 0, "SUM(#REF!)"},
      {"SUM(A2:B5)", -1, 0, "SUM(A1:B4)"},
      {"SUM(A5:B1)", -1, 0, "SUM(#REF!)"},
      {"SUM(A:C)", 0, -1, "SUM(#REF!)"},
      {"SUM(A:C)", -9, 0, "SUM(A:C)"},
      {"SUM(A:XFD)", 0, 1, "SUM(#REF!)"},
      {"SUM(1:5)", -1, 0, "SUM(#REF!)"},
      {"Sheet1!A1", -1, 0, "Sheet1!#REF!"},
      {"'My Sheet'!A1:B2", 0, -1, "'My Sheet'!#REF!"},
      {"Sheet1:Sheet3!A1", -1, 0, "Sheet1:Sheet3!#REF!"},
      {"[1]Sheet1!A1", -1, 0, "[1]Sheet1!#REF!"},
      {"A1", -2000000000, 0, "#REF!"},
      {"A1", 2147483647, 0, "#REF!"},
      {"A1", 0, -2147483647 - 1, "#REF!"},
  });
}

// Checks the translation against openpyxl's translator, written independently
// of this code. Left out, because openpyxl is not what Excel does there:
//   - references pushed off the sheet (openpyxl raises or writes XFE1 and the
//     like instead of #REF!);
//   - names past XFD or row 1048576 such as XFE1 (openpyxl moves them);
//   - lower-case column letters with no column offset (openpyxl upper-cases
//     them even when they do not move);
//   - @A1 and A1:INDEX(...) (openpyxl leaves the A1 unmoved);
//   - [1]!Name (openpyxl drops the [1]);
//   - the spill operator A1# (openpyxl cannot tokenize it).
TEST(TranslateFormula, AgreesWithOpenpyxl)
{
  // The order matters: the answer at position k is compared with case k.
  const std::vector<Case> cases = {
      {"A2*2", 1, 0, ""},
      {"A1+B2", 3, 2, ""},
      {"$A1+A$1+$A$1", 1, 1, ""},
      {"a1+b$2", 1, 1, ""},
      {"SUM(A1:B2)", 4, 0, ""},
      {"SUM($A$1:B2)", 1, 1, ""},
      {"SUM(A:C)", 2, 1, ""},
      {"SUM($A:C)", 2, 1, ""},
      {"SUM(2:5)", 1, 3, ""},
      {"SUM($2:5)", 1, 3, ""},
      {"SUM(Sheet1!A1:B2)", 1, 0, ""},
      {"'My Sheet'!A1", 2, 2, ""},
      {"'It''s'!A1", 1, 0, ""},
      {"SUM(Sheet1:Sheet3!A1)", 1, 1, ""},
      {"SUM('Sheet 1:Sheet 3'!A1:B2)", 0, 1, ""},
      {"[1]Sheet1!A1", 1, 1, ""},
      {"\"A1\"&A1", 1, 0, ""},
      {"\"say \"\"A1\"\"\"&B2", 1, 0, ""},
      {"Table1[[#This Row],[Col]]*A1", 1, 0, ""},
      {"SUM(Table1[Col],A1)", 1, 1, ""},
      {"LOG10(A1)+ATAN2(B1,C1)", 1, 1, ""},
      {"_xlfn.CONCAT(A1,B1)", 1, 0, ""},
      {"Rate*A1+Sales2020", 1, 0, ""},
      {"Foo.A1+A1", 1, 0, ""},
      {"A1*1E5+1.5E+10", 1, 0, ""},
      {"IF(TRUE,A1,FALSE)", 1, 0, ""},
      {"IFERROR(A1,#N/A)+#DIV/0!", 1, 0, ""},
      {"#REF!+A1", 1, 0, ""},
      {"SUM({1,2;3,4})+A1", 1, 0, ""},
      {"数据!A1&\"中文A1\"", 1, 1, ""},
      {"'销售 数据'!A1:B2", 2, 0, ""},
      {"A1 B2", 1, 1, ""},
      {"C5-B4", -1, -1, ""},
      {"Z9*AZ9", -3, 1, ""},
      {"VLOOKUP(A2,Sheet2!$A:$D,4,FALSE)", 7, 0, ""},
  };

  // openpyxl wants a source and a destination cell; the source is B2 unless a
  // negative offset needs more room above or to the left.
  auto cellName = [](int row, int column) {
    std::string letters;
    // One is taken off before each division because the letters run from 1 to 26 without a zero.
    // Column 28 gives 27 % 26 = 1, so B, then 27 / 26 = 1, so A in front: AB.
    for (int c = column; c > 0; c = (c - 1) / 26)
      letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return QString::fromStdString(letters + std::to_string(row));
  };
  QStringList arguments;
  for (const Case &c : cases) {
    // Keeps the destination at row 1 or below: an offset of -3 starts from row 4 and lands on row
    // 1, while an offset of 1 starts from row 2.
    const int row = std::max(2, 1 - c.rowOffset);
    const int column = std::max(2, 1 - c.columnOffset);
    // Three arguments for each case, formula, source and destination; the script steps through
    // them by three.
    arguments << QString::fromUtf8(c.formula.data(), static_cast<int>(c.formula.size())) << cellName(row, column)
              << cellName(row + c.rowOffset, column + c.columnOffset);
  }

  // The "=" makes openpyxl treat the text as a formula and is cut off again afterwards. Answers
  // are separated by NUL, which cannot occur in a command-line argument and so in no formula, and
  // are written as bytes without a final line end, which would otherwise become part of the last
  // answer.
  const QString code = QStringLiteral("import sys\n"
                                      "from openpyxl.formula.translate import Translator\n"
                                      "a = sys.argv[1:]\n"
                                      "out = []\n"
                                      "for i in range(0, len(a), 3):\n"
                                      "    t = Translator('=' + a[i], origin=a[i + 1]).translate_formula(a[i + 2])\n"
                                      "    out.append(t[1:])\n"
                                      "sys.stdout.buffer.write('\\0'.join(out).encode('utf-8'))\n");

  QProcess python;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Python's UTF-8 mode, so the Chinese sheet names in the arguments do not depend on the locale.
  environment.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
  python.setProcessEnvironment(environment);
  // What follows the code given to -c reaches the script as sys.argv[1:]. One process serves all
  // cases, which saves starting an interpreter for each.
  python.start(QStringLiteral(VELINDE_PYTHON), QStringList{QStringLiteral("-c"), code} + arguments);
  // Also fails when Python could not be started at all.
  ASSERT_TRUE(python.waitForFinished(60000)) << "python did not finish";
  // The exit code means something only after a normal exit, so this comes first.
  ASSERT_EQ(python.exitStatus(), QProcess::NormalExit);
  // An exception in the script ends it with a non-zero code; its traceback is then shown here.
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

  const QList<QByteArray> results = python.readAllStandardOutput().split('\0');
  // Must hold before the loop, which indexes the answers by case number.
  ASSERT_EQ(static_cast<std::size_t>(results.size()), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE("formula: " + c.formula + "  offset: (" + std::to_string(c.rowOffset) + ", " + std::to_string(c.columnOffset) + ")");
    EXPECT_EQ(xlsx::translateFormula(c.formula, c.rowOffset, c.columnOffset), results[static_cast<int>(k)].toStdString());
  }
}
