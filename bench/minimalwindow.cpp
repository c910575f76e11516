// The floor of the start-up case: the least a Qt Widgets program does to show a main window
// with one line of Chinese text in the program's font, so that it loads the CJK font the
// program's window needs for its own Chinese texts.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("欢迎使用，写下今天的第一篇文章。")));
    window.show();
    return app.exec();
}
