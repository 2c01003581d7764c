// Every text the setup shows, and the message-box flags it shows them with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kurulum {

// Message-box flags; `msg` adds MB_SETFOREGROUND to each.
enum MsgFlags : unsigned {
  kError = 0x10,          // MB_OK | MB_ICONERROR
  kAsk = 0x24,            // MB_YESNO | MB_ICONQUESTION
  kWarn = 0x30,           // MB_OK | MB_ICONWARNING
  kAskWarn = 0x34,        // MB_YESNO | MB_ICONWARNING
  kInfo = 0x40,           // MB_OK | MB_ICONINFORMATION
  kAskInfo = 0x44,        // MB_YESNO | MB_ICONINFORMATION
  kAskDefaultNo = 0x124,  // MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2
};

inline constexpr int kIdYes = 6;

inline constexpr std::string_view kCaption = "Zenvar PDF Kurulum";

// Install.
inline constexpr std::string_view kNoLocalAppData = "Kurulum klasörü bulunamadı (LOCALAPPDATA tanımlı değil).";
std::string askInstall(std::string_view installFolder);
std::string folderFailed(std::string_view error);
std::string programFailed(std::string_view error);
std::string uninstallerFailed(std::string_view error);
std::string installed(const std::vector<std::string>& warnings);
inline constexpr std::string_view kNoWebView2 =
    "Zenvar PDF kuruldu, ancak bu bilgisayarda Microsoft Edge WebView2 bileşeni bulunamadı. "
    "Uygulama onsuz açılmaz.\n\nMicrosoft'un WebView2 indirme sayfası açılsın mı? "
    "(Sayfadan \"Evergreen Bootstrapper\" seçeneğini indirip kurun.)";

// Warnings of the final install message.
inline constexpr std::string_view kStartMenuWarning = "Başlat menüsü kısayolu oluşturulamadı";
inline constexpr std::string_view kDesktopWarning = "Masaüstü kısayolu oluşturulamadı";
inline constexpr std::string_view kRegistryWarning = "Bazı kayıt defteri girdileri yazılamadı";

// Uninstall.
inline constexpr std::string_view kAskUninstall = "Zenvar PDF bu bilgisayardan kaldırılsın mı?";
inline constexpr std::string_view kProgramOpen = "Zenvar PDF şu anda açık görünüyor. Kapatıp yeniden deneyin.";
inline constexpr std::string_view kAskRemoveData =
    "PDF'lerin üzerine yaptığınız çizimler ve tahtalar da silinsin mi?\n\n\"Hayır\" derseniz saklanır; "
    "uygulamayı yeniden kurduğunuzda geri gelir.\n\n(\"- çizimli.pdf\" olarak kaydettiğiniz kopyalara "
    "dokunulmaz.)";
inline constexpr std::string_view kRemoved = "Zenvar PDF kaldırıldı.";

// The error text of a damaged payload (zlib's own words are English).
inline constexpr std::string_view kPayloadDamaged = "kurulum dosyasındaki uygulama paketi bozuk";

}  // namespace kurulum
