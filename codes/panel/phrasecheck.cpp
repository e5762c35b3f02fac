#include "codes/panel/phrasecheck.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PhraseCheck::PhraseCheck(const PhraseFill &fill, QWidget *parent)
    : QDialog(parent)
    , m_fill(fill)
    , m_preview(new QLabel(this))
{
  setObjectName(QStringLiteral("dlg_phraseCheck"));
  setWindowTitle(QStringLiteral("发送前请确认"));
  auto *column = new QVBoxLayout(this);
  auto *intro = new QLabel(QStringLiteral("这条快捷语有内容没有填上(红色部分)。可以在下面填好再发送,或照原样发送:"), this);
  intro->setWordWrap(true);
  column->addWidget(intro);
  m_preview->setObjectName(QStringLiteral("lb_checkPreview"));
  m_preview->setWordWrap(true);
  m_preview->setTextFormat(Qt::RichText);
  m_preview->setFrameShape(QFrame::StyledPanel);
  m_preview->setMargin(6);
  column->addWidget(m_preview);
  auto *form = new QFormLayout;
  for (const PhraseFill::Gap &gap : m_fill.gaps()) {
    auto *line = new QLineEdit(this);
    line->setPlaceholderText(gap.unknownLabel ? QStringLiteral("客户资料里没有这个标签,这次发送填:")
                                              : QStringLiteral("这位客户还没有填,这次发送填:"));
    connect(line, &QLineEdit::textChanged, this, &PhraseCheck::updatePreview);
    form->addRow(gap.placeholder, line);
    m_lines << line;
  }
  column->addLayout(form);
  auto *buttons = new QDialogButtonBox(this);
  m_sendFilled = buttons->addButton(QStringLiteral("填好后发送"), QDialogButtonBox::AcceptRole);
  m_sendFilled->setObjectName(QStringLiteral("bt_sendFilled"));
  QPushButton *asItStands = buttons->addButton(QStringLiteral("照原样发送"), QDialogButtonBox::AcceptRole);
  asItStands->setObjectName(QStringLiteral("bt_sendAsItStands"));
  QPushButton *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("bt_cancelSend"));
  m_sendFilled->setDefault(true);
  connect(m_sendFilled, &QPushButton::clicked, this, [this] {
    QVector<QString> fills;
    for (const QLineEdit *line : m_lines)
      fills << line->text();
    m_message = m_fill.text(fills);
    accept();
  });
  connect(asItStands, &QPushButton::clicked, this, [this] {
    m_message = m_fill.text();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  column->addWidget(buttons);
  if (!m_lines.isEmpty())
    m_lines.first()->setFocus();
  updatePreview();
}

void PhraseCheck::updatePreview()
{
  QVector<QString> fills;
  bool allFilled = true;
  for (const QLineEdit *line : m_lines) {
    fills << line->text();
    allFilled = allFilled && !line->text().isEmpty();
  }
  // What is typed shows in place; what is still open stays marked.
  m_preview->setText(m_fill.html(fills));
  m_sendFilled->setEnabled(allFilled);
}
