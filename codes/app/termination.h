#pragma once

class QWidget;

// Closes `window` as its close button would when the process is asked to end
// (SIGTERM, SIGHUP, SIGINT: the session ends, `kill`, Ctrl+C), so that the
// backup on closing is made. Does nothing on Windows.
void closeOnTermination(QWidget *window);
