// The window interface for the fuzz target: nothing opens, nothing quits,
// nothing is started.
#include "shell.h"

void runShell(const std::string&) {}
void shellFatal(const std::string&) {}
std::string shellPick() { return {}; }
void shellFullscreen(bool) {}
void shellQuit() {}
void shellCloseAck() {}
void shellOpenExternal(const std::string&) {}
bool pdfOpensHere() { return false; }
Printed shellPrint(const std::string&) { return Printed::unavailable; }
Printed shellPrintInk(const InkPrint&) { return Printed::unavailable; }
