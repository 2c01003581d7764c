// The window interface: the one place where the host meets whatever shows
// the page. Each window layer (serve, Qt, Win32 + WebView2) fills it in its
// own shell_*.cpp and the build picks one per program.
#pragma once

#include <string>
#include <vector>

// True when another window program of this user and app data folder runs
// and took `launch` (empty: nothing to open): this start should end. Main
// thread, before the server starts.
bool shellHandOff(const std::string& launch);

// Shows the page at `address` and returns when the window is gone. Main thread.
void runShell(const std::string& address);

// Shows a fatal start-up message and returns when it has been dismissed.
void shellFatal(const std::string& text);

// Open-file dialog for one PDF; empty text when nothing was chosen.
// Runs on the calling request thread and blocks only that request.
std::string shellPick();

// Full screen on or off; posted to the UI thread, returns at once.
void shellFullscreen(bool on);

// Ends the run soon after: the window is destroyed on the UI thread.
void shellQuit();

// The page has acknowledged the close request (close state 2).
void shellCloseAck();

// Opens `path` with its default program, without waiting for it.
void shellOpenExternal(const std::string& path);

// Whether the default program of PDF files is this program: opening a
// copy with it would only bring the copy back here.
bool pdfOpensHere();

// Prints the PDF at `path` through the system's print dialog. Runs on the
// calling request thread and blocks only that request until the dialog is
// answered and the pages are sent. `unavailable`: this window cannot print
// (the copy is then handed to the default PDF program).
enum class Printed { printed, cancelled, unavailable, failed };
Printed shellPrint(const std::string& path);

// One page of a print of the open document: a page of the source PDF (its
// number, from 1) or a blank page of its own size, and the ink layers laid
// over it in order, each the next page of the ink sheet.
struct PrintPage {
  int source = 0;                 // 0: a blank page
  double width = 0, height = 0;   // a blank page's size in points
  std::vector<bool> multiply;     // per layer: multiplied with the page below, else drawn over it
};

// The open document to print as the page shows it, read from its source
// PDF (none for a board) and the page's ink sheet, without writing any copy.
struct InkPrint {
  std::string source;             // the PDF whose pages are printed; empty for a board
  std::string sheet;              // the ink sheet: a PDF of the ink alone, one page per layer
  std::vector<PrintPage> pages;   // in the document's order
  int rotation = 0;               // the view's quarter turns clockwise, in degrees
  bool coarse = false;            // the owner allows only a low-resolution print
  std::string fileName;           // what a print to a file is proposed to be called
};

// Prints `job` through the system's print dialog, as shellPrint does.
// `unavailable`: this window cannot print it.
Printed shellPrintInk(const InkPrint& job);
