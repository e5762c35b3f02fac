#pragma once
#include "codes/panel/phraseplacement.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSizePolicy>
#include <QTableWidget>

class QMainWindow;
class QRect;
class QWidget;
class Ui_MainWindow;

// Lays the quick-phrase column out in the panel where placePhraseColumn()
// says: beside the customer table, the panel widened by it, or in the
// table's place, with a button back to the customer above it. Either way
// the column stays on the panel's screen and off the chat window on its left,
// and it follows the panel: wherever the panel moves, the placement is made
// again.
class PhraseColumn : public QObject
{
  Q_OBJECT
public:
  // The form's own width: a wider column only spreads the same rows, and at
  // a large display scale crowds the screen.
  static constexpr int kWidth = 297;

  // `panel` is the main window, set up with `ui`.
  PhraseColumn(QMainWindow *panel, Ui_MainWindow *ui);

  // Puts `column` into the panel, beside the table or in its place. In the
  // table's place the first column of `phrases` (the column's table, if
  // given) takes the width that its other columns leave, so that the send
  // buttons stay in view in the narrower panel.
  void open(QWidget *column, QTableWidget *phrases = nullptr);
  // Takes the column out of the panel (detached from it, and so hidden),
  // and gives the panel its table and its width back.
  void close();

  bool isOpen() const { return !m_column.isNull(); }
  // Where the open (or last opened) column is.
  PhrasePlacement placement() const { return m_placement; }
  // The button back to the customer table (bt_backToCustomer), shown while
  // the column is in the table's place.
  QPushButton *backButton() const { return m_back; }

signals:
  // The user asked for the customer table back.
  void backToCustomer();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Lays the open column out again where the room beside the panel changed.
  void follow();
  PhrasePlacement decide() const;
  void layOut(const PhrasePlacement &placement);
  // Out of both layouts, the table shown, the panel at its own width.
  void takeOut();

  QPointer<QMainWindow> m_panel;
  Ui_MainWindow *m_ui;
  QPointer<QWidget> m_column;
  QPointer<QPushButton> m_back;
  QPointer<QTableWidget> m_phrases;
  int m_phraseWidth = 0; // the phrases' column as the column set it
  QSizePolicy m_policy;  // the column's own
  PhrasePlacement m_placement;
  // The panel's width without the column.
  int m_panelWidth = 0;
};
