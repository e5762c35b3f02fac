#include "codes/app/aboutbox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {
struct Component
{
  const char *name;
  const char *licence;
};

// What the packages carry, each under its own licence; the texts are in the
// package's licenses/ folder (Windows) or its copyright file (Debian).
const Component kComponents[] = {
    {"Qt 5", "LGPL-3.0 (linked dynamically)"},
    {"OpenCV", "Apache-2.0"},
    {"PP-OCRv4 text recognition model (PaddleOCR)", "Apache-2.0"},
    {"libcurl", "curl licence (MIT-style)"},
    {"libzip", "BSD-3-Clause"},
    {"pugixml", "MIT"},
    {"zlib", "Zlib"},
    {"QtKeychain", "BSD-3-Clause"},
};
} // namespace

QString aboutText()
{
  QStringList rows;
  for (const Component &component : kComponents)
    rows << QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                .arg(QString::fromUtf8(component.name).toHtmlEscaped(), QString::fromUtf8(component.licence).toHtmlEscaped());
  return QStringLiteral("<h3>Velinde %1</h3>"
                        "<p>聊天客户备注侧边栏。</p>"
                        "<p>本软件以 MIT 许可证发布(见 LICENSE)。</p>"
                        "<p>所含第三方组件及其许可证:</p>"
                        "<table cellspacing=\"6\">%2</table>")
      .arg(QStringLiteral(VELINDE_VERSION), rows.join(QString()));
}

void showAboutBox(QWidget *parent)
{
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("关于 Velinde"));
  box.setTextFormat(Qt::RichText);
  box.setText(aboutText());
  box.setStandardButtons(QMessageBox::Ok);
  // Qt's own button says "OK" where no translation of Qt is installed.
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.exec();
}
