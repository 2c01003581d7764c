# The Debian package of the Linux build (`make package`): both programs, the
# desktop entry, the icon in the hicolor theme, AppStream metainfo and a
# copyright file carrying the licences of what the program bundles.
set(ZV_RES ${CMAKE_SOURCE_DIR}/pdf/res)
set(ZV_NM ${CMAKE_SOURCE_DIR}/node_modules)

# hicolor PNGs, taken from the images of the Windows icon.
set(ZV_ICONS ${CMAKE_BINARY_DIR}/icons/hicolor)
find_program(ZV_NODE node REQUIRED)
add_custom_command(OUTPUT ${ZV_ICONS}/256x256/apps/zenvar-pdf.png
  COMMAND ${ZV_NODE} ${ZV_RES}/ico-pngs.mjs ${ZV_RES}/zenvar-pdf.ico ${ZV_ICONS}
  DEPENDS ${ZV_RES}/ico-pngs.mjs ${ZV_RES}/zenvar-pdf.ico
  COMMENT "Icon images for the hicolor theme" VERBATIM)
add_custom_target(zv_icons ALL DEPENDS ${ZV_ICONS}/256x256/apps/zenvar-pdf.png)

# copyright: the program's own notice, then each bundled component with its
# licence text as it ships in the npm package.
set(ZV_COPYRIGHT ${CMAKE_BINARY_DIR}/copyright)
file(READ ${ZV_RES}/copyright.head text)
# Each entry: files of the page tree inside the programs | what they are |
# licence | licence text.
foreach(part
    "lib/pdf.min.js lib/pdf.worker.min.js|PDF.js 3.11.174|Apache-2.0|${ZV_NM}/pdfjs-dist/LICENSE"
    "lib/cmaps/*|Adobe CMap files shipped with PDF.js|BSD-3-clause|${ZV_NM}/pdfjs-dist/cmaps/LICENSE"
    "lib/standard_fonts/Foxit*.pfb|Foxit fonts shipped with PDF.js|BSD-3-clause|${ZV_NM}/pdfjs-dist/standard_fonts/LICENSE_FOXIT"
    "lib/standard_fonts/Liberation*.ttf|Liberation Sans fonts shipped with PDF.js|OFL-1.1|${ZV_NM}/pdfjs-dist/standard_fonts/LICENSE_LIBERATION"
    "lib/pdf-lib.min.js|pdf-lib 1.17.1|MIT|${ZV_NM}/pdf-lib/LICENSE.md"
    "lib/pdf-lib.min.js|pako, bundled inside pdf-lib|MIT|${ZV_NM}/pako/LICENSE"
    "lib/pdf-lib.min.js|tslib, bundled inside pdf-lib|0BSD|${ZV_NM}/tslib/LICENSE.txt")
  string(REPLACE "|" ";" f "${part}")
  list(GET f 0 files)
  list(GET f 1 what)
  list(GET f 2 licence)
  list(GET f 3 src)
  file(READ ${src} body)
  # Debian's copyright format: licence text lines indented, empty ones as " .".
  string(REGEX REPLACE "\r" "" body "${body}")
  string(REGEX REPLACE "^\n+" "" body "${body}")
  string(REGEX REPLACE "\n+$" "" body "${body}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" body "${body}")
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" body "${body}")
  string(REGEX REPLACE "\n" "\n " body "${body}")
  string(APPEND text "\nFiles: ${files}\nCopyright: as stated in the licence text\nComment: ${what}, embedded in the programs' page tree\nLicense: ${licence}\n ${body}\n")
endforeach()
file(CONFIGURE OUTPUT ${ZV_COPYRIGHT} CONTENT "${text}" @ONLY)

include(GNUInstallDirs)
install(TARGETS zenvar-pdf zenvar-pdf-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZV_RES}/zenvar-pdf.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZV_RES}/tr.zenvar.pdf.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ZV_ICONS} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${ZV_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zenvar-pdf)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zenvar-pdf)
set(CPACK_PACKAGE_VENDOR "${ZV_COMPANY}")
set(CPACK_PACKAGE_CONTACT "Zenvar PDF <destek@zenvar.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF okuyun ve kalemle üzerine yazın")
set(CPACK_PACKAGE_DESCRIPTION "Dokunmatik ekranlar ve akıllı tahtalar için kalemle çalışan PDF okuyucusu.\n Notlar programın kendi verisinde saklanır; istendiğinde çizimli bir kopya yazılır.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening saved copies with their default program goes through xdg-open;
# Qt's Turkish dialog texts come with the translations package, and PDFs
# whose Chinese, Japanese or Korean fonts are not embedded need a CJK font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-cjk")
include(CPack)
