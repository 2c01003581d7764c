// The Linux window: one Qt 6 WebEngine view in a top-level window. It gives
// the behaviour the Windows window has (close handshake, full screen, open
// dialog, fatal message) through Qt's own means.
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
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
#include "shell.h"
#include "shell_close.h"
#include "single.h"

namespace {

const QString TITLE = QStringLiteral("Zenvar PDF");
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

std::string shellPick() {
  if (!window.load()) return {};
  auto chosen = std::make_shared<std::promise<std::string>>();
  auto result = chosen->get_future();
  post([chosen] {
    Window* w = window.load();
    // Opens in the documents folder rather than wherever the program was
    // started from, and later where the user last looked.
    static QString folder = QString::fromStdString(documentsDir());
    QFileDialog dialog(w, QStringLiteral("PDF aç"), folder, QStringLiteral("PDF belgesi (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Read and touched from a step away on a board: at least half of the
    // screen, so that names and dates are not cut off.
    if (QScreen* screen = w ? w->screen() : QGuiApplication::primaryScreen()) {
      QRect s = screen->availableGeometry();
      dialog.resize(std::max(dialog.sizeHint().width(), s.width() * 3 / 5),
                    std::max(dialog.sizeHint().height(), s.height() * 3 / 5));
    }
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
// dpi is 35 MB of pixels, at 600 dpi four times that.
constexpr int kPrintDpi = 300;

// Draws page i of `doc` fitted, centred and unrotated into the printer's
// printable area; the printer's orientation follows the page's.
void printPage(QPrinter& printer, QPainter& painter, QPdfDocument& doc, int i) {
  QSizeF points = doc.pagePointSize(i);
  if (points.isEmpty()) return;
  QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
  area.moveTo(0, 0);
  double scale = std::min(area.width() / points.width(), area.height() / points.height());
  QSizeF drawn = points * scale;
  QRectF target(area.x() + (area.width() - drawn.width()) / 2, area.y() + (area.height() - drawn.height()) / 2,
                drawn.width(), drawn.height());
  double fine = std::min(1.0, double(kPrintDpi) / printer.resolution());
  QImage image = doc.render(i, (drawn * fine).toSize());
  painter.drawImage(target, image);
}

QPageLayout::Orientation orientationOf(QPdfDocument& doc, int i) {
  QSizeF s = doc.pagePointSize(i);
  return s.width() > s.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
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

Printed printOnUiThread(const QString& path) {
  QPdfDocument doc;
  if (doc.load(path) != QPdfDocument::Error::None || doc.pageCount() < 1) return Printed::failed;
  QPrinter printer(QPrinter::HighResolution);
  // The job's name; printed to a file, Qt also names the file after it (in
  // the home folder), which must not be the copy being printed.
  printer.setDocName(QFileInfo(path).completeBaseName() + QStringLiteral(" - yazdırılan.pdf"));
  printer.setPageOrientation(orientationOf(doc, 0));
  QPrintDialog dialog(&printer, window.load());
  dialog.setWindowTitle(QStringLiteral("Yazdır"));
  dialog.setMinMax(1, doc.pageCount());
  dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                    QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
  if (dialog.exec() != QDialog::Accepted) return Printed::cancelled;
  std::vector<int> pages = chosenPages(printer, doc.pageCount());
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
      printPage(printer, painter, doc, i);
    }
  }
  return painter.end() ? Printed::printed : Printed::failed;
}

}  // namespace

Printed shellPrint(const std::string& path) {
  if (!window.load()) return Printed::unavailable;
  auto done = std::make_shared<std::promise<Printed>>();
  auto result = done->get_future();
  post([done, path] {
    Printed p = printOnUiThread(QString::fromStdString(path));
    if (Window* w = window.load()) w->activateWindow();
    done->set_value(p);
  });
  return result.get();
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
