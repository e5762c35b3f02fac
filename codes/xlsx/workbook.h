#pragma once
#include "codes/xlsx/package.h"
#include "codes/xlsx/worksheet.h"

#include <QString>
#include <memory>
#include <vector>

namespace xlsx {

// A workbook package with its active sheet loaded for reading and editing,
// and other sheets loaded when asked for by name. Only the sheets edited are
// rewritten (in practice the active one, and those a new workbook is given);
// when an edit adds or removes a formula, the calculation chain goes too
// (spreadsheet programs rebuild it, while a stale one makes Excel offer to
// repair the file).
class Workbook
{
public:
  // Loads a workbook from the bytes of an xlsx file; throws WorkbookError when
  // they are not one.
  explicit Workbook(QByteArray fileBytes);
  // A new workbook with one empty sheet, not yet stored anywhere.
  static std::unique_ptr<Workbook> createEmpty();

  Worksheet &activeSheet() { return *m_sheet; }
  const Worksheet &activeSheet() const { return *m_sheet; }
  // Adds an empty worksheet named `name` after the others and returns it for
  // writing; the active sheet stays active. Throws WorkbookError when the name
  // is no sheet name (1 to 31 characters, none of : \ / ? * [ ]) or a sheet
  // has it already. Meant for a workbook being made: a save that merges
  // another writer's version takes the active sheet's edits only.
  Worksheet &addSheet(const QString &name);
  // The worksheet named `name` (ignoring case, as spreadsheet programs do),
  // read at its first use; nullptr when there is none. Throws WorkbookError
  // when that sheet cannot be read.
  Worksheet *sheetNamed(const QString &name);
  // Whether the package differs from the bytes it was loaded from or last saved as.
  bool isModified() const;
  // The bytes the package was loaded from or last saved as.
  const QByteArray &storedBytes() const { return m_package->bytes(); }

  // The package with every edit applied; throws WorkbookError.
  QByteArray toBytes();
  // Tells the workbook that toBytes() output has been stored.
  void markSaved(QByteArray bytes);

private:
  Workbook(std::unique_ptr<Package> package, bool isNew);
  void load();
  void dropCalculationChain();

  struct OtherSheet
  {
    QString name;
    std::unique_ptr<Worksheet> sheet;
    QByteArray saved; // its part in the last toBytes(), when it was written
  };

  std::unique_ptr<Package> m_package;
  ReadContext m_context;
  std::unique_ptr<Worksheet> m_sheet;
  QString m_sheetName;
  std::vector<OtherSheet> m_otherSheets; // read or added since loading
  std::string m_workbookPart;
  std::string m_calcChainPart; // empty when there is none
  QByteArray m_savedSheet;     // the sheet part in the last toBytes()
  bool m_new = false;
};

} // namespace xlsx
