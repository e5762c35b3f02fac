#pragma once
#include <QObject>
#include <QString>

class IniFile;
class QLabel;
class QToolButton;

// One part of 设置 over its page of the form ui_settings.ui: it fills the
// page's fields from where the part's settings are kept, says beside a field
// why a value would not do, and writes what changed. SettingsWindow, the
// frame, checks every part before 保存 and saves each in turn. A part touches
// the widgets of its own page only.
class SettingsPage : public QObject
{
  Q_OBJECT
public:
  // What one part's save did.
  struct Saved
  {
    bool written = true;   // every place of the part was written; a reason shows on its page otherwise
    bool changed = false;  // something was written
    bool keepOpen = false; // the page has a note that the user should read before the window closes
  };

  using QObject::QObject;

  // Shows the reason beside each field whose value the program would not
  // understand; true when there is none. Also enables what a valid value
  // allows, such as 测试连接.
  virtual bool check() { return true; }
  // Writes what changed since the part was loaded or last saved: its keys of
  // the settings file into `settings` (which the window writes afterwards),
  // and its other places (the credential store, the send-mode file, the
  // desktop) at once.
  virtual Saved save(IniFile &settings) = 0;
  // The settings file holds what save() put into it: those values are now
  // the ones that a next save compares with.
  virtual void settingsWritten() {}

signals:
  // A field changed, so the window checks again.
  void edited();
};

namespace settingsstyle {

// Red, for a reason and a failure; green, for a connection that works; and
// the label's own colour, for a note.
inline const QString kError = QStringLiteral("color: #b00020;");
inline const QString kWorks = QStringLiteral("color: #1b7f2a;");
inline const QString kNote;

// Shows `text` on `label` in `style`, and hides the label when there is none.
void say(QLabel *label, const QString &text, const QString &style = kError);

} // namespace settingsstyle

// A line that says in Chinese how something went, with a library's or the
// system's own words behind a 详情 button that shows them, selectable, on a
// label of their own. The form holds the three widgets.
class DetailsLine : public QObject
{
  Q_OBJECT
public:
  DetailsLine(QLabel *line, QToolButton *button, QLabel *details);

  // Shows `text` in `style`, and `detail` behind 详情 (closed), or no button
  // when there is no detail; hides everything for no text.
  void say(const QString &text, const QString &style = settingsstyle::kError, const QString &detail = {});

private:
  QLabel *m_line;
  QToolButton *m_button;
  QLabel *m_details;
};
