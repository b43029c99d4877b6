// The floor of the start-up benchmark: a Qt program with one window holding one
// label, and nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Orvane"));
    label.setWindowTitle(QStringLiteral("Qt window"));
    label.resize(480, 300);
    label.show();
    return app.exec();
}
