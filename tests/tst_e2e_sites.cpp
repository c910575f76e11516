/*
 * Drives one Quillmate window against two real WordPress sandbox sites and checks that fetching,
 * syncing, password storage and the settings dialog's connection test each stay with one site.
 * initTestCase starts both sandboxes and gives each a post of its own. It stores site 1's
 * connection, adds the second site to the store, then forgets the cached passwords before the
 * window is built. The tests rely on running in the declared order: the fetch test leaves the
 * second site selected for the sync test, and the connection test switches back to site 1 and
 * stores its connection again afterwards. The anonymous-namespace helpers read the local SQL store
 * and the sites' REST APIs directly, so each side can be compared with what the window did, while
 * MessageBoxHelper records every box shown.
 */
#include "messageboxhelper.h"
#include "settings/sitepasswords.h"
#include "sitesetup.h"
#include "storage/databasemanager.h"
#include "testenv.h"
#include "ui/quillmate.h"
#include "windowtesting.h"
#include "wordpresssandbox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtSql>
#include <QtTest>
#include <QtWidgets>

using namespace WindowTesting;
using Box = MessageBoxHelper::Box;

// Two real WordPress sites in one window: each fetch fills its own site's lists, posts never
// cross (both fresh sites have a post 1, which stays two posts here), a sync goes to the
// selected site only, and each site's password is its own keyring entry.
class TestE2eSites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fetchBoth_postsNeverCross();
    void sync_goesToTheSelectedSiteOnly();
    void passwords_areEntriesOfTheirOwn();
    void connectionTest_ofAnotherSite_storesNothing_data();
    void connectionTest_ofAnotherSite_storesNothing();
    void connectionTest_withAWrongPassword_namesTheCredentials();

private:
    // Counts the site's published posts and its pages of any status, triggers the window's fetch
    // and waits for the success box. Returns false on timeout, and true only if the last box seen
    // carries exactly fetchedText for those two counts, so a box shown after the success makes it
    // fail.
    bool fetchShownSite(MessageBoxHelper &boxes, const WordPressSandbox &site) const;

    WordPressSandbox first;
    WordPressSandbox second;
    // Stays -1 until initTestCase stores the id that addSite returns; the first site always uses
    // id 1.
    int secondSite = -1;
    // Built only after both connections are stored, and destroyed in cleanupTestCase before the
    // store is released.
    std::unique_ptr<Quillmate> window;
};

namespace {

// Sixty seconds for every wait on a real site.
constexpr int siteTimeout = 60 * 1000;

// Matches on the title alone, so any box with that title counts whatever its text; returns false
// once siteTimeout passes.
bool waitForBox(const MessageBoxHelper &boxes, const QString &title)
{
    return QTest::qWaitFor(
        [&] {
            for (const Box &box : boxes.seen()) {
                if (box.title == title)
                    return true;
            }
            return false;
        },
        siteTimeout);
}

// Every recorded box as "title / text", one per line, for failure messages.
QString seenText(const MessageBoxHelper &boxes)
{
    QStringList lines;
    for (const Box &box : boxes.seen())
        lines << box.title + QStringLiteral(" / ") + box.text;
    return lines.join(QLatin1Char('\n'));
}

bool storeConnectionOf(int siteId, const WordPressSandbox &site)
{
    return SiteSetup::storeConnection(
        siteId, site.url(), site.user(), site.applicationPassword(), QStringLiteral("E2E"));
}

// Everything the store holds of a site's posts and terms, one line each.
QStringList contentOfSite(int siteId)
{
    QStringList rows;
    // Each statement selects six columns, with empty strings padding the term rows, so every row
    // joins to six '|'-separated fields prefixed by its kind. A failed exec returns a one-element
    // list holding the error text instead of content.
    for (const char *statement :
        { "SELECT 'post', id, remote_id, title, content, status FROM posts WHERE site_id = :site "
          "ORDER BY id",
            "SELECT 'category', id, remote_id, name, '', '' FROM categories WHERE site_id = :site "
            "ORDER BY id",
            "SELECT 'tag', id, remote_id, name, '', '' FROM tags WHERE site_id = :site ORDER BY "
            "id" }) {
        QSqlQuery query(QSqlDatabase::database());
        query.prepare(QLatin1String(statement));
        query.bindValue(QStringLiteral(":site"), siteId);
        if (!query.exec())
            return { query.lastError().text() };
        while (query.next()) {
            QStringList fields;
            // Six is the column count of each statement above.
            for (int i = 0; i < 6; ++i)
                fields << query.value(i).toString();
            rows << fields.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// Terms named after a term id that could not be looked up, on any site.
QStringList placeholderTerms()
{
    QSqlQuery query(QSqlDatabase::database());
    QStringList names;
    // UNION ALL keeps duplicates, so a placeholder name held by both a category and a tag is
    // listed twice.
    if (!query.exec(QStringLiteral("SELECT name FROM categories UNION ALL SELECT name FROM tags")))
        return { query.lastError().text() };
    // The whole name must be one of the two prefixes followed directly by digits: "分类12" matches,
    // while "分类 12" and "Travel" do not.
    const QRegularExpression placeholder(QStringLiteral("^(分类|标签)\\d+$"));
    while (query.next()) {
        if (placeholder.match(query.value(0).toString()).hasMatch())
            names << query.value(0).toString();
    }
    return names;
}

// site id, remote id and title of every stored post with that title
QList<QStringList> storedRows(const QString &title)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral(
        "SELECT site_id, remote_id FROM posts WHERE title = :title ORDER BY site_id"));
    query.bindValue(QStringLiteral(":title"), title);
    QList<QStringList> rows;
    if (query.exec()) {
        while (query.next())
            rows << QStringList { query.value(0).toString(), query.value(1).toString() };
    }
    return rows;
}

int postIdOn(const WordPressSandbox &site, const QString &title)
{
    // context=edit exposes the raw title and status=any includes drafts; only the first 100 posts
    // are searched, and -1 means no post has that exact title.
    const QJsonArray posts
        = site.get(QStringLiteral("wp/v2/posts?context=edit&status=any&per_page=100"))
              .json()
              .array();
    for (const QJsonValue &post : posts) {
        if (post[QLatin1String("title")][QLatin1String("raw")].toString() == title)
            return post[QLatin1String("id")].toInt();
    }
    return -1;
}

// The site the window shows, as its box says.
int shownSite(const QWidget &window)
{
    // The site id is the combo's item data for its current entry, not its text.
    return child<QComboBox>(window, "siteCombo")->currentData().toInt();
}

} // namespace

void TestE2eSites::initTestCase()
{
    QUILLMATE_REQUIRE_THROWAWAY_KEYRING();
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    // Two sandboxes at one URL would be a single site, and every check below would pass vacuously.
    QVERIFY(first.url() != second.url());
    // Each site has a post of its own besides WordPress's first post, which both have as 1.
    for (const auto &[site, title] : { std::pair { &first, "Only on the first site" },
             std::pair { &second, "Only on the second site" } }) {
        // 201 is the REST API's Created status; both posts must exist before either site is
        // fetched.
        QCOMPARE(site->post(QStringLiteral("wp/v2/posts"),
                         QJsonDocument(QJsonObject { { "title", title }, { "status", "publish" },
                             { "content", "<p>x</p>" } }))
                     .status,
            201);
    }

    DatabaseManager *store = DatabaseManager::instance();
    QVERIFY(store->initialize());
    QVERIFY(storeConnectionOf(1, first));
    // addSite is given -1 as the id; the test then uses the id it returns, which must differ from
    // site 1.
    secondSite = store->addSite(Site(-1, second.url(), second.user(), QStringLiteral("E2E")));
    QVERIFY(secondSite > 1);
    QVERIFY(storeConnectionOf(secondSite, second));
    // As at the program's start: the window reads the passwords itself.
    SiteSetup::forgetPasswords();

    // Created last, so its start sees both stored sites and has to read their passwords from the
    // keyring.
    window = std::make_unique<Quillmate>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestE2eSites::cleanupTestCase()
{
    window.reset();
    DatabaseManager::release();
    // Only running sandboxes are stopped, so a failed start does not add a second failure here.
    for (WordPressSandbox *site : { &first, &second }) {
        if (site->isRunning())
            QVERIFY2(site->stop(), qPrintable(site->errorString()));
    }
}

bool TestE2eSites::fetchShownSite(MessageBoxHelper &boxes, const WordPressSandbox &site) const
{
    const int published
        = int(site.get(QStringLiteral("wp/v2/posts?per_page=100")).json().array().size());
    // The box counts the pages fetched along with the posts.
    const int pages = int(site.get(QStringLiteral("wp/v2/pages?per_page=100&context=edit&status="
                                                  "publish,future,draft,pending,private"))
                              .json()
                              .array()
                              .size());
    child<QAction>(*window, "actionFetch")->trigger();
    if (!waitForBox(boxes, QStringLiteral("获取成功")))
        return false;
    return boxes.seen().constLast().text == fetchedText(published, pages);
}

void TestE2eSites::fetchBoth_postsNeverCross()
{
    // The helper records the first fetch's boxes only.
    MessageBoxHelper boxes;
    QVERIFY2(fetchShownSite(boxes, first), qPrintable(seenText(boxes)));
    // Down moves the combo one entry forward; the next line checks that this lands on the second
    // site.
    QTest::keyClick(child<QComboBox>(*window, "siteCombo"), Qt::Key_Down);
    QCOMPARE(shownSite(*window), secondSite);
    // A fresh helper, so its waitForBox and last-box check see only the second fetch's boxes, not
    // the first's success.
    MessageBoxHelper secondBoxes;
    QVERIFY2(fetchShownSite(secondBoxes, second), qPrintable(seenText(secondBoxes)));

    const QStringList shown = texts(child<QListView>(*window, "postsListWidget"));
    QVERIFY2(shown.filter(QStringLiteral("Only on the second site")).size() == 1,
        qPrintable(shown.join('|')));
    QVERIFY2(shown.filter(QStringLiteral("Only on the first site")).isEmpty(),
        qPrintable(shown.join('|')));
    // One stored row for the first site's own post, with site id "1", shows the second fetch did
    // not copy or move it.
    QCOMPARE(storedRows(QStringLiteral("Only on the first site")).size(), 1);
    QCOMPARE(storedRows(QStringLiteral("Only on the first site")).constFirst().constFirst(),
        QStringLiteral("1"));
    QCOMPARE(storedRows(QStringLiteral("Only on the second site")).constFirst().constFirst(),
        QString::number(secondSite));
    // WordPress's own first post: the same remote id on both sites, two posts here.
    const QList<QStringList> hello = storedRows(QStringLiteral("Hello world!"));
    // Expected {"1","1"} and {secondSite,"1"}: remote id 1 twice, told apart only by site id.
    QCOMPARE(hello, (QList<QStringList> { { "1", "1" }, { QString::number(secondSite), "1" } }));
}

void TestE2eSites::sync_goesToTheSelectedSiteOnly()
{
    // Relies on fetchBoth_postsNeverCross having left the second site shown.
    QCOMPARE(shownSite(*window), secondSite);
    const QString title = QStringLiteral("Written for the second site");
    MessageBoxHelper boxes;
    child<QAction>(*window, "actionNew")->trigger();
    lineEdit(*window, "titleEdit")->setText(title);
    // Meant for everyone to read: its draft box cleared.
    child<QCheckBox>(*window, "isDraftCheckBox")->setChecked(false);
    // Saved first, so the sync sends the stored post with its cleared draft box.
    child<QAction>(*window, "actionSave")->trigger();
    child<QAction>(*window, "actionSync")->trigger();
    QVERIFY2(waitForBox(boxes, QStringLiteral("发布成功")), qPrintable(seenText(boxes)));

    const int onSecond = postIdOn(second, title);
    QVERIFY(onSecond > 0);
    // -1 means the first site has no post with this title, so the sync never reached it.
    QCOMPARE(postIdOn(first, title), -1);
    QCOMPARE(storedRows(title),
        (QList<QStringList> { { QString::number(secondSite), QString::number(onSecond) } }));
}

void TestE2eSites::passwords_areEntriesOfTheirOwn()
{
    QVERIFY(SitePasswords::passwordKey(1) != SitePasswords::passwordKey(secondSite));
    SitePasswords passwords;
    // Both reads finish asynchronously; the spy counts ready signals until both have arrived.
    QSignalSpy ready(&passwords, &SitePasswords::ready);
    passwords.read(1);
    passwords.read(secondSite);
    QTRY_COMPARE(ready.size(), 2);
    QCOMPARE(passwords.password(1), first.applicationPassword());
    QCOMPARE(passwords.password(secondSite), second.applicationPassword());
    QVERIFY(first.applicationPassword() != second.applicationPassword());
}

void TestE2eSites::connectionTest_ofAnotherSite_storesNothing_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("then Cancel") << false;
    QTest::newRow("then OK") << true;
}

// The first site shown, its settings opened, the second site's address and password typed and
// tried: whatever the user answers then, nothing of the second site reaches the first one.
void TestE2eSites::connectionTest_ofAnotherSite_storesNothing()
{
    QFETCH(bool, accept);
    // Earlier tests leave the second site shown; Up returns to site 1.
    if (shownSite(*window) != 1)
        QTest::keyClick(child<QComboBox>(*window, "siteCombo"), Qt::Key_Up);
    QCOMPARE(shownSite(*window), 1);
    const QStringList before = contentOfSite(1);
    const QStringList secondBefore = contentOfSite(secondSite);
    // Site 1 was fetched earlier, so a non-empty snapshot gives the comparisons below something to
    // lose.
    QVERIFY(!before.isEmpty());
    MessageBoxHelper boxes;
    // Full title and text of the success box, so only this exact box counts as a reached
    // connection test.
    const Box connected = MessageBoxHelper::information(QStringLiteral("连接成功"),
        QStringLiteral("WordPress API连接测试成功！\n\n请点击\"确定\"按钮保存这些设置。"));
    bool answered = false;
    // Runs once the settings dialog opens: it types the second site's address, user and password,
    // runs the test, waits for the success box, then clicks OK or Cancel as the data row says.
    boxes.handleDialog([&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))->setText(second.url());
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(second.user());
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
            ->setText(second.applicationPassword());
        dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->click();
        // Kept in a flag and checked after the dialog closes, because a QVERIFY inside the
        // callback could not end the test function.
        answered = QTest::qWaitFor([&] { return boxes.seen().contains(connected); }, siteTimeout);
        dialog->findChild<QDialogButtonBox *>()
            ->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
    });

    child<QAction>(*window, "actionSettings")->trigger();
    // The settings dialog must be gone or hidden before the store is read back.
    QTRY_VERIFY(!window->findChild<QDialog *>() || !window->findChild<QDialog *>()->isVisible());

    QVERIFY2(answered, qPrintable(seenText(boxes)));
    QCOMPARE(contentOfSite(1), before);
    QCOMPARE(contentOfSite(secondSite), secondBefore);
    // No term anywhere may be named after an unresolved id, which is what terms from the second
    // site would become if linked to site 1.
    QCOMPARE(placeholderTerms(), QStringList());
    // With OK the typed address is stored for site 1; with Cancel the first site's address stays.
    QCOMPARE(
        DatabaseManager::instance()->site(1)->getAddress(), accept ? second.url() : first.url());
    // The first site as it was, for what follows.
    QVERIFY(storeConnectionOf(1, first));
}

void TestE2eSites::connectionTest_withAWrongPassword_namesTheCredentials()
{
    // Parsed so the expected message can name the host and port; QUrl::port() gives -1 for an
    // address without a port.
    const QUrl address(first.url());
    MessageBoxHelper boxes;
    bool answered = false;
    boxes.handleDialog([&](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("urlEdit"))->setText(first.url());
        dialog->findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(first.user());
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))
            ->setText(QStringLiteral("abcd efgh ijkl mnop qrst uvwx"));
        dialog->findChild<QPushButton *>(QStringLiteral("testButton"))->click();
        answered = waitForBox(boxes, QStringLiteral("连接失败"));
        // Closes the dialog without saving, so the wrong password is never stored.
        dialog->reject();
    });

    child<QAction>(*window, "actionSettings")->trigger();

    QVERIFY2(answered, qPrintable(seenText(boxes)));
    const QString text = boxes.seen().constLast().text;
    // WordPress's own explanation follows, in its own words.
    const QString said = QStringLiteral("API连接测试失败：站点 %1:%2 不接受这个用户名和应用程序密码"
                                        "（HTTP 401）。请检查用户名和应用程序密码是否填写正确；如果"
                                        "都没有错，可能是这个用户无权进行此操作。\n错误信息: ")
                             .arg(address.host())
                             .arg(address.port());
    QVERIFY2(text.startsWith(said), qPrintable(text));
    // The stored password of the site is as it was.
    QCOMPARE(SitePasswords::shared()->password(1), first.applicationPassword());
}

QUILLMATE_TEST_MAIN(TestE2eSites)
#include "tst_e2e_sites.moc"
