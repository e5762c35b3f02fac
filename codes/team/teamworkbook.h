#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <map>
#include <utility>

namespace xlsx {
class Workbook;
}

// A team's rows as a workbook, as the export and the copies in standby/ write
// them and the import reads them back: row 1 the labels, column A the chat
// names, and every value a text cell, whatever it looks like ("=…", "#N/A",
// "TRUE", "0012" stay the text an agent wrote). A value longer than a cell
// holds (32,767 UTF-16 units) begins in its cell and stands whole on the sheet
// kLongValuesSheet: a row per value, column A the cell's address, the value
// in pieces from column B on.
namespace teamworkbook {

inline const QString kLongValuesSheet = QStringLiteral("超长内容");

struct Customer
{
  QString chatName;
  std::map<int, QString> values; // by column position, from 2
};

struct Written
{
  QByteArray bytes; // the xlsx file
  int tooLong = 0;  // values that begin in their cell and stand whole on kLongValuesSheet
};

// The workbook of `labels` and `customers`, a customer a row from row 2 on,
// with panes frozen at B2. Throws WorkbookError when a text holds half a
// character (a lone surrogate), which no workbook keeps.
Written write(const QStringList &labels, const QVector<Customer> &customers);

// The whole values that kLongValuesSheet of `workbook` holds, by (row,
// column) of the active sheet, for the cells that still hold the start of
// their value; a cell changed since has its own text. None without that sheet.
// Throws WorkbookError when the sheet cannot be read.
std::map<std::pair<int, int>, QString> longValues(xlsx::Workbook &workbook);

} // namespace teamworkbook
