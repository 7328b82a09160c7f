// Draws the pictures of the sample site into a site folder: sample_images <site folder>.
#include <QGuiApplication>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "sample_images.h"

int main(int argc, char** argv) {
    // Fonts need a GUI application, never a screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "Usage: sample_images <site folder>\n";
        return 2;
    }
    try {
        for (const std::string& written : WriteSampleImages(argv[1]))
            std::cout << written << '\n';
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
