#pragma once

class QWidget;

// Applies the style sheet "qss/main.qss" (read in the system's code page) to
// the window. Without it the panel works, only plainer: a diagnostic line says so.
void applyStyleSheet(QWidget *window);
