// A stand-in for a native Wayland game: a Qt 6 window (run with QT_QPA_PLATFORM=wayland)
// in full screen, painted in a colour of its own (0x00c000), that appends one line per
// key it receives to a file, as it comes. Like Qt 6.4 applications on KWin it asks for
// the activation again whenever it regains the focus.
// Usage: native_game KEYS_FILE
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>

namespace {

class Game : public QWidget {
  public:
    explicit Game(const char* path) : keys_(QString::fromLocal8Bit(path)) {
        keys_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        setWindowTitle(QStringLiteral("GAME"));
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(0x00, 0xc0, 0x00));
        setPalette(colours);
        setAutoFillBackground(true);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys_.write(QKeySequence(event->key()).toString().toUtf8() + "\n");
    }

  private:
    QFile keys_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s KEYS_FILE\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    Game game(argv[1]);
    game.showFullScreen();
    return QApplication::exec();
}
