#include "code_ui_kjy.h"

#include "atomicfile.h"
#include "diagnostic.h"
#include "ui_ui_kjy.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCodec>
#include <stdexcept>

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QString kEnterKey = QStringLiteral("Enter键");
const QString kCtrlEnterKey = QStringLiteral("Ctrl_Enter键");

QTextCodec *gb18030()
{
  return QTextCodec::codecForName("GB18030");
}

} // namespace

PhraseFile PhraseFile::read(const QString &path)
{
  PhraseFile result;
  QFile file(path);
  if (!file.exists())
    return result;
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  result.exists = true;
  QString text;
  // The mark is taken off below, once: the codec's own skipping would take a
  // second one, a character of the first phrase, at every rewrite.
  QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
  const QString asUtf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
  if (state.invalidChars == 0 && state.remainingChars == 0) {
    result.encoding = bytes.startsWith(kBom) ? Encoding::Utf8WithBom : Encoding::Utf8;
    text = asUtf8;
    if (result.encoding == Encoding::Utf8WithBom && text.startsWith(QChar(0xFEFF)))
      text.remove(0, 1);
  } else {
    text = gb18030()->toUnicode(bytes);
  }
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  result.phrases = text.split(QLatin1Char('\n'));
  return result;
}

void PhraseFile::write(const QString &path, const QString &text) const
{
  QByteArray bytes;
  switch (encoding) {
  case Encoding::Utf8WithBom:
    bytes = kBom + text.toUtf8();
    break;
  case Encoding::Utf8:
    bytes = text.toUtf8();
    break;
  case Encoding::Gb18030:
    bytes = gb18030()->fromUnicode(text);
    break;
  }
  replaceFileAtomically(path, bytes);
}

Init_ui_kjy::Init_ui_kjy(QFrame *window_, Ui_Form *ui_, QMainWindow *main_Window_, Ui_MainWindow *ui_main_)
    : window(window_)
    , ui(ui_)
    , main_Window(main_Window_)
    , ui_main(ui_main_)
{
  isok = false;
  set();
}

void Init_ui_kjy::set()
{
  connect(ui->tabw_kjy, &QTableWidget::cellChanged, this, &Init_ui_kjy::cellChanged);
  connect(ui->cb_enter, &QCheckBox::stateChanged, this, &Init_ui_kjy::cb_state_changed);
  connect(ui->cb_ctrl_enter, &QCheckBox::stateChanged, this, &Init_ui_kjy::cb_state_changed);
  connect(ui->bt_addLine, &QPushButton::clicked, this, &Init_ui_kjy::add_line);
  connect(ui->bt_subLine, &QPushButton::clicked, this, &Init_ui_kjy::sub_line);

  // A missing or unreadable choice leaves both boxes unchecked, silently.
  QFile settings(setPath);
  if (settings.open(QIODevice::ReadOnly)) {
    const QJsonObject choice = QJsonDocument::fromJson(settings.readAll()).object();
    if (choice.value(kEnterKey).toInt(0) != 0)
      ui->cb_enter->setChecked(true);
    if (choice.value(kCtrlEnterKey).toInt(0) != 0)
      ui->cb_ctrl_enter->setChecked(true);
  }
  ui->tabw_kjy->setWordWrap(true);
  tab_init();
}

QPushButton *Init_ui_kjy::sendButton()
{
  auto *button = new QPushButton(QStringLiteral("发送"));
  connect(button, &QPushButton::clicked, this, &Init_ui_kjy::send_message);
  return button;
}

void Init_ui_kjy::tab_init()
{
  try {
    m_file = PhraseFile::read(path);
  } catch (const std::exception &e) {
    // Never write over a phrase file that could not be read.
    m_fileUnreadable = true;
    diagnostic(QString::fromUtf8(e.what()) + QStringLiteral("; phrases will not be saved"));
  }
  QTableWidget *table = ui->tabw_kjy;
  table->setRowCount(m_file.phrases.size());
  table->setColumnCount(2);
  table->setColumnWidth(0, 200);
  table->setColumnWidth(1, 65);
  table->setHorizontalHeaderLabels({QStringLiteral("快捷语"), QString()});
  for (int i = 0; i < m_file.phrases.size(); ++i) {
    table->setItem(i, 0, new QTableWidgetItem(m_file.phrases.at(i)));
    table->setCellWidget(i, 1, sendButton());
  }
  isok = true;
}

void Init_ui_kjy::cellChanged(int, int)
{
  QTableWidget *table = ui->tabw_kjy;
  table->resizeRowsToContents();
  if (!isok)
    return;
  QString text;
  const int rows = table->rowCount();
  for (int i = 0; i < rows; ++i) {
    // A row never typed into has no item, and is left out entirely.
    if (const QTableWidgetItem *item = table->item(i, 0)) {
      text += item->text();
      if (i != rows - 1)
        text += QStringLiteral("\r\n");
    }
  }
  if (m_fileUnreadable) {
    diagnostic(QStringLiteral("%1 could not be read when the panel opened, so it is not written").arg(path));
    return;
  }
  try {
    m_file.write(path, text);
  } catch (const std::exception &e) {
    // The table keeps the text; the next successful write stores it.
    diagnostic(QString::fromUtf8(e.what()));
  }
}

void Init_ui_kjy::add_line()
{
  QTableWidget *table = ui->tabw_kjy;
  table->setRowCount(table->rowCount() + 1);
  table->setCellWidget(table->rowCount() - 1, 1, sendButton());
}

void Init_ui_kjy::sub_line()
{
  QTableWidget *table = ui->tabw_kjy;
  if (table->rowCount() > 0)
    table->setRowCount(table->rowCount() - 1);
}

void Init_ui_kjy::cb_state_changed(int state)
{
  const auto *box = qobject_cast<QCheckBox *>(sender());
  if (state == Qt::Checked && box) {
    if (box->text() == kEnterKey)
      ui->cb_ctrl_enter->setChecked(false);
    else
      ui->cb_enter->setChecked(false);
  }
  writeSendMode();
}

void Init_ui_kjy::writeSendMode()
{
  const QJsonObject choice{{kEnterKey, static_cast<int>(ui->cb_enter->checkState())},
                           {kCtrlEnterKey, static_cast<int>(ui->cb_ctrl_enter->checkState())}};
  try {
    replaceFileAtomically(setPath, QJsonDocument(choice).toJson(QJsonDocument::Compact));
  } catch (const std::exception &e) {
    diagnostic(QString::fromUtf8(e.what()));
  }
}

void Init_ui_kjy::send_message()
{
  // Sending a phrase into the chat comes with the phrase sender.
}
