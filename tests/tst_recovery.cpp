#include "messageboxhelper.h"
#include "storage/databasemanager.h"
#include "storage/recoverystore.h"
#include "testenv.h"
#include "ui/quillmate.h"
#include "windowtesting.h"

#include <QSqlQuery>
#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;
using Box = MessageBoxHelper::Box;
using Boxes = QList<Box>;

// The editor's unsaved work survives a crash: kept in the store a moment after typing stops,
// offered back at the next start, gone once saved or thrown away.
class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void store_keepsEveryFieldOfTheCopy();
    void store_fileWithoutCopy_isLeftAsItWas();
    void typing_leavesACopyOnceTheEditorIsStill_savingDropsIt();
    void start_withCopy_offersIt_data();
    void start_withCopy_offersIt();

private:
    static RecoveryStore *recovery() { return DatabaseManager::instance()->recovery(); }
};

namespace {

QString storeFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/quillmate.db");
}

Post unsavedPost(int id)
{
    Post post(id, QStringLiteral("写到一半的文章"), QStringLiteral("第一段。\n\n第二段还没写完"),
        QStringLiteral("摘要"), QDateTime(QDate(2026, 12, 17), QTime(9, 30)),
        QStringLiteral("安"), PostStatus::Draft);
    post.setCategories({ QStringLiteral("随笔"), QStringLiteral("Fish & Chips") });
    post.setTags({ QStringLiteral("qt") });
    post.setFeaturedImageUrl(QStringLiteral("https://example.org/a.png"));
    return post;
}

Box recoveryQuestion(const QString &title)
{
    return MessageBoxHelper::question(QStringLiteral("恢复未保存的内容"),
        QStringLiteral("羽笺上次没有正常关闭，编辑器中有尚未保存的内容：\n\n%1\n\n是否恢复到编辑器？"
                       "选择“否”将丢弃这些内容。")
            .arg(title));
}

} // namespace

void TestRecovery::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspire"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillmate"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestRecovery::init()
{
    DatabaseManager::instance()->close();
    QFile::remove(storeFile());
    QVERIFY(DatabaseManager::instance()->initialize());
}

void TestRecovery::store_keepsEveryFieldOfTheCopy()
{
    const Post post = unsavedPost(7);
    QVERIFY(recovery()->save(post));
    const std::optional<Post> copy = recovery()->load();
    QVERIFY(copy);
    QCOMPARE(copy->getId(), 7);
    QCOMPARE(copy->getTitle(), post.getTitle());
    QCOMPARE(copy->getContent(), post.getContent());
    QCOMPARE(copy->getExcerpt(), post.getExcerpt());
    QCOMPARE(copy->getPublishDate(), post.getPublishDate());
    QCOMPARE(copy->getAuthor(), post.getAuthor());
    QCOMPARE(copy->getCategories(), post.getCategories());
    QCOMPARE(copy->getTags(), post.getTags());
    QCOMPARE(copy->getFeaturedImageUrl(), post.getFeaturedImageUrl());

    // One copy at a time: the next replaces it.
    QVERIFY(recovery()->save(unsavedPost(-1)));
    QCOMPARE(recovery()->load()->getId(), -1);
    QVERIFY(recovery()->clear());
    QVERIFY(!recovery()->load());
}

void TestRecovery::store_fileWithoutCopy_isLeftAsItWas()
{
    QVERIFY(!recovery()->load());
    QVERIFY(recovery()->clear());
    QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'recovery_copy'"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

void TestRecovery::typing_leavesACopyOnceTheEditorIsStill_savingDropsIt()
{
    MessageBoxHelper boxes;
    Quillmate window;
    window.show();
    trigger(window, "actionNew");
    lineEdit(window, "titleEdit")->setText(QStringLiteral("新文章"));
    child<QPlainTextEdit>(window, "contentEdit")->setPlainText(QStringLiteral("还没保存的字"));

    QTRY_VERIFY_WITH_TIMEOUT(recovery()->load().has_value(), 10000);
    QCOMPARE(recovery()->load()->getTitle(), QStringLiteral("新文章"));
    QCOMPARE(recovery()->load()->getContent(), QStringLiteral("还没保存的字"));
    QCOMPARE(recovery()->load()->getId(), -1);

    trigger(window, "actionSave");
    QVERIFY(!recovery()->load());
    QCOMPARE(boxes.seen(),
        Boxes { MessageBoxHelper::information(
            QStringLiteral("保存成功"), QStringLiteral("文章已成功保存。")) });
}

void TestRecovery::start_withCopy_offersIt_data()
{
    QTest::addColumn<bool>("ofStoredPost");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("new post, restored") << false << QMessageBox::Yes;
    QTest::newRow("stored post, restored") << true << QMessageBox::Yes;
    QTest::newRow("stored post, thrown away") << true << QMessageBox::No;
}

void TestRecovery::start_withCopy_offersIt()
{
    QFETCH(bool, ofStoredPost);
    QFETCH(QMessageBox::StandardButton, answer);

    int id = -1;
    if (ofStoredPost) {
        Post stored(-1, QStringLiteral("已保存的标题"), QStringLiteral("已保存的正文"), QString(),
            QDateTime(QDate(2026, 12, 1), QTime(8, 0)), QStringLiteral("安"), PostStatus::Draft);
        QVERIFY(DatabaseManager::instance()->savePost(stored));
        id = stored.getId();
    }
    // What a run that was killed left behind.
    QVERIFY(recovery()->save(unsavedPost(id)));

    MessageBoxHelper boxes;
    boxes.answer(answer);
    Quillmate window;
    window.show();
    QTRY_COMPARE(boxes.seen(), Boxes { recoveryQuestion(QStringLiteral("写到一半的文章")) });

    if (answer == QMessageBox::No) {
        QVERIFY(!recovery()->load());
        QCOMPARE(lineEdit(window, "titleEdit")->text(), QString());
        QCOMPARE(DatabaseManager::instance()->getPostById(id).getTitle(),
            QStringLiteral("已保存的标题"));
        return;
    }
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("写到一半的文章"));
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(),
        QStringLiteral("第一段。\n\n第二段还没写完"));
    QCOMPARE(texts(child<QListWidget>(window, "tagsList")), QStringList { "qt" });
    // Restored is not saved: the copy stays until the user saves, and saving writes the
    // recovered text over the post it belongs to, not into a new one.
    QVERIFY(recovery()->load());
    trigger(window, "actionSave");
    QVERIFY(!recovery()->load());
    const QList<Post> posts = DatabaseManager::instance()->getAllPosts(false);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.constFirst().getTitle(), QStringLiteral("写到一半的文章"));
    if (ofStoredPost)
        QCOMPARE(posts.constFirst().getId(), id);
}

QUILLMATE_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
