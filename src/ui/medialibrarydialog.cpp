/*
 * Shows a site's media one page at a time in an icon grid, with a search field, paging and two
 * ways to take the selected image. showPage asks the client for a page and keeps the request in
 * loading. onPage or onFailed clears it, and place fills the grid and asks the shared thumbnail
 * object for each cell's icon. Thumbnails arrive later by address, and rowsOf maps each address to
 * the rows that show it. updateButtons runs after each change, so paging is disabled while a page
 * loads and taking needs a selection.
 */
#include "ui/medialibrarydialog.h"

#include "api/apirequest.h"
#include "api/wordpressapi.h"
#include "ui/mediathumbnails.h"
#include "ui/uisupport.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

using UiSupport::windowText;

MediaLibraryDialog::MediaLibraryDialog(
    WordPressAPI *client, MediaThumbnails *thumbnails, QWidget *parent)
    : QDialog(parent)
    , api(client)
    , thumbs(thumbnails)
    , searchEdit(new QLineEdit(this))
    , grid(new QListWidget(this))
    , statusLabel(new QLabel(this))
    , previousButton(new QPushButton(windowText("上一页"), this))
    , nextButton(new QPushButton(windowText("下一页"), this))
    , insertButton(new QPushButton(windowText("插入到正文"), this))
    , featuredButton(new QPushButton(windowText("设为特色图片"), this))
{
    setObjectName(QStringLiteral("mediaLibraryDialog"));
    setWindowTitle(windowText("媒体库"));
    searchEdit->setObjectName(QStringLiteral("mediaSearchEdit"));
    searchEdit->setPlaceholderText(windowText("搜索图片，按回车键开始"));
    searchEdit->setClearButtonEnabled(true);
    grid->setObjectName(QStringLiteral("mediaList"));
    grid->setViewMode(QListView::IconMode);
    // The icon is the cell side in window pixels; the grid cell adds room for the name below it.
    grid->setIconSize(QSize(cellSide, cellSide));
    grid->setGridSize(QSize(cellSide + 24, cellSide + 40));
    grid->setResizeMode(QListView::Adjust);
    grid->setMovement(QListView::Static);
    grid->setUniformItemSizes(true);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideMiddle);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    statusLabel->setObjectName(QStringLiteral("mediaStatusLabel"));
    previousButton->setObjectName(QStringLiteral("mediaPreviousButton"));
    nextButton->setObjectName(QStringLiteral("mediaNextButton"));
    insertButton->setObjectName(QStringLiteral("mediaInsertButton"));
    insertButton->setToolTip(windowText("在正文的光标处插入这张图片"));
    featuredButton->setObjectName(QStringLiteral("mediaFeaturedButton"));
    featuredButton->setToolTip(windowText("把这张图片设为文章的特色图片"));

    auto *paging = new QHBoxLayout;
    paging->addWidget(previousButton);
    paging->addWidget(statusLabel, 1, Qt::AlignCenter);
    paging->addWidget(nextButton);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->addButton(insertButton, QDialogButtonBox::ActionRole);
    buttons->addButton(featuredButton, QDialogButtonBox::ActionRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(searchEdit);
    layout->addWidget(grid, 1);
    layout->addLayout(paging);
    layout->addWidget(buttons);
    resize(820, 620);

    // Return in the search field searches; it must not press a button of the dialog as well.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(searchEdit, &QLineEdit::returnPressed, this, [this] { showPage(1); });
    // The edges are guarded by updateButtons disabling the buttons, and showPage also clamps pages
    // below 1.
    connect(previousButton, &QPushButton::clicked, this, [this] { showPage(shownPage - 1); });
    connect(nextButton, &QPushButton::clicked, this, [this] { showPage(shownPage + 1); });
    connect(grid, &QListWidget::itemSelectionChanged, this, &MediaLibraryDialog::updateButtons);
    // Shared by both buttons and by activating a cell, which inserts. The alt text falls back to
    // the title. The dialog is accepted only when something was taken.
    const auto take = [this](bool featured) {
        const ReplyParser::MediaItem *item = selected();
        if (!item)
            return;
        if (featured)
            emit featuredRequested(item->sourceUrl, item->id);
        else
            emit insertRequested(
                item->sourceUrl, item->altText.isEmpty() ? item->title : item->altText);
        accept();
    };
    connect(insertButton, &QPushButton::clicked, this, [take] { take(false); });
    connect(featuredButton, &QPushButton::clicked, this, [take] { take(true); });
    connect(grid, &QListWidget::itemActivated, this, [take] { take(false); });

    // One thumbnail address can stand for several rows of the page, so each gets the icon. rowsOf
    // holds only the page shown, so a thumbnail for a page already left reaches no row.
    connect(thumbs, &MediaThumbnails::ready, this, [this](const QUrl &url, const QImage &image) {
        const QIcon icon(QPixmap::fromImage(image));
        for (const int row : rowsOf.value(url)) {
            if (QListWidgetItem *cell = grid->item(row))
                cell->setIcon(icon);
        }
    });
    // The reason goes on a new line after the name and dimensions already in the tool tip.
    connect(thumbs, &MediaThumbnails::refused, this, [this](const QUrl &url, const QString &why) {
        for (const int row : rowsOf.value(url)) {
            if (QListWidgetItem *cell = grid->item(row))
                cell->setToolTip(cell->toolTip() + QLatin1Char('\n') + why);
        }
    });
    // Nothing is shown yet, so every button starts disabled.
    updateButtons();
}

// dropQueued clears only transfers that have not started. Those already running finish into the
// cache, where another page can use them.
MediaLibraryDialog::~MediaLibraryDialog()
{
    // What was asked for this dialog's pages is nobody's business once it has gone.
    if (thumbs)
        thumbs->dropQueued();
    if (loading) {
        // Disconnected before the abort, so the aborted request's failure reaches no handler of a
        // dialog that is being destroyed.
        loading->disconnect(this);
        loading->abort();
    }
}

bool MediaLibraryDialog::isLoading() const
{
    // loading is a QPointer, so a request that has been deleted reads as not loading.
    return loading && !loading->isFinished();
}

QSize MediaLibraryDialog::cellPixels() const
{
    // In device pixels: at a ratio of 2 a cell is 300 by 300, so thumbnails are fetched and
    // decoded sharp on high-density screens.
    return QSize(cellSide, cellSide) * devicePixelRatioF();
}

void MediaLibraryDialog::showPage(int page)
{
    // The client pointer reads null once the client is gone, and the failure path then explains
    // why.
    if (!api) {
        onFailed({ windowText("站点的连接已经改变，请重新打开媒体库。") });
        return;
    }
    // The older request is disconnected before its abort, so its failure shows no box and its page
    // cannot replace the new one.
    if (loading) {
        loading->disconnect(this);
        loading->abort();
    }
    // askedPage becomes shownPage only on success; a failure leaves the earlier page and its
    // number shown.
    askedPage = qMax(1, page);
    statusLabel->setText(windowText("正在加载…"));
    ApiRequest *request = api->fetchMediaPage(askedPage, searchEdit->text());
    loading = request;
    connect(request, &ApiRequest::succeeded, this, [this, request] { onPage(request); });
    connect(request, &ApiRequest::failed, this, &MediaLibraryDialog::onFailed);
    updateButtons();
}

void MediaLibraryDialog::onPage(ApiRequest *request)
{
    loading = nullptr;
    shownPage = askedPage;
    // A page count of zero or less is taken as 1.
    pages = qMax(1, request->pageCount());
    place(request->mediaItems());
    updateButtons();
    emit pageShown();
}

void MediaLibraryDialog::onFailed(const QStringList &errors)
{
    loading = nullptr;
    // After a failure the status shows the page still on screen, or, before any page has arrived,
    // that nothing could be fetched.
    statusLabel->setText(shownPage > 0 ? windowText("第 %1/%2 页").arg(shownPage).arg(pages)
                                       : windowText("没有能获取媒体库。"));
    updateButtons();
    UiSupport::showPlainBox(this, QMessageBox::Warning, windowText("获取媒体库失败"),
        windowText("发生错误: %1").arg(UiSupport::joinMessages(errors)));
    emit pageShown();
}

void MediaLibraryDialog::place(const QList<ReplyParser::MediaItem> &pageItems)
{
    // Without the thumbnail object the grid is left as it was.
    if (!thumbs)
        return;
    // The thumbnails of the page left are no longer wanted; those already in stay cached.
    thumbs->dropQueued();
    grid->clear();
    rowsOf.clear();
    items = pageItems;
    const QSize cell = cellPixels();
    // Cells without a cached thumbnail show this placeholder in the cell's device-pixel size until
    // ready() arrives.
    QPixmap blank(cell);
    blank.fill(palette().color(QPalette::Midlight));
    for (int row = 0; row < items.size(); ++row) {
        const ReplyParser::MediaItem &item = items.at(row);
        // An item without a title is named by the file name of its address.
        const QString name = item.title.isEmpty() ? QUrl(item.sourceUrl).fileName() : item.title;
        auto *cellItem = new QListWidgetItem(name, grid);
        QString tip = name;
        if (item.width > 0 && item.height > 0)
            tip += QStringLiteral("\n%1 × %2").arg(item.width).arg(item.height);
        cellItem->setToolTip(tip);
        // The address depends on the cell size in device pixels, so the same item at another ratio
        // may use another file and cache entry.
        const QUrl file = MediaThumbnails::fileFor(item, cell);
        // The row is recorded before fetch, so the later ready() finds it.
        rowsOf[file].append(row);
        const QImage cached = thumbs->cached(file);
        if (cached.isNull()) {
            cellItem->setIcon(QIcon(blank));
            thumbs->fetch(file, cell);
        } else {
            cellItem->setIcon(QIcon(QPixmap::fromImage(cached)));
        }
    }
    statusLabel->setText(items.isEmpty() ? windowText("没有找到图片。")
                                         : windowText("第 %1/%2 页").arg(shownPage).arg(pages));
}

const ReplyParser::MediaItem *MediaLibraryDialog::selected() const
{
    const int row = grid->currentRow();
    // A current row can exist without being selected, so selection is required too.
    if (row < 0 || row >= items.size() || !grid->item(row)->isSelected())
        return nullptr;
    return &items.at(row);
}

void MediaLibraryDialog::updateButtons()
{
    const bool busy = isLoading();
    previousButton->setEnabled(!busy && shownPage > 1);
    // shownPage above 0 means a page has arrived; on page 3 of 3 next is disabled.
    nextButton->setEnabled(!busy && shownPage > 0 && shownPage < pages);
    insertButton->setEnabled(selected() != nullptr);
    featuredButton->setEnabled(selected() != nullptr);
}
