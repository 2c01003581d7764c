/*
 * Builds the Turkish messages that carry run-time details, placing a folder, an error or a list of
 * warnings inside fixed wording.
 */
#include "texts.h"

namespace kurulum {

std::string askInstall(std::string_view installFolder) {
  // ZV_VERSION_TEXT is joined to its neighbours by the preprocessor's literal pasting, so it must
  // stay a string literal.
  return "Zenvar PDF " ZV_VERSION_TEXT " bu bilgisayara kurulsun mu?\n\nKurulacağı yer:\n" + std::string(installFolder) +
         "\n\nYönetici izni gerekmez; yalnızca sizin kullanıcı hesabınıza kurulur.";
}

std::string folderFailed(std::string_view error) {
  return "Kurulum klasörü oluşturulamadı:\n" + std::string(error);
}

std::string programFailed(std::string_view error) {
  return "Uygulama dosyası yazılamadı.\n\nZenvar PDF şu anda açıksa kapatıp kurulumu yeniden "
         "çalıştırın.\n\n(" +
         std::string(error) + ")";
}

std::string uninstallerFailed(std::string_view error) {
  return "Kaldırma programı yazılamadı:\n" + std::string(error);
}

std::string installed(const std::vector<std::string>& warnings) {
  std::string text =
      "Zenvar PDF kuruldu.\n\nBaşlat menüsünde ve masaüstünde kısayolu var. Bir PDF'e sağ tıklayıp "
      "\"Birlikte aç\" ile de açabilirsiniz.";
  if (!warnings.empty()) {
    text += "\n\nNot: ";
    // The separator goes before each warning but the first: "a" and "b" become "Not: a; b.", so
    // warnings carry no full stop themselves.
    for (size_t i = 0; i < warnings.size(); i++) text += (i ? "; " : "") + warnings[i];
    text += ".";
  }
  return text + "\n\nŞimdi açılsın mı?";
}

}  // namespace kurulum
