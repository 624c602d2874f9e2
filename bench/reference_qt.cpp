// The yardstick for the benchmarks: the least a Qt Widgets program of this kind needs.
// One top-level window that exists on the display but stays hidden, and one 60 s
// precise timer whose slot does nothing. The bench compares the program's idle
// wakeups, memory and start-up against this.
//
// With --time-over <usage dir> it is the yardstick of the time-over screen instead: each
// tick writes the count into the usage file there, as the program does, and the tick
// that goes over the allowance shows the window maximised and active, with the screen's
// texts in its fonts and colours on plain Qt widgets (no task switch, no waits for the
// window manager, no first frame rendered ahead). Its CPU and memory are what Qt and the
// installed fonts cost for that screen.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The value of "<user> <key>=" in the usage file, or the fallback.
long read_value(const std::string& file, const std::string& key, long fallback) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return fallback;
}

QFont arial(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void colour(QWidget& widget, QPalette::ColorRole role, QColor value) {
    QPalette palette = widget.palette();
    palette.setColor(role, value);
    widget.setPalette(palette);
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool time_over = argc == 3 && std::strcmp(argv[1], "--time-over") == 0;
    const std::string dir = time_over ? argv[2] : std::string();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QWidget window;
    window.winId();  // a real X window, never mapped

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(60000);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });

    // The time-over yardstick's controls, made at start and hidden, as the program's are.
    QLabel* message = nullptr;
    QPushButton* button = nullptr;
    QLabel* about = nullptr;
    std::string file;
    std::string user;
    long count = 0;
    long allowance = 0;
    if (time_over) {
        const passwd* entry = getpwuid(getuid());
        user = entry != nullptr ? entry->pw_name : "user";
        file = dir + "/Nubrix.ini";
        count = read_value(file, user + " Dauer", 0);
        allowance = read_value(file, user + " genehmigt", 30);
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        colour(window, QPalette::Window, QColor(1, 0, 66));
        window.setAutoFillBackground(true);
        message = new QLabel(&window);
        button = new QPushButton(QStringLiteral("Ich schalte gleich aus"), &window);
        about = new QLabel(&window);
        about->setText(
            QStringLiteral("Nu-Morvane 1.01.0005 \u00a9 Bravolin\nBravolin\n"
                           "EDV-Dienstleistungen\nLindenstra\u00dfe 12\n"
                           "34117 Kassel (Deutschland)\n\nTelefon: 0561 7391 2240\n"
                           "Telefax: 0561 7391 2241\nInternet: www.bravolin.example\n"
                           "E-Mail: info@bravolin.example"));
        colour(*message, QPalette::WindowText, QColor(255, 255, 0));
        colour(*about, QPalette::WindowText, QColor(255, 255, 255));
        button->setFont(arial(15.75));
        about->setFont(arial(8.25));
        QObject::disconnect(&timer, nullptr, nullptr, nullptr);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++count;
            // Written and renamed into place, as the program replaces the usage file.
            const std::string temporary = file + ".tmp";
            {
                std::ofstream out(temporary, std::ios::trunc);
                out << "[Nu-Morvane]\n"
                    << user << " genehmigt=" << allowance << "\n"
                    << user << " Dauer=" << count << "\n";
            }
            std::rename(temporary.c_str(), file.c_str());
            if (count <= allowance) return;
            // The screen: the message centred, the button under it, the about text below.
            message->setFont(arial(14));
            message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            message->setText(
                QStringLiteral("Deine Spielzeit ist abgelaufen!\n"
                               "Bitte den Computer ausschalten!"));
            window.setGeometry(window.screen()->geometry());
            window.showMaximized();
            const QSize size = window.size();
            for (QWidget* control : {static_cast<QWidget*>(message), static_cast<QWidget*>(button),
                                     static_cast<QWidget*>(about)}) {
                control->adjustSize();
            }
            message->move((size.width() - message->width()) / 2,
                          size.height() / 2 - message->height());
            button->resize(232, 32);
            button->move((size.width() - button->width()) / 2, size.height() / 2 + 16);
            about->move((size.width() - about->width()) / 2, size.height() / 2 + 56);
            window.activateWindow();
        });
    }
    timer.start();

    return QApplication::exec();
}
