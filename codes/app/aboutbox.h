#pragma once
#include <QString>

class QWidget;

// The About box: the version, the program's licence, and the third-party
// components it ships with theirs.
void showAboutBox(QWidget *parent);

// The box's text (rich text), for the box and its test.
QString aboutText();
