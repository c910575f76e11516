#include "messageboxhelper.h"
#include "settings/apisettings.h"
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
    void store_copyOfAnOlderVersion_belongsToItsPostsSite();
    void removingSite_dropsItsCopy_data();
    void removingSite_dropsItsCopy();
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
        QStringLiteral("摘要"), QDateTime(QDate(2026, 12, 17), QTime(9, 30)), QStringLiteral("安"),
        PostStatus::Draft);
    post.setCategories({ QStringLiteral("随笔"), QStringLiteral("Fish & Chips") });
    post.setTags({ QStringLiteral("qt") });
    post.setFeaturedImageUrl(QStringLiteral("https://example.org/a.png"));
    return post;
}

Box recoveryQuestion(const QString &title)
{
    return MessageBoxHelper::question(QStringLiteral("恢复未保存的内容"),
        QStringLiteral(
            "羽笺上次没有正常关闭，编辑器中有尚未保存的内容：\n\n%1\n\n是否恢复到编辑器？"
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
    QVERIFY(recovery()->save(post, 3));
    const std::optional<RecoveryStore::Copy> kept = recovery()->load();
    QVERIFY(kept);
    QCOMPARE(kept->siteId, 3);
    const Post *copy = &kept->post;
    QCOMPARE(copy->getId(), 7);
    QCOMPARE(copy->getTitle(), post.getTitle());
    QCOMPARE(copy->getContent(), post.getContent());
    QCOMPARE(copy->getExcerpt(), post.getExcerpt());
    QCOMPARE(copy->getPublishDate(), post.getPublishDate());
    QCOMPARE(copy->getAuthor(), post.getAuthor());
    QCOMPARE(copy->getCategories(), post.getCategories());
    QCOMPARE(copy->getTags(), post.getTags());
    QCOMPARE(copy->getFeaturedImageUrl(), post.getFeaturedImageUrl());
    QCOMPARE(copy->getType(), PostType::Post);

    // A page comes back a page, in its place.
    Post page = unsavedPost(8);
    page.setType(PostType::Page);
    page.setParentId(41);
    page.setMenuOrder(3);
    QVERIFY(recovery()->save(page, 3));
    QCOMPARE(recovery()->load()->post.getType(), PostType::Page);
    QCOMPARE(recovery()->load()->post.getParentId(), 41);
    QCOMPARE(recovery()->load()->post.getMenuOrder(), 3);

    // One copy at a time: the next replaces it.
    QVERIFY(recovery()->save(unsavedPost(-1), 1));
    QCOMPARE(recovery()->load()->post.getId(), -1);
    QCOMPARE(recovery()->load()->siteId, 1);
    QVERIFY(recovery()->clear());
    QVERIFY(!recovery()->load());
}

void TestRecovery::store_fileWithoutCopy_isLeftAsItWas()
{
    QVERIFY(!recovery()->load());
    QVERIFY(recovery()->clear());
    QSqlQuery query(
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'recovery_copy'"));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

// A copy kept by a version that did not record the site: a stored post's copy goes with its
// post, a new post's copy to whichever site is shown.
void TestRecovery::store_copyOfAnOlderVersion_belongsToItsPostsSite()
{
    DatabaseManager *store = DatabaseManager::instance();
    const int second = store->addSite(Site(-1, QStringLiteral("https://two.example.org"), {}, {}));
    QVERIFY(second > 1);
    Post stored(-1, QStringLiteral("第二站的文章"), QStringLiteral("正文"), QString(),
        QDateTime(QDate(2026, 12, 1), QTime(8, 0)), QStringLiteral("安"), PostStatus::Draft);
    QVERIFY(store->savePost(second, stored));
    QSqlQuery query;
    QVERIFY(query.exec(QStringLiteral(
        "CREATE TABLE recovery_copy (id INTEGER PRIMARY KEY CHECK (id = 1), post_id INTEGER, "
        "remote_id INTEGER, title TEXT, content TEXT, excerpt TEXT, publish_date TEXT, "
        "author TEXT, status INTEGER, categories TEXT, tags TEXT, featured_image_url TEXT, "
        "saved_at TEXT)")));
    QVERIFY(query.exec(QStringLiteral("INSERT INTO recovery_copy (id, post_id, title) VALUES "
                                      "(1, %1, '旧版本的副本')")
                           .arg(stored.getId())));

    QCOMPARE(recovery()->load()->post.getTitle(), QStringLiteral("旧版本的副本"));
    QCOMPARE(recovery()->load()->siteId, second);
    QVERIFY(query.exec(QStringLiteral("UPDATE recovery_copy SET post_id = -1")));
    QCOMPARE(recovery()->load()->siteId, -1);

    // The next copy brings the table up to date.
    QVERIFY(recovery()->save(unsavedPost(-1), second));
    QCOMPARE(recovery()->load()->siteId, second);
}

void TestRecovery::removingSite_dropsItsCopy_data()
{
    QTest::addColumn<bool>("ofRemovedSite");
    QTest::newRow("copy of the removed site") << true;
    QTest::newRow("copy of another site") << false;
}

// The user was told that unsaved work of the removed site goes with it.
void TestRecovery::removingSite_dropsItsCopy()
{
    QFETCH(bool, ofRemovedSite);
    DatabaseManager *store = DatabaseManager::instance();
    const int second = store->addSite(Site(-1, QStringLiteral("https://two.example.org"), {}, {}));
    QVERIFY(second > 1);
    QVERIFY(recovery()->save(unsavedPost(-1), ofRemovedSite ? second : 1));

    QVERIFY(store->removeSite(second));

    QCOMPARE(recovery()->load().has_value(), !ofRemovedSite);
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
    QCOMPARE(recovery()->load()->post.getTitle(), QStringLiteral("新文章"));
    QCOMPARE(recovery()->load()->post.getContent(), QStringLiteral("还没保存的字"));
    QCOMPARE(recovery()->load()->post.getId(), -1);
    QCOMPARE(recovery()->load()->siteId, 1);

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
    QTest::addColumn<bool>("ofOtherSite"); // written for a site other than the one shown
    QTest::addColumn<bool>("page");
    QTest::newRow("new post, restored") << false << QMessageBox::Yes << false << false;
    QTest::newRow("stored post, restored") << true << QMessageBox::Yes << false << false;
    QTest::newRow("stored post, thrown away") << true << QMessageBox::No << false << false;
    QTest::newRow("new post of the other site, restored there")
        << false << QMessageBox::Yes << true << false;
    QTest::newRow("stored post of the other site, restored there")
        << true << QMessageBox::Yes << true << false;
    QTest::newRow("new page, restored a page") << false << QMessageBox::Yes << false << true;
    QTest::newRow("stored page, restored with its new order")
        << true << QMessageBox::Yes << false << true;
}

void TestRecovery::start_withCopy_offersIt()
{
    QFETCH(bool, ofStoredPost);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, ofOtherSite);
    QFETCH(bool, page);
    DatabaseManager *store = DatabaseManager::instance();
    int site = 1;
    if (ofOtherSite) {
        site = store->addSite(Site(-1, QStringLiteral("https://two.example.org"), {}, {}));
        QVERIFY(site > 1);
    }

    int id = -1;
    if (ofStoredPost) {
        Post stored(-1, QStringLiteral("已保存的标题"), QStringLiteral("已保存的正文"), QString(),
            QDateTime(QDate(2026, 12, 1), QTime(8, 0)), QStringLiteral("安"), PostStatus::Draft);
        stored.setType(page ? PostType::Page : PostType::Post);
        QVERIFY(store->savePost(site, stored));
        id = stored.getId();
    }
    // What a run that was killed left behind; the window opens on the first site.
    Post unsaved = unsavedPost(id);
    if (page) {
        unsaved.setType(PostType::Page);
        unsaved.setMenuOrder(5);
    }
    QVERIFY(recovery()->save(unsaved, site));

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
    // The window shows the site the work was written for.
    QCOMPARE(ApiSettings::selectedSite(), site);
    QCOMPARE(lineEdit(window, "titleEdit")->text(), QStringLiteral("写到一半的文章"));
    QCOMPARE(child<QPlainTextEdit>(window, "contentEdit")->toPlainText(),
        QStringLiteral("第一段。\n\n第二段还没写完"));
    QCOMPARE(texts(child<QListWidget>(window, "tagsList")), QStringList { "qt" });
    // Restored is not saved: the copy stays until the user saves, and saving writes the
    // recovered text over the post it belongs to, not into a new one.
    QVERIFY(recovery()->load());
    trigger(window, "actionSave");
    QVERIFY(!recovery()->load());
    const QList<Post> posts = store->getAllPosts(site, false);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.constFirst().getTitle(), QStringLiteral("写到一半的文章"));
    QCOMPARE(store->siteOfPost(posts.constFirst().getId()), site);
    if (ofStoredPost)
        QCOMPARE(posts.constFirst().getId(), id);
    const Post saved = store->getPostById(posts.constFirst().getId());
    QCOMPARE(saved.getType(), page ? PostType::Page : PostType::Post);
    QCOMPARE(saved.getMenuOrder(), page ? 5 : 0);
}

QUILLMATE_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
