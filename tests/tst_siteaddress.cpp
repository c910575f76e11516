#include "api/siteaddress.h"
#include "testenv.h"

#include <QtTest>

// Which addresses the password may go to, and the REST base built from them.
class TestSiteAddress : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void withoutCredentials_data();
    void withoutCredentials();
};

namespace {

const QString needsHttps
    = QStringLiteral("为保护密码，站点地址必须使用 https://。只有本机上的"
                     "开发站点（localhost、127.0.0.1、::1）可以使用 http://。");
const QString hasCredentials
    = QStringLiteral("站点地址中不能包含用户名或密码，请分别填写在“用户名”和“密码”栏中。");
const QString hasQuery = QStringLiteral("站点地址不能包含查询参数（?）或片段（#）。");
const QString invalid = QStringLiteral("站点地址无效，请输入以 https:// 开头的完整地址。");

} // namespace

void TestSiteAddress::check_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("base"); // the accepted REST base, or empty
    QTest::addColumn<QString>("refusal"); // the message, or empty

    const QString s = QStringLiteral("https://blog.example.com");
    const QString rest = QStringLiteral("/wp-json/wp/v2/");
    QTest::newRow("site root") << s << s + rest << QString();
    QTest::newRow("trailing slash") << s + "/" << s + rest << QString();
    QTest::newRow("surrounding spaces") << "  " + s + "/ \t" << s + rest << QString();
    QTest::newRow("site under a sub-path") << s + "/blog" << s + "/blog" + rest << QString();
    QTest::newRow("doubled slashes") << s + "//blog//" << s + "/blog" + rest << QString();
    QTest::newRow("ends in wp-json") << s + "/wp-json" << s + rest << QString();
    QTest::newRow("full base without slash") << s + "/wp-json/wp/v2" << s + rest << QString();
    QTest::newRow("full base under a sub-path")
        << s + "/blog/wp-json/wp/v2/" << s + "/blog" + rest << QString();
    QTest::newRow("wp/v2 without wp-json") << s + "/wp/v2" << s + "/wp/v2" + rest << QString();
    QTest::newRow("wp-json inside the path is a folder")
        << s + "/wp-json/blog" << s + "/wp-json/blog" + rest << QString();
    QTest::newRow("host named wp-json")
        << QStringLiteral("https://wp-json.example.org")
        << QStringLiteral("https://wp-json.example.org") + rest << QString();
    QTest::newRow("host name ending in wp-json")
        << QStringLiteral("https://my.wp-json") << QStringLiteral("https://my.wp-json") + rest
        << QString();
    QTest::newRow("upper-case scheme and host")
        << QStringLiteral("HTTPS://Blog.Example.COM") << s + rest << QString();
    QTest::newRow("port kept") << QStringLiteral("https://blog.example.com:8443/x")
                               << QStringLiteral("https://blog.example.com:8443/x") + rest
                               << QString();
    QTest::newRow("non-ASCII host")
        << QStringLiteral("https://博客.example.org/blog")
        << QStringLiteral("https://xn--9krq6q.example.org/blog") + rest << QString();
    QTest::newRow("encoded path kept") << s + "/my%20blog" << s + "/my%20blog" + rest << QString();

    QTest::newRow("http to 127.0.0.1")
        << QStringLiteral("http://127.0.0.1:8080") << QStringLiteral("http://127.0.0.1:8080") + rest
        << QString();
    QTest::newRow("http to 127.1.2.3") << QStringLiteral("http://127.1.2.3/wp")
                                       << QStringLiteral("http://127.1.2.3/wp") + rest << QString();
    QTest::newRow("http to localhost") << QStringLiteral("http://localhost/")
                                       << QStringLiteral("http://localhost") + rest << QString();
    QTest::newRow("http to a .localhost name")
        << QStringLiteral("http://blog.localhost") << QStringLiteral("http://blog.localhost") + rest
        << QString();
    QTest::newRow("http to ::1") << QStringLiteral("http://[::1]:8080")
                                 << QStringLiteral("http://[::1]:8080") + rest << QString();

    QTest::newRow("http to another host")
        << QStringLiteral("http://blog.example.com") << QString() << needsHttps;
    QTest::newRow("http to a name starting with localhost")
        << QStringLiteral("http://localhost.example.com") << QString() << needsHttps;
    QTest::newRow("http to a name starting with 127.0.0.1")
        << QStringLiteral("http://127.0.0.1.example.com") << QString() << needsHttps;
    QTest::newRow("http to a private address")
        << QStringLiteral("http://192.168.1.10") << QString() << needsHttps;
    QTest::newRow("http to 0.0.0.0") << QStringLiteral("http://0.0.0.0") << QString() << needsHttps;
    QTest::newRow("file address")
        << QStringLiteral("file:///home/ann/.ssh/id_rsa") << QString()
        << QStringLiteral("不支持以 file: 开头的站点地址，请使用 https:// 开头的地址。");
    QTest::newRow("ftp address")
        << QStringLiteral("FTP://blog.example.com") << QString()
        << QStringLiteral("不支持以 ftp: 开头的站点地址，请使用 https:// 开头的地址。");
    QTest::newRow("no scheme") << QStringLiteral("blog.example.com") << QString()
                               << QStringLiteral(
                                      "站点地址缺少协议，请输入以 https:// 开头的完整地址。");
    QTest::newRow("host and port, no scheme")
        << QStringLiteral("blog.example.com:8443") << QString()
        << QStringLiteral("站点地址缺少协议，请输入以 https:// 开头的完整地址。");
    QTest::newRow("localhost and port, no scheme")
        << QStringLiteral("localhost:8080") << QString()
        << QStringLiteral("站点地址缺少协议，请输入以 https:// 开头的完整地址。");
    QTest::newRow("file address with one slash")
        << QStringLiteral("file:/etc/passwd") << QString()
        << QStringLiteral("不支持以 file: 开头的站点地址，请使用 https:// 开头的地址。");
    QTest::newRow("user and password")
        << QStringLiteral("https://ann:s3cret@blog.example.com") << QString() << hasCredentials;
    QTest::newRow("user only") << QStringLiteral("https://ann@blog.example.com") << QString()
                               << hasCredentials;
    QTest::newRow("user and password on a local site")
        << QStringLiteral("http://ann:s3cret@127.0.0.1:8080") << QString() << hasCredentials;
    QTest::newRow("query") << s + "/?rest_route=/wp/v2" << QString() << hasQuery;
    QTest::newRow("empty query") << s + "?" << QString() << hasQuery;
    QTest::newRow("fragment") << s + "/#top" << QString() << hasQuery;
    QTest::newRow("no host") << QStringLiteral("https:///blog") << QString()
                             << QStringLiteral("站点地址缺少主机名。");
    QTest::newRow("broken host") << QStringLiteral("https://exa mple.com") << QString() << invalid;
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("请输入WordPress站点地址。");
    QTest::newRow("spaces only") << QStringLiteral("   ") << QString()
                                 << QStringLiteral("请输入WordPress站点地址。");
}

void TestSiteAddress::check()
{
    QFETCH(QString, typed);
    QFETCH(QString, base);
    QFETCH(QString, refusal);

    const SiteAddress address = SiteAddress::check(typed);

    QCOMPARE(address.message(), refusal);
    QCOMPARE(address.isAccepted(), refusal.isEmpty());
    QCOMPARE(address.apiBase().toString(QUrl::FullyEncoded), base);
}

void TestSiteAddress::withoutCredentials_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("logged");

    QTest::newRow("plain address, kept as typed") << QStringLiteral(
        " https://blog.example.com/%2 ") << QStringLiteral(" https://blog.example.com/%2 ");
    QTest::newRow("at sign in the path stays") << QStringLiteral("https://blog.example.com/@ann")
                                               << QStringLiteral("https://blog.example.com/@ann");
    QTest::newRow("user and password") << QStringLiteral("https://ann:s3cret@blog.example.com/x")
                                       << QStringLiteral("https://blog.example.com/x");
    QTest::newRow("password with slash and at sign") << QStringLiteral(
        "https://ann:s3/cr@t@blog.example.com/x") << QStringLiteral("https://blog.example.com/x");
}

void TestSiteAddress::withoutCredentials()
{
    QFETCH(QString, typed);
    QFETCH(QString, logged);

    QCOMPARE(SiteAddress::withoutCredentials(typed), logged);
}

QUILLMATE_TEST_MAIN(TestSiteAddress)
#include "tst_siteaddress.moc"
