// The yardstick for the benchmarks: the least a Qt Widgets program of this kind needs.
// One top-level window that exists on the display but stays hidden, and one 60 s
// precise timer whose slot does nothing. The bench compares the program's idle
// wakeups, memory and start-up against this.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget window;
    window.winId();  // a real X window, never mapped

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(60000);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();

    return QApplication::exec();
}
