// screen_grab: saves what the X display shows (the whole primary screen) as a PNG file. The demo
// takes its screenshots with it under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>

#include <iostream>
#include <string>

namespace {

constexpr const char* Usage = "usage: screen_grab FILE.png\n";

// Written under a temporary name and renamed into place, so that a reader never sees half a
// picture.
bool SavePng(const QPixmap& picture, const std::string& fileName) {
    QSaveFile file(QString::fromStdString(fileName));
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).starts_with("-")) {
        std::cerr << Usage;
        return 2;
    }
    const QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen != nullptr ? screen->grabWindow(0) : QPixmap();
    if (picture.isNull()) {
        std::cerr << "screen_grab: the platform \"" << QGuiApplication::platformName().toStdString()
                  << "\" gave no picture of the screen\n";
        return 1;
    }
    if (!SavePng(picture, argv[1])) {
        std::cerr << "screen_grab: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
