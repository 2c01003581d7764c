// The Linux window: one Qt 6 WebEngine view in a top-level window. It gives
// the behaviour the Windows window has (close handshake, full screen, open
// dialog, fatal message) through Qt's own means.
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <unistd.h>

#include "app.h"
#include "files.h"
#include "handoffs.h"
#include "paths.h"
#include "printplan.h"
#include "shell.h"
#include "shell_close.h"
#include "single.h"

namespace {

const QString TITLE = QStringLiteral("Zenvar PDF");
// The page's background (--bg of index.html).
const QColor PAGE_GROUND(0xee, 0xf0, 0xf7);
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 800;

// The page does its own pinch zoom, and a horizontal swipe must not go back
// or forward; nothing is fetched behind the user's back.
const char* const BROWSER_FLAGS =
    "--disable-pinch --overscroll-history-navigation=0 "
    "--disable-background-networking --disable-features=Translate";

void destroyWindow();

class Window : public QWidget {
 public:
  QWebEngineView* view = nullptr;

 protected:
  // The first close is held back while the page saves; any later one, or
  // one after the page acknowledged, closes at once.
  void closeEvent(QCloseEvent* e) override {
    if (closeRequested()) {
      e->ignore();
      view->page()->runJavaScript(QString::fromStdString(closeScript(app.token)));
      startCloseTimer(destroyWindow);
      return;
    }
    e->accept();
    QCoreApplication::quit();
  }

  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && view) view->setFocus();
    QWidget::changeEvent(e);
  }
};

// Written once on the UI thread before the page is loaded; request threads
// only test it.
std::atomic<Window*> window{nullptr};
// UI thread only.
bool fullscreen = false;
bool restoreMaximized = true;

bool haveDisplay() {
  return !envVar("DISPLAY").empty() || !envVar("WAYLAND_DISPLAY").empty() || !envVar("QT_QPA_PLATFORM").empty();
}

// Chromium refuses to run as root with its sandbox on; the flag is given
// only then, so a normal user keeps the sandbox.
void setBrowserFlags() {
  std::string flags = BROWSER_FLAGS;
  if (geteuid() == 0) flags += " --no-sandbox";
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
}

// Qt's own dialogs (the open dialog, the print dialog, the message box)
// speak Turkish like the rest of the program, whatever the system's
// language, and write dates and sizes the Turkish way.
void translateDialogs(QApplication* a) {
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  auto* t = new QTranslator(a);
  if (t->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
              QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(t);
}

QApplication& application() {
  static int argc = 1;
  static char name[] = "zenvar-pdf";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    setBrowserFlags();
    // Qt WebEngine reports its start-up parameters on every run otherwise.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto* created = new QApplication(argc, argv);
    translateDialogs(created);
    QGuiApplication::setDesktopFileName(QStringLiteral("zenvar-pdf"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zenvar-pdf"), QIcon(QStringLiteral(":/zenvar-pdf.png"))));
    return created;
  }();
  return *a;
}

// Queued on the UI thread; runs in posting order, never waits.
void post(std::function<void()> fn) {
  QMetaObject::invokeMethod(&application(), std::move(fn), Qt::QueuedConnection);
}

void destroyWindow() {
  post([] {
    if (Window* w = window.load()) w->hide();
    QCoreApplication::quit();
  });
}

QWebEngineProfile* makeProfile(QObject* owner) {
  auto* profile = new QWebEngineProfile(QStringLiteral("zenvar-pdf"), owner);
  QString folder = QString::fromStdString(joinPath(app.appData, "webview"));
  profile->setPersistentStoragePath(folder);
  profile->setCachePath(folder + QStringLiteral("/cache"));
  return profile;
}

// The page's own title once it has one; the address (with the token in it)
// never reaches the title bar.
void followTitle(Window* w) {
  QObject::connect(w->view, &QWebEngineView::titleChanged, w, [w](const QString& title) {
    if (!title.isEmpty() && !title.contains(QStringLiteral("k="))) w->setWindowTitle(title);
  });
}

Window* makeWindow(QWebEngineProfile* profile) {
  auto* w = new Window;
  w->setWindowTitle(TITLE);
  w->view = new QWebEngineView(w);
  w->view->setPage(new QWebEnginePage(profile, w->view));
  // The engine's first frames come before the page has painted anything:
  // they show the page's own ground colour rather than a white box.
  w->view->page()->setBackgroundColor(PAGE_GROUND);
  w->view->setContextMenuPolicy(Qt::NoContextMenu);
  w->setFocusProxy(w->view);
  // The view fills the whole window and follows every size change.
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(w->view);
  followTitle(w);
  w->resize(WIDTH, HEIGHT);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect s = screen->geometry();
    w->move(s.x() + (s.width() - WIDTH) / 2, s.y() + (s.height() - HEIGHT) / 2);
  }
  return w;
}

// A later start handed its launch file over: the window comes to the front
// and the page opens the file by its own opening path, or takes it from the
// queue once it is ready. A window that is closing declines.
bool openHandedOff(const std::string& launch) {
  if (closing()) return false;
  bool now = queueHandOff(launch);
  post([launch, now] {
    Window* w = window.load();
    if (!w) return;
    // A window still starting shows itself, maximised, once it can be
    // drawn (showWhenDrawable); shown here it would stay at its first size.
    if (w->isVisible()) {
      w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
      w->raise();
      w->activateWindow();
    }
    if (std::string script = handOffScript(launch); now && !script.empty())
      w->view->page()->runJavaScript(QString::fromStdString(script));
  });
  return true;
}

// Shows the window, and asks for the maximised state only once it is
// mapped: a state set before that does not reach every window manager.
void showMaximizedOnce(Window* w) {
  if (w->isVisible()) return;
  w->show();
  post([w] { w->showMaximized(); });
}

// The view draws through a GPU-composited child that it makes once the page
// starts loading. A window shown before that child exists has to be made
// again by Qt with another surface: the user sees it vanish and come back,
// and the window manager forgets it. So the window is shown once that child
// is there (or after a few seconds, whatever happens).
void showWhenDrawable(Window* w) {
  class Watch : public QObject {
   public:
    explicit Watch(Window* w) : QObject(w), w_(w) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType()) {
        Window* w = w_;
        post([w] { showMaximizedOnce(w); });
        w_->view->removeEventFilter(this);
        deleteLater();
      }
      return false;
    }

   private:
    Window* w_;
  };
  w->view->installEventFilter(new Watch(w));
  QTimer::singleShot(3000, w, [w] { showMaximizedOnce(w); });
}

}  // namespace

bool shellHandOff(const std::string& launch) { return handOffToRunning(app.appData, launch); }

void runShell(const std::string& address) {
  if (!haveDisplay()) {
    shellFatal("Pencere açılamadı: ekran bulunamadı (DISPLAY ayarlı değil).");
    return;
  }
  QApplication& a = application();
  QWebEngineProfile* profile = makeProfile(&a);
  Window* w = makeWindow(profile);
  window.store(w);
  showWhenDrawable(w);
  w->view->load(QUrl(QString::fromStdString(address)));
  takeHandOffs(openHandedOff);
  a.exec();
  markClosing();
  window.store(nullptr);
}

void shellFatal(const std::string& text) {
  if (!haveDisplay()) {
    std::fputs((text + "\n").c_str(), stderr);
    return;
  }
  application();
  QMessageBox::critical(nullptr, TITLE, QString::fromStdString(text));
}

namespace {

// The open dialog is used with a finger on a board: rows at least this
// tall, icons this big, and text a quarter larger than the system's.
constexpr int kRowPx = 40;
constexpr int kIconPx = 32;
constexpr double kTextScale = 1.25;

// Where a teacher keeps files: the documents folder the program writes
// copies into, the desktop's own documents, desktop and downloads folders
// (the XDG user folders, named in the user's language, Belgeler, Masaüstü,
// İndirilenler on a Turkish desktop), and every USB stick or disk mounted
// for the user; each once, and only where it exists.
QList<QUrl> placesOf() {
  QStringList folders{QDir::homePath(), QString::fromStdString(documentsDir())};
  for (auto where : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation, QStandardPaths::DownloadLocation})
    folders << QStandardPaths::writableLocation(where);
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    QString root = v.rootPath();
    bool removable = root.startsWith(QStringLiteral("/media/")) || root.startsWith(QStringLiteral("/run/media/")) ||
                     root.startsWith(QStringLiteral("/mnt/"));
    if (removable && v.isValid() && v.isReady()) folders << root;
  }
  QList<QUrl> out{QUrl(QStringLiteral("file:"))};  // the computer: every disk
  QStringList seen;
  for (const QString& f : folders) {
    QString clean = QDir::cleanPath(f);
    if (f.isEmpty() || seen.contains(clean) || !QFileInfo(clean).isDir()) continue;
    seen << clean;
    out << QUrl::fromLocalFile(clean);
  }
  return out;
}

// Big rows and columns that fit: the name takes what the size and the date
// leave (the type column, "PDF belgesi" on every row, is left out).
void forFingers(QFileDialog& dialog) {
  QFont font = dialog.font();
  font.setPointSizeF(font.pointSizeF() * kTextScale);
  dialog.setFont(font);
  // Buttons, fields and tool buttons (back, up, new folder, the views)
  // as tall as the rows.
  dialog.setStyleSheet(QStringLiteral("QAbstractItemView::item, QPushButton, QLineEdit, QComboBox { min-height: %1px; }"
                                      "QToolButton { min-width: %1px; min-height: %1px; }")
                           .arg(kRowPx));
  for (auto* view : dialog.findChildren<QAbstractItemView*>()) view->setIconSize(QSize(kIconPx, kIconPx));
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* head = tree->header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < head->count(); c++) head->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    tree->hideColumn(2);
  }
}

// The side bar as wide as its longest place's name, within a third of the
// dialog.
void fitPlaces(QFileDialog& dialog, const QList<QUrl>& places) {
  auto* split = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  if (!split || split->count() != 2) return;
  QFontMetrics fm(dialog.font());
  int widest = 0;
  for (const QUrl& u : places) widest = std::max(widest, fm.horizontalAdvance(QFileInfo(u.toLocalFile()).fileName()));
  int side = std::min(dialog.width() / 3, widest + kIconPx + 3 * fm.averageCharWidth() + 16);
  split->setSizes({side, std::max(1, dialog.width() - side)});
}

// Read and touched from a step away on a board: three fifths of the
// screen, but on a small screen (a 1280 × 720 projector) at least 1000 by
// 640 pixels, within nine tenths of it.
QSize pickSize(QFileDialog& dialog, QScreen* screen) {
  QRect s = screen->availableGeometry();
  auto side = [](int screen, int least, int hint) {
    return std::max(hint, std::min(screen * 9 / 10, std::max(screen * 3 / 5, least)));
  };
  return {side(s.width(), 1000, dialog.sizeHint().width()), side(s.height(), 640, dialog.sizeHint().height())};
}

}  // namespace

std::string shellPick() {
  if (!window.load()) return {};
  auto chosen = std::make_shared<std::promise<std::string>>();
  auto result = chosen->get_future();
  post([chosen] {
    Window* w = window.load();
    // Opens in the documents folder rather than wherever the program was
    // started from, and later where the user last looked.
    static QString folder = QString::fromStdString(documentsDir());
    QFileDialog dialog(w, QStringLiteral("PDF aç"), QString(), QStringLiteral("PDF belgesi (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    QList<QUrl> places = placesOf();
    dialog.setSidebarUrls(places);
    // Set once the places are in, so that the side bar shows where the
    // dialog opens.
    dialog.setDirectory(folder);
    forFingers(dialog);
    if (QScreen* screen = w ? w->screen() : QGuiApplication::primaryScreen()) dialog.resize(pickSize(dialog, screen));
    fitPlaces(dialog, places);
    QString path;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().front();
    folder = dialog.directory().absolutePath();
    if (w) w->activateWindow();
    chosen->set_value(path.toStdString());
  });
  return result.get();
}

namespace {

// Pages are drawn for the printer at most this fine: a page of A4 at 300
// dpi is 35 MB of pixels, at 600 dpi four times that. A PDF whose owner
// allows only a low-resolution print gets pages of at most 150 dpi.
constexpr int kPrintDpi = 300;
constexpr int kCoarseDpi = 150;

// A document as the printer gets it: its pages' sizes in points as printed,
// and each page drawn into an image of a given size.
struct Printable {
  int count = 0;
  std::function<QSizeF(int)> size;
  std::function<QImage(int, QSize)> draw;
};

QPageLayout::Orientation orientationOf(const Printable& doc, int i) {
  QSizeF s = doc.size(i);
  return s.width() > s.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// Draws page i fitted, centred and upright into the printer's printable
// area, at the printer's resolution up to `dpi`.
void printPage(QPrinter& printer, QPainter& painter, const Printable& doc, int i, int dpi) {
  QSizeF points = doc.size(i);
  if (points.isEmpty()) return;
  QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
  area.moveTo(0, 0);
  double scale = std::min(area.width() / points.width(), area.height() / points.height());
  QSizeF drawn = points * scale;
  QRectF target(area.x() + (area.width() - drawn.width()) / 2, area.y() + (area.height() - drawn.height()) / 2,
                drawn.width(), drawn.height());
  double fine = std::min(1.0, double(dpi) / printer.resolution());
  painter.drawImage(target, doc.draw(i, (drawn * fine).toSize()));
}

// The pages the dialog's answer asks for, in order, 0-based.
std::vector<int> chosenPages(const QPrinter& printer, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; i++) {
    bool all = printer.printRange() != QPrinter::PageRange;
    if (all || printer.pageRanges().contains(i + 1)) out.push_back(i);
  }
  return out;
}

// Qt proposes a print to a file in the home folder (or the working folder)
// under the job's name; the proposal is put beside the document instead.
// The dialog's own field is the only way to give it without also choosing
// the file over the printers.
void proposeFile(QPrintDialog& dialog, const QString& fileName) {
  if (fileName.isEmpty()) return;
  if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"))) field->setText(fileName);
}

Printed printOnUiThread(const Printable& doc, const QString& jobName, const QString& fileName, int dpi) {
  if (doc.count < 1) return Printed::failed;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(jobName);
  printer.setPageOrientation(orientationOf(doc, 0));
  QPrintDialog dialog(&printer, window.load());
  dialog.setWindowTitle(QStringLiteral("Yazdır"));
  dialog.setMinMax(1, doc.count);
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                    QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
  proposeFile(dialog, fileName);
  if (dialog.exec() != QDialog::Accepted) return Printed::cancelled;
  std::vector<int> pages = chosenPages(printer, doc.count);
  if (pages.empty()) return Printed::cancelled;
  // Where the print system makes the copies itself, each page goes once.
  int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
  printer.setPageOrientation(orientationOf(doc, pages.front()));
  QPainter painter;
  if (!painter.begin(&printer)) return Printed::failed;
  bool first = true;
  for (int c = 0; c < copies; c++) {
    for (int i : pages) {
      if (!first) {
        printer.setPageOrientation(orientationOf(doc, i));
        if (!printer.newPage()) {
          painter.end();
          return Printed::failed;
        }
      }
      first = false;
      printPage(printer, painter, doc, i, dpi);
    }
  }
  return painter.end() ? Printed::printed : Printed::failed;
}

// A PDF file's pages as they are.
Printable pagesOf(QPdfDocument& pdf) {
  return {pdf.pageCount(), [&pdf](int i) { return pdf.pagePointSize(i); },
          [&pdf](int i, QSize px) { return pdf.render(i, px); }};
}

QPdfDocumentRenderOptions turned(int degrees) {
  using R = QPdfDocumentRenderOptions::Rotation;
  QPdfDocumentRenderOptions o;
  o.setRotation(degrees == 90 ? R::Clockwise90 : degrees == 180 ? R::Clockwise180 : degrees == 270 ? R::Clockwise270 : R::None);
  return o;
}

// The pages of an ink print: each page of the source (or a blank one) on
// white, turned by the view's rotation, with its ink layers from the sheet
// laid over it in order, the highlighter's multiplied as in the annotated
// copy. Both PDFs are drawn at the same size and turn, so the ink keeps its
// place on the page.
struct InkPages {
  const InkPrint& job;
  QPdfDocument& source;
  QPdfDocument& sheet;
  std::vector<int> firstLayer;  // per page, its first sheet page

  QSizeF size(int i) const {
    const PrintPage& p = job.pages[size_t(i)];
    QSizeF s = p.source ? source.pagePointSize(p.source - 1) : QSizeF(p.width, p.height);
    return job.rotation % 180 ? s.transposed() : s;
  }

  QImage draw(int i, QSize px) const {
    const PrintPage& p = job.pages[size_t(i)];
    QPdfDocumentRenderOptions turn = turned(job.rotation);
    QImage out(px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    if (p.source) painter.drawImage(0, 0, source.render(p.source - 1, px, turn));
    for (size_t k = 0; k < p.multiply.size(); k++) {
      painter.setCompositionMode(p.multiply[k] ? QPainter::CompositionMode_Multiply : QPainter::CompositionMode_SourceOver);
      painter.drawImage(0, 0, sheet.render(firstLayer[size_t(i)] + int(k), px, turn));
    }
    return out;
  }
};

// Whether the source and the sheet hold every page the plan names.
bool planFits(const InkPrint& job, QPdfDocument& source, QPdfDocument& sheet) {
  for (const PrintPage& p : job.pages)
    if (p.source > source.pageCount()) return false;
  return sheet.pageCount() == int(sheetPages(job.pages));
}

Printed printInkOnUiThread(const InkPrint& job) {
  QPdfDocument source, sheet;
  if (!job.source.empty() && source.load(QString::fromStdString(job.source)) != QPdfDocument::Error::None)
    return Printed::failed;
  if (sheetPages(job.pages) && sheet.load(QString::fromStdString(job.sheet)) != QPdfDocument::Error::None)
    return Printed::failed;
  if (!planFits(job, source, sheet)) return Printed::failed;
  InkPages pages{job, source, sheet, {}};
  int next = 0;
  for (const PrintPage& p : job.pages) {
    pages.firstLayer.push_back(next);
    next += int(p.multiply.size());
  }
  Printable doc{int(job.pages.size()), [&pages](int i) { return pages.size(i); },
                [&pages](int i, QSize px) { return pages.draw(i, px); }};
  QString file = QString::fromStdString(job.fileName);
  return printOnUiThread(doc, QFileInfo(file).completeBaseName(), file, job.coarse ? kCoarseDpi : kPrintDpi);
}

// Runs a print on the UI thread and waits for its answer.
Printed onUiThread(std::function<Printed()> print) {
  if (!window.load()) return Printed::unavailable;
  auto done = std::make_shared<std::promise<Printed>>();
  auto result = done->get_future();
  post([done, print = std::move(print)] {
    Printed p = print();
    if (Window* w = window.load()) w->activateWindow();
    done->set_value(p);
  });
  return result.get();
}

}  // namespace

Printed shellPrint(const std::string& path) {
  return onUiThread([path] {
    QPdfDocument pdf;
    QString file = QString::fromStdString(path);
    if (pdf.load(file) != QPdfDocument::Error::None) return Printed::failed;
    // The job's name; printed to a file, the file is named after it (never
    // the copy being printed).
    QFileInfo info(file);
    return printOnUiThread(pagesOf(pdf), info.completeBaseName() + QStringLiteral(" - yazdırılan.pdf"),
                           info.dir().filePath(info.completeBaseName() + QStringLiteral(" - yazdırılan.pdf")), kPrintDpi);
  });
}

Printed shellPrintInk(const InkPrint& job) {
  return onUiThread([&job] { return printInkOnUiThread(job); });
}

void shellFullscreen(bool on) {
  if (!window.load()) return;
  post([on] {
    Window* w = window.load();
    if (!w || on == fullscreen) return;
    if (on) {
      restoreMaximized = w->isMaximized();
      w->showFullScreen();
    } else if (restoreMaximized) {
      w->show();
      post([w] { w->showMaximized(); });
    } else {
      w->showNormal();
    }
    fullscreen = on;
  });
}

void shellQuit() {
  markClosing();
  destroyWindow();
}
