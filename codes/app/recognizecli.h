#pragma once

// The command-line mode `velinde --recognize FILE.png [--engine ENGINE]`:
// reads the name in an image as the panel reads a capture (ReadPolicy), and
// prints one line: the name as the panel takes it (decorations removed), a
// tab, the confidence (0 to 1), a tab and "accepted" or "rejected" (by the
// gate; the service's reads are accepted). It opens no window, needs no
// display and writes no file.

// Whether the arguments ask for the command-line mode.
bool isRecognizeCommand(int argc, char *argv[]);

// Runs the command-line mode with its own QCoreApplication: 0 after a read
// (accepted or rejected), 1 with one line on standard error when no engine
// could read the file, 2 for arguments it does not understand.
int runRecognizeCommand(int argc, char *argv[]);
