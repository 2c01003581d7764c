// Whether the system's answer names this program as the default PDF program.
#include <gtest/gtest.h>

#include "default_app.h"

namespace {

// The whole answer must equal the entry name once the white space around it is dropped. Names that
// only contain it, with a leading x, a .bak ending or a second entry after a semicolon, must fail.
TEST(DefaultApp, DesktopEntryAnswers) {
  EXPECT_TRUE(isOurDesktopEntry("zenvar-pdf.desktop\n"));
  EXPECT_TRUE(isOurDesktopEntry("  zenvar-pdf.desktop \r\n"));
  for (const char* other : {"", "\n", "org.gnome.Evince.desktop\n", "zenvar-pdf.desktop.bak", "xzenvar-pdf.desktop",
                            "zenvar-pdf.desktop;okular.desktop"})
    EXPECT_FALSE(isOurDesktopEntry(other)) << other;
}

// Only the last path component decides, in any letter case, after either kind of slash and inside
// quotes. The AcroRd32.exe case has our name as a folder and must fail.
TEST(DefaultApp, ProgramFiles) {
  for (const char* ours : {"C:\\Users\\öğretmen\\AppData\\Local\\Programs\\Zenvar PDF\\zenvar-pdf.exe",
                           "\"C:\\Program Files\\Zenvar PDF\\ZENVAR-PDF.EXE\"", "zenvar-pdf.exe", "D:/x/Zenvar-Pdf.exe"})
    EXPECT_TRUE(isOurProgram(ours)) << ours;
  for (const char* other : {"", "C:\\Program Files\\Adobe\\Acrobat.exe", "C:\\x\\zenvar-pdf-serve.exe",
                            "C:\\zenvar-pdf.exe\\AcroRd32.exe", "C:\\x\\zenvar-pdf.exe.old"})
    EXPECT_FALSE(isOurProgram(other)) << other;
}

}  // namespace
