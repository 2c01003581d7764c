#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <variant>

#include "rules/entries.h"
#include "rules/rules.h"
#include "rules/texts.h"
#include "webview_find.h"

using namespace kurulum;

TEST(Kurulum, UninstallArgumentFoldsCase) {
  const struct {
    const char* arg;
    bool uninstall;
  } cases[] = {
      {"/uninstall", true},
      {"/UNINSTALL", true},
      {"/UnInStAlL", true},
      {"/unin\xC5\xBFtall", true},  // U+017F long s folds to s
      {"-uninstall", false},
      {"uninstall", false},
      {"/uninstal", false},
      {"/uninstalls", false},
      {"/uninstall ", false},
      {"/UN\xC4\xB0NSTALL", false},  // U+0130 folds to i only in Turkic rules
      {"/un\xC4\xB1nstall", false},  // U+0131 dotless i has no folding
      {"/unin\xC5", false},          // cut UTF-8 sequence
      {"\xC0\xAFuninstall", false},   // an overlong "/" is no "/"
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUninstallArg(c.arg), c.uninstall) << c.arg;
}

// A non-empty w6432 decides alone, and arch counts when it is empty: x86 with AMD64 gives the
// 32-bit build, empty with AMD64 the 64-bit one.
TEST(Kurulum, ArchitectureChoosesBuild) {
  const struct {
    const char* w6432;
    const char* arch;
    bool x64;
  } cases[] = {
      {"AMD64", "x86", true},  // 32-bit setup on 64-bit Windows
      {"amd64", "x86", true},
      {"", "x86", false},      // 32-bit Windows
      {"ARM64", "x86", false}, // ARM64 Windows runs the 32-bit build
      {"", "AMD64", true},
      {"", "", false},
      {"x86", "AMD64", false},
  };
  for (const auto& c : cases) EXPECT_EQ(archIs64(c.w6432, c.arch), c.x64) << c.w6432 << "/" << c.arch;
}

TEST(Kurulum, EstimatedSizeIsTwoAndAHalfTimesInKiB) {
  // 4846578 * 2.5 is 12116445 bytes, or 11832.47 KiB, and the fraction is dropped. The 409 row
  // proves the cut, since rounding to the nearest KiB would give 1 there.
  EXPECT_EQ(estimatedSize(4846578), 11832u);
  EXPECT_EQ(estimatedSize(4901407), 11966u);
  EXPECT_EQ(estimatedSize(0), 0u);
  EXPECT_EQ(estimatedSize(409), 0u);  // 1022 bytes: below one KiB
  EXPECT_EQ(estimatedSize(410), 1u);
}

TEST(Kurulum, PathsAndCommands) {
  EXPECT_EQ(joinPath("C:\\Users\\a\\AppData\\Local", "Programs"), "C:\\Users\\a\\AppData\\Local\\Programs");
  // A drive root already ends in a separator, and no second one is added.
  EXPECT_EQ(joinPath("C:\\", "Programs"), "C:\\Programs");
  EXPECT_EQ(lastElement("C:\\x\\Zenvar PDF"), "Zenvar PDF");
  EXPECT_EQ(lastElement("Zenvar PDF"), "Zenvar PDF");
  EXPECT_TRUE(equalsIgnoringCase(lastElement("C:\\x\\zenvar pdf"), "Zenvar PDF"));
  // A trailing separator changes the last element, so a folder path has to come without one to
  // match the name.
  EXPECT_FALSE(equalsIgnoringCase(lastElement("C:\\x\\Zenvar PDF\\"), "Zenvar PDF"));
  // Both parts are quoted because either path may hold spaces; the shell puts the document's path
  // in place of %1.
  EXPECT_EQ(openCommand("C:\\p\\Zenvar PDF.exe"), "\"C:\\p\\Zenvar PDF.exe\" \"%1\"");
  EXPECT_EQ(uninstallString("C:\\p\\Kald\xC4\xB1r.exe"), "\"C:\\p\\Kald\xC4\xB1r.exe\" /uninstall");
  // Three pings to the local host take about two seconds, time for the running program to end, as
  // Windows won't delete the file of a running program. The single & runs rmdir whatever ping
  // returns.
  EXPECT_EQ(selfRemovalCommand("C:\\p\\Zenvar PDF"),
            "cmd /c ping -n 3 127.0.0.1 >nul & rmdir /s /q \"C:\\p\\Zenvar PDF\"");
}

TEST(Kurulum, InstalledMessageListsWarnings) {
  const std::string head =
      "Zenvar PDF kuruldu.\n\nBaşlat menüsünde ve masaüstünde kısayolu var. Bir PDF'e sağ tıklayıp \"Birlikte "
      "aç\" ile de açabilirsiniz.";
  // Without warnings the whole note paragraph is left out, not just its text.
  EXPECT_EQ(installed({}), head + "\n\nŞimdi açılsın mı?");
  EXPECT_EQ(installed({std::string(kDesktopWarning)}),
            head + "\n\nNot: Masaüstü kısayolu oluşturulamadı.\n\nŞimdi açılsın mı?");
  // Several warnings share one note, joined by semicolons in the order given and closed by one
  // full stop.
  EXPECT_EQ(installed({std::string(kStartMenuWarning), std::string(kDesktopWarning), std::string(kRegistryWarning)}),
            head +
                "\n\nNot: Başlat menüsü kısayolu oluşturulamadı; Masaüstü kısayolu oluşturulamadı; Bazı kayıt "
                "defteri girdileri yazılamadı.\n\nŞimdi açılsın mı?");
}

TEST(Kurulum, RegistryEntriesInOrder) {
  InstallPaths p{"C:\\L\\Zenvar PDF", "C:\\L\\Zenvar PDF\\Zenvar PDF.exe", "C:\\L\\Zenvar PDF\\Kald\xC4\xB1r.exe"};
  auto entries = registryEntries(p, 4846578);
  // Stops the test here on a wrong count, because the loop and the lambda below index entries
  // without a check.
  ASSERT_EQ(entries.size(), 7u);
  const char* keys[] = {
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zenvar PDF",
      "Software\\Classes\\zenvar.PDF",
      "Software\\Classes\\zenvar.PDF\\DefaultIcon",
      "Software\\Classes\\zenvar.PDF\\shell\\open\\command",
      "Software\\Classes\\.pdf\\OpenWithProgids",
      "Software\\Classes\\Applications\\Zenvar PDF.exe\\shell\\open\\command",
      "Software\\Classes\\Applications\\Zenvar PDF.exe\\SupportedTypes",
  };
  for (size_t i = 0; i < 7; i++) EXPECT_EQ(entries[i].key, keys[i]);
  // Finds a value by name, so the order of values inside a key is free while the order of the keys
  // is fixed.
  auto value = [&](size_t i, const std::string& name) -> const RegData& {
    for (const auto& v : entries[i].values)
      if (v.name == name) return v.data;
    // Static because the lambda returns a reference, which must outlive the call. It holds a
    // string, so asking it for another type throws bad_variant_access on top of the recorded
    // failure.
    static const RegData none = std::string("<missing>");
    ADD_FAILURE() << "no value " << name << " in " << keys[i];
    return none;
  };
  EXPECT_EQ(entries[0].values.size(), 9u);
  EXPECT_EQ(std::get<std::string>(value(0, "UninstallString")), "\"C:\\L\\Zenvar PDF\\Kald\xC4\xB1r.exe\" /uninstall");
  EXPECT_EQ(std::get<uint32_t>(value(0, "EstimatedSize")), 11832u);
  EXPECT_EQ(std::get<uint32_t>(value(0, "NoModify")), 1u);
  // The ,0 selects the first icon in the program file.
  EXPECT_EQ(std::get<std::string>(value(2, "")), "C:\\L\\Zenvar PDF\\Zenvar PDF.exe,0");
  EXPECT_EQ(std::get<std::string>(value(3, "")), "\"C:\\L\\Zenvar PDF\\Zenvar PDF.exe\" \"%1\"");
  // Under OpenWithProgids the name of the value carries the information, so its data stays empty.
  EXPECT_TRUE(std::get<std::vector<uint8_t>>(value(4, "zenvar.PDF")).empty());
  EXPECT_EQ(std::get<std::string>(value(5, "")), std::get<std::string>(value(3, "")));
  EXPECT_EQ(std::get<std::string>(value(6, ".pdf")), "");
}

// The WebView2 runtime lookup that the setup and the program share.
namespace {

using webview2::Hive;

// Taken by position, so these three names hold only while kChannels keeps its order. The first
// lookup test compares the stable key with its literal text.
const std::string kStable = webview2::channelKey(webview2::kChannels[0]);
const std::string kBeta = webview2::channelKey(webview2::kChannels[1]);
const std::string kCanary = webview2::channelKey(webview2::kChannels[3]);

// An in-memory registry of hive, key and folder; on duplicates the first entry wins.
struct Registry {
  std::vector<std::tuple<Hive, std::string, std::string>> values;
  webview2::RuntimeQuery query(std::string arch = "x64") const {
    webview2::RuntimeQuery q;
    q.arch = std::move(arch);
    // Captures this, so the Registry must outlive each query made from it. A missing key gives
    // nullopt, which differs from a key registered with an empty string.
    q.folderOf = [this](Hive hive, const std::string& key) -> std::optional<std::string> {
      for (const auto& [h, k, v] : values) {
        if (h == hive && k == key) return v;
      }
      return std::nullopt;
    };
    return q;
  }
};

std::vector<std::string> dlls(const webview2::RuntimeQuery& q) {
  std::vector<std::string> out;
  for (const auto& r : webview2::findRuntimes(q)) out.push_back(r.dll);
  return out;
}

// Ends in a separator so that a version can follow directly. It is a plain pointer, which is why
// literals added to it are wrapped in std::string first.
const char* const kApp = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\";
std::string dllOf(const std::string& version, const std::string& arch = "x64") {
  return kApp + version + "\\EBWebView\\" + arch + "\\EmbeddedBrowserWebView.dll";
}

}  // namespace

TEST(WebView2Lookup, ChannelsHivesAndVersions) {
  EXPECT_EQ(kStable, "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
  struct Case {
    const char* name;
    Registry reg;
    std::vector<std::string> want;
  };
  // The versions rise from stable to canary in the mixed case, so sorting by version alone would
  // give the reverse of the wanted order.
  const std::string v120 = "120.0.2210.91", v121 = "121.0.2277.83", v122 = "122.0.2365.16";
  const Case cases[] = {
      {"nothing registered", {}, {}},
      {"machine-wide stable", {{{Hive::machine, kStable, kApp + v120}}}, {dllOf(v120)}},
      {"current user only", {{{Hive::user, kStable, kApp + v120}}}, {dllOf(v120)}},
      {"both hives: the newer first",
       {{{Hive::machine, kStable, kApp + v120}, {Hive::user, kStable, kApp + v121}}},
       {dllOf(v121), dllOf(v120)}},
      {"stable before beta before canary, whatever their versions",
       {{{Hive::user, kCanary, kApp + v122}, {Hive::machine, kBeta, kApp + v121},
         {Hive::machine, kStable, kApp + v120}}},
       {dllOf(v120), dllOf(v121), dllOf(v122)}},
      {"a trailing separator", {{{Hive::machine, kStable, kApp + v120 + "\\"}}}, {dllOf(v120)}},
      {"empty, not a version, too old",
       {{{Hive::machine, kStable, ""}, {Hive::user, kStable, kApp + std::string("latest")},
         {Hive::machine, kBeta, kApp + std::string("98.0.1108.62")}, {Hive::user, kBeta, "0.0.0.0"}}},
       {}},
      {"the oldest build that is tried", {{{Hive::machine, kStable, kApp + std::string("99.0.1150.38")}}},
       {dllOf("99.0.1150.38")}},
  };
  for (const auto& c : cases) EXPECT_EQ(dlls(c.reg.query()), c.want) << c.name;
}

TEST(WebView2Lookup, PreferenceFixedFolderAndArchitecture) {
  Registry reg{{{Hive::machine, kStable, kApp + std::string("120.0.2210.91")},
                {Hive::user, kCanary, kApp + std::string("122.0.2365.16")}}};
  auto q = reg.query("x86");
  EXPECT_EQ(dlls(q), (std::vector<std::string>{dllOf("120.0.2210.91", "x86"), dllOf("122.0.2365.16", "x86")}));
  // Preference 1 turns the channel order round, putting canary first; 0 gives the same front entry
  // as no preference.
  q.channelPreference = "1";
  EXPECT_EQ(dlls(q), (std::vector<std::string>{dllOf("122.0.2365.16", "x86"), dllOf("120.0.2210.91", "x86")}));
  q.channelPreference = "0";
  EXPECT_EQ(dlls(q).front(), dllOf("120.0.2210.91", "x86"));

  // Both registered runtimes are still there and the preference is still set, yet neither adds to
  // the result.
  q.fixedFolder = "D:\\WebView2\\Fixed";
  auto found = webview2::findRuntimes(q);
  ASSERT_EQ(found.size(), 1u) << "a fixed-version folder is used alone";
  EXPECT_EQ(found[0].dll, "D:\\WebView2\\Fixed\\EBWebView\\x86\\EmbeddedBrowserWebView.dll");
  EXPECT_EQ(found[0].kind, webview2::RuntimeKind::fixedVersion);
  EXPECT_EQ(webview2::findRuntimes(reg.query())[0].kind, webview2::RuntimeKind::installed);
}

TEST(WebView2Lookup, RelativeFixedFolderLiesInTheProgramsFolder) {
  const std::string tail = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  for (auto [given, dir] : std::vector<std::pair<std::string, std::string>>{
           {"Fixed", "C:\\Okul\\Zenvar PDF\\Fixed"},
           {".\\Fixed", "C:\\Okul\\Zenvar PDF\\Fixed"},
           {"rt/120", "C:\\Okul\\Zenvar PDF\\rt/120"},
           {"D:\\WebView2", "D:\\WebView2"},
           {"d:/WebView2", "d:/WebView2"},
           {"\\\\server\\share\\rt", "\\\\server\\share\\rt"},
           {"\\rt", "\\rt"},
       }) {
    webview2::RuntimeQuery q;
    q.arch = "x64";
    q.fixedFolder = given;
    q.programFolder = "C:\\Okul\\Zenvar PDF";
    auto found = webview2::findRuntimes(q);
    ASSERT_EQ(found.size(), 1u) << given;
    EXPECT_EQ(found[0].dll, dir + tail) << given;
  }
}

TEST(WebView2Lookup, VersionText) {
  // The extra parentheses keep the commas of the array from being read as separate macro
  // arguments.
  EXPECT_EQ(webview2::parseVersion("120.0.2210.91"), (std::array<unsigned, 4>{120, 0, 2210, 91}));
  // Exactly four numeric parts are accepted, with no sign, blank or empty part.
  for (const char* bad : {"", "120", "120.0.2210", "120.0.2210.91.1", "120.0.x.91", "120..2210.91", "-1.0.0.0",
                          " 120.0.2210.91", "120.0.2210.91 "})
    EXPECT_FALSE(webview2::parseVersion(bad)) << bad;
}
