#include <gtest/gtest.h>

#include "names.h"
#include "paths.h"
#include "utf8.h"

// Only the ending of the last path element decides. A trailing slash or backslash therefore makes
// "a.pdf/" fail, and ".pdf" alone passes.
TEST(IsPDF, Table) {
  struct Case {
    const char* path;
    bool pdf;
  } cases[] = {
      {"a.pdf", true},
      {"A.PDF", true},
      {"Belge.Pdf", true},
      {".pdf", true},
      {"/home/u/ders.pdf", true},
      {"C:\\Belgeler\\a.pdf", true},
      {"\\\\server\\share\\a.pdf", true},
      {"a.pdf.tmp", false},
      {"a.pdf\\", false},
      {"a.pdf/", false},
      {"dir.pdf\\file", false},
      {"dir.pdf/file", false},
      {"doc.pdf.txt", false},
      {"a.pdfx", false},
      {"a.pd", false},
      {"pdf", false},
      {"", false},
      {"C:\\x.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPDF(c.path), c.pdf) << c.path;
}

TEST(HasExtension, AnyCaseLastElementOnly) {
  // The extension is passed without its dot, but the name must contain one: "png" has no
  // extension, ".png" has.
  EXPECT_TRUE(hasExtension("sayfa 3.PNG", "png"));
  EXPECT_TRUE(hasExtension("/a/b.Pdf", "pdf"));
  EXPECT_FALSE(hasExtension("a.png/b", "png"));
  EXPECT_FALSE(hasExtension("a.pngx", "png"));
  EXPECT_FALSE(hasExtension("png", "png"));
  EXPECT_TRUE(hasExtension(".png", "png"));
}

TEST(CleanName, Table) {
  struct Case {
    const char* name;
    const char* clean;
  } cases[] = {
      {"x.pdf", "x.pdf"},
      {"../x.pdf", "x.pdf"},
      {"..\\..\\x.pdf", "x.pdf"},
      {"/etc/passwd", "passwd"},
      {"dir/", "dir"},
      {"Ders 1: Giriş?.pdf", "Ders 1_ Giriş_.pdf"},
      {"Ders 5 - çizimli.pdf", "Ders 5 - çizimli.pdf"},
      {"C:rapor.pdf", "rapor.pdf"},
      {"C:\\Users\\u\\rapor.pdf", "rapor.pdf"},
      {"\\\\server\\share\\a.pdf", "a.pdf"},
      {"a<b>c|d*e\"f.pdf", "a_b_c_d_e_f.pdf"},
      {"ab:c.pdf", "ab_c.pdf"},
      {"tab\there.pdf", "tab_here.pdf"},
      {"\x01.pdf", "_.pdf"},
      // Control characters are replaced before the trim, so they stay.
      {"a.pdf\n", "a.pdf_"},
      {"  a.pdf  ", "a.pdf"},
      {"\xC2\xA0\xE3\x80\x80 a.pdf \xE2\x80\xA8", "a.pdf"},  // NBSP, ideographic space, line separator
      // An overlong space (C0 A0, E0 80 A0) is no character, so no space.
      {"\xC0\xA0" "a.pdf\xE0\x80\xA0", "\xC0\xA0" "a.pdf\xE0\x80\xA0"},
      {"...", "..."},
      // Names that come to nothing get the default.
      {"", "belge.pdf"},
      {".", "belge.pdf"},
      {"..", "belge.pdf"},
      {" .. ", "belge.pdf"},
      {"/", "belge.pdf"},
      {"\\\\", "belge.pdf"},
      {"C:", "belge.pdf"},
      {"C:\\", "belge.pdf"},
      {"\\\\server\\share", "belge.pdf"},
      {"x/..", "belge.pdf"},
      // Windows device names, with any extension and in any letter case,
      // would write to the device: they get a leading underscore.
      {"CON", "_CON"},
      {"NUL.pdf", "_NUL.pdf"},
      {"nul.tar.gz", "_nul.tar.gz"},
      {"Com1", "_Com1"},
      {"LPT9.pdf", "_LPT9.pdf"},
      {"aux .pdf", "_aux .pdf"},
      {"C:\\dir\\prn.png", "_prn.png"},
      {"COM\xC2\xB9.pdf", "_COM\xC2\xB9.pdf"},  // superscript one
      {"conout$", "_conout$"},
      {"  CON  ", "_CON"},
      // Not device names.
      {"CONSOLE.pdf", "CONSOLE.pdf"},
      {"COM0.pdf", "COM0.pdf"},
      {"COM10", "COM10"},
      {"xNUL.pdf", "xNUL.pdf"},
      {"NUL_.pdf", "NUL_.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanName(c.name), c.clean) << "name: " << c.name;
}

#ifndef _WIN32
TEST(Paths, LinuxRules) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
  } cases[] = {
      {"/a//b/./c/../d.pdf", "/a/b/d.pdf", "/a/b"},
      {"/../x.pdf", "/x.pdf", "/"},
      {"/x.pdf", "/x.pdf", "/"},
      {"a/../../b", "../b", ".."},
      {"", ".", "."},
      {"/docs/Zenvar PDF/", "/docs/Zenvar PDF", "/docs/Zenvar PDF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;
    EXPECT_EQ(dirName(c.in), c.dir) << c.in;
  }
  EXPECT_TRUE(isAbsolutePath("/x.pdf"));
  EXPECT_FALSE(isAbsolutePath("x.pdf"));
  EXPECT_FALSE(isAbsolutePath("C:\\x.pdf"));  // a plain name on Linux
  EXPECT_EQ(baseName("/a/b.pdf"), "b.pdf");
  EXPECT_EQ(baseName("a\\b.pdf"), "a\\b.pdf");  // a backslash is part of a Linux name
}

// Comparing bare prefixes would accept the fourth case, where the folder's name merely goes on
// with a 2. A folder is within itself, a slash at its end makes no difference, and letter case
// does.
TEST(Paths, WithinIsByElement) {
  struct Case {
    const char* path;
    const char* folder;
    bool within;
  } cases[] = {
      {"/d/Zenvar PDF", "/d/Zenvar PDF", true},
      {"/d/Zenvar PDF/notlar/f.json", "/d/Zenvar PDF", true},
      {"/d/Zenvar PDF/x", "/d/Zenvar PDF/", true},
      {"/d/Zenvar PDF2/x.pdf", "/d/Zenvar PDF", false},
      {"/d/zenvar pdf/x.pdf", "/d/Zenvar PDF", false},
      {"/d", "/d/Zenvar PDF", false},
      {"/anything", "/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isWithin(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}
#endif

TEST(DecodeUtf8, ShortestFormsOnly) {
  struct Case {
    std::string bytes;
    size_t length;
    char32_t cp;
  } cases[] = {
      {"a", 1, U'a'},
      {"\xC3\xA7", 2, U'ç'},
      {"\xE2\x80\xA8", 3, 0x2028},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\xA0", 0, 0},          // overlong space
      {"\xC1\xBF", 0, 0},          // overlong DEL
      {"\xE0\x80\xAF", 0, 0},      // overlong slash
      {"\xF0\x80\x80\xAF", 0, 0},  // overlong slash
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xC3", 0, 0},              // cut off
      {"\xE2\x80", 0, 0},
      {"\xC3\x28", 0, 0},          // not a continuation byte
      {"\x80", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const Case& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(decodeUtf8(c.bytes, 0, cp), c.length) << ::testing::PrintToString(c.bytes);
    if (c.length) {
      EXPECT_EQ(cp, c.cp) << ::testing::PrintToString(c.bytes);
    }
  }
}
