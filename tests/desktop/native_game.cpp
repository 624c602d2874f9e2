// A stand-in for a native Wayland game: a Qt 6 window (run with QT_QPA_PLATFORM=wayland)
// in full screen, painted in a colour of its own (0x00c000 unless given), that appends one
// line per key it receives to a file, as it comes. Like Qt 6.4 applications on KWin it
// asks for the activation again whenever it regains the focus. Full screen on the first
// output, or on the one numbered (from 0).
// Usage: native_game KEYS_FILE [RRGGBB [OUTPUT]]
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Game : public QWidget {
  public:
    Game(const char* path, QColor colour) : keys_(QString::fromLocal8Bit(path)) {
        keys_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        setWindowTitle(QStringLiteral("GAME"));
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colour);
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
    const QColor colour(argc >= 3 ? QStringLiteral("#") + QString::fromLatin1(argv[2])
                                  : QStringLiteral("#00c000"));
    if (argc < 2 || argc > 4 || !colour.isValid()) {
        std::fprintf(stderr, "usage: %s KEYS_FILE [RRGGBB [OUTPUT]]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    Game game(argv[1], colour);
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int output = argc == 4 ? std::atoi(argv[3]) : 0;
    if (output < 0 || output >= screens.size()) {
        std::fprintf(stderr, "no output %d\n", output);
        return 2;
    }
    game.setScreen(screens[output]);
    game.setGeometry(screens[output]->geometry());
    game.showFullScreen();
    return QApplication::exec();
}
