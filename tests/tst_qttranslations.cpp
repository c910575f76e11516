// Qt's own texts (standard buttons, text field menus, the file dialog) in the program's
// language, whatever the system's.
#include "app/qttranslations.h"
#include "testenv.h"

#include <QtTest>
#include <QtWidgets>

namespace {

QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

} // namespace

class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBox_standardButtons_data();
    void messageBox_standardButtons();
    void textField_contextMenu();
    void fileDialog_labels();
};

void TestQtTranslations::initTestCase()
{
    // An English system, as in CI: the Chinese comes from the program, not from the locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(installQtTranslations(*qApp));
}

void TestQtTranslations::messageBox_standardButtons_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("button");
    QTest::addColumn<QString>("text");

    QTest::newRow("OK") << QMessageBox::Ok << "确定";
    QTest::newRow("Cancel") << QMessageBox::Cancel << "取消";
    QTest::newRow("Yes") << QMessageBox::Yes << "是(&Y)";
    QTest::newRow("No") << QMessageBox::No << "否(&N)";
}

void TestQtTranslations::messageBox_standardButtons()
{
    QFETCH(QMessageBox::StandardButton, button);
    QFETCH(QString, text);

    QMessageBox box(QMessageBox::Question, QStringLiteral("确认删除"),
        QStringLiteral("您确定要删除这篇文章吗？此操作无法撤销。"), button);
    QCOMPARE(box.button(button)->text(), text);
}

void TestQtTranslations::textField_contextMenu()
{
    QLineEdit field(QStringLiteral("文字"));
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QCOMPARE(actionTexts(menu.get()),
        (QStringList { "撤消(&U)\tCtrl+Z", "重做(&R)\tCtrl+Y", "剪切(&T)\tCtrl+X",
            "复制(&C)\tCtrl+C", "粘贴(&P)\tCtrl+V", "删除", "全选\tCtrl+A" }));
}

void TestQtTranslations::fileDialog_labels()
{
    // The dialog the featured image upload opens: Qt's own, not the desktop's.
    QFileDialog dialog(nullptr, QStringLiteral("选择图片"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QDialogButtonBox *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    const auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QVERIFY(lookIn);
    QCOMPARE(lookIn->text(), QStringLiteral("查找范围："));
}

QUILLMATE_TEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
